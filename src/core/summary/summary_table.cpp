/*
 * Keeps the grid of summary texts, derives each cell's colours and alignment from those texts, and
 * adds the rows of one counted file. The kind of a row is not stored: the colour rules recognise
 * it by words in column 0, so rewording a label such as "BUDGET in" or " Del: " also changes how
 * its row is drawn. AddSingleFileResults appends the stamp, file and budget rows and hands the
 * record to the working file last, once the prices have been read. Date and time reach the stamp
 * row as finished texts, which LocalStampTexts can make from a time value.
 */
#include "summary/summary_table.h"

#include <locale.h>

#include <stdexcept>

#include "app/error.h"
#include "summary/dbf_file.h"
#include "text/text_utils.h"

namespace quillet {

namespace {

// Cell returns a reference, so the empty text needs an object that outlives the call.
const std::string kEmpty;

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

// ---- Table --------------------------------------------------------------------------------

SummaryTable::SummaryTable() : widths_(kSummaryColumnCount, kDefaultColumnWidth) {
    // widths_ has to be filled before this call, because SetCell checks columns against its size.
    WriteHeadingAndTitle();
}

SummaryTable::SummaryTable(std::size_t columns, std::size_t rows)
    : rows_(rows), widths_(columns, kDefaultColumnWidth) {}

void SummaryTable::WriteHeadingAndTitle() {
    // Drops every existing row. The caller must have made widths_ at least kSummaryColumnCount
    // long, or SetCell throws below.
    rows_.assign(2, {});
    for (std::size_t c = 0; c < kSummaryColumnCount; ++c) {
        SetCell(c, 0, std::string(kSummaryColumnTitles[c]));
    }
    SetCell(0, 1, std::string(kSummaryTitleText));
}

const std::string& SummaryTable::Cell(std::size_t column, std::size_t row) const {
    // The second test also covers a row that was appended but has had no cell set yet: its vector
    // is empty, so every column reads as "".
    if (row >= rows_.size() || column >= rows_[row].size()) {
        return kEmpty;
    }
    return rows_[row][column];
}

void SummaryTable::SetCell(std::size_t column, std::size_t row, std::string text) {
    if (row >= rows_.size() || column >= widths_.size()) {
        throw std::out_of_range("summary cell outside the table");
    }
    std::vector<std::string>& cells = rows_[row];
    if (cells.size() <= column) {
        // The first write to a row makes all its cells at once, so later writes to it need no
        // further resize.
        cells.resize(widths_.size());
    }
    cells[column] = std::move(text);
}

std::size_t SummaryTable::AppendRow() {
    rows_.emplace_back();
    return rows_.size() - 1;
}

void SummaryTable::Clear() {
    // Must come before the headings are written: a table opened with 5 columns would make SetCell
    // throw at column 5. Here it gains six default widths, while one with 20 columns loses its
    // last nine.
    widths_.resize(kSummaryColumnCount, kDefaultColumnWidth);
    WriteHeadingAndTitle();
}

std::size_t SummaryTable::pintar(std::string_view dateText, std::string_view timeText,
                                 std::string_view delimiterSet, RuleSet rules) {
    const std::size_t row = AppendRow();
    std::string stamp;
    // 18 is the room for the fixed parts: 1 for the space, 6 for " Del: ", 8 for " Rules: " and 3
    // for a rule name such as "web". A longer name only costs a reallocation.
    stamp.reserve(dateText.size() + timeText.size() + delimiterSet.size() + 18);
    stamp.append(dateText).append(" ").append(timeText).append(" Del: ").append(delimiterSet);
    if (rules != RuleSet::kClassic)
        stamp.append(" Rules: ").append(RuleSetName(rules));
    SetCell(0, row, std::move(stamp));
    return row;
}

// ---- Stamp texts --------------------------------------------------------------------------

std::string StampDelimiters(std::string_view delimiterSet, AsianRule asian) {
    std::string text(delimiterSet);
    if (asian != AsianRule::kAsWritten)
        text.append(" Asian: ").append(AsianRuleName(asian));
    return text;
}

StampTexts LocalStampTexts(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    // The user's LC_TIME locale is used through a locale object of its own, so that the
    // program's global locale (and other threads) are left alone.
    locale_t userLocale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    // newlocale returns null when the environment names a locale that is not installed; the "C"
    // locale then supplies the formats.
    if (userLocale == static_cast<locale_t>(nullptr)) {
        userLocale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }
    char buffer[128];
    StampTexts texts;
    // A result of 0 means that the text is empty or did not fit, and the buffer's contents are
    // then unspecified, so the date stays "".
    if (strftime_l(buffer, sizeof buffer, "%x", &local, userLocale) > 0) {
        texts.date = buffer;
    }
    if (strftime_l(buffer, sizeof buffer, "%X", &local, userLocale) > 0) {
        texts.time = buffer;
    }
    if (userLocale != static_cast<locale_t>(nullptr)) {
        freelocale(userLocale);
    }
    return texts;
}

std::chrono::year_month_day LocalDate(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 stand for January 2024.
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

// ---- Colour rules -------------------------------------------------------------------------

CellStyle SummaryCellStyle(const SummaryTable& table, std::size_t row, std::size_t column,
                           bool paintingSuspended, const CellStyle& base) {
    CellStyle style = base;
    if (paintingSuspended || row == 0) {
        return style;
    }
    // Rules that test label without testing column reach every cell of the row; those that test
    // text look at the one cell being styled.
    const std::string& label = table.Cell(0, row);
    const std::string& text = table.Cell(column, row);
    // Sets both colours and, for the rules whose font is "regular", removes bold.
    auto paint = [&style](std::optional<SummaryColour> background, SummaryColour font,
                          bool regular) {
        if (background) {
            style.background = *background;
        }
        style.fontColour = font;
        if (regular) {
            style.bold = false;
        }
    };

    // 1 to 6: the columns' own colours.
    if (column == 0) {
        paint(Contains(text, ".rtf") ? SummaryColour{SystemColour::Menu} : kLightYellow, kRed,
              true);
    }
    // Empty cells are left out, so the total column is coloured only in rows that have a total.
    if (column == 6 && !text.empty()) {
        paint(kSalmon, kBlack, true);
    }
    if (column == 2) {
        style.fontColour = kNavy;
    }
    if (column == 3) {
        style.fontColour = kGreen;
    }
    if (column == 4) {
        style.fontColour = kPurple;
    }
    if (column == 5) {
        style.fontColour = kMaroon;
    }
    // 7 to 15: the row kinds, told apart by the label.
    if (label == "RTF file") {
        paint(SystemColour::Menu, kBlack, true);
    }
    if (Contains(label, "Summary")) {
        paint(kLightYellow, kBlack, true);
    }
    // Limited to column 0, so the other cells of a stamp row keep their column colours.
    if (column == 0 && Contains(label, "Del:")) {
        paint(kLightYellow, kBlack, true);
    }
    if (column == 0 && Contains(label, "Folder")) {
        paint(kLightYellow, kBlack, true);
    }
    if (Contains(label, "Created with")) {
        paint(kLightYellow, kNavy, true);
        // paint never touches the underline, so an underline that came with base is removed here.
        style.underline = false;
    }
    if (Contains(label, "TOTALS")) {
        paint(kSalmon, kBlack, true);
    }
    // Has to follow the TOTALS rule: a label "SUBTOTALS" contains both words and must end up
    // green, not salmon.
    if (Contains(label, "SUBTOTAL")) {
        paint(kGreen, kWhite, true);
    }
    // In column 6 of a budget row the cell is first painted salmon by the column rule, then navy
    // with white text here.
    if (Contains(label, "BUDGET")) {
        paint(kNavy, kWhite, true);
    }
    if (Contains(label, "\u00A1Error:")) {
        paint(kSilver, kBlack, true);
    }
    // 16 to 19: the marks of document parts, by the cell's own text; the font keeps its style.
    if (column == 2 && text == "Footnot") {
        paint(SystemColour::Menu, kBlack, false);
    }
    if (column == 3 && text == "Annotat") {
        paint(SystemColour::Menu, kBlack, false);
    }
    if (column == 4 && text == "Header") {
        paint(SystemColour::Menu, kBlack, false);
    }
    if (column == 5 && text == "Footer") {
        paint(SystemColour::Menu, kBlack, false);
    }
    return style;
}

// ---- Alignment rules ----------------------------------------------------------------------

CellAlignment SummaryCellAlignment(const SummaryTable& table, std::size_t row, std::size_t column,
                                   bool paintingSuspended) {
    if (paintingSuspended) {
        return CellAlignment::Default;
    }
    // The marks are compared as whole texts, so "Header" in column 0 goes right while "Header 1"
    // there stays left.
    const std::string& text = table.Cell(column, row);
    if (text == "Footer" || text == "Footnot" || text == "Annotat" || text == "Header") {
        return CellAlignment::Right;
    }
    return column == 0 ? CellAlignment::Left : CellAlignment::Right;
}

// ---- Adding a single file's results -------------------------------------------------------

void AddSingleFileResults(SummaryTable& table, SummaryWorkingFile& workingFile,
                          const SingleFileResults& results) {
    table.pintar(results.stamp.date, results.stamp.time,
                 StampDelimiters(results.delimiterSet, results.asian), results.rules);

    const auto counts = results.counts.Columns();
    const std::string& fullName = results.currentFileName;
    const std::size_t slash = fullName.rfind('/');
    // For "/docs/a.txt" the last slash is at 5 and the name is "a.txt"; without a slash the whole
    // text is the name. Only the table row is shortened, the record below gets the full path.
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(fullName)
                                      : std::string_view(fullName).substr(slash + 1);
    const std::size_t fileRow = table.AppendRow();
    table.SetCell(0, fileRow, LeftStr(name, 50));
    for (std::size_t c = 0; c < counts.size(); ++c) {
        // Column 0 holds the label, so counts[0] goes to column 1. A table without a column for
        // each count makes SetCell throw.
        table.SetCell(c + 1, fileRow, std::to_string(counts[c]));
    }

    const std::size_t budgetRow = table.AppendRow();
    // The label is set before the amounts are computed, so the row can be recognised even if a
    // price fails.
    table.SetCell(0, budgetRow, "BUDGET in " + results.currency);
    std::vector<std::string> done;
    try {
        const std::array<std::string, 10> amounts =
            BudgetAmounts(results.counts, results.prices, results.decimalSeparator, &done);
        // From here on done holds all ten amounts, and the loop after the try block writes the
        // complete row.
        done.assign(amounts.begin(), amounts.end());
    } catch (const Error&) {
        for (std::size_t c = 0; c < done.size() && c < 10; ++c) {
            table.SetCell(c + 1, budgetRow, done[c]);
        }
        // Rethrown only after the partial amounts are in the grid; leaving here also skips the
        // record at the end.
        throw;
    }
    for (std::size_t c = 0; c < done.size(); ++c) {
        table.SetCell(c + 1, budgetRow, done[c]);
    }

    workingFile.AppendSummaryRecord(
        SummaryRecord{results.currentFileName, results.counts, results.delimiters, results.date});
}

}  // namespace quillet
