#pragma once

// How much memory counting may take. A file is counted whole in memory, and counting it takes a
// few times its size; a folder run counts several files at once. So that a run neither fails
// as a whole when memory runs short nor makes the system kill it, the files being counted hold
// shares of a budget: a large file waits until the files before it have given theirs back, and
// a file that could not be held even alone is refused, with an error row, while the run goes
// on.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quillet {

// The memory this process can still take, in bytes: the least of the memory the system has
// available, the room left in the process's control group and the room left under its limits
// of address space and of data. A very large number when none of them can be read.
std::uint64_t AvailableMemory();

// The memory that counting may share out among the files counted at once: three quarters of
// what the system has available and of the room left in the control group, and half the room
// left under the limits (which count memory that is only reserved, such as the stacks of
// threads), but never more than 1 GB. The rest is left for the program itself and for the
// other programs of the system; and large files are counted a few at a time even where memory
// abounds, so that a run of them does not take many times the largest.
std::uint64_t MemoryForCounting();

// How many files may be counted at once under the process's limits of address space and of
// data. A thread takes address space for its stack and its own heap (some 70 MB with this
// system's C library), which such a limit counts as if it were used; so each file counted at
// once, with the threads that list the folders for it, is given 640 MB of the room left, half
// of it for the threads. Without a limit, any number.
unsigned JobsWithinLimits();

// The memory that counting a file of size bytes takes at most, on either counting road (the
// file read, its decoded text, the working text of the parser and what is built from it), and
// the least it takes (the file read and the working text made from it).
std::uint64_t MemoryToCount(std::uint64_t size);
std::uint64_t LeastMemoryToCount(std::uint64_t size);

// The memory that the files counted at once may hold together. A file holds the most it may
// take, so files wait for room rather than run out of memory together. Shares are given in the
// order they are asked for, so a large file that waits is not passed by the smaller files
// behind it. A file whose share is more than the whole budget waits until no other file holds
// one and is then counted alone; a file that could not be held even alone is refused. Safe to
// use from several threads.
class MemoryBudget {
  public:
    // A budget of total bytes, in which a file can be held alone when it needs at most total
    // bytes; 0 takes MemoryForCounting() and AvailableMemory() when the first share is asked
    // for, once the run's threads are started.
    explicit MemoryBudget(std::uint64_t total = 0) : total_(total), room_(total) {}

    // Waits until the share for counting a file of size bytes can be held, then holds it and
    // gives its amount. False, at once, when the file could not be held even alone.
    bool Take(std::uint64_t size, std::uint64_t& share);
    // Gives back a share that Take gave.
    void Give(std::uint64_t share);
    // Memory that is kept while it waits to be used (a counted file's segments, until the run
    // bands them), held at once without waiting: it makes the files that ask for a share after
    // it wait for more room, but never keeps a file from being counted once no other file is
    // being counted, so that a run cannot stop on memory that only its own writing frees.
    void Keep(std::uint64_t bytes);
    void Unkeep(std::uint64_t bytes);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t total_;
    std::uint64_t room_;  // the most one file can have
    std::uint64_t held_ = 0;
    std::uint64_t kept_ = 0;        // by Keep
    std::uint64_t nextTicket_ = 0;  // the turn of the next file to ask
    std::uint64_t serving_ = 0;     // the turn of the file that may take its share now
};

}  // namespace quillet
