/*
 * Checks the counting of words, characters and lines from single strings up to whole documents.
 * The document tests build a list of lines around the real section markers and hand it to
 * CountDocument, which writes into a CountResult owned by the caller. Because that result is
 * filled step by step, a bad line width can throw and still leave the words and characters behind.
 * Text counts only between a BEGIN and an END marker in that order, and the META section only when
 * it is switched on.
 */
#include "count/counting_engine.h"

#include <gtest/gtest.h>

#include "app/error.h"
#include "extract/sections.h"

using namespace quillet;

namespace {

// The delimiters come on top of white space and the no-break space, which separate words even when
// the string is empty.
struct WordCase {
    const char* text;
    const char* delimiters;
    std::int64_t words;
};

TEST(CountWords, CountsMaximalRunsOfNonDelimiters) {
    // The literal with the first no-break space is split before "b" because b is a hex digit and
    // would otherwise be read as part of the escape.
    const WordCase cases[] = {
        {"", "", 0},
        {"   \t ", "", 0},
        {"one", "", 1},
        {"two   words\t", "", 2},
        {"  leading and trailing  ", "", 3},
        {"well-known", "", 1},
        {"well-known", "-", 2},
        {"a - b", "", 3},  // a lone dash is a word unless the hyphen splits
        {"a - b", "-", 2},
        {"mail@example.com 3.14", "", 2},
        {"x,y;z", "*,.;", 3},
        {",,;;..", "*,.;", 0},  // a line of delimiters only
        {"\"quoted\"", "", 1},
        {"a\xC2\xA0"
         "b",
         "", 2},                   // the no-break space always separates
        {"\xC2\xA1Hola!", "", 1},  // inverted exclamation is a letter by default
        {"\xC2\xA1Hola!\xC2\xBF"
         "Qu\xC3\xA9?",
         "\xC2\xA1!\xC2\xBF?", 2},
        {"caf\xC3\xA9 cr\xC3\xA8me", "", 2},
        {"line\r\nbreak", "", 2},
        {"it's", "'", 2},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CountWords(c.text, DelimiterSet(c.delimiters)), c.words);
    }
}

TEST(CountWords, DelimiterSetIsBuiltInOptionOrder) {
    DelimiterOptions o;
    EXPECT_EQ(BuildDelimiterSet(o), "");
    o.invertedComma = o.hyphen = o.verticalStroke = o.slash = o.equal = true;
    o.user = true;
    o.userText = "*,";
    // The user's own characters go between the vertical stroke and the slash, not at the end.
    EXPECT_EQ(BuildDelimiterSet(o), "'-|*,/=");
    // userText still holds "*,"; the switch alone keeps it out.
    o.user = false;
    EXPECT_EQ(BuildDelimiterSet(o), "'-|/=");
}

TEST(CharacterCounting, LineAndTextRules) {
    CountResult r;
    AddLineChars("two   words\t", r);  // 12 characters, 3 spaces and a tab
    EXPECT_EQ(r.charsWithSpaces, 12);
    EXPECT_EQ(r.charsWithoutSpaces, 8);
    // The result accumulates, so 12 + 5 gives 17 and 8 + 5 gives 13. The no-break space separates
    // words but is not left out of the count without spaces.
    AddLineChars("\xC3\xA9t\xC3\xA9\xC2\xA0\xF0\x9F\x98\x80", r);  // été, nbsp, emoji: 5 each
    EXPECT_EQ(r.charsWithSpaces, 17);
    EXPECT_EQ(r.charsWithoutSpaces, 13);

    CountResult t;
    AddTextChars("a\r\nb c", t);  // CR left out of the count without spaces, LF kept
    // The six are a, CR, LF, b, the blank and c; the other count drops the CR and the blank.
    EXPECT_EQ(t.charsWithSpaces, 6);
    EXPECT_EQ(t.charsWithoutSpaces, 4);
}

TEST(LinesFor, RoundsUp) {
    EXPECT_EQ(LinesFor(0, 55), 0);
    EXPECT_EQ(LinesFor(55, 55), 1);
    // One character more than a full line starts a new one.
    EXPECT_EQ(LinesFor(56, 55), 2);
    EXPECT_EQ(LinesFor(110, 55), 2);
    EXPECT_EQ(LinesFor(111, 55), 3);
}

TEST(ParseCharsPerLine, ReadsWholeNumbersAndReportsTheExactErrors) {
    EXPECT_EQ(ParseCharsPerLine("55"), 55);
    EXPECT_EQ(ParseCharsPerLine(" 7"), 7);
    const std::pair<const char*, const char*> bad[] = {
        {"", "'' is not a valid integer value"},
        {"5x", "'5x' is not a valid integer value"},
        {"ab", "'ab' is not a valid integer value"},
        {"-5", "'-5' is not a valid integer value"},
        {"0", "Division by zero"},
    };
    for (const auto& [text, message] : bad) {
        SCOPED_TRACE(text);
        try {
            ParseCharsPerLine(text);
            // Reached only when the call above returned, which means that bad input was accepted.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // A width of 0 has an error of its own, so that a window can name the field it came from.
    EXPECT_THROW(ParseCharsPerLine("0"), ZeroCharsPerLine);
    // The value decides, not the spelling.
    EXPECT_THROW(ParseCharsPerLine("00"), ZeroCharsPerLine);
}

// Taken from the markers in use, so a change of their wording needs no change in these tests.
std::string Begin(Section s) {
    return std::string(MarkersOf(s).begin);
}
std::string End(Section s) {
    return std::string(MarkersOf(s).end);
}

CountResult Count(const std::vector<std::string>& lines, SectionSwitches on,
                  std::string_view delimiters = "", std::string_view perLine = "55") {
    // The views point into the strings of the caller, which outlive this call. If CountDocument
    // throws, the result is lost with it, so the test of bad widths calls it directly.
    std::vector<std::string_view> views(lines.begin(), lines.end());
    CountResult r;
    CountDocument(views, on, DelimiterSet(delimiters), perLine, r);
    return r;
}

TEST(CountDocument, ReadsSectionsByTheirMarkersInAnyOrder) {
    const std::vector<std::string> doc = {
        Begin(Section::kText), "two   words\t",     "", End(Section::kText), Begin(Section::kMeta),
        "a meta text",         End(Section::kMeta),
    };
    CountResult r = Count(doc, {});
    EXPECT_EQ(r.textWords, 2);
    EXPECT_EQ(r.metaWords, 0);  // META unticked: neither words nor characters
    EXPECT_EQ(r.charsWithSpaces, 12);
    EXPECT_EQ(r.charsWithoutSpaces, 8);
    // 12 characters fit into one line of 55.
    EXPECT_EQ(r.linesWithSpaces, 1);

    r = Count(doc, {.meta = true});
    EXPECT_EQ(r.metaWords, 3);
    EXPECT_EQ(r.TotalWords(), 5);
    // The 11 characters of the META line join the 12 of the text.
    EXPECT_EQ(r.charsWithSpaces, 23);
}

TEST(CountDocument, MarkersIgnoreCaseAndNeedEndBelowBegin) {
    std::string lowerBegin = Begin(Section::kText);
    for (char& c : lowerBegin)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Count({lowerBegin, "one two", End(Section::kText)}, {}).textWords, 2);
    // With END above BEGIN there is no section, so its line is not counted.
    EXPECT_EQ(Count({End(Section::kText), "one two", Begin(Section::kText)}, {}).textWords, 0);
    EXPECT_EQ(Count({"one two", End(Section::kText)}, {}).textWords, 0);  // no BEGIN
    EXPECT_EQ(Count({}, {}).charsWithSpaces, 0);
}

TEST(CountDocument, BadCharactersPerLineKeepsWordsAndCharacters) {
    const std::vector<std::string> doc = {Begin(Section::kText), "one two", End(Section::kText)};
    std::vector<std::string_view> views(doc.begin(), doc.end());
    // One width fails to parse and the other is zero; both errors can be caught as Error.
    for (const char* perLine : {"x", "0"}) {
        CountResult r;
        EXPECT_THROW(CountDocument(views, {}, DelimiterSet(), perLine, r), Error);
        EXPECT_EQ(r.textWords, 2);
        EXPECT_EQ(r.charsWithSpaces, 7);
        EXPECT_EQ(r.linesWithSpaces, 0);
    }
    // At 3 characters per line, 7 characters need 3 lines, and the 6 without the blank need 2.
    EXPECT_EQ(Count(doc, {}, "", "3").linesWithSpaces, 3);
    EXPECT_EQ(Count(doc, {}, "", "3").linesWithoutSpaces, 2);
}

}  // namespace
