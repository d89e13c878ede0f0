#include "cli/count_command.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/asian_segments.h"
#include "analysis/bands.h"
#include "analysis/segments.h"
#include "analysis/weights.h"
#include "app/decimal_separator.h"
#include "app/error.h"
#include "app/open_filter.h"
#include "app/settings_file.h"
#include "batch/batch_run.h"
#include "batch/memory_budget.h"
#include "batch/read_file.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/writers.h"
#include "count/budget.h"
#include "count/counting_engine.h"
#include "count/document_count.h"
#include "extract/extraction.h"
#include "online/http_client.h"
#include "summary/atomic_file.h"
#include "summary/dbf_file.h"
#include "summary/summary_files.h"
#include "summary/summary_record.h"
#include "summary/summary_table.h"
#include "text/charset.h"
#include "text/text_utils.h"

namespace quillet::cli {

namespace {

// The whole of a FILE argument, "-" being standard input.
std::string ReadFile(const std::string& path) {
    if (path == "-") {
        std::string bytes;
        ReadToEnd(STDIN_FILENO, "standard input", 0, bytes);
        return bytes;
    }
    return ReadFileToCount(path);
}

// Standard output, written through the C library and checked: the first failed write (a full
// disk) is kept and reported once at the end as "write error", after which the command exits
// with 1, as wc does. Nothing else writes to standard output.
int outputError = 0;

void Print(std::string_view text) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size() &&
        outputError == 0) {
        outputError = errno != 0 ? errno : EIO;
    }
}

int FinishOutput(int status) {
    if (std::fflush(stdout) != 0 && outputError == 0)
        outputError = errno != 0 ? errno : EIO;
    if (outputError == 0 && std::ferror(stdout))
        outputError = EIO;
    if (outputError == 0)
        return status;
    std::fprintf(stderr, "quillet-count: write error: %s\n", std::strerror(outputError));
    return std::max(status, 1);
}

// A message on standard error. A file name in it may hold bytes that are not UTF-8; they are
// shown as U+FFFD, as everywhere else.
void Complain(std::string_view text) {
    const std::string line = "quillet-count: " + ValidUtf8(text) + "\n";
    std::fputs(line.c_str(), stderr);
}

// Whether a progress bar stands on standard error, so that a signal that ends the run can clear
// it and leave the terminal's line empty.
std::atomic<bool> progressOnScreen{false};

// SIGINT, SIGTERM and SIGHUP end the command as they always do, but first the temporary folder
// and any unfinished export are removed. The signals are blocked in every thread (the counting
// threads inherit the mask) and taken by one thread of their own with sigwait, so the removal
// runs as ordinary code, not in a signal handler. A signal that the caller has us ignore (a
// command started in the background by a shell) stays ignored. A file-size limit makes a write
// fail, which is then reported like a full disk, instead of ending the program.
void RemoveTemporariesOnSignals() {
    std::signal(SIGXFSZ, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&set, sig);
    }
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return;
    try {
        std::thread([set] {
            int sig = 0;
            while (::sigwait(&set, &sig) != 0) {
            }
            RemoveTemporaryPaths(/*refuseNew=*/true);
            if (progressOnScreen)
                std::fputs("\r\033[K", stderr);
            std::signal(sig, SIG_DFL);
            ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            std::raise(sig);
        }).detach();
    } catch (const std::system_error&) {
        // Without the thread the signals must reach the program as before.
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

// The working file for the records of this run, and a private temporary folder for the files
// the run keeps meanwhile, made when first needed and removed at the end, so quillet-count
// leaves nothing behind in the current folder. The records are written, into the folder, only
// when they are exported (keepRecords); otherwise they are only counted, which needs no file.
class TemporaryWorkingFile {
  public:
    explicit TemporaryWorkingFile(bool keepRecords) {
        if (!keepRecords) {
            file_ = std::make_unique<SummaryWorkingFile>(SummaryWorkingFile::CountingOnly());
            return;
        }
        const std::filesystem::path templatePath = Folder() / "config.ql1";
        std::ofstream(templatePath, std::ios::binary) << BuildSummaryTemplate();
        // The folder is removed at exit, so its working file is scratch: nothing in it need
        // wait for the disk.
        file_ = std::make_unique<SummaryWorkingFile>(SummaryWorkingFile::Create(
            templatePath, folder_, LocalStampTexts(std::time(nullptr)).time,
            WorkingFileUse::kScratch));
    }
    ~TemporaryWorkingFile() {
        file_.reset();
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
            ForgetTemporaryPath(folder_);
        }
    }
    SummaryWorkingFile& File() { return *file_; }
    // The temporary folder, made on the first call.
    const std::filesystem::path& Folder() {
        if (folder_.empty())
            folder_ = CreateTemporaryFolder();
        return folder_;
    }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<SummaryWorkingFile> file_;
};

// A progress bar on standard error, redrawn in place.
class ProgressBar {
  public:
    explicit ProgressBar(bool on) : on_(on) {}
    ~ProgressBar() { Clear(); }
    void Show(int percent, std::string_view what) {
        if (!on_)
            return;
        const int width = 30;
        const int filled = std::clamp(percent, 0, 100) * width / 100;
        std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                           std::string(static_cast<std::size_t>(width - filled), ' ') + "] " +
                           std::to_string(percent) + "% " + LeftStr(ValidUtf8(what), 40);
        std::fprintf(stderr, "%s\033[K", line.c_str());
        shown_ = true;
        progressOnScreen = true;
    }
    void Clear() {
        if (shown_)
            std::fputs("\r\033[K", stderr);
        shown_ = false;
        progressOnScreen = false;
    }

  private:
    bool on_;
    bool shown_ = false;
};

bool IsWebAddress(std::string_view arg) {
    return arg.size() > 7 && (EqualsIgnoreCase(arg.substr(0, 7), "http://") ||
                              EqualsIgnoreCase(arg.substr(0, 8), "https://"));
}

struct Download {
    std::string bytes;
    std::string docName;  // the name the page is stored under: it decides how it is read
    std::string charset;
};

// Fetches a page with the program's HTTP client, the body streamed into a file in folder, and
// reads it back; the file is removed again. A line on standard error shows the bytes so far.
Download DownloadPage(const std::string& address, const std::filesystem::path& folder,
                      bool showProgress, int timeoutSeconds) {
    HttpClient client;
    client.Deadline = std::chrono::seconds(timeoutSeconds);
    client.SetAddress(address);
    std::ofstream body;
    std::filesystem::path stored;
    client.OnDocBegin = [&] {
        stored = folder / client.DocName();
        body.open(stored, std::ios::binary | std::ios::trunc);
        client.SetReceiveStream(&body);
    };
    auto report = [&] {
        if (!showProgress)
            return;
        // A server that announces no length gets the bytes so far alone.
        const long long received = static_cast<long long>(client.RcvdCount());
        const long long announced = static_cast<long long>(client.ContentLength());
        if (announced >= 0) {
            std::fprintf(stderr, "\rDownloading %s: %lld of %lld bytes\033[K",
                         ValidUtf8(address).c_str(), received, announced);
        } else {
            std::fprintf(stderr, "\rDownloading %s: %lld bytes\033[K", ValidUtf8(address).c_str(),
                         received);
        }
    };
    client.OnDocData = report;
    try {
        client.Get();
    } catch (...) {
        if (showProgress)
            std::fputs("\r\033[K", stderr);
        body.close();
        if (!stored.empty())
            std::filesystem::remove(stored);
        throw;
    }
    if (showProgress)
        std::fputs("\r\033[K", stderr);
    body.close();
    Download d{stored.empty() ? std::string() : ReadFile(stored.string()), client.DocName(),
               client.Charset()};
    if (!stored.empty())
        std::filesystem::remove(stored);
    return d;
}

// The second stage: every argument counted into one summary, each counted file handed to the
// writer as it is reported. A FOLDER takes the batch road, anything else the single-document
// road.
struct CountRun {
    CountRun(const Options& options, ResultWriter& w, ProgressBar& bar, TemporaryWorkingFile& files,
             std::time_t now)
        : o(options),
          writer(w),
          progress(bar),
          work(files),
          stamp(LocalStampTexts(now)),
          date(LocalDate(now)),
          analysisDelimiters(BuildDelimiterSet(options.delimiters)) {
        if (o.analysis)
            analysis = std::make_unique<RepetitionAnalysis>(analysisDelimiters);
    }

    const Options& o;
    ResultWriter& writer;
    ProgressBar& progress;
    TemporaryWorkingFile& work;
    SummaryTable table;
    StampTexts stamp;
    std::chrono::year_month_day date;
    CountResult total;
    std::int64_t asianChars = 0;  // the Asian-script characters of the files counted
    // The files counted and the files that could not be: when every file failed, the output is
    // left out and only the errors are said.
    std::size_t countedFiles = 0;
    std::size_t failedFiles = 0;
    int status = 0;
    // With --analysis: the bands of the files in run order. The similarity compares words as
    // the chosen delimiters cut them.
    DelimiterSet analysisDelimiters;
    std::unique_ptr<RepetitionAnalysis> analysis;
    std::vector<AnalysisReport::File> analysed;
    // With --processed: the documents processed, and with -o their processed texts so far.
    std::size_t processedFiles = 0;
    std::string processedText;

    void Analyse(const std::string& file, const FileSegments& segments) {
        analysed.push_back({file, analysis->AddFile(segments)});
    }

    void Counted(const std::string& file, const CountResult& counts, const std::string& delimiters,
                 const AsianCounts& asian) {
        ++countedFiles;
        total += counts;
        asianChars += asian.Total();
        writer.AddFile(file, counts, delimiters, asian.Total());
    }
    void Failed(const std::string& path, const Error& e) {
        progress.Clear();
        ++failedFiles;
        Complain(path + ": " + e.what());
        status = 1;
    }
};

void CountFolder(CountRun& run, const std::string& path) {
    const Options& o = run.o;
    ProgressBar& progress = run.progress;
    BatchOptions b;
    b.folder = path;
    b.includeSubfolders = o.includeSubfolders;
    b.kinds = o.kinds;
    b.delimiters = o.delimiters;
    b.charsPerLine = o.charsPerLineText;
    b.entities = o.entities;
    b.rules = o.rules;
    b.asian = o.asian;
    b.prices = o.prices;
    b.currency = o.currency;
    b.decimalSeparator = o.decimalSeparator;
    b.stamp = run.stamp;
    b.date = run.date;
    b.jobs = o.jobs;
    b.analysis = o.analysis;
    BatchCallbacks cb;
    if (o.analysis) {
        cb.segmented = [&](const std::string& file, const FileSegments& segments) {
            run.Analyse(file, segments);
        };
    }
    std::string currentFile;
    // The panel texts feed the progress bar alone; without the bar the run is not asked for
    // them, which spares it the file sizes they show.
    if (o.showProgress) {
        cb.panel2 = [&](std::string_view text) { currentFile = text; };
        cb.gauge = [&](int percent) {
            if (percent > 0)
                progress.Show(percent, currentFile);
        };
    }
    const std::string delimiterText = BuildDelimiterSet(o.delimiters);
    // The run tells a file's Asian-script characters just before the file itself.
    AsianCounts asianChars;
    cb.asianCounted = [&](const std::string&, const AsianCounts& chars) { asianChars = chars; };
    cb.counted = [&](const std::string& file, const CountResult& counts) {
        run.Counted(file, counts, delimiterText, asianChars);
    };
    cb.failed = [&](const std::string& file) {
        progress.Clear();
        ++run.failedFiles;
        Complain(file + ": Cannot open file " + file);
    };
    cb.folderFailed = [&](const std::string& folder, int error) {
        progress.Clear();
        Complain(folder + ": Cannot open folder " + folder + ": " + std::strerror(error));
    };
    cb.noMemory = [&](const std::string& file) {
        progress.Clear();
        ++run.failedFiles;
        Complain(file + ": " + kNoMemoryText);
    };
    try {
        BatchOutcome outcome = RunBatch(run.table, run.work.File(), b, cb);
        progress.Clear();
        if (outcome.errors > 0)
            run.status = 1;
    } catch (const Error& e) {
        run.Failed(path, e);
    }
}

// The single-document road of the Document window: read and decode, choose the sections,
// Process, detect the delimiters, Count, and add the results to the summary. With --processed
// the processed document is printed instead.
void CountSingleDocument(CountRun& run, std::size_t index) {
    const Options& o = run.o;
    const std::string& path = o.inputs[index];
    try {
        run.progress.Show(static_cast<int>(index * 100 / o.inputs.size()), path);
        // A web address is downloaded and counted like the file it is stored as.
        DecodedDocument doc;
        std::string readAs = path;
        if (IsWebAddress(path)) {
            Download page =
                DownloadPage(path, run.work.Folder(), o.downloadProgress, o.downloadTimeout);
            doc = DecodeDocument(page.bytes, page.charset);
            readAs = page.docName;
        } else {
            // A file that could not be held in memory while it is counted is refused before it
            // is read, rather than taking the memory of the whole system.
            doc = DecodeDocument(ReadFile(path));
        }
        CountOptions options;
        options.sections = o.sections;
        options.entities = o.entities;
        options.rules = o.rules;
        options.asian = o.asian;
        options.delimiters = o.delimiters;
        options.charsPerLine = o.charsPerLineText;
        options.prices = o.prices;
        options.currency = o.currency;
        const DocumentSource source{o.filter ? *o.filter : OpenFilterFromName(readAs), readAs,
                                    o.autoSections, o.detectDelimiters};
        if (o.processed) {
            const ProcessedDocument processed =
                Process(doc.text, ProcessOptionsFor(doc.text, options, source));
            run.progress.Clear();
            // With -o the texts are gathered and the file written once, whole, at the end of
            // the run.
            ++run.processedFiles;
            if (o.output)
                run.processedText += processed.Text();
            else
                Print(processed.Text());
            return;
        }
        SingleDocumentCount one;
        ProcessAndCount(doc.text, options, source, one);
        const CountResult& counts = one.count.counts;
        // The summary names a downloaded page by its document name, as the Document window does
        // after a download: the last part of the address may be empty or carry a query.
        SingleFileResults single{
            counts,  o.prices, o.currency,         one.delimiters, one.count.delimiterSet,
            o.rules, readAs,   o.decimalSeparator, run.stamp,      run.date,
            o.asian};
        AddSingleFileResults(run.table, run.work.File(), single);
        if (run.analysis) {
            // The segments of the processed document, cut by the delimiters and the Asian-script
            // rule it was counted with.
            const DelimiterSet delimiters(one.count.delimiterSet);
            Segmenter segmenter(delimiters, SegmentWordCounter(delimiters, o.asian));
            FileSegments segments;
            SegmentProcessed(one.processed, one.sections, segmenter, segments);
            FinishSegmentWords(segments, delimiters, o.asian);
            run.Analyse(path, segments);
        }
        run.Counted(path, counts, one.count.delimiterSet, one.count.asianChars);
    } catch (const Error& e) {
        run.Failed(path, e);
    } catch (const std::bad_alloc&) {
        // What the file took is given back as its count unwinds; the next one is counted.
        run.Failed(path, Error(kNoMemoryText));
    }
}

int Run(int argc, char** argv);

}  // namespace

std::string CheckArguments(int argc, char** argv) {
    try {
        ReadCommandLine(argc, argv);
    } catch (const UsageError& e) {
        return e.message;
    }
    return {};
}

int CountMain(int argc, char** argv) {
    RemoveTemporariesOnSignals();
    return FinishOutput(Run(argc, argv));
}

namespace {

int Run(int argc, char** argv) {
    CommandLine flags;
    try {
        flags = ReadCommandLine(argc, argv);
    } catch (const UsageError& e) {
        Complain(e.message + "\nTry 'quillet-count --help'.");
        return 2;
    }
    if (flags.action == CommandLine::Action::Help) {
        Print(UsageText());
        return 0;
    }
    if (flags.action == CommandLine::Action::Version) {
        Print("quillet-count 2.2\n");
        return 0;
    }
    OptionsOrError resolved = ResolveOptions(flags);
    for (const std::string& warning : resolved.warnings)
        Complain(warning);
    if (!resolved.options) {
        Complain(resolved.error);
        return 2;
    }
    const Options& o = *resolved.options;

    ProgressBar progress(o.showProgress);
    std::unique_ptr<TemporaryWorkingFile> work;
    try {
        work = std::make_unique<TemporaryWorkingFile>(o.format == Format::Dbf);
    } catch (const Error& e) {
        Complain(e.what());
        return 1;
    }
    const std::unique_ptr<ResultWriter> writer = MakeWriter(o.format, o.asianChars);
    const std::time_t now = std::time(nullptr);
    CountRun run(o, *writer, progress, *work, now);

    for (std::size_t index = 0; index < o.inputs.size(); ++index) {
        const std::string& path = o.inputs[index];
        std::error_code ec;
        if (!o.processed && path != "-" && std::filesystem::is_directory(path, ec))
            CountFolder(run, path);
        else
            CountSingleDocument(run, index);
    }
    progress.Clear();
    // As for the counts, a file that was there is not replaced when no document could be read.
    if (o.processed && o.output && (run.processedFiles > 0 || run.failedFiles == 0)) {
        try {
            Destination{o.output, Print}.Write(run.processedText);
        } catch (const Error& e) {
            Complain(e.what());
            return 1;
        }
    }
    if (o.processed || (run.countedFiles == 0 && run.failedFiles > 0))
        return run.status;

    if (run.analysis) {
        try {
            AnalysisReport analysis{std::move(run.analysed),
                                    run.analysis->Totals(),
                                    o.weights,
                                    std::nullopt,
                                    o.currency,
                                    o.decimalSeparator};
            if (o.budget) {
                analysis.budget =
                    AnalysisBudget(analysis.totals, o.weights, o.prices.word, o.decimalSeparator);
            }
            WriteAnalysis(o.format, analysis, Destination{o.output, Print});
        } catch (const Error& e) {
            Complain(e.what());
            return 1;
        }
        return run.status;
    }
    try {
        RunSummary summary{run.table,    work->File(), run.total,
                           std::nullopt, o.currency,   run.asianChars};
        // The prices were checked when the options were read.
        if (o.budget)
            summary.budget = BudgetAmounts(run.total, o.prices, o.decimalSeparator);
        writer->Write(summary, Destination{o.output, Print});
    } catch (const Error& e) {
        Complain(e.what());
        return 1;
    }
    return run.status;
}

}  // namespace

}  // namespace quillet::cli
