#pragma once

// A folder that a test cannot read, also when the tests run as root. Taking every permission
// away from a folder does not stop root, whose capabilities override the permissions of files;
// so while a LockedFolder lives, the thread that made it, and every thread it starts meanwhile,
// works without the two capabilities that override reading and searching. A program that a
// test starts through the shell runs without them when ChildPrefix() is put in front of it.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillet::test {

class LockedFolder {
  public:
    // Makes the folder with one page inside, then takes every permission away from it.
    explicit LockedFolder(std::filesystem::path path) : path_(std::move(path)) {
        std::filesystem::create_directories(path_);
        std::ofstream(path_ / "inside.htm") << "<p>never counted</p>";
        std::filesystem::permissions(path_, std::filesystem::perms::none);
        if (::geteuid() == 0) {
            SetOverride(false);
            lowered_ = true;
        }
    }
    ~LockedFolder() {
        if (lowered_) {
            SetOverride(true);
        }
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // True when the system refuses to open the folder, as it must for the test to mean anything.
    bool Refused() const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return false;
        }
        return errno == EACCES;
    }

    // What to put in front of a shell command so that the program it starts cannot read the
    // folder either: a program that root starts gets its capabilities back unless they are
    // dropped from the bounding set.
    static std::string ChildPrefix() {
        return ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
    }

  private:
    static void SetOverride(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0) {
            throw std::runtime_error("capget failed");
        }
        const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        if (on) {
            data[0].effective |= bits & data[0].permitted;
        } else {
            data[0].effective &= ~bits;
        }
        if (::syscall(SYS_capset, &header, data) != 0) {
            throw std::runtime_error("capset failed");
        }
    }

    std::filesystem::path path_;
    bool lowered_ = false;
};

}  // namespace quillet::test
