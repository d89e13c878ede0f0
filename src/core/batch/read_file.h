#pragma once

// Reading a file whole before it is counted, without taking more memory than counting it can
// have. A regular file's size is known and is checked before it is read; a stream of no known
// length (standard input, a pipe, a device such as /dev/zero) is looked at as it comes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "batch/memory_budget.h"

namespace quillet {

// ReadToEnd reads this much at a time.
inline constexpr std::size_t kReadPiece = 65536;

// Appends to bytes all that is left to read from fd (what names it in a message: "standard
// input", "file NAME"). A stream is refused with Error(kNoMemoryText) as soon as counting what
// it has brought could not be held in the memory that room gives, rather than taking the memory
// of the whole system; the first known bytes (the size of a regular file, checked before it
// was opened) are read without looking. Throws Error("Cannot read WHAT: reason") when a read
// fails.
void ReadToEnd(int fd, const std::string& what, std::uint64_t known, std::string& bytes,
               const std::function<std::uint64_t()>& room = AvailableMemory);

// The whole of the file at path. Throws Error("Cannot open file PATH: reason") when it cannot be
// opened (a folder included), Error(kNoMemoryText) when it could not be counted in the memory
// that room gives, and what ReadToEnd throws. A regular file is read into a string of its size,
// so that it is not held nearly twice while the string grows.
std::string ReadFileToCount(const std::string& path,
                            const std::function<std::uint64_t()>& room = AvailableMemory);

}  // namespace quillet
