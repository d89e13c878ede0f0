#pragma once

// The summary working file: a hidden dBase file that receives one summary record for every file
// whose results reach the summary. It starts as a copy of the template config.ql1, stays open
// for appending from the start of the program to its end, and is flushed after every record.
// Its header's record count is kept equal to the records it holds after every append, so that
// the file is a readable dBase file at any moment, also after a crash.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "summary/summary_record.h"

namespace quillet {

// The name of the template, looked for in the current folder at start.
inline constexpr std::string_view kSummaryTemplateName = "config.ql1";
// The message with which the program ends when the template is missing.
inline constexpr std::string_view kMissingTemplateMessage =
    "Config.ql1 not found.\rQuillet cannot run without this file";

// Copies a file's bytes in blocks of 8192. Throws Error("Cannot open file %s") with the source
// name as given, or Error("Cannot create file %s") with the destination's full path. The
// destination is written under a temporary name beside it and renamed into place when complete,
// so a failed copy leaves an existing destination as it was. sync is that of AtomicFile::Commit.
void CopyFileBuffered(const std::filesystem::path& source, const std::filesystem::path& destination,
                      bool sync = true);

// Opens an existing file for appending by this rule: if its last 128 bytes (the whole file when
// it is shorter) hold a byte 26, the file is first cut at the first such byte, so that the next
// record takes the place of the end-of-file byte. Returns a handle positioned at the end, open
// for reading and writing. Throws Error("Cannot open file %s").
std::FILE* OpenForAppend(const std::filesystem::path& path);

// The working file name for a start time given as text: the time with ":" (and any "/", which
// cannot stand in a file name) turned into "_", a leading "." that hides it, and ".tmp".
std::string WorkingFileName(std::string_view timeText);

// How a working file is used: kept, as the summary of a program that a crash must not lose; as
// scratch in a private temporary folder that is removed at exit; or, for a run that never
// exports its records, only to count them: a batch run of ten thousand files would otherwise
// write megabytes that nobody reads. A file that only counts is not on the disk at all.
enum class WorkingFileUse { kKept, kScratch, kCountOnly };

class SummaryWorkingFile {
  public:
    // Creates the working file from the template in folder (the current folder when empty),
    // named after timeText by WorkingFileName; when that name is taken (a second program started
    // in the same second) "-2", "-3" … is added before ".tmp" rather than overwriting the other
    // program's file. Throws Error(kMissingTemplateMessage) when the template does not exist,
    // and an Error naming what is wrong when it is not a usable template. A kept file has the
    // template's copy on the disk before it is used and every record flushed as it is added; a
    // scratch file waits for neither, its records are written when it is exported or closed.
    // With kCountOnly it gives CountingOnly(), and the template and folder are not looked at.
    static SummaryWorkingFile Create(const std::filesystem::path& templatePath,
                                     const std::filesystem::path& folder, std::string_view timeText,
                                     WorkingFileUse use = WorkingFileUse::kKept);
    // A working file that only counts the records appended to it: it has no path, writes
    // nothing, and cannot be exported.
    static SummaryWorkingFile CountingOnly();

    SummaryWorkingFile(SummaryWorkingFile&& other) noexcept;
    SummaryWorkingFile& operator=(SummaryWorkingFile&& other) noexcept;
    SummaryWorkingFile(const SummaryWorkingFile&) = delete;
    SummaryWorkingFile& operator=(const SummaryWorkingFile&) = delete;
    // Closes the handle. The file itself is finished and deleted by Finish and the caller.
    ~SummaryWorkingFile();

    const std::filesystem::path& Path() const { return path_; }
    const std::filesystem::path& TemplatePath() const { return templatePath_; }
    bool IsOpen() const { return file_ != nullptr; }
    // The summary records appended since the last reset.
    std::int64_t RecordCount() const { return recordCount_; }

    // Appends one record, flushes it (a kept file) and adds 1 to the count. The header's count is
    // written by the DBF export and by Finish. Throws Error when the file is not open (finished) or
    // the disk refuses the record.
    void AppendSummaryRecord(const SummaryRecord& record);
    // Appends the bytes EncodeSummaryRecord gave for one record, exactly as AppendSummaryRecord
    // does, so that a batch run can encode its records on its counting threads. A file that only
    // counts its records looks at no bytes, so a run may give it none.
    void AppendEncodedRecord(std::string_view bytes);
    // False for a file that only counts its records.
    bool WritesRecords() const { return use_ != WorkingFileUse::kCountOnly; }

    // Clear: replaces the working file by a fresh copy of the template and sets the count to 0.
    // When the copy fails the Error propagates and the old file is opened again with its records
    // and the count unchanged, so the file and the count keep agreeing.
    void Reset();

    // DBF export: writes a copy of the working file with one end-of-file byte at its end and the
    // full 32-bit record count in its header (the header date stays the template's). The copy is
    // built beside the target and renamed into place; the working file stays open and is not
    // changed, which gives the same bytes as closing, copying and reopening it would.
    void ExportDbf(const std::filesystem::path& target) const;

    // Program exit: appends the end-of-file byte, flushes and closes the file. The caller then
    // deletes Path().
    void Finish();

  private:
    SummaryWorkingFile(std::filesystem::path path, std::filesystem::path templatePath,
                       std::FILE* file, WorkingFileUse use);
    void Close();
    void WriteHeaderCount(std::int64_t count);

    std::filesystem::path path_;
    std::filesystem::path templatePath_;
    std::FILE* file_ = nullptr;
    WorkingFileUse use_ = WorkingFileUse::kKept;
    std::int64_t recordCount_ = 0;
    // The file's length after this object's last record, at which the stream then stands; -1
    // when anything else has used the stream since, so the next record seeks the end first.
    long end_ = -1;
};

}  // namespace quillet
