#pragma once

// The folder scanner of a batch run: every file of a folder (and, when asked, of all its
// subfolders) whose name matches one of the masks, hidden files included, listed in the order
// the subtotal rows rely on: sorted by folder path without regard to case, and within one folder
// in the reverse of the folder listing's order.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct ScanEntry {
    std::string name;    // the file name; empty for a folder that could not be read
    std::string folder;  // the folder path, ending in "/"
    std::uintmax_t size = 0;
    // Not 0 when the entry stands for its folder, which could not be opened or read: the
    // system's error number. The entry has no name then, and the run gives it an error row.
    int folderError = 0;
};

// The file kinds of the Folders window, in the order their masks are built.
struct FileKinds {
    bool html = true;   // *.htm, *.html
    bool shtml = true;  // *.shtml
    bool asp = true;    // *.asp
    bool sgm = true;    // *.sgm, *.sgml
    bool xml = true;    // *.xml
    bool txt = true;    // *.txt
    bool Any() const { return html || shtml || asp || sgm || xml || txt; }
};

// The scanner's mask: "*.htm,*.html," for HTML, then "*.shtml,", "*.asp,", "*.sgm,*.sgml,",
// "*.xml," and "*.txt,".
std::string ScannerMask(const FileKinds& kinds);
// True when name matches one of the comma-separated patterns (with * and ?), ignoring case.
bool MatchesMask(std::string_view name, std::string_view mask);

struct ScanProgress {
    // A folder is entered: its path, the bytes and files found so far.
    std::function<void(std::string_view folder, std::uintmax_t bytes, std::size_t files)> entered;
    // Called now and then so a window stays responsive during a long scan.
    std::function<void()> breathe;
    // A file is listed, in the order of the scan (folder by folder, before the run order is
    // known), so that a run can start counting it while the scan goes on.
    std::function<void(const ScanEntry& entry)> listed;
    // The files of one folder have all been listed; a run that counts them as they come may
    // hand them out together rather than one by one.
    std::function<void()> folderListed;
    // Whether the entries need their sizes. Without, each file's size is left 0 and the bytes
    // reported to entered stay 0, which spares a stat call per file when nothing shows sizes.
    bool sizes = true;
};

// Lists the matching files below folder (a path ending in "/" or not). A folder that cannot be
// opened or read (the chosen one included) is listed as an entry of its own (folderError), among
// whatever files were read of it, so that a run reports it rather than passing over it in
// silence; a link that matches the mask but leads nowhere (or to nothing that can be looked at)
// is listed like a file, so that the run's attempt to open it reports it. Links to folders are
// not followed, so a link loop cannot trap the scan.
// The entries come in run order (SortForRun); when positions is given, it receives each entry's
// position in the scan, the number of files reported to progress.listed before it.
std::vector<ScanEntry> ScanFolder(const std::string& folder, std::string_view mask,
                                  bool includeSubfolders, const ScanProgress& progress = {},
                                  std::vector<std::size_t>* positions = nullptr);

// Puts entries listed folder by folder into the order of a run: by folder path ignoring case,
// a later entry of an equal folder path in front of the earlier ones.
void SortForRun(std::vector<ScanEntry>& entries);

// The order SortForRun puts entries in, as their positions in entries: the entry that comes
// first in the run is entries[RunOrder(entries)[0]].
std::vector<std::size_t> RunOrder(const std::vector<ScanEntry>& entries);

}  // namespace quillet
