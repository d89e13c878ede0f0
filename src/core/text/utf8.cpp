#include "text/utf8.h"

#include <unicode/uchar.h>

// Decoding accepts only the shortest form of each code point and no surrogates. Anything else
// (a stray continuation byte, a truncated or overlong sequence, a byte that can never start a
// sequence) decodes as U+FFFD and consumes exactly one byte, so every byte of the input is
// visited once and no read goes past the end of the view.

namespace quillet::utf8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// True when byte b may follow lead byte lead as the second byte of a sequence. The ranges
// exclude overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
bool SecondByteFits(unsigned char lead, unsigned char b) {
    switch (lead) {
        case 0xE0:
            return b >= 0xA0 && b <= 0xBF;
        case 0xED:
            return b >= 0x80 && b <= 0x9F;
        case 0xF0:
            return b >= 0x90 && b <= 0xBF;
        case 0xF4:
            return b >= 0x80 && b <= 0x8F;
        default:
            return IsContinuation(b);
    }
}

}  // namespace

char32_t Next(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        cp = lead & 0x07u;
    } else {
        ++i;
        return kReplacement;
    }
    if (s.size() - i < len || !SecondByteFits(lead, static_cast<unsigned char>(s[i + 1]))) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (!IsContinuation(b)) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    i += len;
    return cp;
}

void Append(std::string& out, char32_t cp) {
    // Surrogates and values beyond the Unicode range have no UTF-8 form.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        cp = kReplacement;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t OffsetOf(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    while (n > 0 && i < s.size()) {
        // ASCII needs no decoding; the common case of markup and English text stays cheap.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
        } else {
            Next(s, i);
        }
        --n;
    }
    return i;
}

std::u32string ToU32(std::string_view s) {
    // For well-formed text Length is the exact result size, so the characters are written
    // straight into place; only malformed input, where a stray byte counts as a character of
    // its own, can need more room, and then the tail is appended.
    std::u32string out(Length(s), U'\0');
    char32_t* const first = out.data();
    char32_t* const end = first + out.size();
    char32_t* dst = first;
    std::size_t i = 0;
    while (i < s.size() && dst != end) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            *dst++ = c;
            ++i;
        } else {
            *dst++ = Next(s, i);
        }
    }
    out.resize(static_cast<std::size_t>(dst - first));
    while (i < s.size()) {
        out.push_back(Next(s, i));
    }
    return out;
}

std::string FromU32(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : s) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else {
            Append(out, cp);
        }
    }
    return out;
}

std::size_t ColumnWidth(std::string_view s) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto cp = static_cast<UChar32>(Next(s, i));
        const auto category = static_cast<UCharCategory>(u_charType(cp));
        // The vowels and final consonants of Hangul written as jamo join the syllable before.
        const bool joiningJamo =
            u_getIntPropertyValue(cp, UCHAR_HANGUL_SYLLABLE_TYPE) == U_HST_VOWEL_JAMO ||
            u_getIntPropertyValue(cp, UCHAR_HANGUL_SYLLABLE_TYPE) == U_HST_TRAILING_JAMO;
        if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK ||
            category == U_FORMAT_CHAR || category == U_CONTROL_CHAR || joiningJamo) {
            continue;
        }
        const int eastAsian = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
        width += eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH ? 2 : 1;
    }
    return width;
}

}  // namespace quillet::utf8
