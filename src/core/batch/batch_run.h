#pragma once

// The batch run of the Folders window: every matching file of a folder tree is counted by the
// batch rules; each file gives a file row (or an error row) and a summary record, each folder a
// subtotal row, and the run ends with a totals row, a budget row and a totals record. The run
// talks to its window only through callbacks, so the same code serves the window and
// quillet-count.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "analysis/segments.h"
#include "batch/folder_scanner.h"
#include "count/asian_rules.h"
#include "count/budget.h"
#include "count/counting_engine.h"
#include "extract/web_rules.h"
#include "summary/summary_table.h"

namespace quillet {

class SummaryWorkingFile;

struct BatchOptions {
    std::string folder;  // the chosen folder
    bool includeSubfolders = true;
    FileKinds kinds;
    DelimiterOptions delimiters;
    std::string charsPerLine = "55";
    bool entities = true;
    // The rules by which every file's translatable text is found; the stamp row names the web
    // rules.
    RuleSet rules = RuleSet::kClassic;
    AsianRule asian = AsianRule::kAsWritten;  // the words of Asian scripts
    Prices prices;
    std::string currency = "Euros";
    std::string decimalSeparator = ".";
    StampTexts stamp;                  // date and time of the stamp row
    std::chrono::year_month_day date;  // the records' date
    // Files counted at once. The rows, sums and records are those of a one-thread run, in the
    // same order, whatever the number.
    unsigned jobs = 1;
    // The memory in bytes that the files counted at once may hold together, and the most that
    // one file may have; 0 takes them from the memory available (MemoryBudget). A file that
    // could not be held gets an error row.
    std::uint64_t memoryBudget = 0;
    // Whether each counted file is also cut into its segments for the repetition analysis
    // (BatchCallbacks::segmented). Off, a run costs nothing more.
    bool analysis = false;
};

// The error row's reason for a file that there was not memory enough to count.
inline constexpr const char* kNoMemoryText = "Not enough memory to count the file";

struct BatchCallbacks {
    std::function<void(int percent)> gauge;            // the progress gauge, 0 to 100
    std::function<void(std::string_view)> panel2;      // the wide status panel
    std::function<void(std::string_view)> panel3;      // the narrow status panel
    std::function<void(std::string_view)> statusLine;  // the status line under the window
    std::function<bool()> abortRequested;              // the cancel button was pressed
    std::function<void()> breathe;                     // let the window process pending events
    std::function<void(std::string_view)> message;     // a message box ("¡¡¡PROCESS ABORTED!!!")
    // A file was counted (its full path and counts, lines included), or could not be read.
    std::function<void(const std::string& path, const CountResult& counts)> counted;
    std::function<void(const std::string& path)> failed;
    // The Asian-script characters of a file that was counted, told just before counted.
    std::function<void(const std::string& path, const AsianCounts& asianChars)> asianCounted;
    // A folder (its path, ending in "/") could not be opened or read; error is the system's
    // error number.
    std::function<void(const std::string& folder, int error)> folderFailed;
    // A file could not be counted for want of memory; failed is called instead when this is not
    // set.
    std::function<void(const std::string& path)> noMemory;
    // With BatchOptions::analysis: the segments of a counted file, in run order, just before
    // counted is called for it. They are let go when it returns.
    std::function<void(const std::string& path, const FileSegments& segments)> segmented;
};

struct BatchOutcome {
    std::int64_t files = 0;   // files taken from the list
    std::int64_t errors = 0;  // files and folders that could not be read
    bool aborted = false;
    std::string status;  // "Status: OK" or "Status: N errors."
};

// Runs the batch. Before anything is appended, a run without file kinds throws
// Error("Please, select first one or more file extensions."), and a characters-per-line value
// or a price that cannot be read throws its Error, so a run never stops half-way.
BatchOutcome RunBatch(SummaryTable& table, SummaryWorkingFile& workingFile,
                      const BatchOptions& options, const BatchCallbacks& callbacks = {});

// The first cell of the error row of a folder that could not be read: the folder's name with a
// "/" (the root's path is "/"), followed by " ¡Error: Cannot open folder".
std::string UnreadableFolderLabel(std::string_view folderPath);

// The folder label of a "Folder: " row: the last 30 characters of the path, without everything
// up to and including their first "/".
std::string FolderLabel(std::string_view folderPath);

// Counts one file by the batch rules (words and characters; lines are the caller's). The file is
// taken to be a regular file, as the scan lists only those. Returns false when the file cannot
// be read.
bool CountBatchFile(const std::string& path, const DelimiterSet& delimiters, bool entities,
                    CountResult& counts, RuleSet rules = RuleSet::kClassic);

}  // namespace quillet
