// How quillet-count reads what it counts: a stream of no known length (standard input, a pipe, a
// device) is read whole while counting it could be held in memory, and refused as soon as it
// could not, before it takes the memory of the whole system.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

#include "app/error.h"
#include "batch/batch_run.h"
#include "cli/count_command.h"

namespace {

using quillet::cli::ReadToEnd;

// A pipe whose writing end is fed with bytes of 'a' by a thread of its own, and closed after
// them, as a program that writes to standard input would do.
class FedPipe {
  public:
    explicit FedPipe(std::size_t size) {
        // A reader that stops early closes its end; the writer is then told so by its write
        // rather than ended by the signal.
        std::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(::pipe(fds_), 0);
        writer_ = std::thread([this, size] {
            const std::string block(65536, 'a');
            std::size_t left = size;
            while (left > 0) {
                const std::size_t piece = std::min(left, block.size());
                const ssize_t n = ::write(fds_[1], block.data(), piece);
                if (n <= 0)
                    break;  // the reader has gone
                left -= static_cast<std::size_t>(n);
            }
            ::close(fds_[1]);
        });
    }
    ~FedPipe() {
        ::close(fds_[0]);
        writer_.join();
    }
    int ReadEnd() const { return fds_[0]; }

  private:
    int fds_[2] = {-1, -1};
    std::thread writer_;
};

TEST(ReadToEnd, AStreamThatCanBeCountedIsReadWhole) {
    constexpr std::size_t kSize = 8u << 20;
    FedPipe pipe(kSize);
    std::string bytes;
    ReadToEnd(pipe.ReadEnd(), "standard input", 0, bytes, [] { return std::uint64_t{1} << 40; });
    EXPECT_EQ(bytes.size(), kSize);
    EXPECT_EQ(bytes.find_first_not_of('a'), std::string::npos);
}

TEST(ReadToEnd, AStreamThatCouldNotBeCountedIsRefusedEarly) {
    // 64 MB come, with room for 4 MB: the reading stops soon after 4 MB, not at the end.
    constexpr std::size_t kSize = 64u << 20;
    constexpr std::uint64_t kRoom = 4u << 20;
    FedPipe pipe(kSize);
    std::string bytes;
    try {
        ReadToEnd(pipe.ReadEnd(), "standard input", 0, bytes, [] { return kRoom; });
        FAIL() << "the stream was read whole: " << bytes.size() << " bytes";
    } catch (const quillet::Error& error) {
        EXPECT_STREQ(error.what(), quillet::kNoMemoryText);
    }
    EXPECT_GT(bytes.size(), kRoom);
    EXPECT_LE(bytes.size(), kRoom + (2u << 20));
}

TEST(ReadToEnd, TheKnownSizeOfAFileIsReadWithoutLooking) {
    // A regular file's size was checked before it was opened; its bytes are read whatever the
    // room says now, and only what comes beyond them is looked at.
    constexpr std::size_t kSize = 6u << 20;
    FedPipe pipe(kSize);
    std::string bytes;
    ReadToEnd(pipe.ReadEnd(), "file page.htm", kSize, bytes, [] { return std::uint64_t{0}; });
    EXPECT_EQ(bytes.size(), kSize);
}

}  // namespace
