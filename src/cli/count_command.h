#pragma once

// quillet-count: the counting road without a display. Each file is opened, processed and counted
// as the Document window does it, and the counts are printed as a table, JSON or CSV.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "batch/memory_budget.h"

namespace quillet::cli {

// Runs the command; returns 0 on success, 1 when a file or folder could not be read, 2 on a
// usage error.
int CountMain(int argc, char** argv);

// Reads the command line as CountMain does, without running or printing anything: the text of
// the usage error, or "" when the arguments are accepted.
std::string CheckArguments(int argc, char** argv);

// ReadToEnd reads this much at a time.
inline constexpr std::size_t kReadPiece = 65536;

// Appends to bytes all that is left to read from fd (what names it in a message: "standard
// input", "file NAME"). A stream of no known length (standard input, a pipe, a device such as
// /dev/zero) is refused with "Not enough memory to count the file" as soon as counting what it
// has brought could not be held in the memory that room gives, rather than taking the memory
// of the whole system; the first known bytes (the size of a regular file, checked before it
// was opened) are read without looking.
void ReadToEnd(int fd, const std::string& what, std::uint64_t known, std::string& bytes,
               const std::function<std::uint64_t()>& room = AvailableMemory);

}  // namespace quillet::cli
