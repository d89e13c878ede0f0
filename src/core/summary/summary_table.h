#pragma once

// The summary table: a grid of text cells whose first cell tells what a row is. Producers append
// rows at the end and fill them by column index; the colour and alignment rules read the texts
// back, so a table loaded from a saved summary looks the same as the one that was saved. Rows
// are created empty and get their cells only when one is set, so appending is cheap for large
// batch runs.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/rgb.h"
#include "count/asian_rules.h"
#include "count/budget.h"
#include "count/counting_engine.h"
#include "extract/web_rules.h"

namespace quillet {

class SummaryWorkingFile;

inline constexpr std::size_t kSummaryColumnCount = 11;
inline constexpr std::array<std::string_view, kSummaryColumnCount> kSummaryColumnTitles = {
    "File info",   "Text",   "Meta",    "Alt+WS",  "Buttons", "Java",
    "Total words", "CharSP", "CharNSP", "LinesSP", "LinesNSP"};
inline constexpr std::string_view kSummaryTitleText = "Quillet 2.2 Summary";
// The width of a column that nobody has sized yet, in pixels.
inline constexpr int kDefaultColumnWidth = 64;

class SummaryTable {
  public:
    // A fresh table: the heading row and the title row.
    SummaryTable();
    // An empty table of the given size, as a saved summary names it.
    SummaryTable(std::size_t columns, std::size_t rows);

    std::size_t ColumnCount() const { return widths_.size(); }
    std::size_t RowCount() const { return rows_.size(); }

    // The text of a cell; "" for an empty cell and for one outside the table.
    const std::string& Cell(std::size_t column, std::size_t row) const;
    // Writes a cell. Throws std::out_of_range for a cell outside the table.
    void SetCell(std::size_t column, std::size_t row, std::string text);
    // Inserts one empty row after the last and returns its index.
    std::size_t AppendRow();
    // Removes every row from row 2 on, so that exactly the heading and title rows of a fresh
    // table remain; after a saved summary of another size or with other headings was opened,
    // those two rows are written afresh. Column widths are kept.
    void Clear();

    int ColumnWidth(std::size_t column) const { return widths_.at(column); }
    void SetColumnWidth(std::size_t column, int width) { widths_.at(column) = width; }

    // While set, the colour and alignment rules leave every cell in the grid's defaults.
    bool PaintingSuspended() const { return paintingSuspended_; }
    void SetPaintingSuspended(bool suspended) { paintingSuspended_ = suspended; }

    // The stamp row: appends a row whose first cell is the date, a space, the time, " Del: " and
    // the delimiter set, followed by " Rules: web" when the count found its text by the web
    // rules (a count by the classic rules keeps the row as it has always been). Date and time
    // are texts in the user's short formats. Returns the row.
    std::size_t pintar(std::string_view dateText, std::string_view timeText,
                       std::string_view delimiterSet, RuleSet rules = RuleSet::kClassic);

  private:
    void WriteHeadingAndTitle();

    std::vector<std::vector<std::string>> rows_;
    std::vector<int> widths_;
    bool paintingSuspended_ = false;
};

// The current date and time as the stamp row and the working file name show them: the user's
// short date and time formats of LC_TIME ("%x" and "%X"), the C forms when none is set.
// What the stamp row shows after " Del: ": the delimiter set, and " Asian: " with the rule's name
// when the words of Asian scripts were counted by a rule other than as-written.
std::string StampDelimiters(std::string_view delimiterSet, AsianRule asian);

struct StampTexts {
    std::string date;
    std::string time;
};
StampTexts LocalStampTexts(std::time_t when);
// The local calendar date of when, for the summary record.
std::chrono::year_month_day LocalDate(std::time_t when);

// ---- Colour rules -------------------------------------------------------------------------

// Colours that belong to the desktop's theme; the window resolves them to its palette and the
// HTML export to the values it is given.
enum class SystemColour { Menu, ActiveBorder };

using SummaryColour = std::variant<Rgb, SystemColour>;

inline constexpr Rgb kLightYellow{253, 244, 152};
inline constexpr Rgb kSalmon{254, 154, 141};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kNavy{0, 0, 128};
inline constexpr Rgb kGreen{0, 128, 0};
inline constexpr Rgb kPurple{128, 0, 128};
inline constexpr Rgb kMaroon{128, 0, 0};
inline constexpr Rgb kSilver{192, 192, 192};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};

// How a cell is drawn. An unset colour is the grid's default; the styles start as the grid's
// default font has them.
struct CellStyle {
    std::optional<SummaryColour> background;
    std::optional<SummaryColour> fontColour;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const CellStyle&) const = default;
};

// Applies the colour rules to base, the cell's style before them: nothing changes in the
// heading row or while painting is suspended; otherwise the rules run in their fixed order, a
// later one overriding an earlier one for the same cell.
CellStyle SummaryCellStyle(const SummaryTable& table, std::size_t row, std::size_t column,
                           bool paintingSuspended, const CellStyle& base = {});

// ---- Alignment rules ----------------------------------------------------------------------

enum class CellAlignment { Default, Left, Right };

// Default while painting is suspended; otherwise column 0 left and the others right in every
// row, and a cell whose whole text is "Footer", "Footnot", "Annotat" or "Header" right-aligned in
// any column.
CellAlignment SummaryCellAlignment(const SummaryTable& table, std::size_t row, std::size_t column,
                                   bool paintingSuspended);

// ---- Adding a single file's results -------------------------------------------------------

// Everything the results of one counted file need, read at the moment the user adds them.
struct SingleFileResults {
    CountResult counts;
    Prices prices;
    std::string currency;
    DelimiterOptions delimiters;  // the options at the moment of the click, for the record
    // The delimiter set of the latest count, which the stamp row shows; the options may have
    // changed since that count.
    std::string delimiterSet;
    RuleSet rules = RuleSet::kClassic;  // the rules of the latest Process, which the stamp names
    std::string currentFileName;        // the full path
    std::string decimalSeparator;
    StampTexts stamp;                         // date and time for the stamp row
    std::chrono::year_month_day date;         // the record's date
    AsianRule asian = AsianRule::kAsWritten;  // the rule of the latest count, for the stamp row
};

// Appends the stamp row, the file row and the budget row to table and one summary record to
// workingFile. On the first price that cannot be read the Error propagates: the rows appended
// so far stay (the budget row holding the amounts computed before the bad price), no record is
// written and the record count is unchanged.
void AddSingleFileResults(SummaryTable& table, SummaryWorkingFile& workingFile,
                          const SingleFileResults& results);

}  // namespace quillet
