#pragma once

// The single-document road, shared by the Document window and quillet-count: the options of a
// count travel as one CountOptions value, which each front end builds in one place (the window
// from its controls, the command line from its flags and the settings file), and the core takes
// it whole. CountProcessedText is the Count command; ProcessAndCount is Process followed by the
// delimiter detection and Count, the road a document takes when nobody edits it in between.

#include <string>
#include <string_view>

#include "count/asian_rules.h"
#include "count/budget.h"
#include "count/counting_engine.h"
#include "extract/extraction.h"
#include "extract/web_rules.h"

namespace quillet {

// Everything a count and its budget are made with, as the counting and budget panels hold it.
struct CountOptions {
    SectionSwitches
        sections;          // CheckBox1 to CheckBox4: the sections Process builds and Count reads
    bool entities = true;  // "Translate entities"
    // The rules by which Process finds the translatable text ("Rules: classic / web").
    RuleSet rules = RuleSet::kClassic;
    DelimiterOptions delimiters;              // CheckBox5 to CheckBox10 and the user's delimiters
    AsianRule asian = AsianRule::kAsWritten;  // "Asian scripts": the words of Asian scripts
    // "#Char per Line" as typed: it is read at every count, so that a bad value stops that count
    // with its own message after the words and characters are counted.
    std::string charsPerLine = "55";
    Prices prices;                   // "Word price", "Char price", "Line price" as typed
    std::string currency = "Euros";  // "Currrency"
};

// What one count gives: its counts, its Asian-script characters and the delimiter set it used,
// which the stamp row shows.
struct DocumentCounts {
    CountResult counts;
    AsianCounts asianChars;  // the Asian-script characters of each section counted
    std::string delimiterSet;
};

// Counts a processed document given as its text (lines separated by "\n"), as the user left it:
// the sections named in options are found by their marker lines and counted with the delimiter
// set of options. The set is stored in out before counting starts. Throws Error for a bad
// characters-per-line value; out.counts then holds the words and characters counted, lines 0.
void CountProcessedText(std::string_view processedText, const CountOptions& options,
                        DocumentCounts& out);

// Where a document came from, which decides how Process reads it.
struct DocumentSource {
    int filterIndex = 1;   // 1 HTML, 2 ASP, 3 SGML/XML, 4 text, 5 all files
    std::string fileName;  // a ".txt" name is copied unparsed
    // Sections preset from what the page contains (PresetSections) instead of options.sections,
    // as a downloaded page has them.
    bool presetSections = false;
    // The detection pass ticks the delimiters that occur in the sections, as Process does in
    // the Document window; off, the count uses options.delimiters unchanged.
    bool detectDelimiters = true;
};

// The ProcessOptions of a document read with options from source.
ProcessOptions ProcessOptionsFor(std::string_view decodedText, const CountOptions& options,
                                 const DocumentSource& source);

struct SingleDocumentCount {
    ProcessedDocument processed;
    // The sections counted and the delimiters after detection, as the summary record shows them.
    SectionSwitches sections;
    DelimiterOptions delimiters;
    DocumentCounts count;
};

// The whole road of one decoded document (UTF-8): Process, the delimiter detection, Count.
// Throws Error as CountProcessedText does, with out holding what was reached.
void ProcessAndCount(std::string_view decodedText, const CountOptions& options,
                     const DocumentSource& source, SingleDocumentCount& out);

}  // namespace quillet
