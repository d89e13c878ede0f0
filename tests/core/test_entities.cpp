/*
 * Checks how character references in a text become characters, with tables of input and expected
 * output that ExpectCases runs through TranslateEntities. Line feeds and runs of blanks are
 * reduced first, then references are read once from left to right. Results below 256 go through a
 * character map that turns control codes below 32 and the no-break space into a blank. What is not
 * recognised stays as written.
 */
#include "extract/entities.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "text/utf8.h"

namespace quillet {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

// begin and end bound the table like iterators, with end excluded; the trace shows which input
// failed.
void ExpectCases(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->input);
        EXPECT_EQ(TranslateEntities(c->input), c->expected);
    }
}

TEST(TranslateEntities, ClassicReferencesAndTheirLimits) {
    // A number may end in a blank instead of a semicolon, and that blank is used up: &#65 apples
    // gives Aapples. Below 256 a leading zero keeps a number from being recognised, so &#0233;
    // stays. Output is not read again in the same call, so &amp;lt; ends as &lt;.
    const Case cases[] = {
        {"caf&eacute;", "caf\u00E9"},
        {"&Eacute;", "\u00C9"},
        {"&EACUTE;", "&EACUTE;"},
        {"&#233;", "\u00E9"},
        {"&#xE9;", "\u00E9"},
        {"&#XE9;", "\u00E9"},
        {"&#0233;", "&#0233;"},
        {"&#x0E9;", "&#x0E9;"},
        {"&nbsp;", " "},
        {"&#160;", " "},
        {"&#9;", " "},
        {"a&nbsp;b", "a b"},
        {"&#65 apples", "Aapples"},
        {"&#x41 b", "Ab"},
        {"&amp;lt;", "&lt;"},
        {"&amp;#65;", "&#65;"},
        {"AT&T &amp; co", "AT&T & co"},
        {"&amp", "&amp"},
        {"x &amp y", "x &amp y"},
        {"&quot;&amp;&lt;&gt;", "\"&<>"},
        {"&AElig;&yuml;&copy;&deg;", "\u00C6\u00FF\u00A9\u00B0"},
        {"&#65;&#66;", "AB"},
        {"&#0233 x", "&#0233 x"},
    };
    ExpectCases(std::begin(cases), std::end(cases));
}

TEST(TranslateEntities, SecondCallTranslatesWhatTheFirstUncovered) {
    std::string once = TranslateEntities("&amp;lt;");
    // ASSERT, because the second call makes sense only on this exact text.
    ASSERT_EQ(once, "&lt;");
    EXPECT_EQ(TranslateEntities(once), "<");
}

TEST(TranslateEntities, LineFeedsAndSpaces) {
    // Line feeds turn into blanks before runs of blanks shrink to one, so a blank, a line feed and
    // two more blanks leave a single blank. Carriage returns and tabs stay.
    const Case cases[] = {
        {"a\nb", "a b"},
        {"a  b", "a b"},
        {"a \n  b", "a b"},
        {"\n\n", " "},
        {"a\r\nb", "a\r b"},
        {"a\tb", "a\tb"},
        // The collapse runs before the references are read, so a translated space stays.
        {"a&nbsp; b", "a  b"},
    };
    ExpectCases(std::begin(cases), std::end(cases));
}

TEST(TranslateEntities, CandidateStartsAgainAtEachAmpersand) {
    // A new ampersand drops the candidate before it, which stays as text: in &#6&#66; the &#6 is
    // kept and only &#66; becomes B.
    const Case cases[] = {
        {"&a&amp;", "&a&"}, {"&&amp;;", "&&;"}, {"&am&lt;", "&am<"}, {"&#6&#66;", "&#6B"},
        {"&;", "&;"},       {"&#;", "&#;"},     {"&# x", "&# x"},    {"&#x;", "&#x;"},
        {"&", "&"},         {"a & b", "a & b"}, {"&#65", "&#65"},
    };
    ExpectCases(std::begin(cases), std::end(cases));
}

TEST(TranslateEntities, EveryLatin1CodeByNumberGivesTheCharacterMap) {
    for (unsigned code = 0; code < 256; ++code) {
        if (code >= 128 && code < 160)
            continue;  // read as Windows-1252, tested below
        SCOPED_TRACE(code);
        std::string expected =
            (code < 32 || code == 160) ? std::string(" ") : utf8::Encode(char32_t(code));
        EXPECT_EQ(TranslateEntities("&#" + std::to_string(code) + ";"), expected);
        // The longest text, &#xFF;, takes 6 characters and the closing null, so 8 bytes are
        // enough.
        char hex[8];
        std::snprintf(hex, sizeof hex, "&#x%X;", code);
        EXPECT_EQ(TranslateEntities(hex), expected);
    }
}

TEST(TranslateEntities, CodesFrom128To159AreWindows1252) {
    const Case cases[] = {
        {"&#128;", "\u20AC"},
        {"&#150;", "\u2013"},
        {"&#151;", "\u2014"},
        {"&#146;", "\u2019"},
        {"&#159;", "\u0178"},
        {"&#x96;", "\u2013"},
        // The five codes Windows-1252 leaves undefined keep their C1 code points.
        {"&#129;", "\u0081"},
        {"&#141;", "\u008D"},
        {"&#143;", "\u008F"},
        {"&#144;", "\u0090"},
        {"&#157;", "\u009D"},
    };
    ExpectCases(std::begin(cases), std::end(cases));
}

TEST(TranslateEntities, NumbersAboveLatin1BecomeTheirCharacter) {
    // From 256 up leading zeros are allowed: &#00000300; is 300, or U+012C. The upper limit is
    // 1114111, which is U+10FFFF; 57343 is U+DFFF, a surrogate, and stays as written.
    const Case cases[] = {
        {"&#8217;", "\u2019"},
        {"&#x2014;", "\u2014"},
        {"&#256;", "\u0100"},
        {"&#999;", "\u03E7"},
        {"&#x100;", "\u0100"},
        {"&#00000300;", "\u012C"},
        {"&#x1F600;", "\U0001F600"},
        {"&#1114111;", "\U0010FFFF"},
        {"&#8217 s", "\u2019s"},
        // Not Unicode scalar values, or not numbers at all: left as written.
        {"&#xD800;", "&#xD800;"},
        {"&#57343;", "&#57343;"},
        {"&#x110000;", "&#x110000;"},
        {"&#1114112;", "&#1114112;"},
        {"&#99999999999999999999999;", "&#99999999999999999999999;"},
        {"&#-5;", "&#-5;"},
        {"&#+5;", "&#+5;"},
        {"&#12a;", "&#12a;"},
        {"&#xG1;", "&#xG1;"},
        {"&#x-1;", "&#x-1;"},
    };
    ExpectCases(std::begin(cases), std::end(cases));
}

TEST(TranslateEntities, Html5NamesEndingInSemicolon) {
    // One name can give more than one character, as &fjlig; gives f and j.
    const Case cases[] = {
        {"&mdash;", "\u2014"},
        {"&rsquo;", "\u2019"},
        {"&euro;", "\u20AC"},
        {"&hellip;", "\u2026"},
        {"&QUOT;&AMP;", "\"&"},
        {"&fjlig;", "fj"},
        {"&NotEqualTilde;", "\u2242\u0338"},
        {"&CounterClockwiseContourIntegral;", "\u2233"},
        // Results below 256 pass through the character map like the classic names.
        {"&NonBreakingSpace;", " "},
        {"&Tab;", " "},
        {"&NewLine;", " "},
        // Only names closed by a semicolon, spelled as listed, are known.
        {"&mdash", "&mdash"},
        {"&mdash x", "&mdash x"},
        {"&MDASH;", "&MDASH;"},
        {"&notaname;", "&notaname;"},
    };
    ExpectCases(std::begin(cases), std::end(cases));
}

TEST(TranslateEntities, DashBetweenWordsStaysASeparateCharacter) {
    std::string out = TranslateEntities("a &mdash; b");
    EXPECT_EQ(out, "a \u2014 b");
    // Length counts characters: the dash takes three bytes in UTF-8 but counts once.
    EXPECT_EQ(utf8::Length(out), 5u);
}

TEST(TranslateEntities, UnicodeTextAroundReferencesIsKept) {
    EXPECT_EQ(TranslateEntities("\u00E9t\u00E9 &amp; \U0001F600&eacute;"),
              "\u00E9t\u00E9 & \U0001F600\u00E9");
}

TEST(TranslateEntities, DisabledReturnsTextUnchanged) {
    // With translation off even the line feeds and double blanks stay, so the whole step is
    // skipped, not just the references.
    const char* texts[] = {"a\nb", "a  b", "&amp;", "caf&eacute;  \n&#65 x", ""};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TranslateEntities(text, false), text);
    }
}

TEST(TranslateEntities, LongRunsStayLinear) {
    // A text of nothing but ampersands, or of one reference repeated, is read in one pass.
    std::string ampersands(1 << 20, '&');
    EXPECT_EQ(TranslateEntities(ampersands), ampersands);
    std::string refs;
    for (int k = 0; k < 100000; ++k)
        refs += "&eacute;";
    EXPECT_EQ(utf8::Length(TranslateEntities(refs)), 100000u);
}

}  // namespace
}  // namespace quillet
