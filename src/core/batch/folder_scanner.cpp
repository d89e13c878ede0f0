#include "batch/folder_scanner.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/text_utils.h"

namespace quillet {

std::string ScannerMask(const FileKinds& k) {
    std::string mask;
    if (k.html)
        mask += "*.htm,*.html,";
    if (k.shtml)
        mask += "*.shtml,";
    if (k.asp)
        mask += "*.asp,";
    if (k.sgm)
        mask += "*.sgm,*.sgml,";
    if (k.xml)
        mask += "*.xml,";
    if (k.txt)
        mask += "*.txt,";
    return mask;
}

namespace {

char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Glob(std::string_view name, std::string_view pattern) {
    // Iterative wildcard match with one backtracking point: linear enough for file names.
    std::size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The listing order of one folder: names ascending without regard to case, the exact name
// breaking ties, so every run over the same tree meets the files in the same order.
bool ListingLess(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char fa = Fold(a[i]), fb = Fold(b[i]);
        if (fa != fb)
            return static_cast<unsigned char>(fa) < static_cast<unsigned char>(fb);
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

int CompareIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto fa = static_cast<unsigned char>(Fold(a[i]));
        auto fb = static_cast<unsigned char>(Fold(b[i]));
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// What one folder holds: its matching files with their sizes and its subfolders, each sorted
// in listing order.
struct Listing {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    std::vector<std::string> folders;
    int error = 0;  // why the folder could not be opened or read to its end; 0 when it could
};

Listing ListFolder(const std::string& folder, std::string_view mask, bool recurse, bool sizes) {
    Listing listing;
    // The folder is read with the system's directory calls, and each entry is looked at
    // relative to the open folder, so no path is walked again from the root. The type the
    // listing gives is trusted as far as it goes: a folder is entered and a file kept without a
    // stat call; a link is followed, and a link to a folder is not entered, since it could lead
    // back up the tree; a link that leads nowhere is kept as a file when the mask keeps it, so
    // that the run reports it; a file the mask keeps is asked its size when sizes are wanted. A
    // folder that cannot be opened or read gives what was read of it, and why it could not.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        listing.error = errno;
    DIR* dir = dirFd < 0 ? nullptr : ::fdopendir(dirFd);
    if (dir == nullptr && dirFd >= 0) {
        listing.error = errno;
        ::close(dirFd);
    }
    while (dir != nullptr) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) {
            listing.error = errno;
            break;
        }
        const std::string_view entryName(e->d_name);
        if (entryName == "." || entryName == "..")
            continue;
        unsigned char type = e->d_type;
        struct stat info {};
        if (type == DT_UNKNOWN) {
            if (::fstatat(dirFd, e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(info.st_mode)   ? DT_DIR
                   : S_ISREG(info.st_mode) ? DT_REG
                   : S_ISLNK(info.st_mode) ? DT_LNK
                                           : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (recurse)
                listing.folders.emplace_back(entryName);
            continue;
        }
        bool linkedFile = false;
        if (type == DT_LNK) {
            if (::fstatat(dirFd, e->d_name, &info, 0) != 0) {
                // A broken link: listed with no size, its file cannot be opened.
                if (MatchesMask(entryName, mask))
                    listing.files.emplace_back(std::string(entryName), 0);
                continue;
            }
            if (!S_ISREG(info.st_mode))
                continue;
            linkedFile = true;
        } else if (type != DT_REG) {
            continue;
        }
        if (!MatchesMask(entryName, mask))
            continue;
        std::uintmax_t size = 0;
        if (sizes && (linkedFile || ::fstatat(dirFd, e->d_name, &info, 0) == 0))
            size = static_cast<std::uintmax_t>(info.st_size);
        listing.files.emplace_back(std::string(entryName), size);
    }
    if (dir != nullptr)
        ::closedir(dir);
    std::sort(listing.files.begin(), listing.files.end(),
              [](const auto& a, const auto& b) { return ListingLess(a.first, b.first); });
    std::sort(listing.folders.begin(), listing.folders.end(), ListingLess);
    return listing;
}

// Reports a folder's files and walks into its subfolders. The folders are read one after the
// other on the calling thread: reading them ahead on up to four threads of their own gained
// nothing. Timed in turns by bench/interleave.py (30 rounds of `quillet-count --no-progress
// --format csv --ext html,txt --jobs N`, pinned to N cores as bench/run-batch pins it, a build
// with those threads against one without), the build without them ran 1.01, 1.01 and 1.02 times
// as fast at 2, 4 and 8 jobs over python3.11-doc, and 1.02, 1.08 and 1.08 times as fast over the
// 10,000 pages of bench/make_tree.py.
void Walk(const std::string& folder, std::string_view mask, bool recurse,
          const ScanProgress& progress, std::vector<ScanEntry>& out, std::uintmax_t& bytes,
          std::size_t& unreadable) {
    // The folders that could not be read are entries too, but no files.
    if (progress.entered)
        progress.entered(folder, bytes, out.size() - unreadable);
    if (progress.breathe)
        progress.breathe();
    Listing listing = ListFolder(folder, mask, recurse, progress.sizes);
    if (listing.error != 0) {
        ++unreadable;
        out.push_back({std::string(), folder, 0, listing.error});
        if (progress.listed)
            progress.listed(out.back());
    }
    for (auto& [name, size] : listing.files) {
        bytes += size;
        out.push_back({std::move(name), folder, size});
        if (progress.listed)
            progress.listed(out.back());
    }
    if (progress.folderListed && (!listing.files.empty() || listing.error != 0))
        progress.folderListed();
    // The files are no longer needed while the subfolders are walked.
    listing.files = {};
    for (const std::string& sub : listing.folders)
        Walk(folder + sub + "/", mask, recurse, progress, out, bytes, unreadable);
}

// Rearranges entries so that entry k is the one at position order[k] before.
void PutInOrder(std::vector<ScanEntry>& entries, const std::vector<std::size_t>& order) {
    std::vector<ScanEntry> sorted;
    sorted.reserve(entries.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
    std::size_t start = 0;
    while (start <= mask.size()) {
        std::size_t end = mask.find_first_of(",;", start);
        if (end == std::string_view::npos)
            end = mask.size();
        std::string_view pattern = mask.substr(start, end - start);
        if (!pattern.empty() && Glob(name, pattern))
            return true;
        start = end + 1;
    }
    return false;
}

std::vector<ScanEntry> ScanFolder(const std::string& folder, std::string_view mask,
                                  bool includeSubfolders, const ScanProgress& progress,
                                  std::vector<std::size_t>* positions) {
    std::string root = folder;
    if (root.empty() || root.back() != '/')
        root += '/';
    std::vector<ScanEntry> entries;
    std::uintmax_t bytes = 0;
    std::size_t unreadable = 0;
    Walk(root, mask, includeSubfolders, progress, entries, bytes, unreadable);
    std::vector<std::size_t> order = RunOrder(entries);
    PutInOrder(entries, order);
    if (positions)
        *positions = std::move(order);
    return entries;
}

std::vector<std::size_t> RunOrder(const std::vector<ScanEntry>& entries) {
    // Inserting each entry in front of the equal ones already sorted is, for the whole list, a
    // sort by folder path with the listing position descending among equal paths. The scan
    // lists each folder's files together, so the list is cut into groups of one folder path;
    // sorting the groups by path, the later group first among equal paths, and reversing each
    // group gives that order while comparing each path only a few times.
    struct Group {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i + 1;
        while (j < entries.size() && entries[j].folder == entries[i].folder)
            ++j;
        groups.push_back({i, j});
        i = j;
    }
    std::sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
        int c = CompareIgnoringCase(entries[a.begin].folder, entries[b.begin].folder);
        return c != 0 ? c < 0 : a.begin > b.begin;
    });
    std::vector<std::size_t> order;
    order.reserve(entries.size());
    for (const Group& g : groups) {
        for (std::size_t i = g.end; i > g.begin; --i)
            order.push_back(i - 1);
    }
    return order;
}

void SortForRun(std::vector<ScanEntry>& entries) {
    PutInOrder(entries, RunOrder(entries));
}

}  // namespace quillet
