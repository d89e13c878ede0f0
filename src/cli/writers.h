#pragma once

// The last stage of quillet-count: one writer per output format, all behind one interface. A
// run hands each counted file to the writer as it is reported (CSV and JSON list the files
// themselves) and, at its end, the summary it built; the writer then writes the whole output,
// to the -o file (replaced only by a complete one) or to standard output.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/analysis_report.h"
#include "cli/options.h"
#include "count/counting_engine.h"

namespace quillet {
class SummaryTable;
class SummaryWorkingFile;
}  // namespace quillet

namespace quillet::cli {

// Where an output goes: the file of -o, or standard output through print.
struct Destination {
    std::optional<std::string> file;
    std::function<void(std::string_view)> print;

    // Writes text whole: into the file, which is replaced only once it is complete, or through
    // print.
    void Write(std::string_view text) const;
};

// What a run leaves for its output.
struct RunSummary {
    const SummaryTable& table;
    SummaryWorkingFile& workingFile;
    CountResult total;
    // The budget of the totals, when one was asked for.
    std::optional<std::array<std::string, 10>> budget;
    std::string currency;
    // The Asian-script characters of every file counted.
    std::int64_t asianChars = 0;
};

class ResultWriter {
  public:
    virtual ~ResultWriter() = default;
    // One counted file, in the order of the run.
    // asianChars are its Asian-script characters, which JSON and CSV carry when the writer is
    // made with them.
    virtual void AddFile(const std::string& file, const CountResult& counts,
                         const std::string& delimiters, std::int64_t asianChars = 0);
    // Writes the output. Throws Error when it cannot be written.
    virtual void Write(const RunSummary& run, const Destination& to) = 0;
};

// With asianChars, JSON and CSV carry an "asianChars" field after the counts of every file and
// of the totals; without it their output is as it has always been.
std::unique_ptr<ResultWriter> MakeWriter(Format format, bool asianChars = false);

// Writes the analysis in format (table, JSON, CSV, XLSX or HTML). Throws Error when it cannot be
// written.
void WriteAnalysis(Format format, const AnalysisReport& report, const Destination& to);

}  // namespace quillet::cli
