#pragma once

// The repetition analysis of a run as a report: one row per analysed file with the words of each
// band, their total and their weighted words, then the totals, the weights of the bands and, with
// a word price, the budget of the weighted words. The command line and the Analysis window show
// and export the same rows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bands.h"
#include "analysis/weights.h"
#include "summary/summary_table.h"

namespace quillet {

struct AnalysisReport {
    struct File {
        std::string file;
        AnalysisCounts counts;
    };
    std::vector<File> files;
    AnalysisCounts totals;
    BandWeights weights;
    // The budget of the weighted words, when a word price was given.
    std::optional<std::string> budget;
    std::string currency;
    // The decimal separator that the budget is written with; the rows write the weighted words
    // with it too, so that a reader of a comma's country does not take "4638.2" for 46382.
    std::string decimalSeparator = ".";
};

// The columns after the file's: the bands from new words to repetitions, with their headings
// and their keys in JSON, then "total" and "weighted".
struct AnalysisColumn {
    Band band;
    const char* heading;
    const char* key;
};
inline constexpr AnalysisColumn kAnalysisColumns[] = {
    {Band::kNew, "new", "new"},           {Band::kFuzzy50, "50-74", "fuzzy50"},
    {Band::kFuzzy75, "75-84", "fuzzy75"}, {Band::kFuzzy85, "85-94", "fuzzy85"},
    {Band::kFuzzy95, "95-99", "fuzzy95"}, {Band::kRepetition, "repetitions", "repetitions"},
};
// The columns of a report's rows: the file, the six bands, the total and the weighted words.
inline constexpr std::size_t kAnalysisReportColumns = 9;

// Weighted words as the reports show them: rounded to hundredths, without trailing zeros
// ("1234.5", or "1234,5" with a comma for the decimal separator). JSON keeps the point.
std::string WeightedText(long double words, std::string_view decimalSeparator = ".");

// The rows of the report: the heading, one row per file, the totals ("TOTALS N files
// analysed"), the weights ("weights", each as "30%") and, with a budget, "BUDGET in <currency>"
// with the budget under the weighted words.
std::vector<std::vector<std::string>> AnalysisReportRows(const AnalysisReport& report);

// The rows in a table of the summary's kind, for its HTML and spreadsheet files, without the
// summary's colours, which say what the summary's own columns hold.
SummaryTable AnalysisReportTable(const AnalysisReport& report);

}  // namespace quillet
