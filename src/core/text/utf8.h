#pragma once

// UTF-8 helpers. All text inside the program is UTF-8 and one character is one Unicode code
// point; these helpers count and step in code points. They assume well-formed UTF-8, which
// DecodeDocument guarantees for everything that enters the program; on a stray byte they step
// one byte, so they never read out of bounds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::utf8 {

inline bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Number of code points in s.
inline std::size_t Length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        n += !IsContinuation(c);
    }
    return n;
}

// Byte length of the sequence that starts with lead byte c (1 for a stray byte).
inline std::size_t SequenceLength(unsigned char c) {
    if (c < 0xC0)
        return 1;
    if (c < 0xE0)
        return 2;
    if (c < 0xF0)
        return 3;
    return 4;
}

// Decodes the code point at byte offset i and advances i past it. i must be < s.size().
char32_t Next(std::string_view s, std::size_t& i);

// Next with the two- and three-byte characters whose second byte may be any continuation
// byte (leads C2 to DF, E1 to EC, EE and EF) decoded in place, for the loops that decode
// nearly every character of a text in another script.
inline char32_t NextInPlace(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t left = s.size() - i;
    if (lead >= 0xC2 && lead <= 0xDF && left >= 2) {
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (IsContinuation(b1)) {
            i += 2;
            return (static_cast<char32_t>(lead & 0x1Fu) << 6) | (b1 & 0x3Fu);
        }
    } else if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && left >= 3) {
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        const auto b2 = static_cast<unsigned char>(s[i + 2]);
        if (IsContinuation(b1) && IsContinuation(b2)) {
            i += 3;
            return (static_cast<char32_t>(lead & 0x0Fu) << 12) |
                   (static_cast<char32_t>(b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
        }
    }
    return Next(s, i);
}

// Appends the UTF-8 form of cp to out.
void Append(std::string& out, char32_t cp);

inline std::string Encode(char32_t cp) {
    std::string s;
    Append(s, cp);
    return s;
}

// Byte offset of code point index n (0-based) in s, or s.size() when s is shorter.
std::size_t OffsetOf(std::string_view s, std::size_t n);

// Converts to and from a sequence of code points.
std::u32string ToU32(std::string_view s);
std::string FromU32(std::u32string_view s);

// The columns s takes in a terminal: two for each wide or full-width character (the Han
// characters, kana, Hangul syllables and the full-width forms), none for the marks that combine
// with the character before them and for the characters that are not drawn, one for every
// other character. Tables printed for a terminal are aligned by it, not by the code points.
std::size_t ColumnWidth(std::string_view s);

}  // namespace quillet::utf8
