#include "cli/count_command.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/decimal_separator.h"
#include "app/error.h"
#include "app/settings_file.h"
#include "cli/output.h"
#include "count/budget.h"
#include "count/counting_engine.h"
#include "extract/extraction.h"
#include "text/charset.h"
#include "text/text_utils.h"

namespace quillet::cli {

namespace {

constexpr const char* kUsage =
    R"(Usage: quillet-count [OPTION]... FILE...
Counts the words a translator must translate in web documents (HTML, SHTML, ASP, SGML, XML,
text): body text, META texts, ALT and status-bar texts, buttons and list options, and script
dialog messages; characters with and without spaces; and lines of a fixed width.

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
Counting:
  --chars-per-line N     characters of one line (default: the settings file, else 55)
  --no-entities          do not translate character references such as &eacute;
  --filter N             read every file as 1 HTML, 2 ASP, 3 SGML/XML, 4 text, 5 other
  --settings FILE        take prices, currency, delimiters, entities and characters per
                         line from FILE (default: the program's quillet.ini)
Budget:
  --word-price P  --char-price P  --line-price P  --currency NAME
                         add a budget row; prices use the locale's decimal separator
Output:
  --processed            print the processed document instead of the counts
  --format FORMAT        table (default), json or csv
  --help, --version
Exit status: 0 on success, 1 when a file could not be read, 2 on a usage error.
)";

struct Options {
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
    std::vector<std::string> inputs;
};

struct UsageError {
    std::string message;
};

Options ParseArguments(int argc, char** argv, bool& done) {
    Options o;
    done = false;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc)
            throw UsageError{std::string("option ") + argv[i] + " needs a value"};
        return argv[++i];
    };
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
            o.inputs.push_back(a);
        } else if (a == "--") {
            onlyFiles = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            done = true;
            return o;
        } else if (a == "--version") {
            std::cout << "quillet-count 2.2\n";
            done = true;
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
            if (o.format != "table" && o.format != "json" && o.format != "csv") {
                throw UsageError{"unknown format '" + o.format + "' (table, json or csv)"};
            }
        } else {
            throw UsageError{"unknown option " + a};
        }
    }
    if (o.inputs.empty())
        throw UsageError{"no FILE given"};
    return o;
}

// The open filter a file gets from its extension, as the open dialog would offer it.
int FilterFromExtension(std::string_view name) {
    for (std::string_view ext : {".htm", ".html", ".shtml"}) {
        if (EndsWithIgnoreCase(name, ext))
            return 1;
    }
    if (EndsWithIgnoreCase(name, ".asp"))
        return 2;
    for (std::string_view ext : {".sgm", ".sgml", ".xml"}) {
        if (EndsWithIgnoreCase(name, ext))
            return 3;
    }
    if (EndsWithIgnoreCase(name, ".txt"))
        return 4;
    return 5;
}

std::string ReadFile(const std::string& path) {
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

const char* const kColumnKeys[10] = {
    "textWords",  "metaWords",       "altWords",           "buttonWords",     "javaWords",
    "totalWords", "charsWithSpaces", "charsWithoutSpaces", "linesWithSpaces", "linesWithoutSpaces"};

const char* const kGridHeadings[11] = {"File info", "Text",    "Meta",        "Alt+WS",
                                       "Buttons",   "Java",    "Total words", "CharSP",
                                       "CharNSP",   "LinesSP", "LinesNSP"};

}  // namespace

int CountMain(int argc, char** argv) {
    Options o;
    try {
        bool done = false;
        o = ParseArguments(argc, argv, done);
        if (done)
            return 0;
    } catch (const UsageError& e) {
        std::cerr << "quillet-count: " << e.message << "\nTry 'quillet-count --help'.\n";
        return 2;
    }

    const std::string separator = SystemDecimalSeparator();
    Settings settings;
    try {
        if (o.settingsPath && !std::filesystem::is_regular_file(*o.settingsPath)) {
            throw Error("Settings file " + *o.settingsPath + " not found");
        }
        settings = ReadSettings(
                       o.settingsPath ? std::filesystem::path(*o.settingsPath) : SettingsFilePath(),
                       separator)
                       .settings;
    } catch (const Error& e) {
        std::cerr << "quillet-count: " << e.what() << "\n";
        return 2;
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
        std::cerr << "quillet-count: You have not defined any delimiter\n";
        base.user = false;
    }
    const std::string charsPerLine = o.charsPerLine ? *o.charsPerLine : settings.charsPerLine;
    const bool entities = o.noEntities ? false : settings.translateEntities;
    const bool budget = o.wordPrice || o.charPrice || o.linePrice || o.currency;
    Prices prices{o.wordPrice ? *o.wordPrice : settings.wordPrice,
                  o.charPrice ? *o.charPrice : settings.charPrice,
                  o.linePrice ? *o.linePrice : settings.linePrice};
    const std::string currency = o.currency ? *o.currency : settings.currency;

    int status = 0;
    std::vector<FileCount> results;
    for (const std::string& path : o.inputs) {
        try {
            DecodedDocument doc = DecodeDocument(ReadFile(path));
            ProcessOptions p;
            p.sections = o.autoSections ? PresetSections(doc.text) : o.sections;
            p.filterIndex = o.filter ? *o.filter : FilterFromExtension(path);
            p.fileName = path;
            p.entities = entities;
            ProcessedDocument processed = Process(doc.text, p);
            if (o.processed) {
                std::cout << processed.Text();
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
            results.push_back(std::move(fc));
        } catch (const Error& e) {
            std::cerr << "quillet-count: " << path << ": " << e.what() << "\n";
            status = 1;
        }
    }
    if (o.processed)
        return status;

    CountResult total;
    for (const FileCount& r : results)
        total += r.counts;
    std::array<std::string, 10> amounts;
    if (budget) {
        try {
            amounts = BudgetAmounts(total, prices, separator);
        } catch (const Error& e) {
            std::cerr << "quillet-count: " << e.what() << "\n";
            return 2;
        }
    }

    if (o.format == "json") {
        std::string out = "{\"files\":[";
        for (std::size_t i = 0; i < results.size(); ++i) {
            const FileCount& r = results[i];
            if (i)
                out += ",";
            out += "{\"file\":" + JsonString(r.file);
            std::vector<std::int64_t> columns = r.counts.Columns();
            for (std::size_t c = 0; c < 10; ++c) {
                out += ",\"" + std::string(kColumnKeys[c]) + "\":" + std::to_string(columns[c]);
            }
            out += ",\"delimiters\":" + JsonString(r.delimiters) + "}";
        }
        out += "]";
        if (budget) {
            out += ",\"budget\":{\"currency\":" + JsonString(currency);
            for (std::size_t c = 0; c < 10; ++c) {
                out += ",\"" + std::string(kColumnKeys[c]) + "\":" + JsonString(amounts[c]);
            }
            out += "}";
        }
        out += "}\n";
        std::cout << out;
    } else if (o.format == "csv") {
        std::vector<std::string> heading{"file"};
        heading.insert(heading.end(), std::begin(kColumnKeys), std::end(kColumnKeys));
        heading.push_back("delimiters");
        std::string out = CsvRecord(heading);
        for (const FileCount& r : results) {
            std::vector<std::string> fields{r.file};
            for (std::int64_t v : r.counts.Columns())
                fields.push_back(std::to_string(v));
            fields.push_back(r.delimiters);
            out += CsvRecord(fields);
        }
        if (budget) {
            std::vector<std::string> fields{"BUDGET in " + currency};
            fields.insert(fields.end(), amounts.begin(), amounts.end());
            fields.push_back("");
            out += CsvRecord(fields);
        }
        std::cout << out;
    } else {
        std::vector<std::vector<std::string>> rows;
        rows.emplace_back(std::begin(kGridHeadings), std::end(kGridHeadings));
        for (const FileCount& r : results) {
            std::vector<std::string> row{r.file};
            for (std::int64_t v : r.counts.Columns())
                row.push_back(std::to_string(v));
            rows.push_back(std::move(row));
        }
        if (budget) {
            std::vector<std::string> row{"BUDGET in " + currency};
            row.insert(row.end(), amounts.begin(), amounts.end());
            rows.push_back(std::move(row));
        }
        std::cout << AlignedTable(rows);
    }
    return status;
}

}  // namespace quillet::cli
