#include "app/dialog_folder.h"

#include <system_error>

namespace quillet {
namespace {

namespace fs = std::filesystem;

// The path with symbolic links and dot segments resolved as far as it exists, so that two
// spellings of one folder compare equal.
fs::path Resolved(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : resolved;
}

// True when path is folder or lies below it; both are resolved paths.
bool IsWithin(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // A trailing separator leaves an empty last element, which every path holds.
        if (f->empty())
            continue;
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

}  // namespace

fs::path DialogStartFolder(const std::string& remembered, const fs::path& workingFolder,
                           const fs::path& home) {
    fs::path folder(remembered);
    if (remembered.empty() || !folder.is_absolute())
        return home;
    folder = folder.lexically_normal();
    std::error_code error;
    while (!fs::is_directory(folder, error)) {
        if (folder == folder.root_path() || !folder.has_relative_path())
            return home;
        folder = folder.parent_path();
    }
    folder = Resolved(folder);
    if (!workingFolder.empty()) {
        const fs::path working = Resolved(workingFolder);
        const bool holdsHome = !home.empty() && IsWithin(Resolved(home), working);
        if (!holdsHome && IsWithin(folder, working))
            return home;
    }
    return folder;
}

}  // namespace quillet
