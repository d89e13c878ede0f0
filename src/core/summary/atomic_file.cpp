#include "summary/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "app/error.h"

namespace quillet {

namespace fs = std::filesystem;

std::string FullPathText(const fs::path& p) {
    std::error_code ec;
    fs::path full = fs::absolute(p, ec);
    if (ec) {
        full = p;
    }
    return full.lexically_normal().string();
}

namespace {

struct TemporaryPaths {
    std::mutex lock;
    std::set<fs::path> paths;
    bool refuseNew = false;
};

// Never destroyed, so that a signal that ends the program while it exits still finds it.
TemporaryPaths& Temporaries() {
    static TemporaryPaths* const paths = new TemporaryPaths;
    return *paths;
}

}  // namespace

fs::path LinkTarget(const fs::path& p) {
    fs::path path = p;
    // As many links as the system itself follows before it gives up.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(path, ec)) {
            return path;
        }
        const fs::path link = fs::read_symlink(path, ec);
        if (ec) {
            return path;
        }
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;
}

int CreateTemporaryFile(const fs::path& path) {
    TemporaryPaths& t = Temporaries();
    const std::lock_guard<std::mutex> hold(t.lock);
    if (t.refuseNew) {
        errno = EINTR;
        return -1;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        t.paths.insert(path);
    }
    return fd;
}

fs::path CreateTemporaryFolder() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "quillet-XXXXXX").string();
    TemporaryPaths& t = Temporaries();
    const std::lock_guard<std::mutex> hold(t.lock);
    if (ec || t.refuseNew || ::mkdtemp(pattern.data()) == nullptr) {
        const int err = ec ? ec.value() : t.refuseNew ? EINTR : errno;
        throw Error("Cannot create a temporary folder: " + std::string(std::strerror(err)));
    }
    t.paths.insert(pattern);
    return pattern;
}

void ForgetTemporaryPath(const fs::path& path) {
    TemporaryPaths& t = Temporaries();
    const std::lock_guard<std::mutex> hold(t.lock);
    t.paths.erase(path);
}

void RemoveTemporaryPaths(bool refuseNew) {
    TemporaryPaths& t = Temporaries();
    const std::lock_guard<std::mutex> hold(t.lock);
    t.refuseNew = t.refuseNew || refuseNew;
    for (const fs::path& path : t.paths) {
        // Another thread may still be putting a file into a folder while it is removed; once the
        // folder itself is gone nothing more can be put there, so the removal is tried again
        // until it is.
        std::error_code ec;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::remove_all(path, ec);
            if (!fs::exists(fs::symlink_status(path, ec))) {
                break;
            }
        }
    }
    t.paths.clear();
}

AtomicFile::AtomicFile(const fs::path& target) : named_(target), target_(LinkTarget(target)) {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = target_.parent_path();
    // The temporary name is hidden and unique to this process and call, so that two exports
    // never write into the same file and a failed one is not mistaken for the user's.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + target_.filename().string() + "." +
                                 std::to_string(::getpid()) + "." +
                                 std::to_string(counter.fetch_add(1)) + ".part";
        const fs::path candidate = folder.empty() ? fs::path(name) : folder / name;
        const int fd = CreateTemporaryFile(candidate);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            break;
        }
        temporary_ = candidate;
        // The new file takes the permissions of the one it replaces, from the start, so that
        // an export the user keeps private is never readable by others, not even half written;
        // a file that its owner may not write gets them only when complete, since a library
        // may still have to open it by name.
        struct stat old {};
        if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
            mode_ = old.st_mode & 07777;
            if (::fchmod(fd, mode_ | S_IWUSR) != 0) {
                ::close(fd);
                Fail();
            }
        }
        file_ = ::fdopen(fd, "wb");
        if (file_ == nullptr) {
            ::close(fd);
            Fail();
        }
        return;
    }
    throw Error("Cannot create file " + FullPathText(named_));
}

AtomicFile::~AtomicFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (!committed_ && !temporary_.empty()) {
        std::error_code ec;
        fs::remove(temporary_, ec);
        ForgetTemporaryPath(temporary_);
    }
}

void AtomicFile::Fail() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        std::error_code ec;
        fs::remove(temporary_, ec);
        ForgetTemporaryPath(temporary_);
        temporary_.clear();
    }
    throw Error("Cannot create file " + FullPathText(named_));
}

void AtomicFile::Write(std::string_view bytes) {
    if (file_ == nullptr) {
        Fail();
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        Fail();
    }
}

void AtomicFile::WriteAt(long offset, std::string_view bytes) {
    if (file_ == nullptr || std::fseek(file_, offset, SEEK_SET) != 0) {
        Fail();
    }
    Write(bytes);
    if (std::fseek(file_, 0, SEEK_END) != 0) {
        Fail();
    }
}

void AtomicFile::CloseForExternalWriter() {
    if (file_ != nullptr) {
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok) {
            Fail();
        }
    }
}

void AtomicFile::Commit(bool sync) {
    if (temporary_.empty()) {
        Fail();
    }
    if (file_ != nullptr) {
        const bool ok = std::fflush(file_) == 0 && (!sync || ::fsync(::fileno(file_)) == 0);
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok || !closed) {
            Fail();
        }
    }
    if (mode_ >= 0 && ::chmod(temporary_.c_str(), static_cast<mode_t>(mode_)) != 0) {
        Fail();
    }
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) {
        Fail();
    }
    ForgetTemporaryPath(temporary_);
    committed_ = true;
}

}  // namespace quillet
