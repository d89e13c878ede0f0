/*
 * Finds the installed data, chooses the user's working folder and brings that folder up to date.
 * The list from DataFolderCandidates is meant for FindDataFolder, whose result goes with that of
 * WorkingFolderFrom into PrepareWorkingFolder. The lookups report failure by an empty result,
 * which a caller has to rule out before preparing the folder. Environment values come in as
 * arguments, and only PrepareWorkingFolder changes the disk.
 */
#include "app/install_paths.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "app/error.h"
#include "summary/dbf_file.h"

namespace quillet {

namespace fs = std::filesystem;

namespace {

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // A size that cannot be read comes back as the largest value, so one failure makes the sizes
    // differ; when both fail they are equal, and ec catches it.
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec)
        return false;
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    return left && right &&
           std::equal(std::istreambuf_iterator<char>(left), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(right), std::istreambuf_iterator<char>());
}

// Copies one file unless the target already holds the same bytes. The copy is made beside the
// target and renamed into place, so a failure leaves the old copy whole.
void CopyWhenDifferent(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    if (fs::exists(target, ec) && SameBytes(source, target))
        return;
    CopyFileBuffered(source, target, /*sync=*/false);
}

}  // namespace

std::vector<fs::path> DataFolderCandidates(const fs::path& programFolder, const char* xdgDataDirs) {
    std::vector<fs::path> candidates;
    // Normalizing is purely textual: /opt/q/bin gives /opt/q/share/quillet, whether or not it
    // exists.
    if (!programFolder.empty())
        candidates.push_back((programFolder / ".." / "share" / kDataFolderName).lexically_normal());
    const std::string dirs = xdgDataDirs != nullptr && *xdgDataDirs != '\0'
                                 ? std::string(xdgDataDirs)
                                 : std::string("/usr/local/share:/usr/share");
    std::size_t start = 0;
    // With "/a:/b" start goes 0, 3, 6 and the loop ends past size 5. An empty entry is not
    // absolute, so it is dropped.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const fs::path dir = dirs.substr(start, end - start);
        // A relative entry is to be ignored, as the base-directory rules say.
        if (dir.is_absolute())
            candidates.push_back((dir / kDataFolderName).lexically_normal());
        start = end + 1;
    }
    return candidates;
}

std::optional<fs::path> FindDataFolder(const std::vector<fs::path>& candidates) {
    for (const fs::path& folder : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(folder / "config.ql1", ec))
            return folder;
    }
    return std::nullopt;
}

fs::path WorkingFolderFrom(const char* quilletHome, const char* xdgDataHome, const char* home) {
    if (quilletHome != nullptr && *quilletHome != '\0')
        return quilletHome;
    if (xdgDataHome != nullptr && *xdgDataHome == '/')
        return fs::path(xdgDataHome) / kDataFolderName;
    if (home != nullptr && *home != '\0')
        return fs::path(home) / ".local" / "share" / kDataFolderName;
    return {};
}

void PrepareWorkingFolder(const fs::path& dataFolder, const fs::path& workingFolder) {
    std::error_code ec;
    fs::create_directories(workingFolder, ec);
    if (ec)
        throw Error("Cannot create " + workingFolder.string() + ": " + ec.message());
    // Compared by file identity, so a symbolic link to the data folder counts as the same. Both
    // must exist for this, hence the creation first.
    if (fs::equivalent(dataFolder, workingFolder, ec))
        return;
    CopyWhenDifferent(dataFolder / "config.ql1", workingFolder / "config.ql1");

    const fs::path help = dataFolder / "help";
    if (!fs::is_directory(help, ec))
        return;
    // Kept apart from ec, which the calls in the loop body overwrite; a failed step ends the loop
    // and is reported after it.
    std::error_code walk;
    for (auto it = fs::recursive_directory_iterator(help, walk); !walk && it != fs::end(it);
         it.increment(walk)) {
        // The path below help is kept, so help/a/b.html lands in help/a/b.html of the working
        // folder.
        const fs::path target = workingFolder / "help" / it->path().lexically_relative(help);
        if (it->is_directory(ec)) {
            fs::create_directories(target, ec);
            if (ec)
                throw Error("Cannot create " + target.string() + ": " + ec.message());
        } else if (it->is_regular_file(ec)) {
            // A missing folder makes the copy fail with a message that names the file.
            fs::create_directories(target.parent_path(), ec);
            CopyWhenDifferent(it->path(), target);
        }
    }
    if (walk)
        throw Error("Cannot read " + help.string() + ": " + walk.message());
}

}  // namespace quillet
