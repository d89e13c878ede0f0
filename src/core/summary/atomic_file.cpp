#include "summary/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

AtomicFile::AtomicFile(const fs::path& target) : target_(target) {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = target.parent_path();
    // The temporary name is hidden and unique to this process and call, so that two exports
    // never write into the same file and a failed one is not mistaken for the user's.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + target.filename().string() + "." +
                                 std::to_string(::getpid()) + "." +
                                 std::to_string(counter.fetch_add(1)) + ".part";
        const fs::path candidate = folder.empty() ? fs::path(name) : folder / name;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            break;
        }
        temporary_ = candidate;
        file_ = ::fdopen(fd, "wb");
        if (file_ == nullptr) {
            ::close(fd);
            Fail();
        }
        return;
    }
    throw Error("Cannot create file " + FullPathText(target_));
}

AtomicFile::~AtomicFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (!committed_ && !temporary_.empty()) {
        std::error_code ec;
        fs::remove(temporary_, ec);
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
        temporary_.clear();
    }
    throw Error("Cannot create file " + FullPathText(target_));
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
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) {
        Fail();
    }
    committed_ = true;
}

}  // namespace quillet
