/*
 * Checks the character-based string helpers and the UTF-8 layer beneath them, mostly by table: a
 * test holds rows of input and wanted result and walks them under a trace, so that a failure names
 * its row. The rows mix characters of one to four bytes, because lengths and positions in most
 * helpers count characters, while the case-insensitive search counts bytes. That search is also
 * compared with a slow reference over seeded random texts. The tests share only row types and one
 * constant, no changing state, so they can run in any order.
 */
#include "text/text_utils.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace quillet {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Non-ASCII characters used below: "é" takes two bytes, "😀" four, "·" two and "’" three; each
// is one character.

struct StrCase {
    // Views are enough here because the rows point at string literals, which live as long as the
    // program.
    std::string_view input;
    std::string_view expected;
};

// Only the blank U+0020 is trimmed, and only at the ends. A tab stops the trimming, so "ab\t "
// loses one character and "\t ab" none, and a no-break space (C2 A0) at the front stays. A text of
// blanks alone becomes empty.
TEST(TextUtils, TrimSpaces) {
    const StrCase cases[] = {
        {"  ab  ", "ab"}, {"ab\t ", "ab\t"}, {"\t ab", "\t ab"}, {"   ", ""},
        {"", ""},         {"a b", "a b"},    {" é😀 ", "é😀"},     {"\xC2\xA0x ", "\xC2\xA0x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(TrimSpaces(c.input), c.expected);
    }
}

struct CountCase {
    std::string_view input;
    // Counted in characters, not bytes: 2 of "é😀x" means "é😀", which is six bytes long.
    std::size_t n;
    std::string_view expected;
};

// A count past the end gives the whole text and a count of 0 gives an empty one, so callers need
// not compare with the length first.
TEST(TextUtils, LeftStr) {
    const CountCase cases[] = {
        {"abc", 5, "abc"}, {"abc", 3, "abc"}, {"abcdef", 3, "abc"}, {"abc", 0, ""},
        {"", 3, ""},       {"é😀x", 2, "é😀"},  {"é😀x", 1, "é"},      {"😀😀😀", 2, "😀😀"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + std::to_string(c.n));
        EXPECT_EQ(LeftStr(c.input, c.n), c.expected);
    }
}

// The cut must land on the first byte of a character when counted from the end: the last 2 of
// "xé😀" drop one byte and keep six.
TEST(TextUtils, RightStr) {
    const CountCase cases[] = {
        {"abc", 0, ""},     {"", 2, ""},      {"abcdef", 2, "ef"}, {"abc", 3, "abc"},
        {"abc", 10, "abc"}, {"xé😀", 2, "é😀"}, {"é😀", 1, "😀"},      {"aé", 1, "é"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + std::to_string(c.n));
        EXPECT_EQ(RightStr(c.input, c.n), c.expected);
    }
}

TEST(TextUtils, MidStr) {
    struct Case {
        std::string_view input;
        // Positions start at 1, and 0 is read as 1: from "abc", both 0 and 1 with a length of 2
        // give "ab". A start behind the last character gives an empty text.
        std::size_t start;
        // An upper limit, cut at the end of the text: position 2 of "abc" with 255 gives "bc".
        std::size_t n;
        std::string_view expected;
    };
    const Case cases[] = {
        {"abcdef", 4, 2, "de"}, {"abc", 4, 1, ""},   {"abc", 0, 2, "ab"}, {"abc", 1, 2, "ab"},
        {"abc", 3, 5, "c"},     {"abc", 3, 1, "c"},  {"abc", 1, 0, ""},   {"", 0, 1, ""},
        {"é😀xy", 2, 2, "😀x"},   {"é😀xy", 4, 9, "y"}, {"é😀", 3, 1, ""},    {"abc", 2, 255, "bc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + std::to_string(c.start) + " / " +
                     std::to_string(c.n));
        EXPECT_EQ(MidStr(c.input, c.start, c.n), c.expected);
    }
}

struct PadCase {
    std::string_view input;
    // The least width in characters. It never shortens: "abcdefghijk" with width 8 comes back with
    // its 11 characters.
    std::size_t width;
    // A whole code point rather than a char, so that a fill such as "·", two bytes long, can be
    // passed.
    char32_t fill;
    std::string_view expected;
};

// The number of fills is the width less the characters present: "123" to 11 gets eight blanks, and
// "😀" to 2 gets one zero although it already takes four bytes.
TEST(TextUtils, PadLeft) {
    const PadCase cases[] = {
        {"123", 11, U' ', "        123"},
        {"abcdefghijk", 8, U' ', "abcdefghijk"},
        {"abc", 3, U' ', "abc"},
        {"7", 4, U'0', "0007"},
        {"", 2, U'0', "00"},
        {"é", 3, U' ', "  é"},
        {"😀", 2, U'0', "0😀"},
        {"ab", 4, U'·', "··ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + std::to_string(c.width));
        EXPECT_EQ(PadLeft(c.input, c.width, c.fill), c.expected);
    }
}

// The same arithmetic with the fill behind the text: "é😀" counts as 2, so a width of 4 adds two
// zeros.
TEST(TextUtils, PadRight) {
    const PadCase cases[] = {
        {"ab", 4, U' ', "ab  "}, {"abcdefghijk", 8, U' ', "abcdefghijk"},
        {"abc", 3, U'0', "abc"}, {"é😀", 4, U'0', "é😀00"},
        {"x", 3, U'·', "x··"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + std::to_string(c.width));
        EXPECT_EQ(PadRight(c.input, c.width, c.fill), c.expected);
    }
}

struct SetCase {
    std::string_view input;
    // A list of single characters, not a pattern: only repeats of a character listed here shrink
    // to one.
    std::string_view set;
    std::string_view expected;
};

// A run is one and the same character repeated, not any mixture from the set. In " \t\t  " the
// blank, the tabs and the last blanks are three runs, which leaves " \t "; " \t" has no repeat and
// stays. Characters outside the set keep their repeats, as the "aa" of "aab  " and the "èè" of
// "éèè" do, though è shares its first byte with é.
TEST(TextUtils, CollapseRuns) {
    const SetCase cases[] = {
        {"a   b", " ", "a b"},
        {"--", "-", "-"},
        {"a--b--", "-", "a-b-"},
        {" \t", " \t", " \t"},
        {" \t\t  ", " \t", " \t "},
        {"\t\t\t", "\t", "\t"},
        {"x", " ", "x"},
        {" ", " ", " "},
        {"", " ", ""},
        {"aab  ", " ", "aab "},
        {"ééa", "é", "éa"},
        {"éèè", "é", "éèè"},
        {"😀😀 😀", "😀", "😀 😀"},
        {"a··b", "·", "a·b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + std::string(c.set));
        EXPECT_EQ(CollapseRuns(c.input, c.set), c.expected);
    }
}

// The character at a position in from is replaced by the one at the same position in to, pair
// after pair. For "ab" with "ab" to "bc", a becomes b by the first pair and then c by the second,
// so both end as c. The order of the pairs therefore matters: "ba" to "ab" gives "bb".
TEST(TextUtils, TranslateChars) {
    struct Case {
        std::string_view input;
        std::string_view from;
        std::string_view to;
        std::string_view expected;
    };
    const Case cases[] = {
        {"a:b:c", ":", "_", "a_b_c"},
        {"http://x/y", "/", "\\", "http:\\\\x\\y"},
        // A character replaced at one position is compared again with the later ones.
        {"ab", "ab", "bc", "cc"},
        {"ab", "ba", "ab", "bb"},
        // The last character of a shorter target list stands for the missing ones.
        {"abc", "abc", "x", "xxx"},
        {"abcd", "abc", "bz", "zzzd"},
        {"café", "é", "e", "cafe"},
        {"a-b", "-", "—", "a—b"},
        {"a😀b", "😀", "?", "a?b"},
        {"abc", "", "x", "abc"},
        // With no target character there is nothing to substitute.
        {"a:b", ":", "", "a:b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + std::string(c.from) + " / " +
                     std::string(c.to));
        EXPECT_EQ(TranslateChars(c.input, c.from, c.to), c.expected);
    }
}

// Matches are taken from the left and do not overlap: "aaa" gives b for the first two letters and
// keeps the third. An empty pattern matches nowhere, so the text comes back as it was.
TEST(TextUtils, ReplaceAll) {
    struct Case {
        std::string_view input;
        std::string_view pattern;
        std::string_view replacement;
        std::string_view expected;
    };
    const Case cases[] = {
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "aa", "b", "ba"},
        {"http://site/page", "http://", "", "site/page"},
        {"a.b.c", ".", "...", "a...b...c"},
        // Text produced by a replacement is not scanned again.
        {"ab", "a", "aa", "aab"},
        {"abc", "", "x", "abc"},
        {"no match", "zz", "y", "no match"},
        {"", "a", "b", ""},
        {"ééé", "é", "e", "eee"},
        {"x😀y😀", "😀", "<>", "x<>y<>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + std::string(c.pattern));
        EXPECT_EQ(ReplaceAll(c.input, c.pattern, c.replacement), c.expected);
    }
}

// The count is the number of delimiters plus one, so empty fields count: "a,,b" has 3 and "," has
// 2. An empty text is the exception with 0. Each character of the delimiter list parts fields by
// itself, and with an empty list a text that is not empty is one field.
TEST(TextUtils, FieldCount) {
    struct Case {
        std::string_view input;
        std::string_view delimiters;
        std::size_t expected;
    };
    const Case cases[] = {
        {"", ",", 0},         {"a,,b", ",", 3},  {"a,", ",", 2},  {"abc", ",", 1},  {",", ",", 2},
        {"a b\rc", " \r", 3}, {"a·b·c", "·", 3}, {"é,😀", ",", 2}, {"  ", " \r", 3}, {"a,b", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FieldCount(c.input, c.delimiters), c.expected);
    }
}

// Fields are numbered from 1; number 0 and numbers past the last give an empty text. Fields 2 and
// 4 of "a,,b" therefore look alike, although the first exists and the other does not; FieldCount
// tells them apart.
TEST(TextUtils, FieldAt) {
    struct Case {
        std::string_view input;
        std::string_view delimiters;
        std::size_t n;
        std::string_view expected;
    };
    const Case cases[] = {
        {"a,,b", ",", 1, "a"},  {"a,,b", ",", 2, ""},      {"a,,b", ",", 3, "b"},
        {"a,,b", ",", 4, ""},   {"a,,b", ",", 0, ""},      {"", ",", 1, ""},
        {"a,", ",", 2, ""},     {"x é😀,y", ", ", 2, "é😀"}, {"a·bc·d", "·", 2, "bc"},
        {"abc", ",", 1, "abc"}, {"a b\rc", " \r", 3, "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + std::to_string(c.n));
        EXPECT_EQ(FieldAt(c.input, c.delimiters, c.n), c.expected);
    }
}

// Several quoted parts are joined with nothing between them, so "one" and "two" give onetwo. A
// part that is not closed runs to the end of the text, as in the last row.
TEST(TextUtils, QuotedText) {
    const StrCase cases[] = {
        {"alert(\"Hello\")", "Hello"},
        {"\"\"", "\""},
        {"", ""},
        {"\"abc\"", "abc"},
        {"no quotes", ""},
        {"x", ""},
        {"say \"é😀\" now", "é😀"},
        {"a(\"one\", \"two\")", "onetwo"},
        // A quote directly behind a closing quote is taken, not examined, so it opens nothing;
        // the last quote then opens a part of its own.
        {"\"a\"\"b\"", "a\""},
        // An opening quote as the last character is taken itself.
        {"ab\"", "\""},
        {"\"é", "é"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(QuotedText(c.input), c.expected);
    }
}

// A closing quote with more text behind it becomes a blank, a doubled quote becomes one quote, and
// a single quote that ends the text stays as text. So 'Next page'; gives "Next page " but x='ab'
// gives "ab'". The rows of two characters give nothing, even "’a", which is four bytes long.
TEST(TextUtils, DelimitedText) {
    struct Case {
        std::string_view input;
        char32_t quote;
        std::string_view expected;
    };
    const Case cases[] = {
        {"ab", U'\'', ""},
        {"''", U'\'', ""},
        {"", U'\'', ""},
        {"abc", U'\'', ""},
        {"window.status='Next page';", U'\'', "Next page "},
        {"x='ab'", U'\'', "ab'"},
        {"f('a','b');", U'\'', "a b "},
        {"'it''s';", U'\'', "it's "},
        {"x='é😀';", U'\'', "é😀 "},
        // Lengths and the quote itself are whole characters, whatever their byte length.
        {"a’bc’d", U'’', "bc "},
        {"’a", U'’', ""},
        {"x=’é’", U'’', "é’"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(DelimitedText(c.input, c.quote), c.expected);
    }
}

// Only the blank U+0020 goes, wherever it stands; a tab stays.
TEST(TextUtils, RemoveSpaces) {
    const StrCase cases[] = {
        {"1 234 , 5", "1234,5"}, {" ", ""}, {"", ""}, {"a\tb c", "a\tbc"}, {"é 😀 ", "é😀"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(RemoveSpaces(c.input), c.expected);
    }
}

// Each row checks both functions, which differ where the second text is only a tail of the first.
// An empty tail fits any text but equals only an empty one, and a tail longer than the text does
// not fit.
TEST(TextUtils, EqualsAndEndsWithIgnoreCase) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equals;
        bool endsWith;
    };
    const Case cases[] = {
        {"SCRIPT", "script", true, true},
        {"abc", "abd", false, false},
        {"abc", "bc", false, true},
        {"", "", true, true},
        {"abc", "", false, true},
        {"a1-", "A1-", true, true},
        // Only ASCII letters fold; bytes 0x20 apart that are not letters stay different.
        {"[", "{", false, false},
        {"@", "`", false, false},
        {"É", "é", false, false},
        {"index.HTM", ".htm", false, true},
        {"x.html", ".htm", false, false},
        {"a", ".htm", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equals);
        EXPECT_EQ(EndsWithIgnoreCase(c.a, c.b), c.endsWith);
    }
}

// Offsets here are bytes, unlike the positions of MidStr: in "é META" the match is at 3, behind
// two bytes of é and a blank. An empty needle is found at the start offset itself as long as that
// lies within the text or at its end, so in "abc" 2 gives 2 and 4 gives npos.
TEST(TextUtils, FindIgnoreCase) {
    struct Case {
        std::string_view haystack;
        std::string_view needle;
        std::size_t from;
        std::size_t expected;
    };
    const Case cases[] = {
        {"<P><Meta name>", "meta", 0, 4},
        {"abcABC", "abc", 1, 3},
        {"abc", "d", 0, npos},
        {"abc", "", 2, 2},
        {"abc", "", 4, npos},
        {"abc", "abcd", 0, npos},
        {"aAaB", "ab", 0, 2},
        {"xx123", "123", 0, 2},
        {"SCRIPTscript", "script", 1, 6},
        {"abc", "a", 9, npos},
        {"é META", "meta", 0, 3},
        {"[{", "{", 0, 1},
        {"ab", "B", 1, 1},
        {"ab", "B", 2, npos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.haystack) + " / " + std::string(c.needle));
        EXPECT_EQ(FindIgnoreCase(c.haystack, c.needle, c.from), c.expected);
    }
}

// Compares FindIgnoreCase with a plain scan over many small random texts whose letters come in
// both cases, so that the two interleaved first-byte scans are exercised at every offset.
TEST(TextUtils, FindIgnoreCaseAgreesWithPlainScan) {
    // Folds by the ASCII range alone, so the reference does not depend on the locale: 'A' is 65
    // and becomes 97.
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    auto plain = [&](std::string_view h, std::string_view n, std::size_t from) -> std::size_t {
        // Written as a sum because sizes are unsigned: h.size() - n.size() would wrap round for a
        // needle longer than the text. With an empty needle the body runs once and returns from,
        // unless from lies past the end.
        for (std::size_t p = from; p + n.size() <= h.size(); ++p) {
            std::size_t k = 0;
            while (k < n.size() && fold(h[p + k]) == fold(n[k])) {
                ++k;
            }
            if (k == n.size()) {
                return p;
            }
        }
        return npos;
    };
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    // Few letters make matches and near matches frequent, and the digit stands for characters
    // without a case.
    const std::string_view alphabet = "aAbB1";
    auto randomText = [&](std::size_t maxLength) {
        // The length runs from 0 to maxLength inclusive, so empty haystacks and empty needles come
        // up too.
        std::string s(rng() % (maxLength + 1), ' ');
        for (char& c : s) {
            c = alphabet[rng() % alphabet.size()];
        }
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string haystack = randomText(24);
        const std::string needle = randomText(4);
        // Reaches from 0 to one past the end of the haystack, where even an empty needle must not
        // be found.
        const std::size_t from = rng() % (haystack.size() + 2);
        SCOPED_TRACE(haystack + " / " + needle + " / " + std::to_string(from));
        // ASSERT ends the test at the first difference instead of reporting up to 3000 of them.
        ASSERT_EQ(FindIgnoreCase(haystack, needle, from), plain(haystack, needle, from));
    }
}

// After a malformed byte, decoding resumes at the very next one. That is why a surrogate written
// in three bytes (ED A0 80) yields three replacement characters and F4 90 80 80, one past the last
// code point, yields four.
TEST(Utf8, NextDecodesAndStepsOverMalformedBytes) {
    struct Case {
        std::string_view input;
        std::u32string_view expected;
    };
    const Case cases[] = {
        {"aé😀", U"aé😀"},
        {"\xE2\x82\xAC", U"\u20AC"},
        // A stray continuation byte, a truncated sequence, an overlong form, a surrogate and a
        // byte that never starts a sequence each become one U+FFFD and consume one byte.
        {"\x80x", U"\uFFFDx"},
        {"\xC3", U"\uFFFD"},
        {"\xE2\x82", U"\uFFFD\uFFFD"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"\xFFz", U"\uFFFDz"},
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(utf8::ToU32(c.input), c.expected);
    }
}

TEST(Utf8, AppendAndRoundTrip) {
    // Holds forms of one, two, three and four bytes, so the round trip passes through every
    // length.
    const std::u32string text = U"a\u00E9\u20AC\U0001F600\u00A0";
    EXPECT_EQ(utf8::FromU32(text), "aé€😀\xC2\xA0");
    EXPECT_EQ(utf8::ToU32(utf8::FromU32(text)), text);
    // Values without a UTF-8 form are written as U+FFFD.
    EXPECT_EQ(utf8::Encode(0xD800), "\xEF\xBF\xBD");
    // 0x10FFFF is the last code point, so this is the first value beyond the range, as 0xD800 is
    // the first surrogate.
    EXPECT_EQ(utf8::Encode(0x110000), "\xEF\xBF\xBD");
}

// Gives the byte offset at which character n begins, counted from 0. In "aé😀b" the characters
// begin at 0, 1, 3 and 7; larger numbers give the length, 8. A malformed byte counts as one
// character.
TEST(Utf8, OffsetOf) {
    struct Case {
        std::string_view input;
        std::size_t n;
        std::size_t expected;
    };
    const Case cases[] = {
        {"aé😀b", 0, 0}, {"aé😀b", 1, 1}, {"aé😀b", 2, 3}, {"aé😀b", 3, 7},
        {"aé😀b", 4, 8}, {"aé😀b", 9, 8}, {"", 1, 0},     {"\xC3x", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + std::to_string(c.n));
        EXPECT_EQ(utf8::OffsetOf(c.input, c.n), c.expected);
    }
}

// Malformed bytes pass through the utilities unchanged and never make them read out of bounds.
TEST(Utf8, ColumnWidthCountsTheColumnsOfATerminal) {
    struct Case {
        const char* text;
        std::size_t columns;
    };
    // Columns are neither bytes nor characters: "cafe" with a combining acute has six bytes and
    // five code points but 4 columns. Three wide characters and ".html" make 3 * 2 + 5 = 11. The
    // literal with the zero-width space is split because the b would otherwise be read as a digit
    // of the hex escape.
    const Case cases[] = {
        {"", 0},
        {"index.html", 10},
        {"caf\xC3\xA9", 4},                                 // é written as one character
        {"cafe\xCC\x81", 4},                                // e and a combining acute
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.html", 11},  // 日本語: two columns each
        {"\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8", 6},        // ページ in katakana
        {"\xED\x95\x9C", 2},                                // the Hangul syllable 한
        {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", 2},        // the same written as three jamo
        {"\xEF\xBC\xA1", 2},                                // a full-width A
        {"a\xE2\x80\x8B"
         "b",
         2},                  // a zero-width space between
        {"\xEF\xBF\xBD", 1},  // the replacement character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf8::ColumnWidth(c.text), c.columns);
    }
}

TEST(TextUtils, MalformedBytesPassThrough) {
    // Five bytes but four characters: a lone C3, a blank, another lone C3, and C3 80, which
    // together are valid.
    const std::string_view bad = "\xC3 \xC3\xC3\x80";
    EXPECT_EQ(TrimSpaces(bad), bad);
    EXPECT_EQ(LeftStr(bad, 100), bad);
    // Two characters from the right are the valid pair and the lone byte before it, hence three
    // bytes.
    EXPECT_EQ(RightStr(bad, 2), "\xC3\xC3\x80");
    // Both bytes are malformed and decode to U+FFFD, which is in the set, yet they are different
    // bytes; merging them would lose one.
    EXPECT_EQ(CollapseRuns("\xC3\xC4", "\xEF\xBF\xBD"), "\xC3\xC4");
    EXPECT_EQ(QuotedText("\"\xC3"), "\xC3");
    // No quote closes the part, so the truncated sequence is handed on to the end as it stands.
    EXPECT_EQ(DelimitedText("x'\xE2\x82", U'\''), "\xE2\x82");
}

}  // namespace
}  // namespace quillet
