#pragma once

// Where an installed program finds what it needs: its data folder (the template config.ql1 and
// the help pages), found beside the program in a relocatable prefix or through the XDG data
// folders, and the user's working folder, which receives copies of both on the first run and
// becomes the program's current folder, as the template and the summary working file expect.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quillet {

// The name of the program's folder below a share folder.
inline constexpr std::string_view kDataFolderName = "quillet";

// The folders that may hold the installed data, in the order they are tried: share/quillet
// beside the program's bin folder (so that a prefix moved elsewhere keeps working), then
// quillet below each absolute folder of XDG_DATA_DIRS (null or empty: /usr/local/share and
// /usr/share).
std::vector<std::filesystem::path> DataFolderCandidates(const std::filesystem::path& programFolder,
                                                        const char* xdgDataDirs);

// The first candidate that holds the template, or nothing.
std::optional<std::filesystem::path> FindDataFolder(
    const std::vector<std::filesystem::path>& candidates);

// The working folder from given values of QUILLET_HOME, XDG_DATA_HOME and HOME (null when
// unset): QUILLET_HOME when set, else quillet under XDG_DATA_HOME when that is absolute, else
// ~/.local/share/quillet. Empty when none of them gives a folder.
std::filesystem::path WorkingFolderFrom(const char* quilletHome, const char* xdgDataHome,
                                        const char* home);

// Makes the working folder when missing and puts into it the data folder's template and help
// pages, replacing copies that differ (a newer version installed) and keeping every other file
// the user has there. Nothing is copied when both are the same folder. Throws quillet::Error
// naming the file that could not be made.
void PrepareWorkingFolder(const std::filesystem::path& dataFolder,
                          const std::filesystem::path& workingFolder);

}  // namespace quillet
