/*
 * Checks how weighted word counts become decimal text and how an analysis report becomes rows of
 * cells. The second test fills one report by hand and compares its rows with a full expected
 * table. The same rows then serve as the measure for the SummaryTable, before the report is
 * changed to a decimal comma and its rows are built again.
 */
#include "analysis/analysis_report.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(AnalysisReport, WeightedWordsAreRoundedToHundredthsWithoutTrailingZeros) {
    // 2.999 and 99.995 carry into the whole part and lose their zeros, while 0.004 falls to a
    // plain 0.
    const std::pair<long double, const char*> cases[] = {
        {0, "0"},        {40, "40"},       {20.4L, "20.4"},   {490.2L, "490.2"},
        {3.05L, "3.05"}, {2.999L, "3"},    {0.004L, "0"},     {1234567.89L, "1234567.89"},
        {0.1L, "0.1"},   {99.995L, "100"}, {12.301L, "12.3"}, {7.07L, "7.07"},
    };
    for (const auto& [words, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(WeightedText(words), text);
    }
    // With a comma for the decimal separator, as the budget beside them is written.
    EXPECT_EQ(WeightedText(20.4L, ","), "20,4");
    EXPECT_EQ(WeightedText(3.05L, ","), "3,05");
    EXPECT_EQ(WeightedText(40, ","), "40");
}

TEST(AnalysisReport, RowsHoldTheFilesTotalsWeightsAndBudget) {
    AnalysisReport report;
    AnalysisCounts first;
    first.newWords = 12;
    AnalysisCounts second;
    second.newWords = 3;
    second.fuzzy85 = 5;
    second.repetitions = 9;
    report.files = {{"a.htm", first}, {"b.htm", second}};
    report.totals = first;
    report.totals += second;
    // Only this weight is set; the others in the expected weights row are the defaults.
    report.weights.repetitions = 10;
    report.budget = "39.8";
    report.currency = "Euros";
    using Row = std::vector<std::string>;
    // The totals weigh 15 + 5 x 60% + 9 x 10% = 18.9.
    const std::vector<Row> expected = {
        {"file", "new", "50-74", "75-84", "85-94", "95-99", "repetitions", "total", "weighted"},
        {"a.htm", "12", "0", "0", "0", "0", "0", "12", "12"},
        // 3 + 5 x 60% + 9 x 10%.
        {"b.htm", "3", "0", "0", "5", "0", "9", "17", "6.9"},
        {"TOTALS 2 files analysed", "15", "0", "0", "5", "0", "9", "29", "18.9"},
        {"weights", "100%", "100%", "60%", "60%", "30%", "10%"},
        {"BUDGET in Euros", "", "", "", "", "", "", "", "39.8"},
    };
    EXPECT_EQ(AnalysisReportRows(report), expected);

    // The table of the exports holds the same cells, without the summary's colours.
    const SummaryTable table = AnalysisReportTable(report);
    // Fatal on a mismatch, since the loop below indexes by these sizes.
    ASSERT_EQ(table.RowCount(), expected.size());
    ASSERT_EQ(table.ColumnCount(), kAnalysisReportColumns);
    EXPECT_TRUE(table.PaintingSuspended());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        // The weights row has only seven cells, so its remaining columns must read as empty text.
        for (std::size_t c = 0; c < kAnalysisReportColumns; ++c)
            EXPECT_EQ(table.Cell(c, r), c < expected[r].size() ? expected[r][c] : "") << r << c;
    }

    // A report whose budget has a comma writes the weighted words with one too.
    report.decimalSeparator = ",";
    report.budget = "39,8";
    const std::vector<Row> comma = AnalysisReportRows(report);
    EXPECT_EQ(comma[2].back(), "6,9");
    EXPECT_EQ(comma[3].back(), "18,9");
    EXPECT_EQ(comma[5].back(), "39,8");
}

}  // namespace
}  // namespace quillet
