// How a file is read before it is counted: a stream of no known length (standard input, a pipe, a
// device) is read whole while counting it could be held in memory, and refused as soon as it
// could not, before it takes the memory of the whole system.

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/error.h"
#include "batch/batch_run.h"
#include "batch/read_file.h"

namespace {

using quillet::ReadToEnd;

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

// Files in a temporary folder of their own, removed at the end.
class ReadFileToCountTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() / ("quillet-read-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(ReadFileToCountTest, AFileIsReadWholeAndWhatCannotBeReadIsSaid) {
    const std::string page = (folder_ / "page one.htm").string();
    std::ofstream(page, std::ios::binary) << std::string(300000, 'x') << "<p>end</p>";
    const auto plenty = [] { return std::uint64_t{1} << 40; };
    EXPECT_EQ(quillet::ReadFileToCount(page, plenty), std::string(300000, 'x') + "<p>end</p>");

    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {(folder_ / "missing.htm").string(),
         "Cannot open file " + (folder_ / "missing.htm").string() + ": No such file or directory"},
        {folder_.string(), "Cannot open file " + folder_.string() + ": Is a directory"},
    };
    for (const Case& c : cases) {
        try {
            quillet::ReadFileToCount(c.path, plenty);
            ADD_FAILURE() << c.path << " was read";
        } catch (const quillet::Error& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST_F(ReadFileToCountTest, AFileTooLargeToCountIsRefusedBeforeItIsRead) {
    const std::string page = (folder_ / "big.htm").string();
    std::ofstream(page, std::ios::binary) << std::string(1u << 20, 'x');
    try {
        quillet::ReadFileToCount(page, [] { return std::uint64_t{1} << 10; });
        FAIL() << "the file was read";
    } catch (const quillet::Error& error) {
        EXPECT_STREQ(error.what(), quillet::kNoMemoryText);
    }
}

TEST_F(ReadFileToCountTest, AFifoIsReadAsAStream) {
    const std::string fifo = (folder_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << std::string(200000, 'y'); });
    const std::string bytes = quillet::ReadFileToCount(fifo, [] { return std::uint64_t{1} << 40; });
    writer.join();
    EXPECT_EQ(bytes, std::string(200000, 'y'));
}

}  // namespace
