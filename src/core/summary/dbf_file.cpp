#include "summary/dbf_file.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <utility>

#include "app/error.h"
#include "summary/atomic_file.h"

namespace quillet {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBlock = 8192;
constexpr std::size_t kEndOfFileWindow = 128;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void ThrowCannotOpen(const fs::path& path) {
    throw Error("Cannot open file " + path.string());
}

// Copies everything that is left in `in` to out in blocks; a read that returns less than a full
// block ends the copy, so a file of exactly one block is read once more and gets nothing.
void CopyBlocks(std::FILE* in, const fs::path& source, AtomicFile& out) {
    std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
    std::size_t got = 0;
    do {
        got = std::fread(buffer.get(), 1, kCopyBlock, in);
        out.Write(std::string_view(buffer.get(), got));
    } while (got == kCopyBlock);
    if (std::ferror(in)) {
        ThrowCannotOpen(source);
    }
}

std::string ReadTemplate(const fs::path& templatePath) {
    std::error_code ec;
    if (!fs::exists(templatePath, ec)) {
        throw Error(std::string(kMissingTemplateMessage));
    }
    FileHandle in(std::fopen(templatePath.c_str(), "rb"));
    if (!in) {
        ThrowCannotOpen(templatePath);
    }
    std::string bytes;
    std::array<char, 4096> buffer;
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
        bytes.append(buffer.data(), got);
        if (bytes.size() > 65536) {
            break;  // far longer than any template; the check below refuses it
        }
    }
    const std::string problem = CheckSummaryTemplate(bytes);
    if (!problem.empty()) {
        throw Error("Config.ql1 is damaged (" + problem +
                    ").\rQuillet cannot run without this file");
    }
    return bytes;
}

std::string CountBytes(std::int64_t count) {
    // The header holds 32 bits; a count beyond them (a terabyte of records) is held at the
    // largest value rather than wrapped.
    const auto value = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::uint32_t>::max()));
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

}  // namespace

void CopyFileBuffered(const fs::path& source, const fs::path& destination, bool sync) {
    FileHandle in(std::fopen(source.c_str(), "rb"));
    if (!in) {
        ThrowCannotOpen(source);
    }
    AtomicFile out(destination);
    CopyBlocks(in.get(), source, out);
    in.reset();
    out.Commit(sync);
}

std::FILE* OpenForAppend(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) {
        ThrowCannotOpen(path);
    }
    auto fail = [&]() {
        std::fclose(file);
        ThrowCannotOpen(path);
    };
    if (std::fseek(file, 0, SEEK_END) != 0) {
        fail();
    }
    const long size = std::ftell(file);
    if (size < 0) {
        fail();
    }
    const long start = std::max(0L, size - static_cast<long>(kEndOfFileWindow));
    std::array<char, kEndOfFileWindow> tail{};
    if (std::fseek(file, start, SEEK_SET) != 0) {
        fail();
    }
    const std::size_t got =
        std::fread(tail.data(), 1, static_cast<std::size_t>(size - start), file);
    const auto eof = std::find(tail.begin(), tail.begin() + static_cast<long>(got),
                               static_cast<char>(kDbfEndOfFile));
    if (eof != tail.begin() + static_cast<long>(got)) {
        const long cut = start + (eof - tail.begin());
        if (std::fflush(file) != 0 || ::ftruncate(::fileno(file), cut) != 0) {
            fail();
        }
    }
    if (std::fseek(file, 0, SEEK_END) != 0) {
        fail();
    }
    return file;
}

std::string WorkingFileName(std::string_view timeText) {
    std::string name = ".";
    for (char c : timeText) {
        name.push_back(c == ':' || c == '/' || c == '\0' ? '_' : c);
    }
    return name + ".tmp";
}

SummaryWorkingFile::SummaryWorkingFile(fs::path path, fs::path templatePath, std::FILE* file,
                                       WorkingFileUse use)
    : path_(std::move(path)), templatePath_(std::move(templatePath)), file_(file), use_(use) {}

SummaryWorkingFile::SummaryWorkingFile(SummaryWorkingFile&& other) noexcept
    : path_(std::move(other.path_)),
      templatePath_(std::move(other.templatePath_)),
      file_(std::exchange(other.file_, nullptr)),
      use_(other.use_),
      recordCount_(other.recordCount_),
      end_(std::exchange(other.end_, -1)) {}

SummaryWorkingFile& SummaryWorkingFile::operator=(SummaryWorkingFile&& other) noexcept {
    if (this != &other) {
        Close();
        path_ = std::move(other.path_);
        templatePath_ = std::move(other.templatePath_);
        file_ = std::exchange(other.file_, nullptr);
        use_ = other.use_;
        recordCount_ = other.recordCount_;
        end_ = std::exchange(other.end_, -1);
    }
    return *this;
}

SummaryWorkingFile::~SummaryWorkingFile() {
    Close();
}

void SummaryWorkingFile::Close() {
    end_ = -1;
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

SummaryWorkingFile SummaryWorkingFile::Create(const fs::path& templatePath, const fs::path& folder,
                                              std::string_view timeText, WorkingFileUse use) {
    if (use == WorkingFileUse::kCountOnly)
        return CountingOnly();
    ReadTemplate(templatePath);
    const fs::path base = folder.empty() ? fs::current_path() : folder;
    const std::string name = WorkingFileName(timeText);
    fs::path path = base / name;
    std::error_code ec;
    for (int n = 2; fs::exists(path, ec) && n < 10000; ++n) {
        path = base / (name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".tmp");
    }
    const bool kept = use == WorkingFileUse::kKept;
    CopyFileBuffered(templatePath, path, kept);
    std::FILE* file = OpenForAppend(path);
    return SummaryWorkingFile(fs::absolute(path, ec).lexically_normal(),
                              fs::absolute(templatePath, ec).lexically_normal(), file, use);
}

SummaryWorkingFile SummaryWorkingFile::CountingOnly() {
    return SummaryWorkingFile({}, {}, nullptr, WorkingFileUse::kCountOnly);
}

void SummaryWorkingFile::WriteHeaderCount(std::int64_t count) {
    const std::string bytes = CountBytes(count);
    end_ = -1;
    if (std::fseek(file_, static_cast<long>(kDbfRecordCountOffset), SEEK_SET) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        std::fseek(file_, 0, SEEK_END) != 0) {
        throw Error("Cannot create file " + path_.string());
    }
}

void SummaryWorkingFile::AppendSummaryRecord(const SummaryRecord& record) {
    AppendEncodedRecord(WritesRecords() ? EncodeSummaryRecord(record) : std::string());
}

void SummaryWorkingFile::AppendEncodedRecord(std::string_view bytes) {
    if (use_ == WorkingFileUse::kCountOnly) {
        ++recordCount_;
        return;
    }
    if (file_ == nullptr) {
        ThrowCannotOpen(path_);
    }
    // Seeking the end of a stream opened for update rereads the last block of the file, so
    // after a record of its own, which leaves the stream at the end, the stream is not moved.
    if (end_ < 0) {
        if (std::fseek(file_, 0, SEEK_END) != 0) {
            ThrowCannotOpen(path_);
        }
        end_ = std::ftell(file_);
    }
    const long before = end_;
    end_ = -1;
    // A record the disk refused is cut off again, so the file never holds half a record. A
    // scratch file's records wait in the stream's buffer: a batch run of ten thousand files
    // would otherwise spend a system call on each, on the loop that keeps the run's order.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        (use_ == WorkingFileUse::kKept && std::fflush(file_) != 0)) {
        std::clearerr(file_);
        if (before >= 0) {
            (void)::ftruncate(::fileno(file_), before);
        }
        std::fseek(file_, 0, SEEK_END);
        throw Error("Cannot create file " + path_.string());
    }
    if (before >= 0)
        end_ = before + static_cast<long>(bytes.size());
    // The header's count is written by the DBF export, which patches it into its copy; keeping
    // it current here would cost two more writes per record, which a large batch run feels.
    ++recordCount_;
}

void SummaryWorkingFile::Reset() {
    if (use_ == WorkingFileUse::kCountOnly) {
        recordCount_ = 0;
        return;
    }
    ReadTemplate(templatePath_);
    Close();
    try {
        CopyFileBuffered(templatePath_, path_);
    } catch (...) {
        // The copy is renamed into place only when complete, so the old file is still whole.
        try {
            file_ = OpenForAppend(path_);
        } catch (...) {
            file_ = nullptr;
        }
        throw;
    }
    file_ = OpenForAppend(path_);
    recordCount_ = 0;
}

void SummaryWorkingFile::ExportDbf(const fs::path& target) const {
    if (use_ == WorkingFileUse::kCountOnly)
        throw Error("Cannot create file " + target.string());
    if (file_ == nullptr) {
        ThrowCannotOpen(path_);
    }
    // Records still in the stream's buffer are written first; a disk that refuses them fails
    // the export rather than leaving them out of it.
    if (std::fflush(file_) != 0) {
        std::clearerr(file_);
        throw Error("Cannot create file " + path_.string());
    }
    FileHandle in(std::fopen(path_.c_str(), "rb"));
    if (!in) {
        ThrowCannotOpen(path_);
    }
    AtomicFile out(target);
    CopyBlocks(in.get(), path_, out);
    in.reset();
    out.Write(std::string(1, static_cast<char>(kDbfEndOfFile)));
    out.WriteAt(static_cast<long>(kDbfRecordCountOffset), CountBytes(recordCount_));
    out.Commit();
}

void SummaryWorkingFile::Finish() {
    if (file_ == nullptr) {
        return;
    }
    // The finished file is a whole dBase file: its header counts its records.
    try {
        WriteHeaderCount(recordCount_);
    } catch (const Error&) {
        // The end-of-file mark below still goes in; the file is deleted after this anyway.
    }
    std::fseek(file_, 0, SEEK_END);
    std::fputc(kDbfEndOfFile, file_);
    std::fflush(file_);
    Close();
}

}  // namespace quillet
