#include "batch/folder_scanner.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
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

// Lists the folders of a tree on a few threads, ahead of the walk that reports them: reading
// a hundred folders one after the other keeps a run's counting threads waiting for files. A
// folder's subfolders are queued as soon as it is read, the last pushed taken first, so folders
// tend to be ready in the order the walk asks for them. The walk itself, and with it every
// report and the order of the entries, stays on the calling thread, as in a scan on one.
class ParallelLister {
  public:
    struct Node {
        std::string path;  // ending in "/"
        Listing listing;
        std::vector<Node*> children;  // in listing order, once ready
        bool ready = false;
    };

    ParallelLister(std::string root, std::string_view mask, bool recurse, bool sizes,
                   unsigned threads)
        : mask_(mask), recurse_(recurse), sizes_(sizes) {
        nodes_.push_back({std::move(root), {}, {}, false});
        queue_.push_back(&nodes_.back());
        for (unsigned t = 0; t < threads; ++t) {
            try {
                threads_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                // Under a limit of memory a thread may not be had: the threads started read the
                // tree, or, with none, this one reads it all now.
                if (threads_.empty())
                    Work();
                break;
            }
        }
    }
    ~ParallelLister() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        more_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    ParallelLister(const ParallelLister&) = delete;
    ParallelLister& operator=(const ParallelLister&) = delete;

    Node& Root() { return nodes_.front(); }
    // Waits until node has been read.
    void WaitFor(const Node& node) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return node.ready; });
    }

  private:
    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            more_.wait(lock, [&] { return stop_ || !queue_.empty() || pending_ == 0; });
            if (stop_ || queue_.empty())
                return;  // stopped, or every folder has been read
            Node* node = queue_.back();
            queue_.pop_back();
            lock.unlock();
            Listing listing = ListFolder(node->path, mask_, recurse_, sizes_);
            lock.lock();
            node->listing = std::move(listing);
            for (const std::string& sub : node->listing.folders) {
                nodes_.push_back({node->path + sub + "/", {}, {}, false});
                node->children.push_back(&nodes_.back());
            }
            for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
                queue_.push_back(*child);
            node->ready = true;
            pending_ += static_cast<int>(node->children.size()) - 1;
            ready_.notify_all();
            more_.notify_all();
        }
    }

    const std::string_view mask_;
    const bool recurse_;
    const bool sizes_;
    // All guarded by mutex_; a deque keeps every node where it is as the tree grows.
    std::deque<Node> nodes_;
    std::vector<Node*> queue_;
    int pending_ = 1;  // folders queued or being read; the threads end when none is left
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable more_;
    std::condition_variable ready_;
    std::vector<std::thread> threads_;
};

// Reports a folder's files and walks into its subfolders, in the order of a scan on one
// thread; listing gives what each folder holds, read here or ahead on other threads.
template <typename ListingOf>
void Walk(const std::string& folder, ListingOf&& listingOf, const ScanProgress& progress,
          std::vector<ScanEntry>& out, std::uintmax_t& bytes, std::size_t& unreadable) {
    // The folders that could not be read are entries too, but no files.
    if (progress.entered)
        progress.entered(folder, bytes, out.size() - unreadable);
    if (progress.breathe)
        progress.breathe();
    auto [listing, subfolders] = listingOf(folder);
    if (listing->error != 0) {
        ++unreadable;
        out.push_back({std::string(), folder, 0, listing->error});
        if (progress.listed)
            progress.listed(out.back());
    }
    for (auto& [name, size] : listing->files) {
        bytes += size;
        out.push_back({std::move(name), folder, size});
        if (progress.listed)
            progress.listed(out.back());
    }
    if (progress.folderListed && (!listing->files.empty() || listing->error != 0))
        progress.folderListed();
    for (const auto& sub : subfolders)
        Walk(sub, listingOf, progress, out, bytes, unreadable);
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
                                  unsigned listingThreads, std::vector<std::size_t>* positions) {
    std::string root = folder;
    if (root.empty() || root.back() != '/')
        root += '/';
    std::vector<ScanEntry> entries;
    std::uintmax_t bytes = 0;
    std::size_t unreadable = 0;
    if (listingThreads > 1 && includeSubfolders) {
        ParallelLister lister(root, mask, includeSubfolders, progress.sizes, listingThreads);
        std::unordered_map<std::string, ParallelLister::Node*> nodes;
        nodes.emplace(root, &lister.Root());
        Walk(
            root,
            [&](const std::string& path) {
                ParallelLister::Node* node = nodes.at(path);
                lister.WaitFor(*node);
                std::vector<std::string> subfolders;
                for (ParallelLister::Node* child : node->children) {
                    nodes.emplace(child->path, child);
                    subfolders.push_back(child->path);
                }
                return std::pair{&node->listing, std::move(subfolders)};
            },
            progress, entries, bytes, unreadable);
    } else {
        Listing current;
        Walk(
            root,
            [&](const std::string& path) {
                current = ListFolder(path, mask, includeSubfolders, progress.sizes);
                std::vector<std::string> subfolders;
                for (const std::string& sub : current.folders)
                    subfolders.push_back(path + sub + "/");
                return std::pair{&current, std::move(subfolders)};
            },
            progress, entries, bytes, unreadable);
    }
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
