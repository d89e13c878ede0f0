#include "batch/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/error.h"
#include "batch/batch_run.h"

namespace quillet {

namespace {

// Closes a file descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

void ReadToEnd(int fd, const std::string& what, std::uint64_t known, std::string& bytes,
               const std::function<std::uint64_t()>& room) {
    // The memory is looked at once a megabyte, which costs little beside the reading.
    constexpr std::uint64_t kLookEvery = 1 << 20;
    std::uint64_t nextLook = known + kLookEvery;
    for (;;) {
        const std::size_t before = bytes.size();
        bytes.resize(before + kReadPiece);
        const ssize_t n = ::read(fd, bytes.data() + before, kReadPiece);
        bytes.resize(before + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error("Cannot read " + what + ": " + std::string(std::strerror(errno)));
        if (n == 0)
            return;
        // What has been read is held already; counting it takes that much again at least.
        if (bytes.size() >= nextLook) {
            if (LeastMemoryToCount(bytes.size()) > room() + bytes.size())
                throw Error(kNoMemoryText);
            nextLook = bytes.size() + kLookEvery;
        }
    }
}

std::string ReadFileToCount(const std::string& path, const std::function<std::uint64_t()>& room) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        throw Error("Cannot open file " + path + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(fd.Get(), &status) == 0 && S_ISDIR(status.st_mode))
        throw Error("Cannot open file " + path + ": " + std::strerror(EISDIR));
    std::string bytes;
    std::uint64_t known = 0;
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        known = static_cast<std::uint64_t>(status.st_size);
        if (known >= bytes.max_size() || LeastMemoryToCount(known) > room())
            throw Error(kNoMemoryText);
        // One piece more than the size, so that the read that finds the end does not grow the
        // string to twice the file.
        bytes.reserve(static_cast<std::size_t>(known) + kReadPiece);
    }
    ReadToEnd(fd.Get(), "file " + path, known, bytes, room);
    return bytes;
}

}  // namespace quillet
