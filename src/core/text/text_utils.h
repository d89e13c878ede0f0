#pragma once

// The string operations that extraction, counting, the summary and the crawler share. Each takes
// its input by value and returns a new string or a number; none keeps state. Positions, counts
// and widths are in code points and 1-based where a position is asked for. Letter case is never
// folded.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet {

// s without leading and trailing spaces (code 32 only; tabs stay).
std::string TrimSpaces(std::string_view s);
// The first n characters of s, or s itself when it is not longer.
std::string LeftStr(std::string_view s, std::size_t n);
// The last n characters of s, or s itself when it is not longer.
std::string RightStr(std::string_view s, std::size_t n);
// Up to n characters of s from the 1-based position start; start 0 behaves as 1.
std::string MidStr(std::string_view s, std::size_t start, std::size_t n);
// s right-aligned (PadLeft) or left-aligned (PadRight) in width characters; never cut.
std::string PadLeft(std::string_view s, std::size_t width, char32_t fill);
std::string PadRight(std::string_view s, std::size_t width, char32_t fill);
// s with each run of a repeated member of set reduced to one character.
std::string CollapseRuns(std::string_view s, std::string_view set);
// s with each character of from replaced by the parallel one of to (to's last stands for any
// missing ones); a replaced character is compared again with the later members of from.
std::string TranslateChars(std::string_view s, std::string_view from, std::string_view to);
// s with every non-overlapping occurrence of pattern replaced, scanning from the left.
std::string ReplaceAll(std::string_view s, std::string_view pattern, std::string_view replacement);
// Number of delimiter-separated fields: 0 for "", else 1 + the number of delimiter characters.
std::size_t FieldCount(std::string_view s, std::string_view delimiters);
// Field n (1-based) of s; "" for n = 0, n beyond the last field, or an empty s.
std::string FieldAt(std::string_view s, std::string_view delimiters, std::size_t n);
// The characters inside double quotes (an empty pair yields one double quote).
std::string QuotedText(std::string_view s);
// QuotedText into out, which it replaces, so that a caller with many pieces keeps one buffer.
void QuotedTextInto(std::string_view s, std::string& out);
// The parts between quote characters, each closed part followed by one space.
std::string DelimitedText(std::string_view s, char32_t quote);
// s without any space (code 32).
std::string RemoveSpaces(std::string_view s);

// ASCII-only case-insensitive comparisons, for markup (tag names, markers).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix);
// Byte offset of the first occurrence of needle in haystack at or after from, comparing ASCII
// letters without regard to case; npos when there is none. Linear in the haystack for the short
// needles the program uses.
std::size_t FindIgnoreCase(std::string_view haystack, std::string_view needle,
                           std::size_t from = 0);

}  // namespace quillet
