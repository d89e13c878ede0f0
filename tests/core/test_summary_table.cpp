/*
 * Pins down what the summary table holds, the colours and alignment worked out from it, and the
 * block of rows that one counted file adds. The table tests work on cells in memory; the style and
 * alignment tests build a small table and ask for the look of one cell, given its row label,
 * column and text. The last group uses a working file on disk, made anew from a template before
 * every test, and compares both results of one call: rows in the table and a record in the file.
 * Cells are addressed column first, but the style and alignment functions take the row first.
 */
#include "summary/summary_table.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/error.h"
#include "summary/dbf_file.h"
#include "summary/summary_record.h"
#include "text/utf8.h"

using namespace quillet;
namespace fs = std::filesystem;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// ---- The table ----------------------------------------------------------------------------

TEST(SummaryTable, FreshTableHasHeadingAndTitleRows) {
    SummaryTable t;
    ASSERT_EQ(t.ColumnCount(), 11u);
    ASSERT_EQ(t.RowCount(), 2u);
    const char* titles[] = {"File info",   "Text",   "Meta",    "Alt+WS",  "Buttons", "Java",
                            "Total words", "CharSP", "CharNSP", "LinesSP", "LinesNSP"};
    for (std::size_t c = 0; c < 11; ++c) {
        EXPECT_EQ(t.Cell(c, 0), titles[c]);
        EXPECT_EQ(t.Cell(c, 1), c == 0 ? "Quillet 2.2 Summary" : "");
        EXPECT_EQ(t.ColumnWidth(c), kDefaultColumnWidth);
    }
    EXPECT_FALSE(t.PaintingSuspended());
}

// AppendRow returns the index of the row it added. A fresh table has rows 0 and 1, so the two
// calls give 2 and 3. The cells are then written in the opposite order to show that neither write
// disturbs the other.
TEST(SummaryTable, AppendSetAndReadCells) {
    SummaryTable t;
    EXPECT_EQ(t.AppendRow(), 2u);
    EXPECT_EQ(t.AppendRow(), 3u);
    t.SetCell(10, 3, "last");
    t.SetCell(0, 2, "first");
    EXPECT_EQ(t.Cell(10, 3), "last");
    EXPECT_EQ(t.Cell(0, 2), "first");
    EXPECT_EQ(t.Cell(5, 2), "");
    // Reading outside the table gives an empty cell; writing there is a programming error.
    EXPECT_EQ(t.Cell(11, 0), "");
    // Four rows exist by now, so row 4 is the first index past the end, just as column 11 is for
    // the columns.
    EXPECT_EQ(t.Cell(0, 4), "");
    EXPECT_THROW(t.SetCell(11, 0, "x"), std::out_of_range);
    EXPECT_THROW(t.SetCell(0, 4, "x"), std::out_of_range);
}

// Row r belongs to i = r - 2, and only even values of i write a label. The last two rows are
// therefore 200000, with i = 199998 and its label, and 200001, with i = 199999 and an empty cell.
// Checking both ends of that pattern shows that the indices stay right after many appends.
TEST(SummaryTable, ManyRowsAreCheap) {
    SummaryTable t;
    for (int i = 0; i < 200000; ++i) {
        const std::size_t r = t.AppendRow();
        if (i % 2 == 0) {
            t.SetCell(0, r, "file" + std::to_string(i));
        }
    }
    EXPECT_EQ(t.RowCount(), 200002u);
    EXPECT_EQ(t.Cell(0, 200000), "file199998");
    EXPECT_EQ(t.Cell(0, 200001), "");
}

// pintar appends one row, puts the whole stamp into its first cell and returns the row's index,
// which is 2 on a fresh table. An empty delimiter set still leaves the space after "Del:", so the
// web case without delimiters has two spaces before "Rules:".
TEST(SummaryTable, PintarWritesTheStamp) {
    const struct {
        const char* date;
        const char* time;
        const char* delimiters;
        RuleSet rules;
        const char* stamp;
    } cases[] = {
        {"03/02/2024", "14:05:06", "'-", RuleSet::kClassic, "03/02/2024 14:05:06 Del: '-"},
        {"3.2.24", "2:05 PM", "", RuleSet::kClassic, "3.2.24 2:05 PM Del: "},
        {"2024-02-03", "14:05", "*,.;{}[]\u00A1!()?\u00BF", RuleSet::kClassic,
         "2024-02-03 14:05 Del: *,.;{}[]\u00A1!()?\u00BF"},
        // Only the web rules are named, after the delimiters.
        {"03/02/2024", "14:05:06", "'-", RuleSet::kWeb, "03/02/2024 14:05:06 Del: '- Rules: web"},
        {"3.2.24", "2:05 PM", "", RuleSet::kWeb, "3.2.24 2:05 PM Del:  Rules: web"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        SummaryTable t;
        // The classic cases leave out the fourth argument, which ties the default to the classic
        // rules: a changed default would add text to these stamps.
        EXPECT_EQ(c.rules == RuleSet::kClassic ? t.pintar(c.date, c.time, c.delimiters)
                                               : t.pintar(c.date, c.time, c.delimiters, c.rules),
                  2u);
        ASSERT_EQ(t.RowCount(), 3u);
        EXPECT_EQ(t.Cell(0, 2), c.stamp);
        for (std::size_t col = 1; col < 11; ++col) {
            EXPECT_EQ(t.Cell(col, 2), "");
        }
    }
}

// The rule's name is added behind the delimiters, inside the text that later follows "Del: ". The
// as-written rule adds nothing, so such a stamp reads the same as one made with no Asian rule in
// mind.
TEST(SummaryTable, StampNamesTheAsianRuleOnlyWhenItIsNotAsWritten) {
    const std::pair<AsianRule, const char*> cases[] = {
        {AsianRule::kAsWritten, "'-|/="},
        {AsianRule::kCharacters, "'-|/= Asian: characters"},
        {AsianRule::kDictionary, "'-|/= Asian: dictionary"},
        {AsianRule::kGmx, "'-|/= Asian: gmx"},
    };
    for (const auto& [rule, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(StampDelimiters("'-|/=", rule), text);
    }
    // The separating space belongs to the suffix and not to the delimiters, so it stays even when
    // the set is empty.
    EXPECT_EQ(StampDelimiters("", AsianRule::kGmx), " Asian: gmx");
}

// Clear resets rows, headings and the number of columns, but column widths survive it: column 3
// keeps its 120.
TEST(SummaryTable, ClearReturnsToTheTwoRowsOfAFreshTable) {
    SummaryTable t;
    t.SetColumnWidth(3, 120);
    for (int i = 0; i < 5; ++i) {
        // The argument appends the row before SetCell runs, so the row being written already
        // exists and the call does not throw.
        t.SetCell(1, t.AppendRow(), "7");
    }
    t.Clear();
    EXPECT_EQ(t.RowCount(), 2u);
    EXPECT_EQ(t.Cell(0, 1), "Quillet 2.2 Summary");
    EXPECT_EQ(t.ColumnWidth(3), 120);

    // A table opened from a saved summary of another size and with other headings.
    SummaryTable loaded(4, 1);
    loaded.SetCell(0, 0, "Something else");
    loaded.Clear();
    EXPECT_EQ(loaded.ColumnCount(), 11u);
    EXPECT_EQ(loaded.RowCount(), 2u);
    EXPECT_EQ(loaded.Cell(0, 0), "File info");
    EXPECT_EQ(loaded.Cell(10, 0), "LinesNSP");
    EXPECT_EQ(loaded.Cell(0, 1), "Quillet 2.2 Summary");
}

// The stamp texts depend on the process environment, so the test sets LC_ALL for the one call it
// needs and puts the old state back before it checks anything. LC_ALL outranks the other locale
// variables, which makes the result independent of the machine's settings.
TEST(SummaryTable, LocalStampTextsFollowTheTimeLocale) {
    // 2024-02-03 14:05:06 in local time, written in the C forms of %x and %X.
    std::tm tm{};
    // The tm fields count years from 1900 and months from 0, so 124 and 1 mean February 2024,
    // while the day of the month counts from 1.
    tm.tm_year = 124;
    tm.tm_mon = 1;
    tm.tm_mday = 3;
    tm.tm_hour = 14;
    tm.tm_min = 5;
    tm.tm_sec = 6;
    // A negative value lets mktime work out whether daylight saving applies, so the time comes
    // back as 14:05:06 in whatever zone the test runs.
    tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    const char* saved = std::getenv("LC_ALL");
    // The value is copied because the pointer from getenv may stop being valid once setenv changes
    // the variable. The pointer itself is still compared with null later, to tell a variable that
    // was set to an empty text from one that was not set.
    const std::string savedValue = saved ? saved : "";
    setenv("LC_ALL", "C", 1);
    const StampTexts texts = LocalStampTexts(when);
    if (saved) {
        setenv("LC_ALL", savedValue.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    // In the C locale %x is month/day/year with two digits for the year, so 3 February 2024
    // becomes 02/03/24 and not 03/02/24.
    EXPECT_EQ(texts.date, "02/03/24");
    EXPECT_EQ(texts.time, "14:05:06");
    EXPECT_EQ(LocalDate(when), year{2024} / month{2} / day{3});
}

// ---- Colour rules -------------------------------------------------------------------------

const SummaryColour kMenu = SystemColour::Menu;

// An empty optional for a colour means that no rule has set it and the cell keeps its default.
// Tests state the expected style through this helper so that a case fits on one line.
CellStyle Style(std::optional<SummaryColour> background, std::optional<SummaryColour> font,
                bool bold = false, bool italic = false, bool underline = false) {
    CellStyle s;
    s.background = background;
    s.fontColour = font;
    s.bold = bold;
    s.italic = italic;
    s.underline = underline;
    return s;
}

// Turns a colour into text so that a failed comparison prints something readable. The variant
// holds either an Rgb or a system colour, and anything other than Menu in the second form is
// printed as the active border, so a further system colour would need its own branch here.
std::string Describe(const std::optional<SummaryColour>& c) {
    if (!c) {
        return "default";
    }
    if (const Rgb* rgb = std::get_if<Rgb>(&*c)) {
        return std::to_string(rgb->red) + "," + std::to_string(rgb->green) + "," +
               std::to_string(rgb->blue);
    }
    return std::get<SystemColour>(*c) == SystemColour::Menu ? "menu" : "active border";
}

std::string Describe(const CellStyle& s) {
    return "bg " + Describe(s.background) + " font " + Describe(s.fontColour) +
           (s.bold ? " bold" : "") + (s.italic ? " italic" : "") +
           (s.underline ? " underline" : "");
}

// Each case builds a fresh table with one appended row, gives it a label and the text of one cell,
// and compares the resulting style with the expected one. The label decides rules for the row, the
// column decides rules for the cell, and where several match the expected style shows which one
// wins. For example, "Summary.htm" in column 6 with text "4" is light yellow, not the salmon of
// the total column.
TEST(SummaryColourRules, EachRowKindAndColumn) {
    const CellStyle none;
    // The base style of every case is bold, italic and underlined, so that each case shows
    // which styles a rule removes and which it keeps.
    const CellStyle base = Style(std::nullopt, std::nullopt, true, true, true);
    const struct {
        const char* label;   // column 0 of the row
        std::size_t column;  // the cell looked at
        const char* text;    // its text, for columns other than 0
        bool suspended;
        CellStyle expected;
    } cases[] = {
        // File rows: rules 1 to 6.
        {"index.htm", 0, "", false, Style(kLightYellow, kRed, false, true, true)},
        {"manual.rtf", 0, "", false, Style(kMenu, kRed, false, true, true)},
        {"manual.RTF", 0, "", false, Style(kLightYellow, kRed, false, true, true)},
        {"index.htm", 1, "12", false, base},
        {"index.htm", 2, "3", false, Style(std::nullopt, kNavy, true, true, true)},
        {"index.htm", 3, "3", false, Style(std::nullopt, kGreen, true, true, true)},
        {"index.htm", 4, "3", false, Style(std::nullopt, kPurple, true, true, true)},
        {"index.htm", 5, "3", false, Style(std::nullopt, kMaroon, true, true, true)},
        {"index.htm", 6, "15", false, Style(kSalmon, kBlack, false, true, true)},
        {"index.htm", 6, "", false, base},
        {"index.htm", 7, "100", false, base},
        {"index.htm", 10, "1", false, base},
        // Rule 7, by the whole label only.
        {"RTF file", 0, "", false, Style(kMenu, kBlack, false, true, true)},
        {"RTF file", 3, "2", false, Style(kMenu, kBlack, false, true, true)},
        {"RTF file", 9, "", false, Style(kMenu, kBlack, false, true, true)},
        {"RTF files", 3, "2", false, Style(std::nullopt, kGreen, true, true, true)},
        // Rule 8: the title row and any label holding "Summary", case-sensitive.
        {"Quillet 2.2 Summary", 0, "", false, Style(kLightYellow, kBlack, false, true, true)},
        {"Quillet 2.2 Summary", 4, "", false, Style(kLightYellow, kBlack, false, true, true)},
        {"Summary.htm", 6, "4", false, Style(kLightYellow, kBlack, false, true, true)},
        {"summary.htm", 0, "", false, Style(kLightYellow, kRed, false, true, true)},
        // Rules 9 and 10: stamp and folder rows colour only their first cell.
        {"03/02/24 14:05:06 Del: '-", 0, "", false, Style(kLightYellow, kBlack, false, true, true)},
        {"03/02/24 14:05:06 Del: '-", 1, "", false, base},
        {"03/02/24 14:05:06 Del: '-", 6, "", false, base},
        {"03/02/24 14:05:06 Del: '-", 2, "", false, Style(std::nullopt, kNavy, true, true, true)},
        {"Folder /home/site/", 0, "", false, Style(kLightYellow, kBlack, false, true, true)},
        {"Folder: site/", 6, "", false, base},
        {"old Folder list.htm", 0, "", false, Style(kLightYellow, kBlack, false, true, true)},
        // Rule 11 removes bold and underline but keeps italic.
        {"Created with Quillet", 0, "", false, Style(kLightYellow, kNavy, false, true, false)},
        {"Created with Quillet", 7, "", false, Style(kLightYellow, kNavy, false, true, false)},
        // Rules 12 to 15, whole rows.
        {"TOTALS 3 files processed", 0, "", false, Style(kSalmon, kBlack, false, true, true)},
        {"TOTALS 3 files processed", 3, "9", false, Style(kSalmon, kBlack, false, true, true)},
        {"SUBTOTAL", 0, "", false, Style(kGreen, kWhite, false, true, true)},
        {"SUBTOTAL", 6, "10", false, Style(kGreen, kWhite, false, true, true)},
        {"BUDGET in Euros", 0, "", false, Style(kNavy, kWhite, false, true, true)},
        {"BUDGET in Euros", 5, "0", false, Style(kNavy, kWhite, false, true, true)},
        {"a.htm \u00A1Error: Cannot open file", 0, "", false,
         Style(kSilver, kBlack, false, true, true)},
        {"a.htm \u00A1Error: Cannot open file", 4, "", false,
         Style(kSilver, kBlack, false, true, true)},
        {"a.htm Error: Cannot open file", 4, "", false,
         Style(std::nullopt, kPurple, true, true, true)},
        // A later rule wins over an earlier one.
        {"BUDGET Summary", 1, "", false, Style(kNavy, kWhite, false, true, true)},
        {"TOTALS \u00A1Error:", 2, "", false, Style(kSilver, kBlack, false, true, true)},
        {"SUBTOTAL Folder", 0, "", false, Style(kGreen, kWhite, false, true, true)},
        // Rules 16 to 19: the cell's whole text in its own column; the style is kept.
        {"doc", 2, "Footnot", false, Style(kMenu, kBlack, true, true, true)},
        {"doc", 3, "Annotat", false, Style(kMenu, kBlack, true, true, true)},
        {"doc", 4, "Header", false, Style(kMenu, kBlack, true, true, true)},
        {"doc", 5, "Footer", false, Style(kMenu, kBlack, true, true, true)},
        {"doc", 3, "Footnot", false, Style(std::nullopt, kGreen, true, true, true)},
        {"doc", 5, "Footers", false, Style(std::nullopt, kMaroon, true, true, true)},
        {"BUDGET in Euros", 4, "Header", false, Style(kMenu, kBlack, false, true, true)},
        // Nothing at all while painting is suspended.
        {"BUDGET in Euros", 4, "1", true, base},
        {"index.htm", 0, "", true, base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " column " + std::to_string(c.column) + " text '" +
                     c.text + "'");
        SummaryTable t;
        const std::size_t row = t.AppendRow();
        t.SetCell(0, row, c.label);
        // Column 0 already holds the label. Writing the case's empty text there would erase it,
        // and no label rule could match.
        if (c.column != 0) {
            t.SetCell(c.column, row, c.text);
        }
        // The row comes before the column here, the reverse of SetCell and Cell above.
        const CellStyle got = SummaryCellStyle(t, row, c.column, c.suspended, base);
        // The text comparison gives a readable message on failure; the comparison of the structs
        // after it is the exact check.
        EXPECT_EQ(Describe(got), Describe(c.expected));
        // This also catches differences that the text cannot show, such as two system colours that
        // are both printed as the active border.
        EXPECT_EQ(got, c.expected);
        // A default base gives the same colours.
        const CellStyle plain = SummaryCellStyle(t, row, c.column, c.suspended, none);
        // Only colours are compared in this pass, because the expected styles were written for a
        // bold, italic and underlined base and would not fit a plain one.
        EXPECT_EQ(Describe(plain.background), Describe(c.expected.background));
        EXPECT_EQ(Describe(plain.fontColour), Describe(c.expected.fontColour));
    }
}

// The base has an unusual background and is bold, so a rule that touched row 0 would show up
// either as another colour or as lost bold.
TEST(SummaryColourRules, HeadingRowIsNeverChanged) {
    SummaryTable t;
    const CellStyle base = Style(Rgb{1, 2, 3}, std::nullopt, true);
    for (std::size_t c = 0; c < 11; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(SummaryCellStyle(t, 0, c, false, base), base);
    }
    // Even when the heading row holds a label that a rule would match.
    t.SetCell(0, 0, "BUDGET Summary");
    // On an appended row this label would turn the whole row navy with white text, as the "BUDGET
    // Summary" case shows, so row 0 is left out by its position and not by its text.
    EXPECT_EQ(SummaryCellStyle(t, 0, 3, false, base), base);
}

TEST(SummaryColourRules, ExactColourValues) {
    const struct {
        Rgb colour;
        int r, g, b;
    } cases[] = {
        {kLightYellow, 253, 244, 152},
        {kSalmon, 254, 154, 141},
        {kRed, 255, 0, 0},
        {kNavy, 0, 0, 128},
        {kGreen, 0, 128, 0},
        {kPurple, 128, 0, 128},
        {kMaroon, 128, 0, 0},
        {kSilver, 192, 192, 192},
        {kWhite, 255, 255, 255},
        {kBlack, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The extra parentheses around the Rgb are needed: the preprocessor does not treat braces
        // as grouping, so the commas inside would otherwise split the value into several macro
        // arguments.
        EXPECT_EQ(c.colour, (Rgb{static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                 static_cast<std::uint8_t>(c.b)}));
    }
}

// ---- Alignment rules ----------------------------------------------------------------------

TEST(SummaryAlignmentRules, ColumnsAndMarkedTexts) {
    const struct {
        std::size_t row;  // 0 heading, 2 an appended row
        std::size_t column;
        const char* text;
        bool suspended;
        CellAlignment expected;
    } cases[] = {
        {0, 0, "File info", false, CellAlignment::Left},
        {0, 1, "Text", false, CellAlignment::Right},
        {0, 10, "LinesNSP", false, CellAlignment::Right},
        {2, 0, "index.htm", false, CellAlignment::Left},
        {2, 0, "", false, CellAlignment::Left},
        {2, 6, "15", false, CellAlignment::Right},
        {2, 9, "", false, CellAlignment::Right},
        {2, 0, "Footer", false, CellAlignment::Right},
        {2, 0, "Footnot", false, CellAlignment::Right},
        {2, 0, "Annotat", false, CellAlignment::Right},
        {2, 0, "Header", false, CellAlignment::Right},
        {2, 0, "Headers", false, CellAlignment::Left},
        {2, 0, "header", false, CellAlignment::Left},
        {2, 7, "Header", false, CellAlignment::Right},
        {2, 0, "index.htm", true, CellAlignment::Default},
        {2, 5, "7", true, CellAlignment::Default},
        {0, 3, "Alt+WS", true, CellAlignment::Default},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "/" + std::to_string(c.column) + " " + c.text);
        SummaryTable t;
        t.AppendRow();
        t.SetCell(c.column, c.row, c.text);
        EXPECT_EQ(SummaryCellAlignment(t, c.row, c.column, c.suspended), c.expected);
    }
}

// ---- Adding a single file's results -------------------------------------------------------

class AddResultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        templatePath_ = dir_.path() / "config.ql1";
        WriteBytes(templatePath_, BuildSummaryTemplate());
        file_.emplace(SummaryWorkingFile::Create(templatePath_, dir_.path(), "14:05:06"));
    }

    // Numbers are chosen so that amounts come out whole: 1000 words at 0,05 give 50, 5400
    // characters at 0,01 give 54 and 98 lines at 2 give 196. The three prices are for words,
    // characters and lines, in that order. Counts that are not set here appear as 0 in the rows.
    SingleFileResults Results() const {
        SingleFileResults r;
        r.counts.textWords = 1000;
        r.counts.metaWords = 20;
        r.counts.charsWithSpaces = 5400;
        r.counts.charsWithoutSpaces = 4500;
        r.counts.linesWithSpaces = 98;
        r.counts.linesWithoutSpaces = 82;
        r.prices = {"0,05", "0,01", "2"};
        r.currency = "Euros";
        r.delimiters.invertedComma = true;
        r.delimiters.hyphen = true;
        // The set used by the count is held apart from the delimiter flags above: the stamp is
        // built from this text, the record from the flags. Tests that change one must decide
        // whether the other should follow.
        r.delimiterSet = "'-";
        r.currentFileName = "/home/user/site/index.htm";
        r.decimalSeparator = ",";
        r.stamp = {"03/02/2024", "14:05:06"};
        r.date = year{2024} / month{2} / day{3};
        return r;
    }

    // Drops the file header and returns the raw record bytes. With no records the result is
    // whatever follows the header, so size checks on it count whole records.
    std::string Records() const { return ReadBytes(file_->Path()).substr(kSummaryHeaderLength); }

    // Members are destroyed in reverse order, so the directory has to be declared before the
    // working file in order to outlive it.
    TempDir dir_;
    fs::path templatePath_;
    std::optional<SummaryWorkingFile> file_;
};

TEST_F(AddResultsTest, StampShowsTheSetOfTheLatestCount) {
    // The user ticked the slash after counting: the record carries the boxes as they are, the
    // stamp the set the count used.
    SummaryTable t;
    SingleFileResults r = Results();
    r.delimiters.slash = true;
    AddSingleFileResults(t, *file_, r);
    EXPECT_EQ(t.Cell(0, 2), "03/02/2024 14:05:06 Del: '-");
}

TEST_F(AddResultsTest, StampNamesTheAsianRuleOfTheCount) {
    SummaryTable t;
    SingleFileResults r = Results();
    r.asian = AsianRule::kCharacters;
    AddSingleFileResults(t, *file_, r);
    EXPECT_EQ(t.Cell(0, 2), "03/02/2024 14:05:06 Del: '- Asian: characters");
}

// One call adds three rows to the table, stamp, file and budget, and then one record to the file.
// The file row shows the name without its folders and a total of 1000 + 20 = 1020 in column 6; the
// budget row multiplies each count by its price, so that column gives 51.
TEST_F(AddResultsTest, AppendsStampFileAndBudgetRowsAndOneRecord) {
    SummaryTable t;
    const SingleFileResults r = Results();
    AddSingleFileResults(t, *file_, r);
    ASSERT_EQ(t.RowCount(), 5u);
    EXPECT_EQ(t.Cell(0, 2), "03/02/2024 14:05:06 Del: '-");
    const char* fileRow[] = {"index.htm", "1000", "20",   "0",  "0", "0",
                             "1020",      "5400", "4500", "98", "82"};
    const char* budgetRow[] = {
        "BUDGET in Euros", "50", "1", "0", "0", "0", "51", "54", "45", "196", "164"};
    for (std::size_t c = 0; c < 11; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(t.Cell(c, 3), fileRow[c]);
        EXPECT_EQ(t.Cell(c, 4), budgetRow[c]);
    }
    EXPECT_EQ(file_->RecordCount(), 1);
    const std::string records = Records();
    ASSERT_EQ(records.size(), kSummaryRecordLength);
    // The whole record is compared with the encoder's output first. The two checks that follow
    // test fixed positions without the encoder, so a shift in its layout cannot go unnoticed by
    // both sides moving together. The path starts at offset 1 and the date, as year, month and
    // day, at offset 246.
    EXPECT_EQ(records, EncodeSummaryRecord({r.currentFileName, r.counts, r.delimiters, r.date}));
    EXPECT_EQ(records.substr(1, 25), "/home/user/site/index.htm");
    EXPECT_EQ(records.substr(246, 8), "20240203");
}

TEST_F(AddResultsTest, AddingTwiceAppendsTwoBlocksAndTwoRecords) {
    SummaryTable t;
    AddSingleFileResults(t, *file_, Results());
    AddSingleFileResults(t, *file_, Results());
    EXPECT_EQ(t.RowCount(), 8u);
    // Rows 2 to 4 hold the first block and rows 5 to 7 the second, so row 5 is the second stamp
    // and row 7 the second budget row.
    EXPECT_EQ(t.Cell(0, 5), t.Cell(0, 2));
    EXPECT_EQ(t.Cell(6, 7), "51");
    EXPECT_EQ(file_->RecordCount(), 2);
    EXPECT_EQ(Records().size(), 2 * kSummaryRecordLength);
}

TEST_F(AddResultsTest, LongNameIsCutToFiftyCharactersButTheRecordKeepsThePath) {
    SummaryTable t;
    SingleFileResults r = Results();
    // 60 characters, many of them two bytes long, after the folders.
    std::string name;
    for (int i = 0; i < 30; ++i) {
        name += "\u00E9a";
    }
    r.currentFileName = "/data/caf\u00E9/" + name;
    AddSingleFileResults(t, *file_, r);
    EXPECT_EQ(utf8::Length(t.Cell(0, 3)), 50u);
    // Cutting happens by character and not by byte: 25 pairs of 3 bytes make 75 bytes. A cut after
    // 50 bytes would keep fewer characters and could split one in the middle.
    EXPECT_EQ(t.Cell(0, 3), name.substr(0, 75));  // 25 pairs of a 2-byte and a 1-byte character
    const std::string records = Records();
    EXPECT_EQ(records.substr(1, r.currentFileName.size()), r.currentFileName);
}

// Amounts are worked out from left to right and the record is written last, so a bad price leaves
// the stamp, the file row and a partly filled budget row. The word price covers columns 1 to 6,
// the character price 7 and 8, the line price 9 and 10, which gives 0, 6 or 8 finished amounts.
// The second message shows "a b" without its space, and "2.5" fails because the decimal separator
// is a comma.
TEST_F(AddResultsTest, BadPriceKeepsTheRowsSoFarAndWritesNoRecord) {
    const struct {
        Prices prices;
        const char* message;
        std::size_t amountsDone;  // budget columns filled before the bad price
    } cases[] = {
        {{"", "0,01", "2"}, "'' is not a valid floating point value", 0},
        {{"0,05", "a b", "2"}, "'ab' is not a valid floating point value", 6},
        {{"0,05", "0,01", "2.5"}, "'2.5' is not a valid floating point value", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        SummaryTable t;
        SingleFileResults r = Results();
        r.prices = c.prices;
        // All cases share one working file, so its bytes are read before each attempt and must be
        // the same after it.
        const std::string before = ReadBytes(file_->Path());
        try {
            AddSingleFileResults(t, *file_, r);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        ASSERT_EQ(t.RowCount(), 5u);
        EXPECT_EQ(t.Cell(0, 2), "03/02/2024 14:05:06 Del: '-");
        EXPECT_EQ(t.Cell(6, 3), "1020");
        EXPECT_EQ(t.Cell(0, 4), "BUDGET in Euros");
        const char* amounts[] = {"50", "1", "0", "0", "0", "51", "54", "45", "196", "164"};
        for (std::size_t col = 1; col <= 10; ++col) {
            EXPECT_EQ(t.Cell(col, 4), col <= c.amountsDone ? amounts[col - 1] : "") << col;
        }
        EXPECT_EQ(file_->RecordCount(), 0);
        EXPECT_EQ(ReadBytes(file_->Path()), before);
    }
    // Correcting the price and adding again appends a complete block and the record.
    SummaryTable t;
    AddSingleFileResults(t, *file_, Results());
    // The count is 1 even though three failed attempts used the same working file before, which
    // confirms that none of them left a record behind.
    EXPECT_EQ(file_->RecordCount(), 1);
    EXPECT_EQ(t.Cell(10, 4), "164");
}

// Zero is a valid price and a valid count, so both rows show "0" in every number column and not
// empty cells. The name has no folder part and is shown unchanged.
TEST_F(AddResultsTest, ZeroCountsAndZeroPrices) {
    SummaryTable t;
    SingleFileResults r = Results();
    r.counts = {};
    r.prices = {"0,0", "0,0", "0,0"};
    // Resets the marks that Results sets for the inverted comma and the hyphen, so that the user's
    // own delimiter is the only one left.
    r.delimiters = {};
    r.delimiters.user = true;
    r.delimiters.userText = "*";
    r.delimiterSet = "*";
    r.currentFileName = "plain.txt";
    AddSingleFileResults(t, *file_, r);
    EXPECT_EQ(t.Cell(0, 2), "03/02/2024 14:05:06 Del: *");
    EXPECT_EQ(t.Cell(0, 3), "plain.txt");
    for (std::size_t c = 1; c <= 10; ++c) {
        EXPECT_EQ(t.Cell(c, 3), "0");
        EXPECT_EQ(t.Cell(c, 4), "0");
    }
    const std::string records = Records();
    // These seven characters end at offset 246, where the date begins. They hold the delimiter
    // flags as T and F, and the T here comes from the user's delimiter being switched on.
    EXPECT_EQ(records.substr(239, 7), "FFFFF T");
}

}  // namespace
