#include "cli/count_command.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/decimal_separator.h"
#include "app/error.h"
#include "app/open_filter.h"
#include "app/settings_file.h"
#include "batch/batch_run.h"
#include "cli/output.h"
#include "count/budget.h"
#include "count/counting_engine.h"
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

constexpr const char* kUsage =
    R"(Usage: quillet-count [OPTION]... FILE|FOLDER|-...
Counts the words a translator must translate in web documents (HTML, SHTML, ASP, SGML, XML,
text): body text, META texts, ALT and status-bar texts, buttons and list options, and script
dialog messages; characters with and without spaces; and lines of a fixed width. A FOLDER is
counted as a batch: every web page in it and its subfolders, with subtotals per folder, totals
and one budget for the run. All arguments add to one summary. A FILE of - is standard input.

Sections (the body text is always counted):
  --meta                 META descriptions and keywords
  --alt                  ALT texts and status-bar messages
  --buttons              button captions and list options
  --java                 messages of script dialogs (alert, confirm, prompt, MsgBox)
  --all                  all four
  --auto                 choose the sections from what each document contains
Delimiters:
  --delimiters CHARS     also split words at these of ' - | / =
  --user-delimiters TEXT also split words at each character of TEXT
  --no-detect            do not tick the delimiters that occur in the document
A FILE may also be an http:// or https:// address: the page is downloaded and counted.
  --timeout SECONDS      give up a download that has not ended after SECONDS (default: the
                         settings file, else 600)
Counting:
  --chars-per-line N     characters of one line (default: the settings file, else 55)
  --no-entities          do not translate character references such as &eacute;
  --filter N             read every file as 1 HTML, 2 ASP, 3 SGML/XML, 4 text, 5 other
  --settings FILE        take prices, currency, delimiters, entities and characters per
                         line from FILE (default: the program's quillet.ini)
Budget:
  --word-price P  --char-price P  --line-price P  --currency NAME
                         add a budget row; prices use the locale's decimal separator
Folders:
  --no-subfolders        count only the files directly in each FOLDER
  --ext LIST             the kinds to count, from html,shtml,asp,sgm,xml,txt (default all)
  --jobs N               files counted at once (default: the number of cores); the rows
                         and sums are the same for any N
An option that takes a value takes it as the next argument or after "=" (--format=json).
Output:
  --processed            print the processed document instead of the counts
  --format FORMAT        table (default: the summary as its grid holds it), json, csv,
                         txt, html, qls, xlsx or dbf; json and csv end with the totals
  -o, --output FILE      write the output to FILE (needed for xlsx and dbf)
  --progress, --no-progress
                         show a progress bar on standard error (default: when it is a
                         terminal)
  --help, --version
Exit status: 0 on success, 1 when a file or folder could not be read or the output not
written, 2 on a usage error. When no file could be counted, only the errors are printed.
)";

struct Options {
    enum class Action { Count, Help, Version } action = Action::Count;
    SectionSwitches sections;
    bool autoSections = false;
    std::string delimiterChars;
    std::optional<std::string> userDelimiters;
    bool noDetect = false;
    std::optional<std::string> charsPerLine;
    bool noEntities = false;
    std::optional<int> filter;
    std::optional<std::string> settingsPath;
    std::optional<std::string> wordPrice, charPrice, linePrice, currency;
    bool processed = false;
    std::string format = "table";
    std::optional<std::string> output;
    bool noSubfolders = false;
    FileKinds kinds;
    unsigned jobs = 0;  // 0: the number of cores
    std::optional<bool> progress;
    std::optional<int> timeout;  // seconds one download may take
    std::vector<std::string> inputs;
};

struct UsageError {
    std::string message;
};

Options ParseArguments(int argc, char** argv) {
    Options o;
    // A long option may carry its value after "=": "--format=json" is "--format json".
    std::optional<std::string> attached;
    auto value = [&](int& i) -> std::string {
        if (attached) {
            std::string v = std::move(*attached);
            attached.reset();
            return v;
        }
        if (i + 1 >= argc)
            throw UsageError{std::string("option ") + argv[i] + " needs a value"};
        return argv[++i];
    };
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        attached.reset();
        if (!onlyFiles && a.starts_with("--")) {
            const std::size_t equals = a.find('=');
            if (equals != std::string::npos && equals > 2) {
                attached = a.substr(equals + 1);
                a.erase(equals);
            }
        }
        if (attached && (a == "--help" || a == "--version"))
            throw UsageError{"option " + a + " takes no value"};
        if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
            o.inputs.push_back(a);
        } else if (a == "--") {
            onlyFiles = true;
        } else if (a == "--help" || a == "-h") {
            o.action = Options::Action::Help;
            return o;
        } else if (a == "--version") {
            o.action = Options::Action::Version;
            return o;
        } else if (a == "--meta") {
            o.sections.meta = true;
        } else if (a == "--alt") {
            o.sections.alt = true;
        } else if (a == "--buttons") {
            o.sections.buttons = true;
        } else if (a == "--java") {
            o.sections.java = true;
        } else if (a == "--all") {
            o.sections = {true, true, true, true};
        } else if (a == "--auto") {
            o.autoSections = true;
        } else if (a == "--delimiters") {
            o.delimiterChars = value(i);
            for (char c : o.delimiterChars) {
                if (std::strchr("'-|/=", c) == nullptr) {
                    throw UsageError{std::string("--delimiters takes only ' - | / =, not '") + c +
                                     "'"};
                }
            }
        } else if (a == "--user-delimiters") {
            o.userDelimiters = value(i);
        } else if (a == "--no-detect") {
            o.noDetect = true;
        } else if (a == "--chars-per-line") {
            o.charsPerLine = value(i);
        } else if (a == "--no-entities") {
            o.noEntities = true;
        } else if (a == "--filter") {
            std::string f = value(i);
            if (f.size() != 1 || f[0] < '1' || f[0] > '5') {
                throw UsageError{"--filter takes a number from 1 to 5, not '" + f + "'"};
            }
            o.filter = f[0] - '0';
        } else if (a == "--settings") {
            o.settingsPath = value(i);
        } else if (a == "--word-price") {
            o.wordPrice = value(i);
        } else if (a == "--char-price") {
            o.charPrice = value(i);
        } else if (a == "--line-price") {
            o.linePrice = value(i);
        } else if (a == "--currency") {
            o.currency = value(i);
        } else if (a == "--processed") {
            o.processed = true;
        } else if (a == "--format") {
            o.format = value(i);
            static const std::set<std::string> formats = {"table", "json", "csv",  "txt",
                                                          "html",  "qls",  "xlsx", "dbf"};
            if (!formats.count(o.format)) {
                throw UsageError{"unknown format '" + o.format +
                                 "' (table, json, csv, txt, html, qls, xlsx or dbf)"};
            }
        } else if (a == "-o" || a == "--output") {
            o.output = value(i);
        } else if (a == "--no-subfolders") {
            o.noSubfolders = true;
        } else if (a == "--ext") {
            o.kinds = {false, false, false, false, false, false};
            std::string list = value(i);
            std::size_t start = 0;
            while (start <= list.size()) {
                std::size_t end = list.find(',', start);
                if (end == std::string::npos)
                    end = list.size();
                std::string kind = list.substr(start, end - start);
                bool* flag = kind == "html"    ? &o.kinds.html
                             : kind == "shtml" ? &o.kinds.shtml
                             : kind == "asp"   ? &o.kinds.asp
                             : kind == "sgm"   ? &o.kinds.sgm
                             : kind == "xml"   ? &o.kinds.xml
                             : kind == "txt"   ? &o.kinds.txt
                                               : nullptr;
                if (!flag) {
                    throw UsageError{"--ext takes html, shtml, asp, sgm, xml and txt, not '" +
                                     kind + "'"};
                }
                *flag = true;
                start = end + 1;
            }
        } else if (a == "--jobs") {
            std::string n = value(i);
            char* end = nullptr;
            long jobs = std::strtol(n.c_str(), &end, 10);
            if (n.empty() || *end != '\0' || jobs < 1 || jobs > 256) {
                throw UsageError{"--jobs takes a number from 1 to 256, not '" + n + "'"};
            }
            o.jobs = static_cast<unsigned>(jobs);
        } else if (a == "--timeout") {
            std::string n = value(i);
            char* end = nullptr;
            errno = 0;
            long seconds = std::strtol(n.c_str(), &end, 10);
            if (n.empty() || *end != '\0' || errno != 0 || seconds < 1 || seconds > 2147483647) {
                throw UsageError{"--timeout takes a whole number of seconds from 1, not '" + n +
                                 "'"};
            }
            o.timeout = static_cast<int>(seconds);
        } else if (a == "--progress") {
            o.progress = true;
        } else if (a == "--no-progress") {
            o.progress = false;
        } else {
            throw UsageError{"unknown option " + a};
        }
        if (attached)
            throw UsageError{"option " + a + " takes no value"};
    }
    if (o.inputs.empty())
        throw UsageError{"no FILE given"};
    if ((o.format == "xlsx" || o.format == "dbf") && !o.output) {
        throw UsageError{"--format " + o.format + " needs -o FILE"};
    }
    return o;
}

// The whole of standard input, for the FILE "-".
std::string ReadStandardInput() {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error("Cannot read standard input: " + std::string(std::strerror(errno)));
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string ReadFile(const std::string& path) {
    if (path == "-")
        return ReadStandardInput();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Error("Cannot open file " + path + ": " + std::strerror(errno));
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        throw Error("Cannot read file " + path + ": " + std::strerror(errno));
    }
    return std::move(buffer).str();
}

struct FileCount {
    std::string file;
    CountResult counts;
    std::string delimiters;
};

// Appends the CSV record of one counted file: its name, the ten counts and its delimiters. A
// number never needs quotes.
void AppendCsvRecord(std::string& out, std::string_view file, const CountResult& counts,
                     std::string_view delimiters) {
    AppendCsvField(out, file);
    for (std::int64_t v : counts.Columns()) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        out += ',';
        out.append(digits, end);
    }
    out += ',';
    AppendCsvField(out, delimiters);
    out += "\r\n";
}

const char* const kColumnKeys[10] = {
    "textWords",  "metaWords",       "altWords",           "buttonWords",     "javaWords",
    "totalWords", "charsWithSpaces", "charsWithoutSpaces", "linesWithSpaces", "linesWithoutSpaces"};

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
        if (showProgress) {
            std::fprintf(stderr, "\rDownloading %s: %lld of %lld bytes\033[K",
                         ValidUtf8(address).c_str(), static_cast<long long>(client.RcvdCount()),
                         static_cast<long long>(client.ContentLength()));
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

// The output on standard output, or with -o into the file, which is replaced only by a
// complete one, like every other export.
void WriteOutput(const Options& o, std::string_view text) {
    if (!o.output) {
        Print(text);
        return;
    }
    AtomicFile out(*o.output);
    out.Write(text);
    out.Commit();
}

int Run(int argc, char** argv);

}  // namespace

std::string CheckArguments(int argc, char** argv) {
    try {
        ParseArguments(argc, argv);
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
    Options o;
    try {
        o = ParseArguments(argc, argv);
    } catch (const UsageError& e) {
        Complain(e.message + "\nTry 'quillet-count --help'.");
        return 2;
    }
    if (o.action == Options::Action::Help) {
        Print(kUsage);
        return 0;
    }
    if (o.action == Options::Action::Version) {
        Print("quillet-count 2.2\n");
        return 0;
    }

    const std::string separator = SystemDecimalSeparator();
    Settings settings;
    {
        std::error_code ec;
        if (o.settingsPath && !std::filesystem::exists(*o.settingsPath, ec)) {
            Complain("Settings file " + *o.settingsPath + " not found");
            return 2;
        }
        // A settings file that is there but cannot be used is an error, as a missing --settings
        // file is: the run would not price or count as the user set it.
        SettingsReadResult read = ReadSettings(
            o.settingsPath ? std::filesystem::path(*o.settingsPath) : SettingsFilePath(),
            separator);
        if (read.fileError) {
            Complain(*read.fileError);
            return 2;
        }
        settings = std::move(read.settings);
    }

    DelimiterOptions base;
    base.userText = o.userDelimiters ? *o.userDelimiters : settings.userDelimiters;
    base.user = o.userDelimiters ? true : settings.userDelimitersOn;
    base.invertedComma = o.delimiterChars.find('\'') != std::string::npos;
    base.hyphen = o.delimiterChars.find('-') != std::string::npos;
    base.verticalStroke = o.delimiterChars.find('|') != std::string::npos;
    base.slash = o.delimiterChars.find('/') != std::string::npos;
    base.equal = o.delimiterChars.find('=') != std::string::npos;
    if (base.user && base.userText.empty()) {
        Complain("You have not defined any delimiter");
        base.user = false;
    }
    const std::string charsPerLine = o.charsPerLine ? *o.charsPerLine : settings.charsPerLine;
    const bool entities = o.noEntities ? false : settings.translateEntities;
    const bool budget = o.wordPrice || o.charPrice || o.linePrice || o.currency;
    Prices prices{o.wordPrice ? *o.wordPrice : settings.wordPrice,
                  o.charPrice ? *o.charPrice : settings.charPrice,
                  o.linePrice ? *o.linePrice : settings.linePrice};
    const std::string currency = o.currency ? *o.currency : settings.currency;
    try {
        // Prices and the line width are checked before anything is counted.
        BudgetAmounts(CountResult{}, prices, separator);
        ParseCharsPerLine(charsPerLine);
    } catch (const Error& e) {
        Complain(e.what());
        return 2;
    }
    const unsigned jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    const bool showProgress = o.progress ? *o.progress : ::isatty(STDERR_FILENO) == 1;
    ProgressBar progress(showProgress);

    int status = 0;
    // The files counted and the files that could not be: when every file failed, the output is
    // left out and only the errors are said.
    std::size_t countedFiles = 0;
    std::size_t failedFiles = 0;
    // The counts of the files counted so far, as the output needs them: their sum, the CSV
    // heading and records, built as a batch run reports its files while its counting threads
    // are still at work, and the files themselves for JSON.
    CountResult total;
    std::string csv;
    if (o.format == "csv") {
        std::vector<std::string> heading{"file"};
        heading.insert(heading.end(), std::begin(kColumnKeys), std::end(kColumnKeys));
        heading.push_back("delimiters");
        csv = CsvRecord(heading);
    }
    std::vector<FileCount> results;
    auto addResult = [&](const std::string& file, const CountResult& counts,
                         const std::string& delimiters) {
        ++countedFiles;
        total += counts;
        if (o.format == "csv")
            AppendCsvRecord(csv, file, counts, delimiters);
        else if (o.format == "json")
            results.push_back({file, counts, delimiters});
    };
    SummaryTable table;
    std::unique_ptr<TemporaryWorkingFile> work;
    try {
        work = std::make_unique<TemporaryWorkingFile>(o.format == "dbf");
    } catch (const Error& e) {
        Complain(e.what());
        return 1;
    }
    const std::time_t now = std::time(nullptr);
    const StampTexts stamp = LocalStampTexts(now);
    const std::chrono::year_month_day date = LocalDate(now);

    for (std::size_t index = 0; index < o.inputs.size(); ++index) {
        const std::string& path = o.inputs[index];
        std::error_code ec;
        if (!o.processed && path != "-" && std::filesystem::is_directory(path, ec)) {
            BatchOptions b;
            b.folder = path;
            b.includeSubfolders = !o.noSubfolders;
            b.kinds = o.kinds;
            b.delimiters = base;
            b.charsPerLine = charsPerLine;
            b.entities = entities;
            b.prices = prices;
            b.currency = currency;
            b.decimalSeparator = separator;
            b.stamp = stamp;
            b.date = date;
            b.jobs = jobs;
            BatchCallbacks cb;
            std::string currentFile;
            // The panel texts feed the progress bar alone; without the bar the run is not asked
            // for them, which spares it the file sizes they show.
            if (showProgress) {
                cb.panel2 = [&](std::string_view text) { currentFile = text; };
                cb.gauge = [&](int percent) {
                    if (percent > 0)
                        progress.Show(percent, currentFile);
                };
            }
            const std::string delimiterText = BuildDelimiterSet(base);
            cb.counted = [&](const std::string& file, const CountResult& counts) {
                addResult(file, counts, delimiterText);
            };
            cb.failed = [&](const std::string& file) {
                progress.Clear();
                ++failedFiles;
                Complain(file + ": Cannot open file " + file);
            };
            cb.folderFailed = [&](const std::string& folder, int error) {
                progress.Clear();
                Complain(folder + ": Cannot open folder " + folder + ": " + std::strerror(error));
            };
            try {
                BatchOutcome outcome = RunBatch(table, work->File(), b, cb);
                progress.Clear();
                if (outcome.errors > 0)
                    status = 1;
            } catch (const Error& e) {
                progress.Clear();
                ++failedFiles;
                Complain(path + ": " + e.what());
                status = 1;
            }
            continue;
        }
        try {
            progress.Show(static_cast<int>(index * 100 / o.inputs.size()), path);
            // A web address is downloaded and counted like the file it is stored as.
            DecodedDocument doc;
            std::string readAs = path;
            if (IsWebAddress(path)) {
                Download page = DownloadPage(path, work->Folder(), o.progress ? *o.progress : true,
                                             o.timeout ? *o.timeout : settings.downloadTimeout);
                doc = DecodeDocument(page.bytes, page.charset);
                readAs = page.docName;
            } else {
                doc = DecodeDocument(ReadFile(path));
            }
            ProcessOptions p;
            p.sections = o.autoSections ? PresetSections(doc.text) : o.sections;
            p.filterIndex = o.filter ? *o.filter : OpenFilterFromName(readAs);
            p.fileName = readAs;
            p.entities = entities;
            ProcessedDocument processed = Process(doc.text, p);
            if (o.processed) {
                progress.Clear();
                Print(processed.Text());
                continue;
            }
            DelimiterOptions d = base;
            if (!o.noDetect) {
                d.invertedComma |= processed.detected.invertedComma;
                d.hyphen |= processed.detected.hyphen;
                d.verticalStroke |= processed.detected.verticalStroke;
                d.slash |= processed.detected.slash;
                d.equal |= processed.detected.equal;
            }
            FileCount fc{path, {}, BuildDelimiterSet(d)};
            CountDocument(processed.LineViews(), p.sections, DelimiterSet(fc.delimiters),
                          charsPerLine, fc.counts);
            SingleFileResults single{fc.counts, prices,    currency, d,   fc.delimiters,
                                     path,      separator, stamp,    date};
            AddSingleFileResults(table, work->File(), single);
            addResult(fc.file, fc.counts, fc.delimiters);
        } catch (const Error& e) {
            progress.Clear();
            ++failedFiles;
            Complain(path + ": " + e.what());
            status = 1;
        }
    }
    progress.Clear();
    if (o.processed || (countedFiles == 0 && failedFiles > 0))
        return status;

    const std::array<std::string, 10> amounts = BudgetAmounts(total, prices, separator);

    try {
        if (o.format == "json") {
            std::string out = "{\"files\":[";
            for (std::size_t i = 0; i < results.size(); ++i) {
                const FileCount& r = results[i];
                if (i)
                    out += ",";
                out += "{\"file\":" + JsonString(r.file);
                const auto columns = r.counts.Columns();
                for (std::size_t c = 0; c < 10; ++c) {
                    out += ",\"" + std::string(kColumnKeys[c]) + "\":" + std::to_string(columns[c]);
                }
                out += ",\"delimiters\":" + JsonString(r.delimiters) + "}";
            }
            out += "],\"totals\":{";
            const auto sums = total.Columns();
            for (std::size_t c = 0; c < 10; ++c) {
                out += (c ? ",\"" : "\"") + std::string(kColumnKeys[c]) +
                       "\":" + std::to_string(sums[c]);
            }
            out += "}";
            if (budget) {
                out += ",\"budget\":{\"currency\":" + JsonString(currency);
                for (std::size_t c = 0; c < 10; ++c) {
                    out += ",\"" + std::string(kColumnKeys[c]) + "\":" + JsonString(amounts[c]);
                }
                out += "}";
            }
            out += "}\n";
            WriteOutput(o, out);
        } else if (o.format == "csv") {
            AppendCsvRecord(csv, "TOTALS", total, "");
            if (budget) {
                std::vector<std::string> fields{"BUDGET in " + currency};
                fields.insert(fields.end(), amounts.begin(), amounts.end());
                fields.push_back("");
                csv += CsvRecord(fields);
            }
            WriteOutput(o, csv);
        } else if (o.format == "table") {
            std::vector<std::vector<std::string>> rows;
            for (std::size_t r = 0; r < table.RowCount(); ++r) {
                std::vector<std::string> row;
                for (std::size_t c = 0; c < table.ColumnCount(); ++c)
                    row.push_back(table.Cell(c, r));
                while (!row.empty() && row.back().empty())
                    row.pop_back();
                rows.push_back(std::move(row));
            }
            WriteOutput(o, AlignedTable(rows));
        } else if (o.format == "txt") {
            if (o.output)
                WriteSummaryText(table, *o.output);
            else
                Print(SummaryAsText(table) + "\n");
        } else if (o.format == "html") {
            if (o.output)
                WriteSummaryHtml(table, *o.output);
            else
                Print(SummaryAsHtml(table));
        } else if (o.format == "qls") {
            if (o.output)
                WriteSavedSummary(table, *o.output);
            else
                Print(SavedSummaryText(table));
        } else if (o.format == "xlsx") {
            WriteSummarySpreadsheet(table, *o.output);
        } else if (o.format == "dbf") {
            work->File().ExportDbf(*o.output);
        }
    } catch (const Error& e) {
        Complain(e.what());
        return 1;
    }
    return status;
}

}  // namespace

}  // namespace quillet::cli
