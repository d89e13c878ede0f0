/*
 * Renders the result of a counting run or of a repetition analysis in the chosen format and sends
 * it to a file or to print. For a counting run, MakeWriter picks a ResultWriter, which is given
 * the files through AddFile and then one Write at the end. The JSON and CSV writers grow their
 * text with each AddFile and finish it in Write, while the others ignore the files and work from
 * the RunSummary alone. WriteAnalysis needs no such object, since its report already holds its
 * files. Text built here leaves through Destination::Write; the summary's export formats use their
 * own file functions.
 */
#include "cli/writers.h"

#include <charconv>
#include <iterator>
#include <optional>
#include <vector>

#include "cli/output.h"
#include "summary/atomic_file.h"
#include "summary/dbf_file.h"
#include "summary/summary_files.h"
#include "summary/summary_table.h"

namespace quillet::cli {

namespace {

// Indexed in step with CountResult::Columns() and the budget array, so the order must match
// theirs: a swap here would put counts under the wrong key. The CSV heading takes the same names.
const char* const kColumnKeys[10] = {
    "textWords",  "metaWords",       "altWords",           "buttonWords",     "javaWords",
    "totalWords", "charsWithSpaces", "charsWithoutSpaces", "linesWithSpaces", "linesWithoutSpaces"};

// The files with their counts, and after them the totals and the budget.
class JsonResultWriter : public ResultWriter {
  public:
    // Leaves the text open inside the "files" array, ready for AddFile to append elements. Write
    // closes both brackets, so the files must be added before it, and a second Write would throw
    // std::logic_error at EndArray.
    explicit JsonResultWriter(bool asianChars) : asianChars_(asianChars) {
        json_.BeginObject().Key("files").BeginArray();
    }

    void AddFile(const std::string& file, const CountResult& counts, const std::string& delimiters,
                 std::int64_t asianChars) override {
        json_.BeginObject().Key("file").String(file);
        const auto columns = counts.Columns();
        for (std::size_t c = 0; c < 10; ++c)
            json_.Key(kColumnKeys[c]).Number(columns[c]);
        // Without the option the member is left out altogether, not written as 0.
        if (asianChars_)
            json_.Key("asianChars").Number(asianChars);
        json_.Key("delimiters").String(delimiters).EndObject();
    }

    void Write(const RunSummary& run, const Destination& to) override {
        json_.EndArray().Key("totals").BeginObject();
        const auto sums = run.total.Columns();
        for (std::size_t c = 0; c < 10; ++c)
            json_.Key(kColumnKeys[c]).Number(sums[c]);
        if (asianChars_)
            json_.Key("asianChars").Number(run.asianChars);
        json_.EndObject();
        if (run.budget) {
            // The amounts arrive as text, so they are written as JSON strings, unlike the counts.
            json_.Key("budget").BeginObject().Key("currency").String(run.currency);
            for (std::size_t c = 0; c < 10; ++c)
                json_.Key(kColumnKeys[c]).String((*run.budget)[c]);
            json_.EndObject();
        }
        // Ends the object begun in the constructor, which completes the JSON text.
        json_.EndObject();
        to.Write(json_.Text() + "\n");
    }

  private:
    bool asianChars_;
    JsonWriter json_;
};

// The record of one counted file: its name, the ten counts, its Asian-script characters when
// asked for, and its delimiters. A number never needs quotes.
void AppendCsvRecord(std::string& out, std::string_view file, const CountResult& counts,
                     std::optional<std::int64_t> asianChars, std::string_view delimiters) {
    AppendCsvField(out, file);
    // Puts the comma before the number, so the fields need no test for the first or last one. The
    // longest 64-bit value has 20 characters and fits the buffer.
    const auto append = [&out](std::int64_t v) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        out += ',';
        out.append(digits, end);
    };
    for (std::int64_t v : counts.Columns())
        append(v);
    // With no value the field is dropped, not left blank, so a record has 12 fields, or 13 with
    // it. The heading has to make the same choice.
    if (asianChars)
        append(*asianChars);
    out += ',';
    AppendCsvField(out, delimiters);
    out += "\r\n";
}

// A heading, one record per file, the totals and the budget. The records are built as the run
// reports its files, while its counting threads are still at work.
class CsvResultWriter : public ResultWriter {
  public:
    // Fixes the column order that AppendCsvRecord and the budget record follow: file, the ten
    // counts, asianChars if asked for, delimiters.
    explicit CsvResultWriter(bool asianChars) : asianChars_(asianChars) {
        std::vector<std::string> heading{"file"};
        heading.insert(heading.end(), std::begin(kColumnKeys), std::end(kColumnKeys));
        if (asianChars_)
            heading.push_back("asianChars");
        heading.push_back("delimiters");
        csv_ = CsvRecord(heading);
    }

    void AddFile(const std::string& file, const CountResult& counts, const std::string& delimiters,
                 std::int64_t asianChars) override {
        AppendCsvRecord(csv_, file, counts, Asian(asianChars), delimiters);
    }

    // Appends to the text that AddFile has built, so it is meant to be called once; a second call
    // would repeat the totals.
    void Write(const RunSummary& run, const Destination& to) override {
        AppendCsvRecord(csv_, "TOTALS", run.total, Asian(run.asianChars), "");
        if (run.budget) {
            std::vector<std::string> fields{"BUDGET in " + run.currency};
            fields.insert(fields.end(), run.budget->begin(), run.budget->end());
            // The budget has no amount of Asian-script characters.
            if (asianChars_)
                fields.push_back("");
            // Stands in the delimiters column, so that the budget record has as many fields as the
            // heading.
            fields.push_back("");
            csv_ += CsvRecord(fields);
        }
        to.Write(csv_);
    }

  private:
    // Decides by the writer's option, not by the count: a file with 0 such characters still gets a
    // field when the option is on.
    std::optional<std::int64_t> Asian(std::int64_t chars) const {
        return asianChars_ ? std::optional<std::int64_t>(chars) : std::nullopt;
    }

    bool asianChars_;
    std::string csv_;
};

// The summary as its grid holds it, in aligned columns.
class TableResultWriter : public ResultWriter {
  public:
    void Write(const RunSummary& run, const Destination& to) override {
        std::vector<std::vector<std::string>> rows;
        for (std::size_t r = 0; r < run.table.RowCount(); ++r) {
            std::vector<std::string> row;
            for (std::size_t c = 0; c < run.table.ColumnCount(); ++c)
                row.push_back(run.table.Cell(c, r));
            // Drops the empty cells at the end of a row. A row of nothing but empty cells becomes
            // an empty row, which AlignedTable prints as a blank line.
            while (!row.empty() && row.back().empty())
                row.pop_back();
            rows.push_back(std::move(row));
        }
        to.Write(AlignedTable(rows));
    }
};

// The summary in one of the Summary window's export formats.
class SummaryExportWriter : public ResultWriter {
  public:
    explicit SummaryExportWriter(Format format) : format_(format) {}

    // With a file, the export function for the format writes it directly and Destination::Write is
    // not used. Without one, the same content is made as a string and printed; only the plain text
    // gets a line break added.
    void Write(const RunSummary& run, const Destination& to) override {
        switch (format_) {
            case Format::Txt:
                if (to.file)
                    WriteSummaryText(run.table, *to.file);
                else
                    to.print(SummaryAsText(run.table) + "\n");
                break;
            case Format::Html:
                if (to.file)
                    WriteSummaryHtml(run.table, *to.file);
                else
                    to.print(SummaryAsHtml(run.table));
                break;
            case Format::Qls:
                if (to.file)
                    WriteSavedSummary(run.table, *to.file);
                else
                    to.print(SavedSummaryText(run.table));
                break;
            // Both need an output file, which the command line makes sure of.
            case Format::Xlsx:
                WriteSummarySpreadsheet(run.table, *to.file);
                break;
            case Format::Dbf:
                // Exported from the run's working file, where the other formats read run.table.
                run.workingFile.ExportDbf(*to.file);
                break;
            // MakeWriter gives these three formats writers of their own. They are listed in place
            // of a default, so a compiler that checks enum switches can point out a format added
            // later.
            case Format::Table:
            case Format::Json:
            case Format::Csv:
                break;
        }
    }

  private:
    Format format_;
};

void WriteAnalysisJson(const AnalysisReport& run, const Destination& to) {
    JsonWriter json;
    // Adds its members to whichever object is open, so the caller begins and ends that object.
    // Files and totals share it and thus have the same keys.
    auto counts = [&](const AnalysisCounts& c) {
        for (const AnalysisColumn& column : kAnalysisColumns)
            json.Key(column.key).Number(c[column.band]);
        json.Key("total").Number(c.Total());
        // Uses WeightedText's default point, not the report's decimalSeparator: JsonWriter::Number
        // would refuse "12,5" with std::logic_error.
        json.Key("weighted").Number(WeightedText(WeightedWords(c, run.weights)));
    };
    json.BeginObject().Key("files").BeginArray();
    for (const AnalysisReport::File& f : run.files) {
        json.BeginObject().Key("file").String(f.file);
        counts(f.counts);
        json.EndObject();
    }
    json.EndArray().Key("totals").BeginObject();
    counts(run.totals);
    json.EndObject().Key("weights").BeginObject();
    for (const AnalysisColumn& column : kAnalysisColumns)
        json.Key(column.key).Number(run.weights[column.band]);
    json.EndObject();
    if (run.budget) {
        json.Key("budget").BeginObject().Key("currency").String(run.currency);
        // Written as a string because the budget is text that may hold a decimal comma.
        json.Key("weighted").String(*run.budget).EndObject();
    }
    json.EndObject();
    to.Write(json.Text() + "\n");
}

}  // namespace

// JSON is built from the report itself; CSV, HTML, XLSX and the table all come from
// AnalysisReportRows, directly or through AnalysisReportTable, so a change to those rows shows in
// all four.
void WriteAnalysis(Format format, const AnalysisReport& run, const Destination& to) {
    switch (format) {
        case Format::Json:
            WriteAnalysisJson(run, to);
            return;
        case Format::Csv: {
            std::string csv;
            for (const std::vector<std::string>& row : AnalysisReportRows(run))
                csv += CsvRecord(row);
            to.Write(csv);
            return;
        }
        case Format::Html:
            if (to.file)
                WriteSummaryHtml(AnalysisReportTable(run), *to.file);
            else
                to.print(SummaryAsHtml(AnalysisReportTable(run)));
            return;
        case Format::Xlsx:
            // The caller must have set to.file for this format, as it is dereferenced without a
            // test.
            WriteSummarySpreadsheet(AnalysisReportTable(run), *to.file);
            return;
        // Formats without an analysis form of their own leave the switch and get the aligned table
        // below.
        case Format::Table:
        case Format::Txt:
        case Format::Qls:
        case Format::Dbf:
            break;
    }
    to.Write(AlignedTable(AnalysisReportRows(run)));
}

// print must be set whenever file is empty, since calling an empty std::function throws.
void Destination::Write(std::string_view text) const {
    if (!file) {
        print(text);
        return;
    }
    AtomicFile out(*file);
    out.Write(text);
    // Reached only if the write did not throw, so a failed write is never committed.
    out.Commit();
}

// Does nothing, so writers that work from the summary need not override it. The default for
// asianChars belongs to the base declaration and applies only to calls made through a
// ResultWriter.
void ResultWriter::AddFile(const std::string&, const CountResult&, const std::string&,
                           std::int64_t) {}

// asianChars matters only to the JSON and CSV writers and is dropped for the rest. The formats
// that leave the switch are the five that SummaryExportWriter handles.
std::unique_ptr<ResultWriter> MakeWriter(Format format, bool asianChars) {
    switch (format) {
        case Format::Json:
            return std::make_unique<JsonResultWriter>(asianChars);
        case Format::Csv:
            return std::make_unique<CsvResultWriter>(asianChars);
        case Format::Table:
            return std::make_unique<TableResultWriter>();
        case Format::Txt:
        case Format::Html:
        case Format::Qls:
        case Format::Xlsx:
        case Format::Dbf:
            break;
    }
    return std::make_unique<SummaryExportWriter>(format);
}

}  // namespace quillet::cli
