/*
 * Turns a document's text and one set of options into word, character and line counts. One path
 * splits already processed text into lines and counts those; the other runs Process first, may
 * widen the delimiters by what it detected, then counts its result. Both write into the caller's
 * out value as they go, so what was reached survives an Error.
 */
#include "count/document_count.h"

#include <vector>

namespace quillet {

namespace {

// The lines of a text without their "\n"; a text that ends in "\n" ends in an empty line, as
// the pane shows it.
std::vector<std::string_view> SplitLines(std::string_view text) {
    // The views point into text, which must outlive them. Empty text gives one empty line, and
    // "a\n\nb" gives "a", "" and "b".
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

void CountProcessedText(std::string_view processedText, const CountOptions& options,
                        DocumentCounts& out) {
    out.delimiterSet = BuildDelimiterSet(options.delimiters);
    // Clears what an earlier count may have left in a reused out.
    out.counts = CountResult{};
    out.asianChars = AsianCounts{};
    CountDocument(SplitLines(processedText), options.sections, DelimiterSet(out.delimiterSet),
                  options.asian, options.charsPerLine, out.counts, out.asianChars);
}

ProcessOptions ProcessOptionsFor(std::string_view decodedText, const CountOptions& options,
                                 const DocumentSource& source) {
    ProcessOptions p;
    // The preset replaces the user's section switches entirely; the two are not merged.
    p.sections = source.presetSections ? PresetSections(decodedText) : options.sections;
    p.filterIndex = source.filterIndex;
    p.fileName = source.fileName;
    p.entities = options.entities;
    p.rules = options.rules;
    return p;
}

void ProcessAndCount(std::string_view decodedText, const CountOptions& options,
                     const DocumentSource& source, SingleDocumentCount& out) {
    const ProcessOptions p = ProcessOptionsFor(decodedText, options, source);
    out.processed = Process(decodedText, p);
    // Taken from p, not options, so that the count reads the same sections Process was given.
    out.sections = p.sections;
    out.delimiters = options.delimiters;
    if (source.detectDelimiters) {
        // Detection only ticks: a delimiter the options hold stays.
        const DetectedDelimiters& found = out.processed.detected;
        out.delimiters.invertedComma |= found.invertedComma;
        out.delimiters.hyphen |= found.hyphen;
        out.delimiters.verticalStroke |= found.verticalStroke;
        out.delimiters.slash |= found.slash;
        out.delimiters.equal |= found.equal;
    }
    // Built only after detection: a hyphen ticked in the options and a detected slash give "-/".
    out.count.delimiterSet = BuildDelimiterSet(out.delimiters);
    out.count.counts = CountResult{};
    out.count.asianChars = AsianCounts{};
    CountProcessed(out.processed, out.sections, DelimiterSet(out.count.delimiterSet), options.asian,
                   options.charsPerLine, out.count.counts, out.count.asianChars);
}

}  // namespace quillet
