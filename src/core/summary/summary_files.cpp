/*
 * Turns a summary table into four kinds of output: a saved form that can be read back,
 * tab-separated text, an HTML table and a spreadsheet. The three text forms are built whole in
 * memory and handed to WriteWhole, while the spreadsheet library writes to the temporary path of
 * an AtomicFile itself; in both cases the target name is taken only at Commit, after everything
 * else has succeeded. Cell text goes through ValidText on each of these ways out. The spreadsheet
 * export also uses process-wide state, a library loaded once and a redirected standard error, so
 * exports wait for one another on a mutex.
 */
#include "summary/summary_files.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

#include "app/error.h"
#include "app/shared_library.h"
#include "summary/atomic_file.h"
#include "text/charset.h"

namespace quillet {

namespace fs = std::filesystem;

namespace {

// A saved summary that names more than this is taken for a corrupt one: a real summary has one
// row per counted file, and the table must not try to allocate a size that a damaged first line
// happens to give.
constexpr std::size_t kMaxSavedColumns = 256;
constexpr std::size_t kMaxSavedRows = 2'000'000;

// The largest sheet the spreadsheet format holds.
constexpr std::size_t kMaxSheetRows = 1'048'576;
// Both limits are counts, not indexes, and the row limit includes row 0, the heading row.
constexpr std::size_t kMaxSheetColumns = 16'384;

// An exception from Write leaves before Commit, so the target name never gets half a text.
void WriteWhole(const fs::path& target, std::string_view bytes) {
    AtomicFile out(target);
    out.Write(bytes);
    out.Commit();
}

// A whole decimal number without sign; spaces around it are allowed, as in "11, 2".
bool ParseCount(std::string_view text, std::size_t& value) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    // Text made only of spaces has been trimmed to nothing by now and is no number.
    if (text.empty()) {
        return false;
    }
    // from_chars skips no spaces and takes no minus sign for an unsigned type, and reports a
    // number too large for size_t as an error. The pointer test refuses trailing characters: "12x"
    // stops at the x and fails, although value is already 12, so callers may use value only after
    // a true result.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Appends "#" and two upper-case digits per channel, high half first: 255, 128, 0 gives "#FF8000",
// since 128 >> 4 is 8 and 128 & 15 is 0.
void AppendHex(std::string& out, const Rgb& c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back('#');
    for (std::uint8_t v : {c.red, c.green, c.blue}) {
        out.push_back(kDigits[v >> 4]);
        out.push_back(kDigits[v & 0x0F]);
    }
}

Rgb Resolve(const SummaryColour& colour, const SystemColourValues& values) {
    if (const Rgb* rgb = std::get_if<Rgb>(&colour)) {
        return *rgb;
    }
    // A system colour other than Menu gets the active border's value, so a new SystemColour needs
    // its own case here.
    return std::get<SystemColour>(colour) == SystemColour::Menu ? values.menu : values.activeBorder;
}

// The text of a cell as it leaves the program: well-formed UTF-8. A file name in a cell may hold
// bytes that are not, and a file that is not UTF-8 is not well-formed XML, JSON or HTML text.
std::string_view ValidText(const std::string& text, std::string& scratch) {
    // Valid text is returned as a view of the argument without a copy, otherwise as a view of
    // scratch. The result therefore holds only while the argument lives and until the next call
    // with the same scratch.
    if (IsValidUtf8(text)) {
        return text;
    }
    scratch.clear();
    AppendValidUtf8(scratch, text);
    return scratch;
}

void AppendHtmlText(std::string& out, std::string_view text) {
    if (text.empty()) {
        out += "<br>";
        return;
    }
    // Going byte by byte does not break UTF-8, because the bytes of a multi-byte character are all
    // 128 or more and never equal one of the characters tested here.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\r':
                out += "<br>";
                if (i + 1 < text.size() && text[i + 1] == '\n') {
                    ++i;  // CR LF is one line break
                }
                break;
            case '\n':
                out += "<br>";
                break;
            default:
                out.push_back(c);
        }
    }
}

}  // namespace

// ---- Saved summary ------------------------------------------------------------------------

std::string SavedSummaryText(const SummaryTable& table) {
    // A table of 2 columns and 3 rows starts with "2,3", followed by one "cw" line per column.
    // Each cell line then names the column before the row, the same order as the first line.
    std::string out;
    std::string scratch;
    out += std::to_string(table.ColumnCount()) + "," + std::to_string(table.RowCount()) + "\r\n";
    for (std::size_t c = 0; c < table.ColumnCount(); ++c) {
        out += "cw " + std::to_string(c) + "," + std::to_string(table.ColumnWidth(c)) + "\r\n";
    }
    for (std::size_t r = 0; r < table.RowCount(); ++r) {
        for (std::size_t c = 0; c < table.ColumnCount(); ++c) {
            const std::string_view text = ValidText(table.Cell(c, r), scratch);
            if (text.empty()) {
                // Empty cells need no line, since the reader creates the table at its full size
                // from the first line.
                continue;
            }
            out += std::to_string(c) + "," + std::to_string(r) + ",";
            for (char ch : text) {
                // The replacements keep a cell on one line of the file. Commas need none, because
                // the reader splits at the first two commas only.
                out.push_back(ch == '\r' ? '\t' : ch == '\n' ? '\b' : ch);
            }
            out += "\r\n";
        }
    }
    return out;
}

void WriteSavedSummary(const SummaryTable& table, const fs::path& target) {
    WriteWhole(target, SavedSummaryText(table));
}

SummaryTable ReadSavedSummary(const fs::path& path) {
    std::string bytes;
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"),
                                                           &std::fclose);
        if (!in) {
            throw Error("File " + path.string() + " not found");
        }
        char buffer[8192];
        std::size_t got = 0;
        // fread gives 0 both at the end of the file and on a failure, so ferror has to tell them
        // apart afterwards. This also catches a path that opens but cannot be read, such as a
        // folder.
        while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
            bytes.append(buffer, got);
        }
        if (std::ferror(in.get())) {
            throw Error("File " + path.string() + " not found");
        }
    }
    const std::string text = DecodeDocument(bytes).text;
    const std::string corrupt = "File contains no data or corrupt file " + path.string();

    std::size_t pos = 0;
    // Gives the next line without its LF or CR LF, as a view into text, which must stay unchanged
    // while lines are in use. For "2,3\r\ncw" the first call gives "2,3" and sets pos to 5; the
    // second finds no line feed, gives "cw" and sets pos to 8, past the size of 7, so the third
    // returns false.
    auto nextLine = [&](std::string_view& line) {
        if (pos >= text.size()) {
            return false;
        }
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        line = std::string_view(text).substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        pos = end + 1;
        return true;
    };

    std::string_view line;
    std::size_t columns = 0;
    std::size_t rows = 0;
    if (!nextLine(line)) {
        throw Error(corrupt);
    }
    const std::size_t comma = line.find(',');
    // The second count is everything after the first comma, so a third number on this line makes
    // it corrupt. Only this line can fail the whole read: later lines that do not parse or lie
    // outside the table are skipped.
    if (comma == std::string_view::npos || !ParseCount(line.substr(0, comma), columns) ||
        !ParseCount(line.substr(comma + 1), rows) || columns == 0 || rows == 0 ||
        columns > kMaxSavedColumns || rows > kMaxSavedRows) {
        throw Error(corrupt);
    }

    SummaryTable table(columns, rows);
    while (nextLine(line)) {
        // Width lines must be taken out before the cell lines, as they contain a comma too.
        // substr(0, 2) is also valid on an empty or one-character line.
        if (line.substr(0, 2) == "cw") {
            const std::size_t at = line.find(',');
            std::size_t column = 0;
            std::size_t width = 0;
            // The line begins with "cw", so a comma is at position 2 or later and at - 2 cannot
            // wrap below zero. The upper bound on width keeps the cast to int in range.
            if (at != std::string_view::npos && ParseCount(line.substr(2, at - 2), column) &&
                ParseCount(line.substr(at + 1), width) && column < columns && width <= 100000) {
                table.SetColumnWidth(column, static_cast<int>(width));
            }
            continue;
        }
        const std::size_t first = line.find(',');
        if (first == std::string_view::npos) {
            continue;
        }
        const std::size_t second = line.find(',', first + 1);
        std::size_t column = 0;
        std::size_t row = 0;
        // For "3,7,a,b" the column is 3, the row is 7 and the cell text is "a,b".
        if (second == std::string_view::npos || !ParseCount(line.substr(0, first), column) ||
            !ParseCount(line.substr(first + 1, second - first - 1), row) || column >= columns ||
            row >= rows) {
            continue;
        }
        // A tab stands for a carriage return and a cell keeps one line, so the text ends at
        // the first tab, or at a carriage return written as it stands; a backspace stands for a
        // line feed.
        std::string_view cell = line.substr(second + 1);
        // A cell "a\r\nb" was saved as "a", tab, backspace, "b", and comes back as "a". Without a
        // tab or carriage return the search gives npos and the whole text is kept.
        cell = cell.substr(0, cell.find_first_of("\t\r"));
        std::string value(cell);
        for (char& ch : value) {
            if (ch == '\b') {
                ch = '\n';
            }
        }
        table.SetCell(column, row, std::move(value));
    }
    return table;
}

// ---- TXT ----------------------------------------------------------------------------------

std::string SummaryAsText(const SummaryTable& table) {
    std::string out;
    std::string scratch;
    for (std::size_t r = 0; r < table.RowCount(); ++r) {
        // The line break goes between rows, so the text does not end with one.
        if (r > 0) {
            out += "\r\n";
        }
        for (std::size_t c = 0; c < table.ColumnCount(); ++c) {
            // The tab depends on the column alone, so empty cells still hold their place and later
            // columns stay aligned.
            if (c > 0) {
                out.push_back('\t');
            }
            out += ValidText(table.Cell(c, r), scratch);
        }
    }
    return out;
}

void WriteSummaryText(const SummaryTable& table, const fs::path& target) {
    WriteWhole(target, SummaryAsText(table));
}

// ---- HTML ---------------------------------------------------------------------------------

std::string SummaryAsHtml(const SummaryTable& table, const SystemColourValues& colours) {
    // The first three bytes are the UTF-8 byte order mark, which tells a reader the encoding, as
    // no charset is declared in the markup. The last hex escape ends at "<" because that is not a
    // hex digit.
    std::string out = "\xEF\xBB\xBF<table border=\"1\" cellspacing=\"0\" width=\"100%\">\r\n";
    // Read once, so that every cell is styled and aligned for the same painting state.
    const bool suspended = table.PaintingSuspended();
    std::string scratch;
    for (std::size_t r = 0; r < table.RowCount(); ++r) {
        out += "<tr>";
        for (std::size_t c = 0; c < table.ColumnCount(); ++c) {
            CellStyle style;
            // The heading row has a fixed style and does not ask SummaryCellStyle; its alignment
            // still comes from SummaryCellAlignment like that of other rows.
            if (r == 0) {
                style.background = SystemColour::ActiveBorder;
                style.bold = true;
            } else {
                style = SummaryCellStyle(table, r, c, suspended);
            }
            out += "<td nowrap";
            if (SummaryCellAlignment(table, r, c, suspended) == CellAlignment::Right) {
                out += " align=\"right\"";
            }
            if (style.background) {
                out += " bgcolor=\"";
                AppendHex(out, Resolve(*style.background, colours));
                out += "\"";
            }
            out += ">";
            if (style.fontColour) {
                out += "<font color=\"";
                AppendHex(out, Resolve(*style.fontColour, colours));
                out += "\">";
            }
            if (style.bold) {
                out += "<b>";
            }
            if (style.italic) {
                out += "<i>";
            }
            if (style.underline) {
                out += "<u>";
            }
            AppendHtmlText(out, ValidText(table.Cell(c, r), scratch));
            // Tags are closed in the reverse of the order in which they were opened, so they nest
            // properly; a new style tag must be added at the matching place on both sides.
            if (style.underline) {
                out += "</u>";
            }
            if (style.italic) {
                out += "</i>";
            }
            if (style.bold) {
                out += "</b>";
            }
            if (style.fontColour) {
                out += "</font>";
            }
            out += "</td>";
        }
        out += "</tr>\r\n";
    }
    out += "</table><p>";
    return out;
}

void WriteSummaryHtml(const SummaryTable& table, const fs::path& target,
                      const SystemColourValues& colours) {
    WriteWhole(target, SummaryAsHtml(table, colours));
}

// ---- Spreadsheet --------------------------------------------------------------------------

namespace {

// The libxlsxwriter functions the spreadsheet export calls. The library is opened at the first
// export (see SharedLibrary for why).
struct XlsxApi {
    // Taking the types from the library's own header keeps each pointer's signature equal to the
    // declared function.
    decltype(&::workbook_new_opt) newWorkbook;
    decltype(&::workbook_add_worksheet) addWorksheet;
    decltype(&::worksheet_write_string) writeString;
    decltype(&::workbook_close) closeWorkbook;
    decltype(&::lxw_strerror) errorText;
};

// The static is initialised once even when threads arrive together; if loading throws, it stays
// unset and the next call tries again. The library object is static too, because the pointers must
// not outlive it.
const XlsxApi& Xlsx() {
    static const XlsxApi api = [] {
        static const SharedLibrary library(QUILLET_XLSXWRITER_LIBRARY);
        XlsxApi loaded{};
        library.Take(loaded.newWorkbook, "workbook_new_opt");
        library.Take(loaded.addWorksheet, "workbook_add_worksheet");
        library.Take(loaded.writeString, "worksheet_write_string");
        library.Take(loaded.closeWorkbook, "workbook_close");
        library.Take(loaded.errorText, "lxw_strerror");
        return loaded;
    }();
    return api;
}

// The spreadsheet library reports its failures itself, as "[ERROR] ..." lines on standard error,
// which are not ours to show. While it works, standard error goes into a temporary file; Take
// puts it back and gives the library's lines, and passes on any other line written meanwhile.
class LibraryMessages {
  public:
    LibraryMessages() {
        // Held until the destructor and not just until Take, so a second export cannot redirect
        // standard error before this object is gone.
        lock_.lock();
        // Text already buffered must reach the real standard error before the descriptor is
        // switched.
        std::fflush(stderr);
        file_ = std::tmpfile();
        // From here saved_ is at least 0 only while standard error is redirected. If the temporary
        // file or the copy cannot be made, it stays -1 and the export goes on without capturing
        // messages.
        saved_ = file_ != nullptr ? ::dup(STDERR_FILENO) : -1;
        if (saved_ >= 0 && ::dup2(::fileno(file_), STDERR_FILENO) < 0) {
            ::close(saved_);
            saved_ = -1;
        }
    }
    ~LibraryMessages() {
        // Puts standard error back when an exception skips the explicit Take. After an earlier
        // Take this does nothing, as saved_ is -1 and file_ is null.
        Take();
        lock_.unlock();
    }
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

    std::string Take() {
        std::string library;
        if (saved_ < 0) {
            if (file_ != nullptr)
                std::fclose(file_);
            file_ = nullptr;
            return library;
        }
        // Buffered lines have to go into the temporary file before the descriptor is put back, or
        // they would appear on the real standard error.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        std::string text;
        // The redirected descriptor shares its file position with file_, so after the writes it
        // stands at the end and must go back to the start for reading.
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            text.append(buffer, n);
        std::fclose(file_);
        file_ = nullptr;
        std::string others;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            // The line feed stays with its line, so passed-on lines keep their breaks; a last line
            // without one ends at the end of the text.
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string_view line = std::string_view(text).substr(start, end - start);
            (line.starts_with("[ERROR]") || line.starts_with("[WARNING]") ? library : others) +=
                line;
            start = end;
        }
        // Standard error is the real one again by now, so these lines reach their usual place.
        if (!others.empty())
            std::fwrite(others.data(), 1, others.size(), stderr);
        return library;
    }

  private:
    // Standard error is one for the whole program: one export at a time takes it.
    static inline std::mutex lock_;
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

// Why the library failed, for our message: the system's reason when it names one (a full disk,
// a file-size limit), else the library's text for its error code.
std::string LibraryReason(const std::string& messages, lxw_error code, const XlsxApi& xlsx) {
    static constexpr std::string_view kSystem = "System error = ";
    // The last system error wins when several were reported. A message ending in "System error =
    // No space left on device" gives "No space left on device".
    const std::size_t at = messages.rfind(kSystem);
    if (at != std::string::npos) {
        const std::size_t start = at + kSystem.size();
        std::string reason = messages.substr(start, messages.find('\n', start) - start);
        if (!reason.empty())
            return reason;
    }
    // The caller passes LXW_NO_ERROR when it has no code to give; the result is then empty and the
    // caller shows its message without a reason.
    if (code != LXW_NO_ERROR) {
        std::string reason = xlsx.errorText(code);
        // The text is put at the end of our own message, which carries no full stop.
        while (!reason.empty() && reason.back() == '.')
            reason.pop_back();
        return reason;
    }
    return {};
}

}  // namespace

void WriteSummarySpreadsheet(const SummaryTable& table, const fs::path& target) {
    if (table.RowCount() > kMaxSheetRows || table.ColumnCount() > kMaxSheetColumns) {
        throw Error("The summary has more rows or columns than a spreadsheet can hold");
    }
    // Loaded before the AtomicFile is made, so a library that cannot be loaded fails before any
    // output is started.
    const XlsxApi& xlsx = Xlsx();
    AtomicFile out(target);
    // The library opens the temporary path by name and writes it itself, so our own handle is
    // given up first.
    out.CloseForExternalWriter();
    const std::string failed = "Cannot create file " + FullPathText(target);

    // Rows are written in order, so the library can stream them instead of keeping the whole
    // sheet in memory.
    lxw_workbook_options options{};
    // In this mode a row is written out once a later one begins, so the loops below must keep rows
    // on the outside; going column by column would lose cells.
    options.constant_memory = LXW_TRUE;
    LibraryMessages messages;
    lxw_workbook* workbook = xlsx.newWorkbook(out.TemporaryPath().c_str(), &options);
    if (workbook == nullptr) {
        const std::string reason = LibraryReason(messages.Take(), LXW_NO_ERROR, xlsx);
        throw Error(reason.empty() ? failed : failed + ": " + reason);
    }
    lxw_worksheet* sheet = xlsx.addWorksheet(workbook, nullptr);
    bool ok = sheet != nullptr;
    lxw_error code = LXW_NO_ERROR;
    std::string text;
    std::string scratch;
    for (std::size_t r = 0; ok && r < table.RowCount(); ++r) {
        for (std::size_t c = 0; ok && c < table.ColumnCount(); ++c) {
            const std::string_view cell = ValidText(table.Cell(c, r), scratch);
            if (cell.empty()) {
                continue;
            }
            text.clear();
            for (char ch : cell) {
                // A spreadsheet cell breaks its lines at a line feed alone, so "a\r\nb" becomes
                // "a\nb".
                if (ch != '\r') {
                    text.push_back(ch);
                }
            }
            // The size check at the top keeps both casts in range: the largest indexes are
            // 1,048,575 and 16,383.
            code = xlsx.writeString(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                    text.c_str(), nullptr);
            ok = code == LXW_NO_ERROR;
        }
    }
    // The workbook is closed on every path, which also frees it.
    const lxw_error closeCode = xlsx.closeWorkbook(workbook);
    // Messages are taken only after closing, because the library puts the file together then and a
    // full disk may first show at that point.
    const std::string said = messages.Take();
    if (!ok || closeCode != LXW_NO_ERROR) {
        // A failed cell write comes before the close error, since it happened first. When the
        // sheet itself could not be added, code is still LXW_NO_ERROR and only a captured system
        // error can give a reason.
        const std::string reason = LibraryReason(said, ok ? closeCode : code, xlsx);
        throw Error(reason.empty() ? failed : failed + ": " + reason);
    }
    // Reached only when every cell and the close succeeded, so a failed export does not replace an
    // existing target.
    out.Commit();
}

}  // namespace quillet
