/*
 * Lays out a repetition analysis as rows of text cells and, from the same rows, as a SummaryTable.
 * AnalysisReportRows builds the heading, file, totals, weights and budget rows, using ReportCells
 * for those that hold counts, and AnalysisReportTable copies the result cell by cell. The band
 * columns follow kAnalysisColumns throughout, so heading and figures stay in step.
 */
#include "analysis/analysis_report.h"

#include <cmath>
#include <cstdlib>

namespace quillet {

namespace {

// The cells of one row: the label, the words of each band, the total and the weighted words.
std::vector<std::string> ReportCells(std::string_view label, const AnalysisCounts& counts,
                                     const BandWeights& weights,
                                     std::string_view decimalSeparator) {
    // Gives 1 + 6 + 1 + 1 = 9 cells, which must agree with kAnalysisReportColumns.
    std::vector<std::string> cells{std::string(label)};
    for (const AnalysisColumn& c : kAnalysisColumns)
        cells.push_back(std::to_string(counts[c.band]));
    cells.push_back(std::to_string(counts.Total()));
    cells.push_back(WeightedText(WeightedWords(counts, weights), decimalSeparator));
    return cells;
}

}  // namespace

// Rounds once, to whole hundredths, and then works on integers. 1234.5 becomes 123450, so 1234 and
// a rest of 50, written "1234.5"; 1234.05 leaves a rest of 5, written "1234.05"; 2.999 rounds to
// 300 and gives "3" with no separator.
std::string WeightedText(long double words, std::string_view decimalSeparator) {
    const long long hundredths = std::llround(words * 100);
    std::string text = std::to_string(hundredths / 100);
    const long long rest = std::llabs(hundredths % 100);
    if (rest != 0) {
        text += decimalSeparator;
        text += static_cast<char>('0' + rest / 10);
        if (rest % 10 != 0)
            text += static_cast<char>('0' + rest % 10);
    }
    return text;
}

std::vector<std::vector<std::string>> AnalysisReportRows(const AnalysisReport& report) {
    std::vector<std::string> heading{"file"};
    for (const AnalysisColumn& c : kAnalysisColumns)
        heading.push_back(c.heading);
    heading.push_back("total");
    heading.push_back("weighted");
    std::vector<std::vector<std::string>> rows{heading};
    for (const AnalysisReport::File& f : report.files)
        rows.push_back(ReportCells(f.file, f.counts, report.weights, report.decimalSeparator));
    // The figures come from report.totals and are not added up here, so whoever fills the report
    // must keep them in step with its files.
    rows.push_back(ReportCells("TOTALS " + std::to_string(report.files.size()) + " files analysed",
                               report.totals, report.weights, report.decimalSeparator));
    std::vector<std::string> weights{"weights"};
    for (const AnalysisColumn& c : kAnalysisColumns)
        weights.push_back(FormatWeight(report.weights[c.band]) + "%");
    // This row has only 7 cells, with nothing under "total" and "weighted".
    rows.push_back(weights);
    if (report.budget) {
        // Starts as nine empty cells, so that back() falls in the "weighted" column.
        std::vector<std::string> budget(kAnalysisReportColumns);
        budget.front() = "BUDGET in " + report.currency;
        budget.back() = *report.budget;
        rows.push_back(budget);
    }
    return rows;
}

SummaryTable AnalysisReportTable(const AnalysisReport& report) {
    const std::vector<std::vector<std::string>> rows = AnalysisReportRows(report);
    SummaryTable table(kAnalysisReportColumns, rows.size());
    // Set before the first cell is filled and not lifted here, so the returned table still has it.
    table.SetPaintingSuspended(true);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The row's own size is a limit too, because the weights row is shorter than the table is
        // wide.
        for (std::size_t c = 0; c < rows[r].size() && c < kAnalysisReportColumns; ++c)
            table.SetCell(c, r, rows[r][c]);
    }
    return table;
}

}  // namespace quillet
