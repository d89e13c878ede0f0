#pragma once

// The counting of one file in a folder run. No processed document is built: the text is counted
// straight from the parser's events, every category always, each piece translated and counted
// on its own (its characters with AddTextChars). A ".txt" file is counted line by line unparsed.

#include <cstdint>
#include <functional>
#include <string_view>

#include "count/counting_engine.h"
#include "extract/sections.h"
#include "extract/web_rules.h"

namespace quillet {

// Adds the words and characters of one file's text to counts (lines are left to the caller,
// who knows the characters per line). isText is true for a ".txt" file. The text and select
// switches start afresh for every file, so one file's unclosed <style> or <select> does not
// govern the next one and files can be counted in any order, or in parallel, with one result.
// rules chooses the rules by which the translatable text is found; a run chooses them once.
void CountFileForBatch(std::string_view text, bool isText, const DelimiterSet& delimiters,
                       bool entities, CountResult& counts, RuleSet rules = RuleSet::kClassic);

// Where the batch rules hand every text they count, as it is counted, with the section whose
// words it adds to and the words it added: the repetition analysis takes a file's segments from
// here.
using CountedTextSink =
    std::function<void(Section section, std::string_view text, std::int64_t words)>;

// CountFileForBatch that also hands every counted text to sink, in the order of the file.
void CountFileForBatch(std::string_view text, bool isText, const DelimiterSet& delimiters,
                       bool entities, CountResult& counts, const CountedTextSink& sink,
                       RuleSet rules = RuleSet::kClassic);

// How the batch rules count a file beside its delimiters.
struct BatchCountOptions {
    bool entities = true;                     // "Translate entities"
    AsianRule asian = AsianRule::kAsWritten;  // the words of Asian scripts
    RuleSet rules = RuleSet::kClassic;        // how the translatable text is found
};

// The same under an Asian-script rule, adding each category's Asian-script characters to
// asianChars. The volume rule divides the characters of each category of the file as a whole.
// With a sink, every counted text is handed to it with what it added to its category's words
// (under the volume rule, what it added to the rounded division of the category so far).
void CountFileForBatch(std::string_view text, bool isText, const DelimiterSet& delimiters,
                       const BatchCountOptions& options, CountResult& counts,
                       AsianCounts& asianChars, const CountedTextSink* sink = nullptr);

}  // namespace quillet
