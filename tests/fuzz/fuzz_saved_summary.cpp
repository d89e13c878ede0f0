// Feeds arbitrary bytes to the reader of saved summaries (.qls). Nothing may crash or throw
// anything but quillet::Error; every cell read is UTF-8 and holds neither of the characters that
// the file format cannot keep inside a cell, and saving what was read and reading it again
// gives the same table.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/error.h"
#include "fuzz_support.h"
#include "summary/summary_files.h"
#include "text/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path path = fuzz::ScratchFolder() / "summary.qls";
    fuzz::WriteFile(path, bytes);
    quillet::SummaryTable table(1, 1);
    try {
        table = quillet::ReadSavedSummary(path);
    } catch (const quillet::Error&) {
        return 0;
    }
    if (table.ColumnCount() == 0 || table.RowCount() == 0)
        std::abort();
    const std::string saved = quillet::SavedSummaryText(table);
    if (!quillet::IsValidUtf8(saved))
        std::abort();
    // A tab in the saved text is a carriage return in a cell, and a cell never keeps one.
    if (saved.find('\t') != std::string::npos)
        std::abort();
    fuzz::WriteFile(path, saved);
    const quillet::SummaryTable again = quillet::ReadSavedSummary(path);
    if (quillet::SavedSummaryText(again) != saved)
        std::abort();
    return 0;
}
