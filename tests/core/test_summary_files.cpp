/*
 * Checks that a summary table comes out right in its file formats: the saved .qls text, which is
 * also read back, and the txt, HTML, spreadsheet and dbf exports. Tests fill a table, write it
 * into a temporary folder and compare the bytes, or hand the file to a Python script and compare
 * what that prints. The dbf export takes its data from a SummaryWorkingFile instead of the table,
 * so tests covering it append a matching record there. Later tests cover failed exports, replaced
 * files, symbolic links and the removal of temporary paths still in use. The Python steps need an
 * interpreter at QUILLET_PYTHON with openpyxl, and dbfread for the strict reader.
 */
#include "summary/summary_files.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/error.h"
#include "summary/atomic_file.h"
#include "summary/dbf_file.h"
#include "summary/summary_record.h"

using namespace quillet;
namespace fs = std::filesystem;

namespace {

using test::ReadBytes;
using test::TempDir;
using test::ThrownMessage;
using test::WriteBytes;

// A table with every row kind and some awkward texts.
SummaryTable SampleTable() {
    // A fresh table already has row 0 (headings) and row 1 (title), so pintar fills row 2 and the
    // appended rows are 3 to 7. Tests below address these rows by number; adding a row in the
    // middle would shift their expectations.
    SummaryTable t;
    t.pintar("03/02/2024", "14:05:06", "'-");
    std::size_t r = t.AppendRow();
    // Holds the characters HTML must escape: the ampersand, both angle brackets and the double
    // quote.
    t.SetCell(0, r, "a&b<c>\"d\".htm");
    // Columns 1 to 10 get 10 to 100, all different, so a value written to the wrong column shows
    // up in a comparison.
    for (std::size_t c = 1; c <= 10; ++c) {
        t.SetCell(c, r, std::to_string(c * 10));
    }
    r = t.AppendRow();
    t.SetCell(0, r, "BUDGET in \u20AC");
    // The comma also separates the fields of a saved line, so this text checks that the reader
    // does not split it.
    t.SetCell(1, r, "0,5");
    r = t.AppendRow();
    t.SetCell(0, r, "caf\u00E9.rtf \u00A1Error: Cannot open file");
    r = t.AppendRow();
    // Row 6 has a carriage return in one cell and a line feed in another because the formats treat
    // them differently: the saved form cuts the first on reading and keeps the second, while HTML
    // turns both into a break.
    t.SetCell(0, r, "two\rlines");
    t.SetCell(3, r, "line\nfeed");
    t.SetCell(10, r, "last");
    t.AppendRow();  // an empty row at the end
    t.SetColumnWidth(0, 213);
    t.SetColumnWidth(10, 7);
    return t;
}

// ---- Saved summary ------------------------------------------------------------------------

TEST(SavedSummary, FreshTable) {
    const SummaryTable t;
    // The first line gives columns, then rows. One width line per column follows, then the cells
    // as column,row,text, row by row. Empty cells get no line, so the title row adds a single line
    // although it has eleven cells.
    std::string expected = "11,2\r\n";
    for (int c = 0; c < 11; ++c) {
        expected += "cw " + std::to_string(c) + ",64\r\n";
    }
    expected +=
        "0,0,File info\r\n1,0,Text\r\n2,0,Meta\r\n3,0,Alt+WS\r\n4,0,Buttons\r\n5,0,Java\r\n"
        "6,0,Total words\r\n7,0,CharSP\r\n8,0,CharNSP\r\n9,0,LinesSP\r\n10,0,LinesNSP\r\n"
        "0,1,Quillet 2.2 Summary\r\n";
    EXPECT_EQ(SavedSummaryText(t), expected);
}

TEST(SavedSummary, LineBreaksInCellsAreWrittenAsTabAndBackspace) {
    const std::string text = SavedSummaryText(SampleTable());
    // The search text begins with a line end so that it matches from the start of a line. The
    // three cells must follow one another directly, which also shows that the empty cells between
    // columns 0, 3 and 10 are left out.
    EXPECT_NE(text.find("\r\n0,6,two\tlines\r\n3,6,line\bfeed\r\n10,6,last\r\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(0, 6), "11,8\r\n");
    EXPECT_NE(text.find("\r\ncw 0,213\r\n"), std::string::npos);
}

// The trip is not lossless: a carriage return is saved as a tab, and reading stops a cell's text
// at the tab. So "two\rlines" returns as "two", while "line\nfeed", saved with a backspace,
// returns whole.
TEST(SavedSummary, WriteAndReadBackGivesTheSameCellsAndWidths) {
    TempDir dir;
    const SummaryTable t = SampleTable();
    const fs::path p = dir.path() / "summary.qls";
    WriteSavedSummary(t, p);
    // Ties the file to the string form, so tests that look at SavedSummaryText alone also speak
    // for the bytes on disk.
    EXPECT_EQ(ReadBytes(p), SavedSummaryText(t));
    const SummaryTable back = ReadSavedSummary(p);
    ASSERT_EQ(back.ColumnCount(), t.ColumnCount());
    ASSERT_EQ(back.RowCount(), t.RowCount());
    for (std::size_t r = 0; r < t.RowCount(); ++r) {
        for (std::size_t c = 0; c < t.ColumnCount(); ++c) {
            SCOPED_TRACE(std::to_string(c) + "," + std::to_string(r));
            // A cell keeps its first line only; a line feed stays in it.
            const std::string& original = t.Cell(c, r);
            // Without a carriage return, find gives npos and substr returns the whole text, so the
            // same line serves cut and uncut cells.
            EXPECT_EQ(back.Cell(c, r), original.substr(0, original.find('\r')));
        }
    }
    for (std::size_t c = 0; c < t.ColumnCount(); ++c) {
        EXPECT_EQ(back.ColumnWidth(c), t.ColumnWidth(c));
    }
    EXPECT_EQ(back.Cell(0, 6), "two");
    EXPECT_EQ(back.Cell(3, 6), "line\nfeed");
    // The colours follow because the rules read only the texts.
    for (std::size_t r = 1; r < t.RowCount(); ++r) {
        for (std::size_t c = 0; c < t.ColumnCount(); ++c) {
            if (r == 6 && (c == 0 || c == 3)) {
                continue;  // the cut cells hold other texts
            }
            // SummaryCellStyle takes the row before the column, the reverse of Cell and SetCell.
            // Swapped arguments would still compile, as both are plain numbers.
            EXPECT_EQ(SummaryCellStyle(back, r, c, false), SummaryCellStyle(t, r, c, false));
        }
    }
}

TEST(SavedSummary, ReadingSkipsWhatLiesOutsideAndWhatIsMalformed) {
    TempDir dir;
    const fs::path p = dir.path() / "odd.qls";
    // The last text is split after \xA1 because a hex escape takes as many hex digits as follow,
    // and the E of "Error" is one. The later line "1,1" has no text field and must be skipped, not
    // read as an empty cell, or it would wipe out "a,b,c".
    WriteBytes(p,
               "3,2\n"  // line feeds alone end lines too
               "cw 0,100\r\n"
               "cw 3,50\r\n"   // no such column
               "cw 1,abc\r\n"  // no width
               "0,0,Name\r\n"
               "2,1,tab\there\r\n"
               "2,0,bare\rcarriage return\r\n"  // a cell keeps one line here too
               "3,0,outside\r\n"                // column 3 of 3
               "0,2,outside\r\n"                // row 2 of 2
               "1,1,a,b,c\r\n"                  // commas in the text stay
               "x,1,bad\r\n"
               "1,1\r\n"
               "no commas\r\n"
               "\r\n"
               "1,0,\xA1"
               "Error:\r\n");  // a byte that is not UTF-8: Windows-1252
    const SummaryTable t = ReadSavedSummary(p);
    ASSERT_EQ(t.ColumnCount(), 3u);
    ASSERT_EQ(t.RowCount(), 2u);
    EXPECT_EQ(t.ColumnWidth(0), 100);
    // The malformed width line for column 1 leaves the default in place instead of setting zero or
    // rejecting the file.
    EXPECT_EQ(t.ColumnWidth(1), kDefaultColumnWidth);
    EXPECT_EQ(t.Cell(0, 0), "Name");
    EXPECT_EQ(t.Cell(1, 0), "\u00A1Error:");
    EXPECT_EQ(t.Cell(2, 1), "tab");
    EXPECT_EQ(t.Cell(2, 0), "bare");
    EXPECT_EQ(t.Cell(1, 1), "a,b,c");
    EXPECT_EQ(t.Cell(0, 1), "");
}

// An absent file and an unusable first line give different messages. Malformed lines further down
// are skipped, but without valid dimensions the whole file is refused.
TEST(SavedSummary, Messages) {
    TempDir dir;
    const fs::path missing = dir.path() / "none.qls";
    EXPECT_EQ(ThrownMessage([&] { ReadSavedSummary(missing); }),
              "File " + missing.string() + " not found");
    // Covers missing, non-numeric, zero and negative dimensions, and counts too large to accept:
    // 99999999 rows or 99999 columns must be refused, not turned into a huge table.
    for (const char* first : {"", "\r\n", "abc", "11", ",5", "11,", "0,5", "11,0", "x,y", "-1,2",
                              "11,99999999", "99999,2"}) {
        SCOPED_TRACE(first);
        const fs::path p = dir.path() / "corrupt.qls";
        // Apart from the empty string, which gives an empty file, each case is followed by a valid
        // cell line, so the refusal comes from the first line and not from a lack of data.
        WriteBytes(p, std::string(first) + (*first ? "\r\n0,0,x\r\n" : ""));
        EXPECT_EQ(ThrownMessage([&] { ReadSavedSummary(p); }),
                  "File contains no data or corrupt file " + p.string());
    }
}

// ---- TXT ----------------------------------------------------------------------------------

TEST(SummaryText, ExactBytes) {
    TempDir dir;
    SummaryTable t;
    const std::size_t r = t.AppendRow();
    t.SetCell(0, r, "a.htm");
    t.SetCell(6, r, "12");
    const fs::path p = dir.path() / "untitled.txt";
    WriteSummaryText(t, p);
    // Each row has ten tabs for its eleven columns, even where cells are empty: "a.htm", six tabs,
    // "12", four tabs. Line ends stand between rows, so the last row has none after it.
    EXPECT_EQ(ReadBytes(p),
              "File info\tText\tMeta\tAlt+WS\tButtons\tJava\tTotal words\tCharSP\tCharNSP\t"
              "LinesSP\tLinesNSP\r\n"
              "Quillet 2.2 Summary\t\t\t\t\t\t\t\t\t\t\r\n"
              "a.htm\t\t\t\t\t\t12\t\t\t\t");
}

// ---- HTML ---------------------------------------------------------------------------------

// The <td>…</td> elements of each <tr> of an exported table.
std::vector<std::vector<std::string>> HtmlCells(const std::string& html) {
    // Returns whole elements with their tags, so that attributes can be compared as well. It is a
    // plain text search that relies on the exporter's own form: a bare <tr>, and a closing tag for
    // every row and cell.
    std::vector<std::vector<std::string>> rows;
    std::size_t pos = 0;
    while ((pos = html.find("<tr>", pos)) != std::string::npos) {
        const std::size_t end = html.find("</tr>", pos);
        std::vector<std::string> cells;
        std::size_t cell = pos;
        // The search text has no closing bracket because the cells carry attributes. The check
        // against end keeps the search from running on into the cells of the next row.
        while ((cell = html.find("<td", cell)) != std::string::npos && cell < end) {
            // The 5 is the length of "</td>", so close lies just past the element and the next
            // search starts there.
            const std::size_t close = html.find("</td>", cell) + 5;
            cells.push_back(html.substr(cell, close - cell));
            cell = close;
        }
        rows.push_back(cells);
        pos = end;
    }
    return rows;
}

TEST(SummaryHtml, TableStructureAndCells) {
    TempDir dir;
    const SummaryTable t = SampleTable();
    const fs::path p = dir.path() / "untitled.htm";
    SystemColourValues colours;
    // The two colours differ in all their components, so a mix-up of menu and border, or of the
    // red, green and blue order, changes the hex digits: {0xAB, 0xCD, 0xEF} must come out as
    // #ABCDEF in the heading row.
    colours.menu = {1, 2, 3};
    colours.activeBorder = {0xAB, 0xCD, 0xEF};
    WriteSummaryHtml(t, p, colours);
    const std::string html = ReadBytes(p);
    EXPECT_EQ(html, SummaryAsHtml(t, colours));
    // The three leading bytes are the UTF-8 byte order mark. The closing text checked next is 11
    // characters long, which is where the 11 in the substr comes from.
    const std::string open =
        "\xEF\xBB\xBF<table border=\"1\" cellspacing=\"0\" width=\"100%\">\r\n";
    EXPECT_EQ(html.substr(0, open.size()), open);
    EXPECT_EQ(html.substr(html.size() - 11), "</table><p>");

    const auto rows = HtmlCells(html);
    ASSERT_EQ(rows.size(), t.RowCount());
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 11u);
        for (const auto& cell : row) {
            EXPECT_EQ(cell.rfind("<td nowrap", 0), 0u) << cell;
        }
    }
    // The position is given as row, then column, matching rows[row][column] and not Cell(column,
    // row). An empty cell is written as <br>, and it still carries its colours: row 7 is empty,
    // yet its first cell has the file row's background and font.
    const struct {
        std::size_t row, column;
        const char* html;
    } cases[] = {
        {0, 0, "<td nowrap bgcolor=\"#ABCDEF\"><b>File info</b></td>"},
        {0, 6, "<td nowrap align=\"right\" bgcolor=\"#ABCDEF\"><b>Total words</b></td>"},
        {1, 0,
         "<td nowrap bgcolor=\"#FDF498\"><font color=\"#000000\">Quillet 2.2 Summary</font></td>"},
        {1, 1,
         "<td nowrap align=\"right\" bgcolor=\"#FDF498\"><font color=\"#000000\"><br>"
         "</font></td>"},
        {2, 0,
         "<td nowrap bgcolor=\"#FDF498\"><font color=\"#000000\">03/02/2024 14:05:06 Del: "
         "'-</font></td>"},
        {2, 1, "<td nowrap align=\"right\"><br></td>"},
        {2, 2, "<td nowrap align=\"right\"><font color=\"#000080\"><br></font></td>"},
        {2, 6, "<td nowrap align=\"right\"><br></td>"},
        {3, 0,
         "<td nowrap bgcolor=\"#FDF498\"><font color=\"#FF0000\">a&amp;b&lt;c&gt;&quot;d&quot;"
         ".htm</font></td>"},
        {3, 1, "<td nowrap align=\"right\">10</td>"},
        {3, 3, "<td nowrap align=\"right\"><font color=\"#008000\">30</font></td>"},
        {3, 4, "<td nowrap align=\"right\"><font color=\"#800080\">40</font></td>"},
        {3, 5, "<td nowrap align=\"right\"><font color=\"#800000\">50</font></td>"},
        {3, 6,
         "<td nowrap align=\"right\" bgcolor=\"#FE9A8D\"><font color=\"#000000\">60</font>"
         "</td>"},
        {4, 1,
         "<td nowrap align=\"right\" bgcolor=\"#000080\"><font color=\"#FFFFFF\">0,5</font>"
         "</td>"},
        {5, 0,
         "<td nowrap bgcolor=\"#C0C0C0\"><font color=\"#000000\">caf\u00E9.rtf \u00A1Error:"
         " Cannot open file</font></td>"},
        {6, 0, "<td nowrap bgcolor=\"#FDF498\"><font color=\"#FF0000\">two<br>lines</font></td>"},
        {6, 3, "<td nowrap align=\"right\"><font color=\"#008000\">line<br>feed</font></td>"},
        {7, 0, "<td nowrap bgcolor=\"#FDF498\"><font color=\"#FF0000\"><br></font></td>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        EXPECT_EQ(rows[c.row][c.column], c.html);
    }
}

TEST(SummaryHtml, MenuColourAndSuspendedPainting) {
    SummaryTable t;
    // AppendRow returns the new index, here 2, as a fresh table already has two rows. The .rtf
    // name makes the cell take the menu colour, where the .htm row of the sample has a fixed one.
    t.SetCell(0, t.AppendRow(), "manual.rtf");
    SystemColourValues colours;
    colours.menu = {1, 2, 3};
    auto rows = HtmlCells(SummaryAsHtml(t, colours));
    EXPECT_EQ(rows[2][0],
              "<td nowrap bgcolor=\"#010203\"><font color=\"#FF0000\">manual.rtf</font></td>");
    // With painting suspended the cells lose the right alignment as well as the colours, as column
    // 4 shows; nowrap and the <br> for an empty cell remain.
    t.SetPaintingSuspended(true);
    rows = HtmlCells(SummaryAsHtml(t, colours));
    EXPECT_EQ(rows[2][0], "<td nowrap>manual.rtf</td>");
    EXPECT_EQ(rows[2][4], "<td nowrap><br></td>");
}

// ---- Spreadsheet --------------------------------------------------------------------------

const char* const kXlsxReader = R"(
import sys, openpyxl
# Opened as a stream: the reader refuses a name ending in .xls by its name alone.
book = openpyxl.load_workbook(open(sys.argv[1], 'rb'))
sheet = book.worksheets[0]
print(sheet.max_row, sheet.max_column)
for row in sheet.iter_rows(min_row=1, max_row=sheet.max_row, max_col=sheet.max_column):
    values = []
    for cell in row:
        if cell.value is None:
            values.append('<none>')
        elif isinstance(cell.value, str):
            values.append(cell.value.replace('\n', '<LF>'))
        else:
            values.append('<not text: %r>' % (cell.value,))
    print('\x1f'.join(values))
)";

TEST(SummarySpreadsheet, EveryCellAsTextFromA1) {
    TempDir dir;
    SummaryTable t = SampleTable();
    const std::size_t r = t.AppendRow();
    // SampleTable ends with an empty row. A filled cell below it in the last column makes the
    // sheet's used range 9 rows by 11 columns, whichever way empty cells are stored.
    t.SetCell(10, r, "corner");  // the last row reaches column K
    const fs::path p = dir.path() / "untitled.xls";
    WriteSummarySpreadsheet(t, p);
    ASSERT_TRUE(fs::exists(p));

    const fs::path script = dir.path() / "read_xlsx.py";
    const fs::path output = dir.path() / "xlsx_out.txt";
    // The script prints the sheet's size, then one line per row with the cells joined by \x1f,
    // which the cell texts do not contain. A value stored as a number is printed as "<not text:
    // ...>", so "60" passes only if it was stored as text.
    WriteBytes(script, kXlsxReader);
    // Error output goes to the same file, so a Python traceback appears in the failure message of
    // the check below.
    const std::string command = std::string(QUILLET_PYTHON) + " '" + script.string() + "' '" +
                                p.string() + "' > '" + output.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadBytes(output);
    std::istringstream in(ReadBytes(output));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, std::to_string(t.RowCount()) + " 11");
    for (std::size_t row = 0; row < t.RowCount(); ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(std::getline(in, line));
        std::string expected;
        for (std::size_t c = 0; c < 11; ++c) {
            std::string cell;
            // A carriage return is expected to vanish and a line feed to stay: "two\rlines"
            // becomes "twolines" and "line\nfeed" becomes "line<LF>feed", the script's mark that
            // keeps a sheet row on one output line.
            for (char ch : t.Cell(c, row)) {
                if (ch == '\n') {
                    cell += "<LF>";
                } else if (ch != '\r') {
                    cell.push_back(ch);
                }
            }
            expected += (c ? "\x1f" : "") + (cell.empty() ? std::string("<none>") : cell);
        }
        EXPECT_EQ(line, expected);
    }
    // Nothing may follow the last expected row, so surplus output fails here too.
    EXPECT_FALSE(std::getline(in, line));
}

// ---- Names that are not UTF-8 ------------------------------------------------------------

// Reads one export with a strict reader of its kind and prints the first cell of the file row,
// after the heading, title and stamp rows, as Python's ascii(), so that U+FFFD shows as \ufffd.
constexpr const char* kStrictReader = R"(
import sys, html.parser, openpyxl, dbfread
kind, path = sys.argv[1], sys.argv[2]
if kind == 'xlsx':
    value = openpyxl.load_workbook(path).active['A4'].value
elif kind == 'dbf':
    value = next(iter(dbfread.DBF(path, encoding='utf-8', char_decode_errors='strict')))['FILENAME']
else:
    text = open(path, 'rb').read().decode('utf-8', errors='strict')
    if kind == 'qls':
        value = [l for l in text.split('\r\n') if l.startswith('0,3,')][0][4:]
    elif kind == 'txt':
        value = text.split('\r\n')[3].split('\t')[0]
    else:
        cells = []
        class Cells(html.parser.HTMLParser):
            def handle_data(self, data):
                cells.append(data)
        Cells(convert_charrefs=True).feed(text.lstrip('\ufeff'))
        value = [c for c in cells if c.startswith('caf')][0]
print(ascii(value))
)";

TEST(SummaryExports, ANameThatIsNotUtf8IsWrittenWithReplacementCharacters) {
    TempDir dir;
    SummaryTable t;
    // Adds the stamp row, which puts the file in row 3. The strict reader depends on that
    // position: it looks for "0,3," in the saved form, cell A4 in the sheet and the fourth line of
    // the text.
    t.pintar("03/02/2024", "14:05:06", "");
    const std::size_t r = t.AppendRow();
    // \xE9 and \xC3 each start a UTF-8 sequence that the next character does not continue, so each
    // becomes one U+FFFD. When writing, \xE9 is not taken as a Windows-1252 letter, unlike the
    // fallback used when reading a saved summary. \x01 is valid UTF-8, but the formats treat
    // control characters differently.
    t.SetCell(0, r, "caf\xE9 \xC3(\x01.htm");
    t.SetCell(1, r, "2");
    // The template has to be on disk before Create, which is given its path.
    WriteBytes(dir.path() / "config.ql1", BuildSummaryTemplate());
    SummaryWorkingFile working =
        SummaryWorkingFile::Create(dir.path() / "config.ql1", dir.path(), "10:00:00");
    SummaryRecord record;
    record.path = "caf\xE9 \xC3(\x01.htm";
    record.date = std::chrono::year{2024} / 2 / 3;
    working.AppendSummaryRecord(record);

    const fs::path script = dir.path() / "strict.py";
    WriteBytes(script, kStrictReader);
    const struct {
        const char* kind;
        std::function<void(const fs::path&)> write;
        const char* expected;
    } exports[] = {
        {"qls", [&](const fs::path& p) { WriteSavedSummary(t, p); },
         "'caf\\ufffd \\ufffd(\\x01.htm'"},
        {"txt", [&](const fs::path& p) { WriteSummaryText(t, p); },
         "'caf\\ufffd \\ufffd(\\x01.htm'"},
        {"html", [&](const fs::path& p) { WriteSummaryHtml(t, p); },
         "'caf\\ufffd \\ufffd(\\x01.htm'"},
        // The library writes a control character in the sheet's own escape, which this reader
        // leaves as it stands.
        {"xlsx", [&](const fs::path& p) { WriteSummarySpreadsheet(t, p); },
         "'caf\\ufffd \\ufffd(_x0001_.htm'"},
        // A record writes a control byte as "?".
        {"dbf", [&](const fs::path& p) { working.ExportDbf(p); }, "'caf\\ufffd \\ufffd(?.htm'"},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.kind);
        // The kind doubles as the extension. This script passes the path itself to openpyxl, which
        // checks the extension, so the sheet is named .xlsx here and not .xls as in the other
        // tests.
        const fs::path p = dir.path() / (std::string("out.") + e.kind);
        e.write(p);
        const fs::path output = dir.path() / "strict_out.txt";
        const std::string command = std::string(QUILLET_PYTHON) + " '" + script.string() + "' " +
                                    e.kind + " '" + p.string() + "' > '" + output.string() +
                                    "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadBytes(output);
        EXPECT_EQ(ReadBytes(output), std::string(e.expected) + "\n");
    }
}

// ---- Failures -----------------------------------------------------------------------------

TEST(SummaryExports, AFailedExportNamesTheFileAndLeavesNothingBehind) {
    TempDir dir;
    WriteBytes(dir.path() / "config.ql1", BuildSummaryTemplate());
    SummaryWorkingFile working =
        SummaryWorkingFile::Create(dir.path() / "config.ql1", dir.path(), "10:00:00");
    SummaryRecord record;
    record.path = "/a.htm";
    record.date = std::chrono::year{2024} / 2 / 3;
    working.AppendSummaryRecord(record);
    // Kept to show at the end that neither the failed nor the successful dbf exports changed the
    // working file.
    const std::string workingBefore = ReadBytes(working.Path());
    const SummaryTable t = SampleTable();

    const struct {
        const char* name;
        std::function<void(const fs::path&)> write;
    } exports[] = {
        {"qls", [&](const fs::path& p) { WriteSavedSummary(t, p); }},
        {"txt", [&](const fs::path& p) { WriteSummaryText(t, p); }},
        {"htm", [&](const fs::path& p) { WriteSummaryHtml(t, p); }},
        {"xls", [&](const fs::path& p) { WriteSummarySpreadsheet(t, p); }},
        {"dbf", [&](const fs::path& p) { working.ExportDbf(p); }},
    };
    // A folder of its own for the results keeps the template and the working file out of the
    // listing that is counted below.
    fs::create_directory(dir.path() / "out");
    for (const auto& e : exports) {
        SCOPED_TRACE(e.name);
        // The folder does not exist, so the export fails at the start. It must report the full
        // path and must not create the folder itself.
        const fs::path missing = dir.path() / "missing" / (std::string("untitled.") + e.name);
        EXPECT_EQ(ThrownMessage([&] { e.write(missing); }),
                  "Cannot create file " + missing.string());
        EXPECT_FALSE(fs::exists(missing.parent_path()));

        // A name that is taken by a folder fails when the finished file is put in place.
        const fs::path taken = dir.path() / "out" / (std::string("taken.") + e.name);
        // Here the content can be written in full and only the last step fails, so this is the
        // case where a temporary file could be left over. The count and the ".part" search after
        // the loop check for that.
        fs::create_directory(taken);
        EXPECT_EQ(ThrownMessage([&] { e.write(taken); }), "Cannot create file " + taken.string());
        EXPECT_TRUE(fs::is_directory(taken));

        // An existing file is replaced by the complete new one.
        const fs::path existing = dir.path() / "out" / (std::string("old.") + e.name);
        WriteBytes(existing, "old");
        e.write(existing);
        EXPECT_NE(ReadBytes(existing), "old");
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path() / "out")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names.size(), 10u);  // five folders and five files; no temporary file stays
    for (const auto& name : names) {
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
    EXPECT_TRUE(working.IsOpen());
    EXPECT_EQ(ReadBytes(working.Path()), workingBefore);
}

TEST(SummaryExports, AReplacedFileKeepsItsPermissionsAndALinkStaysALink) {
    TempDir dir;
    const SummaryTable t = SampleTable();
    const fs::perms privateFile = fs::perms::owner_read | fs::perms::owner_write;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> write;
    } exports[] = {
        {"qls", [&](const fs::path& p) { WriteSavedSummary(t, p); }},
        {"txt", [&](const fs::path& p) { WriteSummaryText(t, p); }},
        {"htm", [&](const fs::path& p) { WriteSummaryHtml(t, p); }},
        {"xls", [&](const fs::path& p) { WriteSummarySpreadsheet(t, p); }},
    };
    fs::create_directory(dir.path() / "real");
    for (const auto& e : exports) {
        SCOPED_TRACE(e.name);
        const fs::path kept = dir.path() / (std::string("private.") + e.name);
        WriteBytes(kept, "old");
        // Owner-only access must carry over to the new content. A newly created file would
        // otherwise get default permissions, and a private summary could become readable by
        // others.
        fs::permissions(kept, privateFile);
        e.write(kept);
        EXPECT_NE(ReadBytes(kept), "old");
        EXPECT_EQ(fs::status(kept).permissions(), privateFile);
        // A file its owner may not write is replaced all the same, and stays read-only.
        const fs::path readOnly = dir.path() / (std::string("read-only.") + e.name);
        WriteBytes(readOnly, "old");
        // Set after WriteBytes, since an ordinary user could no longer open the file for writing
        // afterwards. Putting a new file in its place needs write access to the folder, not to the
        // old file.
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
        e.write(readOnly);
        EXPECT_NE(ReadBytes(readOnly), "old");
        EXPECT_EQ(fs::status(readOnly).permissions(),
                  fs::perms::owner_read | fs::perms::group_read);

        // A link is followed to the file it names, also when that file does not exist yet.
        const fs::path real = dir.path() / "real" / (std::string("summary.") + e.name);
        const fs::path link = dir.path() / (std::string("link.") + e.name);
        // The target is relative, so it counts from the folder of the link and not from the
        // current directory. The file in "real" does not exist yet: the first write has to create
        // it through the link, and the second finds it there and replaces it.
        fs::create_symlink(fs::path("real") / real.filename(), link);
        e.write(link);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(ReadBytes(real), ReadBytes(link));
        WriteBytes(real, "old");
        e.write(link);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_NE(ReadBytes(real), "old");
    }
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path() / "real")) {
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos);
        ++files;
    }
    // One target for each of the four exports, so nothing else was left in the folder the links
    // point to.
    EXPECT_EQ(files, 4u);
}

TEST(TemporaryPaths, RemovedAllAtOnceWhileInUse) {
    TempDir dir;
    // This folder lies outside dir, as the count of one entry in dir confirms below. It gets a
    // file and a subfolder so that removal has to work on a folder that is not empty.
    const fs::path folder = CreateTemporaryFolder();
    WriteBytes(folder / "config.ql1", "x");
    fs::create_directory(folder / "sub");
    // The unfinished file already has an entry in the target's folder before Commit. Its temporary
    // name is not known here, so the listing below finds it.
    AtomicFile unfinished(dir.path() / "out.dbf");
    unfinished.Write("half");
    std::vector<fs::path> before;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        before.push_back(entry.path());
    ASSERT_EQ(before.size(), 1u);

    RemoveTemporaryPaths(false);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(before[0]));
    // The target never appeared, since Commit had not run, and the temporary file is gone, so the
    // folder must be empty.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Whoever used them finds them gone and fails as a full disk would fail it.
    EXPECT_EQ(ThrownMessage([&] { unfinished.Commit(); }),
              "Cannot create file " + (dir.path() / "out.dbf").string());
    // A failed Commit must not leave a partial file under the final name either.
    EXPECT_FALSE(fs::exists(dir.path() / "out.dbf"));
}

}  // namespace
