// Feeds arbitrary bytes to the readers of the two dBase files: as the template config.ql1 a
// working file is made from, and as a working file opened again for appending. Nothing may
// crash or throw anything but quillet::Error. A template is taken exactly when the check accepts
// it, and its working file exports as the template's header, the records appended and one
// end-of-file byte, with the header counting them. A working file opened for appending is cut at
// the first end-of-file byte among its last 128 bytes and is otherwise left as it was.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/error.h"
#include "fuzz_support.h"
#include "summary/dbf_file.h"
#include "summary/summary_record.h"

namespace {

constexpr char kEndOfFile = static_cast<char>(quillet::kDbfEndOfFile);

std::uint32_t RecordCount(std::string_view dbf) {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        count |= std::uint32_t{static_cast<unsigned char>(dbf[quillet::kDbfRecordCountOffset + i])}
                 << (8 * i);
    }
    return count;
}

// The export of a working file made from header (the template without its end-of-file byte)
// after the records given.
void CheckExport(const std::filesystem::path& path, std::string_view header,
                 std::string_view records, std::uint32_t count) {
    const std::string dbf = fuzz::ReadFile(path);
    if (dbf.size() != header.size() + records.size() + 1 || RecordCount(dbf) != count)
        std::abort();
    std::string expected(header);
    expected.replace(quillet::kDbfRecordCountOffset, 4, dbf, quillet::kDbfRecordCountOffset, 4);
    expected += records;
    expected.push_back(kEndOfFile);
    if (dbf != expected)
        std::abort();
}

void TryTemplate(std::string_view bytes) {
    const std::filesystem::path& folder = fuzz::ScratchFolder();
    const std::filesystem::path templatePath = folder / "config.ql1";
    const std::filesystem::path exported = folder / "export.dbf";
    fuzz::WriteFile(templatePath, bytes);
    const bool good = quillet::CheckSummaryTemplate(bytes).empty();
    try {
        quillet::SummaryWorkingFile work = quillet::SummaryWorkingFile::Create(
            templatePath, folder, "fuzz", quillet::WorkingFileUse::kScratch);
        if (!good)
            std::abort();
        std::string_view header = bytes;
        if (!header.empty() && header.back() == kEndOfFile)
            header.remove_suffix(1);
        quillet::SummaryRecord record;
        record.path = "/fuzz/page.htm";
        record.date = std::chrono::year_month_day(std::chrono::year(2024), std::chrono::month(2),
                                                  std::chrono::day(3));
        const std::string encoded = quillet::EncodeSummaryRecord(record);
        work.AppendSummaryRecord(record);
        work.AppendSummaryRecord(record);
        work.ExportDbf(exported);
        CheckExport(exported, header, encoded + encoded, 2);
        work.Reset();
        work.ExportDbf(exported);
        CheckExport(exported, header, "", 0);
        work.Finish();
        std::filesystem::remove(work.Path());
    } catch (const quillet::Error&) {
        if (good)
            std::abort();
    }
}

void TryWorkingFile(std::string_view bytes) {
    const std::filesystem::path path = fuzz::ScratchFolder() / ".fuzz.tmp";
    fuzz::WriteFile(path, bytes);
    std::FILE* file = quillet::OpenForAppend(path);
    std::fclose(file);
    const std::size_t tail = bytes.size() > 128 ? bytes.size() - 128 : 0;
    const std::size_t cut = bytes.find(kEndOfFile, tail);
    if (fuzz::ReadFile(path) != bytes.substr(0, cut))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TryTemplate(bytes);
    TryWorkingFile(bytes);
    return 0;
}
