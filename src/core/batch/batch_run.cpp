#include "batch/batch_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/error.h"
#include "count/batch_counter.h"
#include "summary/dbf_file.h"
#include "summary/summary_record.h"
#include "text/charset.h"
#include "text/text_utils.h"

namespace quillet {

std::string FolderLabel(std::string_view folderPath) {
    std::string label = RightStr(folderPath, 30);
    // Folder paths end in "/"; when that closing one is the only "/" left, cutting at it would
    // leave an empty label, so the 30 characters stand as they are.
    std::size_t slash = label.find('/');
    if (slash != std::string::npos && slash + 1 < label.size())
        label.erase(0, slash + 1);
    return label;
}

namespace {

// Reads the whole file at path into bytes with plain reads into a string sized from the file's
// length, which spares the stream buffers and the copy a string stream makes. A file that grows
// while it is read is still read to its end. False when the file cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    std::size_t capacity = 0;
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        capacity = static_cast<std::size_t>(info.st_size);
    bytes.resize(capacity + 1);  // one byte more, so that the end is seen without another read
    std::size_t filled = 0;
    bool ok = true;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(filled);
    return ok;
}

}  // namespace

bool CountBatchFile(const std::string& path, const DelimiterSet& delimiters, bool entities,
                    CountResult& counts) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    const bool txt = EndsWithIgnoreCase(path, ".txt");
    // Well-formed UTF-8 without a byte order mark decodes to itself, so such a file (the usual
    // case) is counted from the bytes read, without the copy decoding would make. The marks are
    // tested first, as decoding does, since a UTF-8 mark is itself well-formed UTF-8.
    const std::string_view view(bytes);
    const bool hasMark = view.starts_with("\xEF\xBB\xBF") || view.starts_with("\xFF\xFE") ||
                         view.starts_with("\xFE\xFF");
    if (!hasMark && IsValidUtf8(view)) {
        CountFileForBatch(view, txt, delimiters, entities, counts);
        return true;
    }
    const DecodedDocument doc = DecodeDocument(view);
    CountFileForBatch(doc.text, txt, delimiters, entities, counts);
    return true;
}

namespace {

struct FileOutcome {
    CountResult counts;
    bool ok = false;
    std::string path;                // the folder and the name
    std::vector<std::string> cells;  // the count columns of the file's row, as written
    std::string record;              // the bytes of the file's summary record
};

// Counts one file and prepares what the run writes for it: the lines from the characters, the
// row's cells and the record's bytes. None of that depends on the files before it, so it is
// done on the counting threads, and the loop that keeps the list order only stores it.
FileOutcome CountAndFormat(const ScanEntry& entry, const DelimiterSet& delimiters,
                           const BatchOptions& options, std::int64_t perLine) {
    FileOutcome o;
    o.path = entry.folder + entry.name;
    o.ok = CountBatchFile(o.path, delimiters, options.entities, o.counts);
    if (!o.ok)
        return o;
    CountResult& counts = o.counts;
    counts.linesWithSpaces = LinesFor(counts.charsWithSpaces, perLine);
    counts.linesWithoutSpaces = LinesFor(counts.charsWithoutSpaces, perLine);
    const std::vector<std::int64_t> values = counts.Columns();
    o.cells.reserve(values.size());
    for (std::int64_t v : values)
        o.cells.push_back(std::to_string(v));
    o.record = EncodeSummaryRecord({o.path, counts, options.delimiters, options.date});
    return o;
}

// Counts the files of a run ahead of the loop that writes their rows, on several threads. The
// loop takes the outcomes strictly in list order, so rows and records come out as in a run on
// one thread.
class ParallelCounter {
  public:
    ParallelCounter(const std::vector<ScanEntry>& entries, const DelimiterSet& delimiters,
                    const BatchOptions& options, std::int64_t perLine, unsigned jobs)
        : entries_(entries),
          delimiters_(delimiters),
          options_(options),
          perLine_(perLine),
          outcomes_(entries.size()),
          done_(std::make_unique<std::atomic<bool>[]>(entries.size())) {
        for (unsigned j = 0; j < jobs; ++j) {
            workers_.emplace_back([this] { Work(); });
        }
    }
    ~ParallelCounter() {
        stop_ = true;
        for (std::thread& t : workers_)
            t.join();
    }

    FileOutcome Take(std::size_t i) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return done_[i].load(); });
        return std::move(outcomes_[i]);
    }

  private:
    void Work() {
        while (!stop_) {
            std::size_t i = next_.fetch_add(1);
            if (i >= entries_.size())
                return;
            FileOutcome o = CountAndFormat(entries_[i], delimiters_, options_, perLine_);
            {
                std::lock_guard lock(mutex_);
                outcomes_[i] = std::move(o);
                done_[i] = true;
            }
            ready_.notify_all();
        }
    }

    const std::vector<ScanEntry>& entries_;
    const DelimiterSet& delimiters_;
    const BatchOptions& options_;
    std::int64_t perLine_;
    std::vector<FileOutcome> outcomes_;
    std::unique_ptr<std::atomic<bool>[]> done_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::thread> workers_;
};

void WriteCounts(SummaryTable& table, std::size_t row, const std::vector<std::int64_t>& values) {
    for (std::size_t c = 0; c < values.size(); ++c) {
        table.SetCell(c + 1, row, std::to_string(values[c]));
    }
}

}  // namespace

BatchOutcome RunBatch(SummaryTable& table, SummaryWorkingFile& workingFile,
                      const BatchOptions& options, const BatchCallbacks& cb) {
    if (!options.kinds.Any()) {
        throw Error("Please, select first one or more file extensions.");
    }
    // The values the run needs are read before anything is appended.
    const std::int64_t perLine = ParseCharsPerLine(options.charsPerLine);
    BudgetAmounts(CountResult{}, options.prices, options.decimalSeparator);

    auto breathe = [&] {
        if (cb.breathe)
            cb.breathe();
    };
    std::string current = options.folder;
    if (current.empty() || current.back() != '/')
        current += '/';

    const std::string delimiterText = BuildDelimiterSet(options.delimiters);
    const DelimiterSet delimiters(delimiterText);
    table.pintar(options.stamp.date, options.stamp.time, delimiterText);

    ScanProgress progress;
    progress.entered = [&](std::string_view folder, std::uintmax_t bytes, std::size_t files) {
        if (cb.panel2)
            cb.panel2("Searching: " + std::string(folder));
        if (cb.panel3) {
            cb.panel3(std::to_string(files) + " files. " + std::to_string(bytes) + " bytes.");
        }
    };
    progress.breathe = breathe;
    const std::vector<ScanEntry> entries =
        ScanFolder(current, ScannerMask(options.kinds), options.includeSubfolders, progress);
    if (cb.panel3) {
        std::uintmax_t bytes = 0;
        for (const ScanEntry& e : entries)
            bytes += e.size;
        cb.panel3(std::to_string(entries.size()) + " files. " + std::to_string(bytes) + " bytes.");
    }

    std::size_t row = table.AppendRow();
    table.SetCell(0, row, "Folder " + current);

    std::unique_ptr<ParallelCounter> parallel;
    if (options.jobs > 1 && entries.size() > 1) {
        parallel =
            std::make_unique<ParallelCounter>(entries, delimiters, options, perLine, options.jobs);
    }

    BatchOutcome outcome;
    CountResult folderSums;
    CountResult totals;
    auto appendSubtotal = [&] {
        std::size_t r = table.AppendRow();
        table.SetCell(0, r, "SUBTOTAL");
        WriteCounts(table, r, folderSums.Columns());
    };

    const std::size_t n = entries.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ScanEntry& entry = entries[i];
        if (cb.gauge)
            cb.gauge(static_cast<int>((i + 1) * 100 / n));
        table.SetPaintingSuspended(true);
        breathe();
        if (cb.abortRequested && cb.abortRequested()) {
            if (cb.message)
                cb.message("\u00A1\u00A1\u00A1PROCESS ABORTED!!!");
            table.SetPaintingSuspended(false);
            outcome.aborted = true;
            break;
        }
        breathe();
        ++outcome.files;
        if (entry.folder != current) {
            current = entry.folder;
            appendSubtotal();
            std::size_t r = table.AppendRow();
            table.SetCell(0, r, "Folder: " + FolderLabel(entry.folder));
            folderSums = CountResult{};
        }
        if (cb.panel2) {
            cb.panel2("Procesing file: " + entry.name + "  " + std::to_string(entry.size) +
                      " bytes.");
        }
        if (cb.statusLine)
            cb.statusLine("Current dir: " + entry.folder);
        breathe();

        FileOutcome file =
            parallel ? parallel->Take(i) : CountAndFormat(entry, delimiters, options, perLine);
        if (!file.ok) {
            std::size_t r = table.AppendRow();
            table.SetCell(0, r, entry.name + " \u00A1Error: Cannot open file");
            ++outcome.errors;
            if (cb.failed)
                cb.failed(file.path);
            continue;
        }
        const CountResult& counts = file.counts;
        folderSums += counts;
        totals += counts;

        std::size_t r = table.AppendRow();
        table.SetCell(0, r, LeftStr(entry.name, 50));
        for (std::size_t c = 0; c < file.cells.size(); ++c)
            table.SetCell(c + 1, r, std::move(file.cells[c]));
        workingFile.AppendEncodedRecord(file.record);
        if (cb.counted)
            cb.counted(file.path, counts);
    }
    parallel.reset();

    appendSubtotal();
    table.SetPaintingSuspended(false);

    row = table.AppendRow();
    table.SetCell(0, row, "TOTALS " + std::to_string(outcome.files) + " files processed");
    WriteCounts(table, row, totals.Columns());

    row = table.AppendRow();
    table.SetCell(0, row, "BUDGET in " + options.currency);
    const auto amounts = BudgetAmounts(totals, options.prices, options.decimalSeparator);
    for (std::size_t c = 0; c < amounts.size(); ++c)
        table.SetCell(c + 1, row, amounts[c]);

    workingFile.AppendSummaryRecord({"TOTALS", totals, options.delimiters, options.date});

    if (cb.gauge)
        cb.gauge(0);
    if (cb.panel2)
        cb.panel2("Finished");
    outcome.status = outcome.errors == 0 ? std::string("Status: OK")
                                         : "Status: " + std::to_string(outcome.errors) + " errors.";
    if (cb.panel3)
        cb.panel3(outcome.status);
    return outcome;
}

}  // namespace quillet
