#pragma once

// Where a file dialog opens: in the folder the user last chose a file of that kind in, as the
// settings file remembers it across runs, and never in the program's working folder, which
// holds the summary template and the working file and is no place of the user's.

#include <filesystem>
#include <string>

namespace quillet {

// The folder a file dialog opens in. remembered is the folder the settings file holds for the
// dialog's kind of file (empty when none was used yet); workingFolder is the folder the
// program runs in; home is the user's home folder. The result is the remembered folder or,
// when that is gone, the nearest folder above it that is still there; home when nothing is
// remembered, when the remembered path is not absolute, when no folder of it is left, or when
// it is the working folder or lies inside it. A working folder that is home or holds home
// (a program started from the home folder) keeps nothing out.
std::filesystem::path DialogStartFolder(const std::string& remembered,
                                        const std::filesystem::path& workingFolder,
                                        const std::filesystem::path& home);

}  // namespace quillet
