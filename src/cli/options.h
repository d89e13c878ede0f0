#pragma once

// quillet-count's command line in two steps. The options are read from argv against one table,
// which also gives the --help text, so that an option and its help line cannot drift apart;
// what the flags say is kept as given (CommandLine). Then the flags are merged with the
// settings file and checked once, prices and the line width included, into the values the run
// uses (Options), or into the one message that stops the command.

#include <optional>
#include <string>
#include <vector>

#include "analysis/weights.h"
#include "batch/folder_scanner.h"
#include "count/asian_rules.h"
#include "count/budget.h"
#include "count/counting_engine.h"
#include "extract/web_rules.h"

namespace quillet::cli {

enum class Format { Table, Json, Csv, Txt, Html, Qls, Xlsx, Dbf };

// The flags as the command line gives them, before the settings file is read.
struct CommandLine {
    enum class Action { Count, Help, Version } action = Action::Count;
    SectionSwitches sections;
    bool autoSections = false;
    std::string delimiterChars;
    std::optional<std::string> userDelimiters;
    bool noDetect = false;
    std::optional<std::string> charsPerLine;
    bool noEntities = false;
    std::optional<RuleSet> rules;
    std::optional<AsianRule> asian;
    std::optional<int> filter;
    std::optional<std::string> settingsPath;
    std::optional<std::string> wordPrice, charPrice, linePrice, currency;
    bool processed = false;
    bool analysis = false;
    Format format = Format::Table;
    std::optional<std::string> output;
    bool noSubfolders = false;
    FileKinds kinds;
    unsigned jobs = 0;  // 0: the number of cores
    std::optional<bool> progress;
    std::optional<int> timeout;  // seconds one download may take
    std::vector<std::string> inputs;
};

// A command line that cannot be run; message is said before "Try 'quillet-count --help'.".
struct UsageError {
    std::string message;
};

// Reads argv. Throws UsageError.
CommandLine ReadCommandLine(int argc, char** argv);

// The text of --help, built from the option table.
std::string UsageText();

// Everything a run needs, merged from the flags and the settings file and checked.
struct Options {
    SectionSwitches sections;
    bool autoSections = false;
    // The delimiters chosen before a document's own are detected.
    DelimiterOptions delimiters;
    bool detectDelimiters = true;
    // The width as written (the counting functions take it so) and its checked value.
    std::string charsPerLineText;
    std::int64_t charsPerLine = 0;
    bool entities = true;
    RuleSet rules = RuleSet::kClassic;  // the rules by which the translatable text is found
    AsianRule asian = AsianRule::kAsWritten;
    // Whether JSON and CSV carry the Asian-script characters: under a rule other than
    // as-written, so that the outputs of the as-written rule stay as they always were (a folder
    // run counts no Asian-script characters under it).
    bool asianChars = false;
    std::optional<int> filter;
    // The prices as written, each checked to read as a number with the decimal separator.
    Prices prices;
    std::string currency;
    bool budget = false;  // whether a budget row is asked for
    std::string decimalSeparator;
    bool processed = false;
    // The repetition analysis instead of the summary, its bands weighted as the settings file
    // says.
    bool analysis = false;
    BandWeights weights;
    Format format = Format::Table;
    std::optional<std::string> output;
    bool includeSubfolders = true;
    FileKinds kinds;
    unsigned jobs = 1;
    bool showProgress = false;     // the progress bar on standard error
    bool downloadProgress = true;  // the bytes of a download so far on standard error
    int downloadTimeout = 600;     // seconds
    std::vector<std::string> inputs;
};

// The outcome of merging: the options, or the message that stops the command (with exit
// status 2). Warnings are said in either case, first; the run goes on after them.
struct OptionsOrError {
    std::optional<Options> options;
    std::string error;
    std::vector<std::string> warnings;
};

// Merges the flags with the settings file (the one --settings names, else the program's) and
// checks the prices and the line width, read with the system decimal separator.
OptionsOrError ResolveOptions(const CommandLine& flags);

}  // namespace quillet::cli
