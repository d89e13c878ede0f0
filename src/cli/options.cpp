/*
 * Turns argv into a CommandLine by looking up each option in one static table of rows, and builds
 * the help text by walking the same table. A row's setter stores what was given, and some setters
 * first refuse a value outside their range or list; rules between options are checked once the
 * arguments have been read. ResolveOptions then lays the flags over the settings file and parses
 * the prices and the line width, whose text the setters keep unchecked. Errors leave the first
 * step as a thrown UsageError, and the second as a message in its result.
 */
#include "cli/options.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/decimal_separator.h"
#include "app/error.h"
#include "app/settings_file.h"

namespace quillet::cli {

namespace {

// What an option sets in the command line, given its value ("" for an option without one).
// Throws UsageError when the value is not one the option takes.
using Setter = void (*)(CommandLine& o, const std::string& value);

// One row of the command line: an option, or a line of the help text between them (set is
// then null). An option whose help is empty is shown on one line with the options after it,
// joined by join, and their help comes from the last of them. The rows are in the order of the
// help.
struct Row {
    // Compared whole by FindRow, so a row is found by its full name and not by an abbreviation.
    const char* name;   // the long name without "--"; for a line of help text the line itself
    char shortName;     // '\0' for none
    // False for -h, which is accepted but left out of the help.
    bool shortShown;    // whether the help shows the short name
    // Does double duty: a value that is not null is also what makes ReadCommandLine consume an
    // argument for the option.
    const char* value;  // the value's name in the help, or nullptr when the option takes none
    // Must not be null in an option row, since UsageText dereferences it; an empty string means
    // there is no help of its own.
    const char* help;   // lines separated by "\n"
    // Read when help is empty, so it must not be null there. An empty join ends the help line at
    // this option.
    const char* join;
    // Null marks a line of help text, and both FindRow and UsageText test it before they use the
    // rest of the row.
    Setter set;
};

// Leaves help and join null as well as set, so code that walks the table must test set first.
constexpr Row Text(const char* line) {
    return {line, '\0', false, nullptr, nullptr, nullptr, nullptr};
}
// Builds a row without a short name; an option that has one is written out as a plain Row in the
// table.
constexpr Row Flag(const char* name, const char* help, Setter set, const char* join = "") {
    return {name, '\0', false, nullptr, help, join, set};
}
constexpr Row Valued(const char* name, const char* value, const char* help, Setter set,
                     const char* join = "") {
    return {name, '\0', false, value, help, join, set};
}

// The kinds of --ext, from a list such as "html,txt".
FileKinds ReadKinds(const std::string& list) {
    // Starts with every kind off, so the list replaces the default set instead of adding to it.
    FileKinds kinds{false, false, false, false, false, false};
    std::size_t start = 0;
    // The test is <= so that an empty last piece is still looked at: for "html," start becomes 5,
    // equal to the size, and the empty kind is refused. An empty list is refused the same way.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string kind = list.substr(start, end - start);
        // Spellings must match exactly, including case. A kind named twice sets the same flag
        // again, which does no harm.
        bool* flag = kind == "html"    ? &kinds.html
                     : kind == "shtml" ? &kinds.shtml
                     : kind == "asp"   ? &kinds.asp
                     : kind == "sgm"   ? &kinds.sgm
                     : kind == "xml"   ? &kinds.xml
                     : kind == "txt"   ? &kinds.txt
                                       : nullptr;
        if (!flag)
            throw UsageError{"--ext takes html, shtml, asp, sgm, xml and txt, not '" + kind + "'"};
        *flag = true;
        // Steps over the comma. After the last piece this gives size + 1, which ends the loop.
        start = end + 1;
    }
    return kinds;
}

// Compares exactly, including case, and throws UsageError when no spelling matches.
Format ReadFormat(const std::string& name) {
    static constexpr std::pair<std::string_view, Format> kFormats[] = {
        {"table", Format::Table}, {"json", Format::Json}, {"csv", Format::Csv},
        {"txt", Format::Txt},     {"html", Format::Html}, {"qls", Format::Qls},
        {"xlsx", Format::Xlsx},   {"dbf", Format::Dbf}};
    for (const auto& [spelling, format] : kFormats) {
        if (name == spelling)
            return format;
    }
    throw UsageError{"unknown format '" + name +
                     "' (table, json, csv, txt, html, qls, xlsx or dbf)"};
}

// A whole number from low to high written in decimal, or nothing.
std::optional<long> ReadWhole(const std::string& text, long low, long high) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value must be
    // wiped first.
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    // The empty text needs its own test, because strtol then stops at the terminator just as after
    // a good number. "8x" fails since end points at the x, and a number too large for long fails
    // through errno. Leading white space and a plus sign are accepted, as strtol skips them.
    if (text.empty() || *end != '\0' || errno != 0 || n < low || n > high)
        return std::nullopt;
    return n;
}

using V = const std::string&;

// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr. An option given twice runs its setter twice, and the later value replaces the earlier
// one. An option with empty help must stand directly before the one it shares a help line with.
constexpr Row kRows[] = {
    Text("Usage: quillet-count [OPTION]... FILE|FOLDER|-...\n"
         "Counts the words a translator must translate in web documents (HTML, SHTML, ASP, "
         "SGML, XML,\n"
         "text): body text, META texts, ALT and status-bar texts, buttons and list options, and "
         "script\n"
         "dialog messages; characters with and without spaces; and lines of a fixed width. A "
         "FOLDER is\n"
         "counted as a batch: every web page in it and its subfolders, with subtotals per "
         "folder, totals\n"
         "and one budget for the run. All arguments add to one summary. A FILE of - is standard "
         "input.\n"),
    Text("Sections (the body text is always counted):"),
    Flag("meta", "META descriptions and keywords",
         [](CommandLine& o, V) { o.sections.meta = true; }),
    Flag("alt", "ALT texts and status-bar messages",
         [](CommandLine& o, V) { o.sections.alt = true; }),
    Flag("buttons", "button captions and list options",
         [](CommandLine& o, V) { o.sections.buttons = true; }),
    Flag("java", "messages of script dialogs (alert, confirm, prompt, MsgBox)",
         [](CommandLine& o, V) { o.sections.java = true; }),
    Flag("all", "all four",
         [](CommandLine& o, V) {
             o.sections = {true, true, true, true};
         }),
    Flag("auto", "choose the sections from what each document contains",
         [](CommandLine& o, V) { o.autoSections = true; }),
    Text("Delimiters:"),
    Valued("delimiters", "CHARS", "also split words at these of ' - | / =",
           [](CommandLine& o, V value) {
               for (char c : value) {
                   // strchr would also find the terminating zero, but a string made from argv
                   // holds no zero character.
                   if (std::strchr("'-|/=", c) == nullptr) {
                       throw UsageError{std::string("--delimiters takes only ' - | / =, not '") +
                                        c + "'"};
                   }
               }
               // Stored as typed; ResolveOptions searches it for each delimiter, so order and
               // repeats do not matter.
               o.delimiterChars = value;
           }),
    Valued("user-delimiters", "TEXT", "also split words at each character of TEXT",
           [](CommandLine& o, V value) { o.userDelimiters = value; }),
    Flag("no-detect", "do not tick the delimiters that occur in the document",
         [](CommandLine& o, V) { o.noDetect = true; }),
    Text("A FILE may also be an http:// or https:// address: the page is downloaded and "
         "counted."),
    Valued("timeout", "SECONDS",
           "give up a download that has not ended after SECONDS (default: the\n"
           "settings file, else 600)",
           [](CommandLine& o, V value) {
               // The upper bound is the largest 32-bit int, which keeps the cast below in range.
               const auto seconds = ReadWhole(value, 1, 2147483647);
               if (!seconds) {
                   throw UsageError{"--timeout takes a whole number of seconds from 1, not '" +
                                    value + "'"};
               }
               o.timeout = static_cast<int>(*seconds);
           }),
    Text("Counting:"),
    Valued("chars-per-line", "N", "characters of one line (default: the settings file, else 55)",
           [](CommandLine& o, V value) { o.charsPerLine = value; }),
    Flag("no-entities", "do not translate character references such as &eacute;",
         [](CommandLine& o, V) { o.noEntities = true; }),
    Valued("rules", "RULES",
           "classic or web: the web rules leave out code and what a page\n"
           "marks as not to translate, count title, placeholder and\n"
           "aria-label texts, and join words split by inline tags\n"
           "(default: the settings file, else classic)",
           [](CommandLine& o, V value) {
               // Stored before it is tested. That is harmless, because the throw leaves
               // ReadCommandLine and its half-filled CommandLine is discarded.
               o.rules = ParseRuleSet(value);
               if (!o.rules)
                   throw UsageError{"--rules takes classic or web, not '" + value + "'"};
           }),
    Valued("asian", "RULE",
           "how words of Chinese, Japanese, Thai... are counted: as-written,\n"
           "characters (each Han or kana character a word), dictionary (ICU's\n"
           "word breaks) or gmx (GMX-V factors); default: the settings file,\n"
           "else as-written",
           [](CommandLine& o, V value) {
               o.asian = ParseAsianRule(value);
               if (!o.asian) {
                   throw UsageError{"--asian takes " + AsianRuleNames() + ", not '" + value + "'"};
               }
           }),
    Valued("filter", "N", "read every file as 1 HTML, 2 ASP, 3 SGML/XML, 4 text, 5 other",
           [](CommandLine& o, V value) {
               if (value.size() != 1 || value[0] < '1' || value[0] > '5')
                   throw UsageError{"--filter takes a number from 1 to 5, not '" + value + "'"};
               // The digits have consecutive codes, so '3' - '0' gives 3; the test above has
               // limited the value to one digit from 1 to 5.
               o.filter = value[0] - '0';
           }),
    Valued("settings", "FILE",
           "take prices, currency, delimiters, entities, rules and characters\n"
           "per line from FILE (default: the program's quillet.ini)",
           [](CommandLine& o, V value) { o.settingsPath = value; }),
    Text("Budget:"),
    Valued(
        "word-price", "P", "", [](CommandLine& o, V value) { o.wordPrice = value; }, "  "),
    Valued(
        "char-price", "P", "", [](CommandLine& o, V value) { o.charPrice = value; }, "  "),
    Valued(
        "line-price", "P", "", [](CommandLine& o, V value) { o.linePrice = value; }, "  "),
    Valued("currency", "NAME", "add a budget row; prices use the locale's decimal separator",
           [](CommandLine& o, V value) { o.currency = value; }),
    Text("Folders:"),
    Flag("no-subfolders", "count only the files directly in each FOLDER",
         [](CommandLine& o, V) { o.noSubfolders = true; }),
    Valued("ext", "LIST", "the kinds to count, from html,shtml,asp,sgm,xml,txt (default all)",
           [](CommandLine& o, V value) { o.kinds = ReadKinds(value); }),
    Valued("jobs", "N",
           "files counted at once (default: the number of cores); the rows\n"
           "and sums are the same for any N",
           [](CommandLine& o, V value) {
               // The lower bound of 1 keeps 0 free to mean that --jobs was not given.
               const auto jobs = ReadWhole(value, 1, 256);
               if (!jobs)
                   throw UsageError{"--jobs takes a number from 1 to 256, not '" + value + "'"};
               o.jobs = static_cast<unsigned>(*jobs);
           }),
    Text("An option that takes a value takes it as the next argument or after \"=\" "
         "(--format=json)."),
    Text("Output:"),
    Flag("processed", "print the processed document instead of the counts",
         [](CommandLine& o, V) { o.processed = true; }),
    Flag("analysis",
         "print the repetition analysis instead: the words of each file that\n"
         "are new, 50-74%, 75-84%, 85-94% or 95-99% like an earlier segment,\n"
         "or repetitions, their total and their weighted words, with the\n"
         "totals; the weights come from the settings file, and a word price\n"
         "gives the budget of the weighted words",
         [](CommandLine& o, V) { o.analysis = true; }),
    Valued("format", "FORMAT",
           "table (default: the summary as its grid holds it), json, csv,\n"
           "txt, html, qls, xlsx or dbf; json and csv end with the totals",
           [](CommandLine& o, V value) { o.format = ReadFormat(value); }),
    {"output", 'o', true, "FILE",
     "write the output to FILE (needed for xlsx and dbf; - is standard\noutput)", "",
     [](CommandLine& o, V value) { o.output = value; }},
    Flag(
        "progress", "", [](CommandLine& o, V) { o.progress = true; }, ", "),
    Flag("no-progress",
         "show a progress bar on standard error (default: when it is a\n"
         "terminal)",
         [](CommandLine& o, V) { o.progress = false; }),
    {"help", 'h', false, nullptr, "", ", ",
     [](CommandLine& o, V) { o.action = CommandLine::Action::Help; }},
    Flag("version", "", [](CommandLine& o, V) { o.action = CommandLine::Action::Version; }),
    Text("Exit status: 0 on success, 1 when a file or folder could not be read or the output "
         "not\n"
         "written, 2 on a usage error. When no file could be counted, only the errors are "
         "printed."),
};

// The column where the help of an option starts.
constexpr std::size_t kHelpColumn = 25;

// Finds the row for one argument, from which ReadCommandLine has already cut any "=value". The
// pointer leads into the static table and stays valid for the whole run; null means an unknown
// option.
const Row* FindRow(std::string_view arg) {
    for (const Row& row : kRows) {
        // Help lines have a name too, the line itself, and must not match as options.
        if (!row.set)
            continue;
        if (arg.size() > 2 && arg.starts_with("--") && arg.substr(2) == row.name)
            return &row;
        // The size must be exactly 2, so short options cannot be bundled or carry a value:
        // "-oFILE" finds no row, while "-o FILE" does.
        if (row.shortName != '\0' && arg.size() == 2 && arg[0] == '-' && arg[1] == row.shortName)
            return &row;
    }
    return nullptr;
}

}  // namespace

// Walks argv once, handing each option's value to its row's setter, and then checks the rules
// between options. Those checks wait until the end because the options may come in any order.
CommandLine ReadCommandLine(int argc, char** argv) {
    CommandLine o;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A lone "-" is an input, not an option. An empty argument is also kept as an input.
        if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
            o.inputs.push_back(a);
            continue;
        }
        if (a == "--") {
            // The first "--" is dropped and what follows is taken as inputs, so "-- --all" names a
            // file called --all.
            onlyFiles = true;
            continue;
        }
        // A long option may carry its value after "=": "--format=json" is "--format json".
        std::optional<std::string> attached;
        if (a.starts_with("--")) {
            // The first "=" splits name from value, so "--delimiters==-" gives the value "=-".
            const std::size_t equals = a.find('=');
            // Needs at least one character of name after the dashes; "--=x" stays whole and is
            // reported as an unknown option.
            if (equals != std::string::npos && equals > 2) {
                // Copied before the erase cuts it off. "--currency=" yields an attached empty
                // value, which counts as given.
                attached = a.substr(equals + 1);
                a.erase(equals);
            }
        }
        const Row* row = FindRow(a);
        if (!row)
            throw UsageError{"unknown option " + a};
        // Refuses a form such as "--all=1"; without this the value would be dropped silently.
        if (attached && !row->value)
            throw UsageError{"option " + a + " takes no value"};
        std::string value;
        if (attached) {
            value = std::move(*attached);
        } else if (row->value) {
            if (i + 1 >= argc)
                throw UsageError{"option " + a + " needs a value"};
            // Takes the next argument whatever it looks like, so "-o -" works and "--output --all"
            // names a file --all. Advancing i keeps the value from being read again as an input.
            value = argv[++i];
        }
        row->set(o, value);
        // Help and version end the reading: what follows them is not looked at.
        if (o.action != CommandLine::Action::Count)
            return o;
    }
    // Reached only for a count, since help and version have returned above and need no input.
    if (o.inputs.empty())
        throw UsageError{"no FILE given"};
    if (o.analysis && o.processed)
        throw UsageError{"--analysis and --processed cannot be used together"};
    // Leaves txt, qls and dbf refused for the analysis.
    if (o.analysis && o.format != Format::Table && o.format != Format::Json &&
        o.format != Format::Csv && o.format != Format::Xlsx && o.format != Format::Html)
        throw UsageError{"--analysis takes --format table, json, csv, xlsx or html"};
    // The processed text is printed as it is; a format asked for beside it would be ignored
    // without a word, and a script reading JSON or a spreadsheet would get plain text.
    if (o.processed && o.format != Format::Table)
        throw UsageError{"--processed prints the processed text and takes no --format"};
    // An output of "-" is standard output, as a FILE of "-" is standard input. A workbook and a
    // dBase file are built in a file of their own, so they need one.
    if (o.output && *o.output == "-") {
        // Tested before the reset below, so that the message speaks of standard output and not of
        // a missing -o.
        if (o.format == Format::Xlsx || o.format == Format::Dbf) {
            throw UsageError{std::string("--format ") +
                             (o.format == Format::Xlsx ? "xlsx" : "dbf") +
                             " cannot be written to standard output: give -o FILE"};
        }
        // From here on an empty output means standard output, whether "-" was given or no -o at
        // all.
        o.output.reset();
    }
    // The "-" case has already thrown, so this catches a command line without any -o.
    if ((o.format == Format::Xlsx || o.format == Format::Dbf) && !o.output) {
        throw UsageError{std::string("--format ") + (o.format == Format::Xlsx ? "xlsx" : "dbf") +
                         " needs -o FILE"};
    }
    return o;
}

// Prints help lines as they are and gathers options in synopsis until one ends the line. The three
// price options and --currency thus share one line, with the help of --currency under it.
std::string UsageText() {
    std::string out;
    std::string synopsis;
    for (const Row& row : kRows) {
        if (!row.set) {
            out += row.name;
            out += '\n';
            continue;
        }
        // Indents the start of a line only; options joined to a pending one get their separator
        // from join.
        synopsis += synopsis.empty() ? "  " : "";
        if (row.shortName != '\0' && row.shortShown)
            synopsis += std::string("-") + row.shortName + ", ";
        synopsis += std::string("--") + row.name;
        if (row.value)
            synopsis += std::string(" ") + row.value;
        // No help but a separator: keep the synopsis pending for the next row to extend.
        if (*row.help == '\0' && *row.join != '\0') {
            synopsis += row.join;
            continue;
        }
        out += synopsis;
        synopsis.clear();
        // Neither help nor join, as for --version: the line ends after the names.
        if (*row.help == '\0') {
            out += '\n';
            continue;
        }
        const std::string indent(kHelpColumn, ' ');
        // Length of the line being written, measured from the last newline. If there were none,
        // npos + 1 wraps to 0 and the whole text would count.
        const std::size_t used = out.size() - (out.rfind('\n') + 1);
        // "  --meta" uses 8 columns and gets 17 spaces. A synopsis of 25 columns or more leaves no
        // gap, so its help starts on the next line.
        if (used < kHelpColumn)
            out.append(kHelpColumn - used, ' ');
        else
            out += '\n' + indent;
        // Each newline inside the help is followed by the indent, which keeps later lines in the
        // same column.
        for (const char* c = row.help; *c; ++c) {
            out += *c;
            if (*c == '\n')
                out += indent;
        }
        out += '\n';
    }
    return out;
}

// Builds the options in r, a flag winning over the settings file where both can give a value. An
// error returns at once with result.options empty, though warnings added before it stay in the
// result.
OptionsOrError ResolveOptions(const CommandLine& o) {
    OptionsOrError result;
    Options r;
    // Needed first, because both the settings file and the prices are read with it.
    r.decimalSeparator = SystemDecimalSeparator();
    Settings settings;
    const std::filesystem::path settingsPath =
        o.settingsPath ? std::filesystem::path(*o.settingsPath) : SettingsFilePath();
    {
        std::error_code ec;
        // Only a file named by --settings must exist; the default path goes straight to
        // ReadSettings. The error_code overload does not throw when the check itself fails but
        // returns false, which is reported as not found.
        if (o.settingsPath && !std::filesystem::exists(*o.settingsPath, ec)) {
            result.error = "Settings file " + *o.settingsPath + " not found";
            return result;
        }
        // A settings file that is there but cannot be used is an error, as a missing --settings
        // file is: the run would not price or count as the user set it.
        SettingsReadResult read = ReadSettings(settingsPath, r.decimalSeparator);
        if (read.fileError) {
            result.error = *read.fileError;
            return result;
        }
        settings = std::move(read.settings);
    }

    r.sections = o.sections;
    r.autoSections = o.autoSections;
    DelimiterOptions& base = r.delimiters;
    base.userText = o.userDelimiters ? *o.userDelimiters : settings.userDelimiters;
    // Giving --user-delimiters switches them on even when the settings file has them off.
    base.user = o.userDelimiters ? true : settings.userDelimitersOn;
    // This and the next four lines search the characters of --delimiters: "-/" turns on hyphen and
    // slash and leaves the other three off.
    base.invertedComma = o.delimiterChars.find('\'') != std::string::npos;
    base.hyphen = o.delimiterChars.find('-') != std::string::npos;
    base.verticalStroke = o.delimiterChars.find('|') != std::string::npos;
    base.slash = o.delimiterChars.find('/') != std::string::npos;
    base.equal = o.delimiterChars.find('=') != std::string::npos;
    // Happens with an empty --user-delimiters or when the settings file switches them on without
    // any text. The run goes on with them off.
    if (base.user && base.userText.empty()) {
        result.warnings.push_back("You have not defined any delimiter");
        base.user = false;
    }
    r.detectDelimiters = !o.noDetect;
    r.charsPerLineText = o.charsPerLine ? *o.charsPerLine : settings.charsPerLine;
    // The flag can only switch translation off; without it the settings file decides.
    r.entities = o.noEntities ? false : settings.translateEntities;
    r.rules = o.rules ? *o.rules : settings.rules;
    r.asian = o.asian ? *o.asian : settings.asianRule;
    r.asianChars = r.asian != AsianRule::kAsWritten;
    r.filter = o.filter;
    // A price or currency on the command line asks for the budget row; prices in the settings file
    // alone do not.
    r.budget = o.wordPrice || o.charPrice || o.linePrice || o.currency;
    r.prices = {o.wordPrice ? *o.wordPrice : settings.wordPrice,
                o.charPrice ? *o.charPrice : settings.charPrice,
                o.linePrice ? *o.linePrice : settings.linePrice};
    r.currency = o.currency ? *o.currency : settings.currency;
    // The prices and the line width are checked before anything is counted, in the order a
    // budget row reads them. A value from the settings file is named with its key and the file,
    // since the command line holds nothing the message could be about.
    const struct {
        // Points into r, so r must not be moved before the loop below is done.
        const std::string* text;
        // Decides whether an error is shown alone or with the settings file and key in front.
        bool given;  // on the command line
        const char* key;
    } checks[] = {
        {&r.prices.word, o.wordPrice.has_value(), "WordPrice"},
        {&r.prices.character, o.charPrice.has_value(), "CharPrice"},
        {&r.prices.line, o.linePrice.has_value(), "LinePrice"},
        {&r.charsPerLineText, o.charsPerLine.has_value(), "Charsperline"},
    };
    // Stops at the first value that fails. The prices are checked even when no budget row was
    // asked for, so an unreadable price in the settings file also stops a plain count.
    for (const auto& check : checks) {
        try {
            // Compares addresses, not texts, because a price may be spelled like the line width.
            // Only the width's parsed value is kept; ParsePrice is called for the error it may
            // throw.
            if (check.text == &r.charsPerLineText)
                r.charsPerLine = ParseCharsPerLine(*check.text);
            else
                ParsePrice(*check.text, r.decimalSeparator);
        } catch (const Error& e) {
            result.error = check.given ? std::string(e.what())
                                       : "Settings file " + settingsPath.string() + ", key " +
                                             check.key + ": " + e.what();
            return result;
        }
    }
    r.processed = o.processed;
    r.analysis = o.analysis;
    // There is no flag for the weights, so they come from the settings alone.
    r.weights = settings.analysisWeights;
    r.format = o.format;
    r.output = o.output;
    r.includeSubfolders = !o.noSubfolders;
    r.kinds = o.kinds;
    // hardware_concurrency may return 0 when the number of cores is unknown; the max keeps at
    // least one job.
    r.jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    // An explicit --progress or --no-progress wins; otherwise the bar shows when standard error is
    // a terminal.
    r.showProgress = o.progress ? *o.progress : ::isatty(STDERR_FILENO) == 1;
    // The bytes of a download follow the same rule as the bar, so that standard error kept in a
    // file or a pipe holds the messages alone.
    r.downloadProgress = r.showProgress;
    r.downloadTimeout = o.timeout ? *o.timeout : settings.downloadTimeout;
    r.inputs = o.inputs;
    // Set last, so the options are present only when every check has passed.
    result.options = std::move(r);
    return result;
}

}  // namespace quillet::cli
