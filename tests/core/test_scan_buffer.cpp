/*
 * Checks a text search that starts from a selection and gives the position of a match, or nothing.
 * Worked cases go through a helper that turns UTF-8 into UTF-32 first, so positions count code
 * points and not bytes. The lower-level search is then tried on empty input and in a loop that
 * feeds each hit back as the next selection. Last, a slow and simple restatement of the rules must
 * give the same answer as the real search on thousands of small random texts, which reach
 * combinations the table does not list.
 */
#include "app/scan_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace quillet {
namespace {

// Typed as the searches' result, so it can stand in the table and be compared with a result
// directly.
constexpr std::optional<std::int64_t> kNone = std::nullopt;

// One row of the table. The selection and the expected position are in code points, while text and
// pattern are UTF-8. The views point at string literals, which outlive the table.
struct SearchCase {
    const char* name;
    std::string_view text;
    std::int64_t selStart;
    std::int64_t selLength;
    std::string_view pattern;
    SearchOptions options;
    std::optional<std::int64_t> expected;
};

// The values are given by position: down, matchCase, wholeWord. This first one relies on the
// defaults, which the table needs to mean a downward search that ignores case and takes a match
// anywhere.
constexpr SearchOptions kForward{};
constexpr SearchOptions kForwardCase{true, true, false};
constexpr SearchOptions kForwardWord{true, false, true};
constexpr SearchOptions kBackward{false, false, false};
constexpr SearchOptions kBackwardCase{false, true, false};
constexpr SearchOptions kBackwardWord{false, false, true};

std::optional<std::int64_t> Search(std::string_view text, std::int64_t selStart,
                                   std::int64_t selLength, std::string_view pattern,
                                   const SearchOptions& options) {
    // The conversion makes each code point one element: "é" takes two bytes in UTF-8 but one
    // position here, which is why "écat" is expected to match at 1.
    return ScanBuffer(utf8::ToU32(text), selStart, selLength, utf8::ToU32(pattern), options);
}

TEST(ScanBuffer, Table) {
    // A forward search starts at selStart + selLength: in "abab" with one character selected it
    // starts at 1 and finds 2. A backward one needs the match to end by selStart: in "cat cat cat"
    // a caret at 7 allows the match at 4, but at 6 only the one at 0. A forward whole-word search
    // passes over a match right at its start, so "cat and cat" gives 8, while "cat" alone gives 0
    // because no later start exists.
    const SearchCase cases[] = {
        // Case.
        {"case ignored", "the WORD here", 0, 0, "word", kForward, 4},
        {"case counts", "the WORD here", 0, 0, "word", kForwardCase, kNone},
        {"case counts, same case", "the WORD here word", 0, 0, "word", kForwardCase, 14},
        {"case ignored backward", "Word word", 9, 0, "WORD", kBackward, 5},
        {"case counts backward", "Word word", 9, 0, "Word", kBackwardCase, 0},

        // Whole words.
        {"not inside concat or cats", "x concat cats", 0, 0, "cat", kForwardWord, kNone},
        {"found after concat and cats", "x concat cats cat,", 0, 0, "cat", kForwardWord, 14},
        {"before a comma", "x cat, y", 0, 0, "cat", kForwardWord, 2},
        {"between parentheses", "see (cat)", 0, 0, "cat", kForwardWord, 5},
        {"anywhere inside concat", "x concat", 0, 0, "cat", kForward, 5},
        {"ampersand is a letter", "x &amp; y", 0, 0, "amp", kForwardWord, kNone},
        {"amp anywhere in the entity", "x &amp; y", 0, 0, "amp", kForward, 3},
        {"the whole entity name", "x &amp; y", 0, 0, "&amp", kForwardWord, 2},
        {"a digit is a letter", "x cat9 cat", 0, 0, "cat", kForwardWord, 7},
        {"underscore delimits", "x a_cat", 0, 0, "cat", kForwardWord, 4},
        {"non-ASCII delimits", "écat", 0, 0, "cat", kForwardWord, 1},

        // The word at the caret is skipped by a forward whole-word search.
        {"skip first word at start", "cat and cat", 0, 0, "cat", kForwardWord, 8},
        {"no skip without whole words", "cat and cat", 0, 0, "cat", kForward, 0},
        {"lone word: no later start to try", "cat", 0, 0, "cat", kForwardWord, 0},
        {"caret inside a word", "cats cat", 2, 0, "cat", kForwardWord, 5},

        // Forward searches start behind the selection.
        {"behind a one-character selection", "abab", 0, 1, "ab", kForward, 2},
        {"behind the selected match", "abab", 0, 2, "ab", kForward, 2},
        {"match ending at the text end", "abcat", 0, 0, "cat", kForward, 2},
        {"selection reaching the end", "abc", 1, 2, "c", kForward, kNone},
        {"pattern longer than the rest", "abc", 1, 0, "bcd", kForward, kNone},
        {"selection beyond the end", "abc", 4, 0, "a", kForward, kNone},
        {"negative selection start", "abc", -5, 0, "a", kForward, kNone},

        // Backward searches find the nearest match that ends at or before the selection start.
        {"ends exactly at selection start", "cat cat cat", 7, 0, "cat", kBackward, 4},
        {"ending after selection start is skipped", "cat cat cat", 6, 0, "cat", kBackward, 0},
        {"from the end", "cat cat cat", 11, 0, "cat", kBackward, 8},
        {"selection length is ignored", "cat cat cat", 4, 3, "cat", kBackward, 0},
        {"nothing before", "cat", 2, 0, "cat", kBackward, kNone},
        {"backward whole word", "cat concat", 10, 0, "cat", kBackwardWord, 0},
        {"backward whole word nearest", "cat x cat y", 11, 0, "cat", kBackwardWord, 6},
        // The text start is no word end: cats at the very start holds no whole cat.
        {"backward whole word at text start", "cats x", 6, 0, "cat", kBackwardWord, kNone},
        // Only delimiters before the caret: the walk must still end.
        {"backward whole word over leading blanks", "  dog", 5, 0, "cat", kBackwardWord, kNone},
        {"backward whole word, blanks before", "  cat", 5, 0, "cat", kBackwardWord, 2},

        // Running out of positions inside a word does not make a whole word of its tail.
        {"tail of a word at the end", "xcat", 1, 0, "cat", kForwardWord, kNone},
        {"tail of a word, anywhere", "xcat", 1, 0, "cat", kForward, 1},

        // Unicode simple case folding; every code point is one position.
        {"é finds É", "café CAFÉ", 0, 0, "É", kForward, 3},
        {"É finds é", "xé", 0, 0, "É", kForward, 1},
        {"é with case counts", "café CAFÉ", 0, 0, "É", kForwardCase, 8},
        {"whole pattern folded", "a cafÉ", 0, 0, "CAFé", kForward, 2},
        {"emoji is one position", "😀😀é", 0, 0, "É", kForward, 2},
        {"Greek folds", "λόγος ΛΌΓΟΣ", 6, 0, "λόγος", kForward, 6},
        {"Cyrillic backward", "мир МИР", 7, 0, "мир", kBackward, 4},

        {"empty text", "", 0, 0, "a", kForward, kNone},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop go on, so the name is needed to tell which rows failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Search(c.text, c.selStart, c.selLength, c.pattern, c.options), c.expected);
    }
}

TEST(FindInText, EmptyPatternOrTextFindsNothing) {
    const std::u32string text = U"abc";
    // An empty pattern could be said to match at any position; here it counts as no match, which
    // also keeps a loop over matches from standing still.
    EXPECT_EQ(FindInText(text, 0, 0, U"", kForward), kNone);
    EXPECT_EQ(FindInText(U"", 0, 0, U"a", kForward), kNone);
    // The same text and options do find a pattern that is there, so the empty results above come
    // from the empty input.
    EXPECT_EQ(FindInText(text, 0, 0, U"b", kForward), 1);
}

// The other parts of the program walk a text match by match: each find starts behind the match
// that the previous one selected.
TEST(FindInText, WalksMatchByMatch) {
    // The tags start at 0, 8 and 17. In UTF-8 bytes the last would be at 18, because of the "é"
    // before it.
    const std::u32string text = utf8::ToU32("<A href><a name>é<A>");
    const std::u32string pattern = U"<a";
    std::vector<std::int64_t> found;
    std::int64_t selStart = 0;
    std::int64_t selLength = 0;
    // Each round starts at the last hit plus the pattern's length: 0, then 2, 10 and 19, where
    // only one character is left and the loop ends. With selLength left at 0, the first hit would
    // be found again and again.
    while (auto hit = FindInText(text, selStart, selLength, pattern, kForward)) {
        found.push_back(*hit);
        selStart = *hit;
        selLength = static_cast<std::int64_t>(pattern.size());
    }
    EXPECT_EQ(found, (std::vector<std::int64_t>{0, 8, 17}));
}

// Compares ScanBuffer with a plain reading of its rules over many small random texts: a match
// anywhere; a whole word needs a delimiter or a text end on both sides; a forward whole-word
// search passes over the word the caret stands in (or before), unless no later position is left.
class ScanBufferReference : public ::testing::Test {
  protected:
    // Folds just the letters of the random test's alphabet. A new letter there with two cases
    // needs its pair here, or the reference would call a real match a miss.
    static char32_t Fold(char32_t c) {
        switch (c) {
            case U'a':
                return U'A';
            case U'b':
                return U'B';
            case U'é':
                return U'É';
            default:
                return c;
        }
    }
    // Covers the word characters of that alphabet only. The blank, the underscore and both forms
    // of "é" count as delimiters, as in the table.
    static bool IsWord(char32_t c) { return c == U'&' || c == U'a' || c == U'A' || c == U'b'; }

    static bool MatchAt(std::u32string_view t, std::int64_t p, std::u32string_view pat,
                        const SearchOptions& o) {
        const auto m = static_cast<std::int64_t>(pat.size());
        const auto len = static_cast<std::int64_t>(t.size());
        // Must come before any indexing: a negative p would turn into a huge index when cast to
        // std::size_t.
        if (p < 0 || p + m > len) {
            return false;
        }
        for (std::int64_t i = 0; i < m; ++i) {
            char32_t a = t[static_cast<std::size_t>(p + i)];
            char32_t b = pat[static_cast<std::size_t>(i)];
            // Both sides are folded, on copies, so a capital in either the text or the pattern
            // matches its small letter.
            if (!o.matchCase) {
                a = Fold(a);
                b = Fold(b);
            }
            if (a != b) {
                return false;
            }
        }
        if (!o.wholeWord) {
            return true;
        }
        // The text end is tested first in both conditions, which keeps the index from going one
        // place outside the text.
        const bool leftOk = p == 0 || !IsWord(t[static_cast<std::size_t>(p - 1)]);
        const bool rightOk = p + m == len || !IsWord(t[static_cast<std::size_t>(p + m)]);
        return leftOk && rightOk;
    }

    // Tries one position after another with MatchAt, so that the code stays simple enough to check
    // by eye. It expects a selection that lies inside the text, as the random test makes it.
    static std::optional<std::int64_t> Reference(std::u32string_view t, std::int64_t selStart,
                                                 std::int64_t selLength, std::u32string_view pat,
                                                 const SearchOptions& o) {
        const auto len = static_cast<std::int64_t>(t.size());
        const auto m = static_cast<std::int64_t>(pat.size());
        if (o.down) {
            const std::int64_t s = selStart + selLength;
            for (std::int64_t p = s; p + m <= len; ++p) {
                // For whole words the start position s counts only if it is also the last possible
                // one, len - m. With "cat" in "cat and cat" and s = 0, position 0 is passed over
                // because len - m is 8. Later positions inside the same word need no rule of their
                // own, since MatchAt refuses them for the word character on their left.
                const bool reachable = !o.wholeWord || p > s || p == len - m;
                if (reachable && MatchAt(t, p, pat, o)) {
                    return p;
                }
            }
            return std::nullopt;
        }
        // selStart - m is the last start whose match still ends by selStart, and counting down
        // from it returns the nearest match. If the pattern is longer than what lies before the
        // caret, p begins below zero and nothing is tried. selLength plays no part in this
        // direction.
        for (std::int64_t p = selStart - m; p >= 0; --p) {
            if (MatchAt(t, p, pat, o)) {
                return p;
            }
        }
        return std::nullopt;
    }
};

TEST_F(ScanBufferReference, AgreesOnRandomTexts) {
    // The fixed seed gives the same texts on every run. The raw numbers are reduced with % because
    // the results of the standard distributions may differ between libraries.
    std::mt19937 rng(42);
    // So few characters make matches frequent. They include letters in both cases, a word
    // character that is no letter, and delimiters within and outside ASCII.
    const std::u32string alphabet = U"aAb &_éÉ";
    auto pick = [&](std::u32string_view from) { return from[rng() % from.size()]; };
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 13, so empty texts and texts shorter than the pattern occur too.
        std::u32string text(rng() % 14, U' ');
        for (char32_t& c : text) {
            c = pick(alphabet);
        }
        // Whole-word candidates are word starts, so patterns begin with a word character.
        std::u32string pattern(1 + rng() % 3, U' ');
        for (char32_t& c : pattern) {
            c = pick(alphabet);
        }
        // The pattern has at least one character, so index 0 exists. The view made from the
        // literal leaves out its closing zero, which pick therefore cannot return.
        pattern[0] = pick(U"aAb&");
        // Inside braces the three draws are made from left to right, so a seed leads to the same
        // options with every compiler.
        const SearchOptions options{(rng() & 1) != 0, (rng() & 2) != 0, (rng() & 4) != 0};
        const auto len = static_cast<std::int64_t>(text.size());
        // The + 1 lets the caret stand behind the last character and keeps the divisor above zero
        // for an empty text.
        const std::int64_t selStart = static_cast<std::int64_t>(rng() % (text.size() + 1));
        // A draw of 0 to 2 is cut down to what fits behind selStart: with len 5 and selStart 4 the
        // divisor is 2, so a draw of 2 becomes 0 and a draw of 1 stays. The divisor is at least 1,
        // as selStart never exceeds len.
        const std::int64_t selLength = static_cast<std::int64_t>(rng() % 3) % (len - selStart + 1);
        SCOPED_TRACE(utf8::FromU32(text) + " / " + utf8::FromU32(pattern) + " / " +
                     std::to_string(selStart) + "+" + std::to_string(selLength) + " down " +
                     std::to_string(options.down) + " case " + std::to_string(options.matchCase) +
                     " word " + std::to_string(options.wholeWord));
        // ASSERT ends the test at the first difference, so a broken rule shows one traced example
        // instead of thousands.
        ASSERT_EQ(ScanBuffer(text, selStart, selLength, pattern, options),
                  Reference(text, selStart, selLength, pattern, options));
    }
}

}  // namespace
}  // namespace quillet
