/*
 * Checks that counting a page in one call gives the same numbers as doing the steps by hand, and
 * that the processed text can be counted again later. ByHand runs Process, merges the detected
 * delimiters into the chosen ones and passes the lines to CountDocument; its result is compared
 * with that of ProcessAndCount. The CountProcessedText tests start from text with section marker
 * lines instead of HTML. They also fix what a result holds when the line width is bad.
 */
#include "count/document_count.h"

#include <gtest/gtest.h>

#include <string>

#include "app/error.h"

using namespace quillet;

namespace {

// A page with text in every section: a hyphen and a slash in the body, an apostrophe in the ALT
// text, a META description, a button and a script dialog.
const char* const kPage =
    "<html><head><meta name=\"description\" content=\"A short page\"></head><body>\n"
    "<p>Well-known words and/or more</p>\n"
    "<img src=\"a.png\" alt=\"Tom's picture\">\n"
    "<input type=\"submit\" value=\"Send it\">\n"
    "<script>alert(\"Hello there\");</script>\n"
    "</body></html>\n";

CountOptions AllSections() {
    CountOptions options;
    options.sections = {true, true, true, true};
    return options;
}

// The road as each front end assembled it before: Process, the detection ticks, CountDocument
// over the processed lines.
DocumentCounts ByHand(const CountOptions& options, const DocumentSource& source) {
    ProcessOptions p;
    // The same switches must serve both Process and CountDocument, or the count would look for
    // sections that were not built.
    p.sections = source.presetSections ? PresetSections(kPage) : options.sections;
    p.filterIndex = source.filterIndex;
    p.fileName = source.fileName;
    p.entities = options.entities;
    const ProcessedDocument processed = Process(kPage, p);
    DelimiterOptions d = options.delimiters;
    if (source.detectDelimiters) {
        // Detection can only add a delimiter: with |= one that the user ticked stays ticked even
        // when the page does not contain it.
        d.invertedComma |= processed.detected.invertedComma;
        d.hyphen |= processed.detected.hyphen;
        d.verticalStroke |= processed.detected.verticalStroke;
        d.slash |= processed.detected.slash;
        d.equal |= processed.detected.equal;
    }
    DocumentCounts expected;
    expected.delimiterSet = BuildDelimiterSet(d);
    CountDocument(processed.LineViews(), p.sections, DelimiterSet(expected.delimiterSet),
                  options.charsPerLine, expected.counts);
    return expected;
}

struct RoadCase {
    const char* name;
    CountOptions options;
    DocumentSource source;
};

TEST(ProcessAndCount, GivesWhatTheRoadGaveStepByStep) {
    CountOptions none;  // no section beside TEXT
    CountOptions userSet = AllSections();
    userSet.delimiters.user = true;
    userSet.delimiters.userText = ",.";
    CountOptions narrow = AllSections();
    narrow.charsPerLine = "7";
    // The source braces give the filter index, the file name, whether the sections are preset from
    // the page, and whether delimiters are detected; {} leaves detection on.
    const RoadCase cases[] = {
        {"all sections, detection on", AllSections(), {}},
        {"text section only", none, {}},
        {"detection off", AllSections(), {1, "", false, false}},
        {"sections preset from the page", none, {1, "", true, true}},
        {"user delimiters", userSet, {}},
        {"seven characters per line", narrow, {}},
        {"all files filter", AllSections(), {5, "page.htm", false, true}},
    };
    for (const RoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        SingleDocumentCount got;
        ProcessAndCount(kPage, c.options, c.source, got);
        const DocumentCounts expected = ByHand(c.options, c.source);
        EXPECT_EQ(got.count.counts, expected.counts);
        EXPECT_EQ(got.count.delimiterSet, expected.delimiterSet);
        // Two empty counts would also be equal, so this makes sure that something was counted.
        EXPECT_GT(got.count.counts.TotalWords(), 0);
    }
}

TEST(ProcessAndCount, TicksTheDelimitersThatOccurAndKeepsTheOthers) {
    CountOptions options = AllSections();
    options.delimiters.equal = true;  // not in the page, but ticked by the user
    SingleDocumentCount got;
    ProcessAndCount(kPage, options, {}, got);
    EXPECT_TRUE(got.delimiters.invertedComma);
    EXPECT_TRUE(got.delimiters.hyphen);
    EXPECT_FALSE(got.delimiters.verticalStroke);
    EXPECT_TRUE(got.delimiters.slash);
    EXPECT_TRUE(got.delimiters.equal);
    // The set holds the four ticked delimiters; the vertical stroke is missing because it is
    // neither in the page nor ticked.
    EXPECT_EQ(got.count.delimiterSet, "'-/=");
    // "Well-known" and "and/or" split: Well known words and or more.
    EXPECT_EQ(got.count.counts.textWords, 6);
    EXPECT_EQ(got.count.counts.metaWords, 3);
    EXPECT_EQ(got.count.counts.altWords, 3);  // Tom s picture
    EXPECT_EQ(got.count.counts.buttonWords, 2);
    EXPECT_EQ(got.count.counts.javaWords, 2);
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(got.sections, (SectionSwitches{true, true, true, true}));
}

TEST(ProcessAndCount, PresetsTheSectionsFromThePage) {
    SingleDocumentCount got;
    DocumentSource source;
    source.presetSections = true;
    // The default options switch on none of the four sections, so the two button words can only
    // come from the preset.
    ProcessAndCount(kPage, CountOptions{}, source, got);
    EXPECT_EQ(got.sections, PresetSections(kPage));
    EXPECT_EQ(got.count.counts.buttonWords, 2);
}

TEST(CountProcessedText, CountsThePaneTextAsItsLines) {
    SingleDocumentCount processed;
    ProcessAndCount(kPage, AllSections(), {}, processed);
    CountOptions options = AllSections();
    // The second count takes over the delimiters that detection settled on; otherwise the hyphen,
    // slash and apostrophe of the page would not be in its options.
    options.delimiters = processed.delimiters;
    DocumentCounts got;
    CountProcessedText(processed.processed.Text(), options, got);
    EXPECT_EQ(got.counts, processed.count.counts);
    EXPECT_EQ(got.delimiterSet, processed.count.delimiterSet);
}

TEST(CountProcessedText, ReadsOnlyTheSectionsSwitchedOn) {
    const std::string text =
        "------------------BEGIN META------------------------\n"
        "meta words here\n"
        "------------------END META--------------------------\n"
        "------------------BEGIN TEXT------------------------\n"
        "two  words\t\n"
        "------------------END TEXT--------------------------\n";
    CountOptions options;
    DocumentCounts got;
    CountProcessedText(text, options, got);
    EXPECT_EQ(got.counts.textWords, 2);
    EXPECT_EQ(got.counts.metaWords, 0);
    // 3 letters + 2 blanks + 5 letters + 1 tab = 11; without the blanks and the tab 3 + 5 = 8
    // remain.
    EXPECT_EQ(got.counts.charsWithSpaces, 11);
    EXPECT_EQ(got.counts.charsWithoutSpaces, 8);
    EXPECT_EQ(got.counts.linesWithSpaces, 1);
    options.sections.meta = true;
    // The same result object is used again: textWords stays 2 rather than growing to 4, so the
    // call starts its counts afresh.
    CountProcessedText(text, options, got);
    EXPECT_EQ(got.counts.metaWords, 3);
    EXPECT_EQ(got.counts.textWords, 2);
}

TEST(CountProcessedText, ABadLineWidthStopsAfterTheWordsAndCharacters) {
    const std::string text =
        "------------------BEGIN TEXT------------------------\n"
        "three short words\n"
        "------------------END TEXT--------------------------\n";
    struct Case {
        const char* width;
        const char* message;
    };
    const Case cases[] = {{"x", "'x' is not a valid integer value"},
                          {"", "'' is not a valid integer value"},
                          {"0", "Division by zero"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        CountOptions options;
        options.delimiters.hyphen = true;
        options.charsPerLine = c.width;
        DocumentCounts got;
        got.counts.linesWithSpaces = 99;  // a count starts from zero
        try {
            CountProcessedText(text, options, got);
            // This failure does not end the test, so the checks after the catch still run.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The error comes from the line step, after the set and the word and character counts are
        // stored: 5 + 1 + 5 + 1 + 5 = 17 characters. The 99 put in beforehand must be gone.
        EXPECT_EQ(got.delimiterSet, "-");
        EXPECT_EQ(got.counts.textWords, 3);
        EXPECT_EQ(got.counts.charsWithSpaces, 17);
        EXPECT_EQ(got.counts.linesWithSpaces, 0);
        EXPECT_EQ(got.counts.linesWithoutSpaces, 0);
    }
}

}  // namespace
