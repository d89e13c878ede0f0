#include "batch/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

namespace quillet {

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

// The "MemAvailable" line of /proc/meminfo, in bytes.
std::uint64_t SystemAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (in >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    }
    return kUnknown;
}

// Fields of /proc/self/statm, in bytes: the size of the address space and of data and stack.
struct ProcessSizes {
    std::uint64_t addressSpace = 0;
    std::uint64_t data = 0;
};

ProcessSizes OwnSizes() {
    std::ifstream in("/proc/self/statm");
    std::uint64_t size = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
    ProcessSizes sizes;
    if (in >> size >> resident >> shared >> text >> library >> data) {
        const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        sizes.addressSpace = size * page;
        sizes.data = data * page;
    }
    return sizes;
}

// The room left under a limit of the process for something that now takes used bytes.
std::uint64_t RoomUnder(int resource, std::uint64_t used) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnknown;
    const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
    return cap > used ? cap - used : 0;
}

// A number read from a file of the control-group file system; kUnknown for "max" or none.
std::uint64_t ReadNumber(const std::string& path) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (in >> value)
        return value;
    return kUnknown;
}

// The room between a limit and a use read from two files of the control-group file system;
// kUnknown when either cannot be read or the limit is none ("max", or the huge number that
// stands for none in the first version).
std::uint64_t RoomBetween(const std::string& limitFile, const std::string& usageFile) {
    const std::uint64_t limit = ReadNumber(limitFile);
    if (limit == kUnknown || limit >= (std::uint64_t{1} << 62))
        return kUnknown;
    const std::uint64_t usage = ReadNumber(usageFile);
    if (usage == kUnknown)
        return kUnknown;
    return limit > usage ? limit - usage : 0;
}

// The room left under the memory limit of the process's own control group, in the unified
// hierarchy ("0::path") or in the memory hierarchy of the first version ("N:memory:path").
std::uint64_t GroupRoom() {
    std::ifstream in("/proc/self/cgroup");
    std::uint64_t room = kUnknown;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty() && line.starts_with("0:")) {
            const std::string folder = "/sys/fs/cgroup" + path;
            room = std::min(room, RoomBetween(folder + "/memory.max", folder + "/memory.current"));
        } else if ((',' + controllers + ',').find(",memory,") != std::string::npos) {
            const std::string folder = "/sys/fs/cgroup/memory" + path;
            room = std::min(room, RoomBetween(folder + "/memory.limit_in_bytes",
                                              folder + "/memory.usage_in_bytes"));
        }
    }
    return room;
}

std::uint64_t Share(std::uint64_t room, std::uint64_t numerator, std::uint64_t denominator) {
    return room == kUnknown ? kUnknown : room / denominator * numerator;
}

}  // namespace

std::uint64_t MemoryToCount(std::uint64_t size) {
    // Measured on files of every shape, counting takes at most about three and a half times
    // the file's size; a megabyte more covers the buffers that do not grow with the file.
    constexpr std::uint64_t kFixed = 1024 * 1024;
    return size > (kUnknown - kFixed) / 4 ? kUnknown : 4 * size + kFixed;
}

std::uint64_t LeastMemoryToCount(std::uint64_t size) {
    return size > kUnknown / 2 ? kUnknown : 2 * size;
}

std::uint64_t AvailableMemory() {
    const ProcessSizes own = OwnSizes();
    return std::min({SystemAvailable(), GroupRoom(), RoomUnder(RLIMIT_AS, own.addressSpace),
                     RoomUnder(RLIMIT_DATA, own.data)});
}

std::uint64_t MemoryForCounting() {
    const ProcessSizes own = OwnSizes();
    constexpr std::uint64_t kMost = std::uint64_t{1} << 30;
    return std::min({kMost, Share(SystemAvailable(), 3, 4), Share(GroupRoom(), 3, 4),
                     Share(RoomUnder(RLIMIT_AS, own.addressSpace), 1, 2),
                     Share(RoomUnder(RLIMIT_DATA, own.data), 1, 2)});
}

unsigned JobsWithinLimits() {
    const ProcessSizes own = OwnSizes();
    const std::uint64_t room =
        std::min(RoomUnder(RLIMIT_AS, own.addressSpace), RoomUnder(RLIMIT_DATA, own.data));
    constexpr std::uint64_t kPerJob = std::uint64_t{640} << 20;
    const std::uint64_t jobs = room / kPerJob;
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(jobs, 1, std::numeric_limits<unsigned>::max()));
}

bool MemoryBudget::Take(std::uint64_t size, std::uint64_t& share) {
    std::unique_lock lock(mutex_);
    if (total_ == 0) {
        total_ = std::max<std::uint64_t>(MemoryForCounting(), 1);
        room_ = std::max(AvailableMemory(), total_);
    }
    if (LeastMemoryToCount(size) > room_)
        return false;
    const std::uint64_t need = MemoryToCount(size);
    const std::uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] {
        const std::uint64_t used = held_ + kept_;
        return ticket == serving_ && (held_ == 0 || (used <= total_ && need <= total_ - used));
    });
    held_ += need;
    ++serving_;
    // The next file in turn may fit beside this one.
    changed_.notify_all();
    share = need;
    return true;
}

void MemoryBudget::Give(std::uint64_t share) {
    {
        std::lock_guard lock(mutex_);
        held_ -= share;
    }
    changed_.notify_all();
}

void MemoryBudget::Keep(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    kept_ += bytes;
}

void MemoryBudget::Unkeep(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        kept_ -= bytes;
    }
    changed_.notify_all();
}

}  // namespace quillet
