#include "analysis/segments.h"

#include <algorithm>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "analysis/short_read.h"
#include "app/error.h"
#include "extract/extraction.h"
#include "text/byte_scan.h"
#include "text/utf8.h"

namespace quillet {

namespace {

// The word rule of the counts as a type of its own, so that a segmenter can tell it from any
// other rule and count by it without the call through the function object.
struct CountsWordRule {
    const DelimiterSet* delimiters;
    std::int64_t operator()(std::string_view text) const { return CountWords(text, *delimiters); }
};

}  // namespace

WordCounter CountWordsWith(const DelimiterSet& delimiters) {
    return CountsWordRule{&delimiters};
}

std::int64_t FileSegments::Words() const {
    std::int64_t words = 0;
    for (const Segment& s : segments)
        words += s.words;
    return words;
}

namespace {

// Whether the code point at i is a blank of the key rule; its length goes to length.
bool BlankAt(std::string_view text, std::size_t i, std::size_t& length) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        length = 1;
        return true;
    }
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
        length = 2;
        return true;
    }
    length = 1;
    return false;
}

void AppendKey(std::string_view text, std::string& out, bool isKey) {
    if (isKey) {
        out.append(text);
        return;
    }
    // The key is never longer than the text: it is written in place, then cut to its length.
    // Sixteen bytes more are made room for, so that a block of sixteen may be stored wherever the
    // key stands, the last bytes of the text too.
    const std::size_t base = out.size();
    out.resize(base + text.size() + 16);
    char* const start = out.data() + base;
    char* to = start;
    bool pendingBlank = false;
    const std::size_t n = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // The ASCII blanks that start the text (the indentation of a line) add nothing to its key:
    // they are passed over sixteen bytes at a time.
    while (i + 16 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const auto blanks = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(' ')),
                                                        _mm_cmpeq_epi8(a, _mm_set1_epi8('\t'))),
                                           _mm_or_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('\r')),
                                                        _mm_cmpeq_epi8(a, _mm_set1_epi8('\n'))))));
        if (blanks != 0xFFFFu) {
            i += static_cast<std::size_t>(__builtin_ctz(~blanks));
            break;
        }
        i += 16;
    }
#endif
    while (i < n) {
#if defined(__SSE2__)
        // Sixteen bytes at a time after a character that is no blank, while a block holds no
        // blank but single spaces: it is its own key. A space at its end may be the first of a
        // run or end the text, so it is left pending, as the loop below leaves it. The last
        // bytes of the text, fewer than sixteen, are read as a block whose other bytes are not
        // looked at (ReadShort), so that a short text, as most lines are, takes no byte by byte
        // loop after its first character.
        if (!pendingBlank && to != start) {
            const __m128i space = _mm_set1_epi8(' ');
            while (i < n) {
                const std::size_t left = n - i;
                __m128i a;
                unsigned valid = 0xFFFFu;
                if (left >= 16) {
                    a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
                } else {
                    const ShortBytes b = ReadShort(text.data() + i, left);
                    a = _mm_set_epi64x(static_cast<long long>(b.high),
                                       static_cast<long long>(b.low));
                    valid = (1u << left) - 1;
                }
                const std::size_t taken = left >= 16 ? 16 : left;
                const __m128i others = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('\t')),
                                 _mm_cmpeq_epi8(a, _mm_set1_epi8(static_cast<char>(0xC2)))),
                    _mm_or_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('\r')),
                                 _mm_cmpeq_epi8(a, _mm_set1_epi8('\n'))));
                const auto spaces =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, space))) & valid;
                // The bytes before the first that the loop below must judge (a blank other than
                // the space, the first of two spaces, or the first byte of what may be a
                // no-break space) are their own key still; a space just before it is left
                // pending, as at the end of a block. The key is never ahead of the text, and
                // room for sixteen bytes past the text's length was made, so the sixteen bytes
                // stored fit in it.
                const unsigned judged = (static_cast<unsigned>(_mm_movemask_epi8(others)) & valid) |
                                        (spaces & (spaces >> 1));
                if (judged != 0) {
                    const auto k = static_cast<std::size_t>(__builtin_ctz(judged));
                    if (k > 0) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
                        pendingBlank = ((spaces >> (k - 1)) & 1) != 0;
                        to += pendingBlank ? k - 1 : k;
                        i += k;
                    }
                    break;
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
                i += taken;
                if (((spaces >> (taken - 1)) & 1) != 0) {
                    to += taken - 1;
                    pendingBlank = true;
                    break;
                }
                to += taken;
            }
            if (i >= n)
                break;
        }
#endif
        std::size_t length = 1;
        if (BlankAt(text, i, length)) {
            pendingBlank = to != start;
            i += length;
            continue;
        }
        if (pendingBlank)
            *to++ = ' ';
        pendingBlank = false;
        *to++ = text[i];
        ++i;
    }
    out.resize(base + static_cast<std::size_t>(to - start));
}

// What one scan of a line tells: where it ends (at its line break, or at the end of the text),
// whether ICU could find a sentence boundary inside it, whether it is its own key already and,
// when asked for, its words.
//
// A sentence boundary follows a sentence terminal (".", "!", "?" and the terminals of other
// scripts, by the Unicode property) or a paragraph separator (U+0085, U+2028, U+2029); one that
// is followed only by more ASCII terminals, closing quotes or brackets and blanks ends the last
// sentence at the end of the text, which is no cut. Every other text goes to ICU.
struct TextScan {
    std::size_t end = 0;     // where the line ends
    bool lineBreak = false;  // a line break ends it
    bool plainAscii = true;  // every byte printable ASCII (IsPlainAscii)
    // Every byte printable ASCII or from 0x80 up, and no character from U+0080 up a terminal or
    // a separator.
    bool plainOrWide = true;
    bool mayCut = false;
    bool clean = true;       // no two blanks in a row, and no blank but the space
    bool isKey = true;       // clean, and no blank at either end
    std::int64_t words = 0;  // by the counts' rule, when the scan counts them
};

// The sentence terminals and paragraph separators of the Basic Multilingual Plane, one bit each,
// read from ICU once: asking ICU for every character of a text in another script took a large
// share of the time of segmenting it.
class TerminalTable {
  public:
    TerminalTable() {
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c == 0x85 || c == 0x2028 || c == 0x2029 ||
                u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_S_TERM))
                bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
        }
    }
    bool Has(char32_t c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }

  private:
    std::uint64_t bits_[0x10000 / 64] = {};
};

bool IsTerminalOrSeparator(char32_t c) {
    static const TerminalTable table;
    if (c < 0x10000)
        return table.Has(c);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_S_TERM);
}

// Whether a byte may stand in a line whose sentence boundaries are found without ICU: printable
// ASCII, the blanks of the sentence rules (tab, vertical tab, form feed) included.
bool IsPlainAscii(unsigned char c) {
    return c < 0x80 && (c >= 0x20 || c == '\t' || c == '\v' || c == '\f') && c != 0x7F;
}

// Scans the line of text that starts at from, up to its line break or the end of the text. With
// kWords it counts the line's words by the counts' rule too, which delimiters must then make of
// the four fixed ASCII delimiters alone: a word starts at every character that is no delimiter
// after one that is (or the start), the rule of CountWords. The words of a line are the words
// it gives alone, since utf8::Next never takes an ASCII byte into a sequence, so a character is
// decoded in the text as in the line.
template <bool kWords>
TextScan ScanLine(std::string_view text, std::size_t from, const DelimiterSet& delimiters) {
    TextScan scan;
    bool terminal = false;   // a terminal was met
    bool afterTail = false;  // something other than the tail of a sentence followed it
    bool lastBlank = false;  // the character before was a blank
    [[maybe_unused]] bool inWord = false;
    [[maybe_unused]] std::int64_t words = 0;
    const std::size_t n = text.size();
    std::size_t i = from;
    std::size_t end = n;
    bool ended = false;
#if defined(__SSE2__)
    // Sixteen ASCII bytes at a time, each kind of byte that matters found as a mask: the
    // terminals, the line breaks, the tabs and spaces, and the bytes that may follow a terminal
    // at the end of a sentence (the closing quotes and brackets, the blanks and more terminals).
    // The last bytes of the text, fewer than sixteen, are taken as a block whose other bytes
    // are not looked at (valid tells which are, from the bit start up), so that a short text,
    // as most are, is taken in one block too. The bytes of a block from a line break on are not
    // the line's: the line ends there, and the block gives false.
    //
    // A block with bytes from 0x80 up (their bits in high) is taken by the masks too when each
    // of its characters from U+0080 up is no blank, no terminal and no separator, and, while
    // words are counted, no delimiter: every such byte, lead or continuation, then weighs as a
    // character that is none of those, which is what the character loop makes of the character
    // (U+FFFD for a malformed sequence included). Otherwise the block goes through the character
    // loop below, one character at a time.
    const auto block = [&](const __m128i a, unsigned valid, const unsigned start,
                           const std::size_t base, const unsigned high)
        __attribute__((always_inline)) {
        // Each kind of byte is found as one vector of the bytes' comparisons before it becomes
        // a mask, so that a block takes few of the instructions that make masks.
        const auto is = [&a](char c) { return _mm_cmpeq_epi8(a, _mm_set1_epi8(c)); };
        const auto maskOf = [](__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); };
        const unsigned breaks = maskOf(_mm_or_si128(is('\r'), is('\n'))) & valid;
        if (breaks != 0) {
            const auto at = static_cast<unsigned>(__builtin_ctz(breaks));
            valid &= (1u << at) - 1;
            end = base + at;
            ended = true;
        }
        if ((high & valid) != 0)
            scan.plainAscii = false;
        const unsigned terminals =
            maskOf(_mm_or_si128(_mm_or_si128(is('.'), is('!')), is('?'))) & valid;
        const __m128i tabVector = is('\t');
        const unsigned tabs = maskOf(tabVector) & valid;
        // The signed comparison finds the controls, and the bytes from 0x80 up, which are left
        // out; the tab, vertical tab and form feed are the controls a plain line may hold.
        const __m128i blankControls = _mm_or_si128(tabVector, _mm_or_si128(is('\v'), is('\f')));
        const __m128i controls = _mm_or_si128(
            _mm_andnot_si128(blankControls, _mm_cmplt_epi8(a, _mm_set1_epi8(0x20))), is(0x7F));
        if ((maskOf(controls) & valid & ~high) != 0) {
            scan.plainAscii = false;
            scan.plainOrWide = false;
        }
        const unsigned spaces = maskOf(is(' ')) & valid;
        // A tab is never clean, nor a space after a blank (the one before the block too).
        if (tabs != 0 || (spaces & ((spaces << 1) | (lastBlank ? 1u << start : 0u))) != 0)
            scan.clean = false;
        lastBlank = ((spaces | tabs) >> 15) != 0;
        const unsigned closing =
            maskOf(_mm_or_si128(_mm_or_si128(_mm_or_si128(is('"'), is('\'')), is(')')),
                                _mm_or_si128(is(']'), is('}')))) &
            valid;
        const unsigned tail = closing | spaces | tabs | terminals;
        const unsigned other = ~tail & valid;
        if (terminal) {
            afterTail = afterTail || other != 0;
        } else if (terminals != 0) {
            terminal = true;
            // What follows the first terminal of the block.
            const unsigned first = terminals & (0u - terminals);
            afterTail = (other & ~((first << 1) - 1)) != 0;
        }
        if constexpr (kWords) {
            // Within the line the only delimiters are the space and the tab.
            const unsigned inside = ~(spaces | tabs) & valid;
            const unsigned before = (inside << 1) | (inWord ? 1u << start : 0u);
            words += bytescan::BitsSet16(inside & ~before);
            inWord = (inside >> 15) != 0;
        }
        return !ended;
    };
    // Whether the characters whose lead bytes (from 0xC0 up) stand in a block at base, their bits
    // in leads, let the masks take the block; after moves to the end of the last of them when
    // that is beyond it. A byte from 0x80 up that is no lead is a continuation byte, which its
    // lead's sequence takes or which is a malformed character of its own, U+FFFD.
    const bool takeHigh = !kWords || delimiters.OnlyNoBreakSpaceWide();
    const auto plainOthers = [&](unsigned leads, std::size_t base, std::size_t& after)
        __attribute__((always_inline)) {
        while (leads != 0) {
            std::size_t at = base + static_cast<std::size_t>(__builtin_ctz(leads));
            const char32_t cp = utf8::NextInPlace(text, at);
            if (cp == 0xA0 || IsTerminalOrSeparator(cp))
                return false;
            after = std::max(after, at);
            leads &= leads - 1;
        }
        return true;
    };
    const auto leadsOf = [](const __m128i a, unsigned high) {
        // Signed, the lead bytes 0xC0 to 0xFF are above 0xBF and the continuation bytes are not.
        return high & static_cast<unsigned>(_mm_movemask_epi8(
                          _mm_cmpgt_epi8(a, _mm_set1_epi8(static_cast<char>(0xBF)))));
    };
#endif
    while (i < n && !ended) {
#if defined(__SSE2__)
        while (i + 16 <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            const auto high = static_cast<unsigned>(_mm_movemask_epi8(a));
            std::size_t next = i + 16;
            if (high != 0 && (!takeHigh || !plainOthers(leadsOf(a, high), i, next)))
                break;
            if (!block(a, 0xFFFFu, 0, i, high))
                break;
            i = next;
        }
        if (ended)
            break;
        if (i < n && i + 16 > n) {
            // The sixteen bytes that end the text, of which those before i were taken already;
            // a text shorter than that, read as it is.
            __m128i a;
            unsigned start = 0;
            std::size_t base = 0;
            if (n >= 16) {
                a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + n - 16));
                start = static_cast<unsigned>(16 - (n - i));
                base = n - 16;
            } else {
                const ShortBytes b = ReadShort(text.data(), n);
                a = _mm_set_epi64x(static_cast<long long>(b.high), static_cast<long long>(b.low));
                start = static_cast<unsigned>(i);
            }
            const unsigned valid = (0xFFFFu << start) & ((1u << (start + (n - i))) - 1);
            const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(a)) & valid;
            std::size_t after = n;
            if (high == 0 || (takeHigh && plainOthers(leadsOf(a, high), base, after))) {
                if (!block(a, valid, start, base, high))
                    break;
                i = n;
            }
        }
        if (i >= n)
            break;
        // One block by the character loop, then back to the blocks.
        const std::size_t resume = i + 16;
#else
        const std::size_t resume = n;
#endif
        while (i < n && i < resume) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                if (c == '\r' || c == '\n') {
                    end = i;
                    ended = true;
                    break;
                }
                ++i;
                if (!IsPlainAscii(c)) {
                    scan.plainAscii = false;
                    scan.plainOrWide = false;
                }
                const bool blank = c == ' ' || c == '\t';
                if (blank && (lastBlank || c != ' '))
                    scan.clean = false;
                lastBlank = blank;
                if constexpr (kWords) {
                    const bool delimiter = delimiters.IsAsciiDelimiter(c);
                    words += !delimiter && !inWord;
                    inWord = !delimiter;
                }
                if (c == '.' || c == '!' || c == '?') {
                    terminal = true;
                } else if (terminal) {
                    switch (c) {
                        case '"':
                        case '\'':
                        case ')':
                        case ']':
                        case '}':
                        case ' ':
                        case '\t':
                            break;
                        default:
                            afterTail = true;
                    }
                }
                continue;
            }
            scan.plainAscii = false;
            const char32_t cp = utf8::NextInPlace(text, i);
            lastBlank = cp == 0xA0;
            if (lastBlank)
                scan.clean = false;
            if constexpr (kWords) {
                const bool delimiter = delimiters.IsDelimiter(cp);
                words += !delimiter && !inWord;
                inWord = !delimiter;
            }
            if (IsTerminalOrSeparator(cp)) {
                scan.plainOrWide = false;
                if (terminal)
                    afterTail = true;  // two terminals of which one is not ASCII: ICU decides
                terminal = true;
            } else if (terminal) {
                afterTail = true;
            }
        }
    }
    scan.end = end;
    scan.lineBreak = ended;
    const std::string_view line = text.substr(from, end - from);
    scan.isKey = scan.clean && (line.empty() || (line.front() != ' ' && line.back() != ' '));
    scan.mayCut = terminal && afterTail;
    if constexpr (kWords)
        scan.words = words;
    return scan;
}

// The sentence classes of ICU's rules for the ASCII characters that a sentence's end is made
// of; the rest of ASCII (letters and digits are told apart by the rules below) is of no
// concern here, save the controls other than the tab, which send a line to ICU.
bool IsSentenceTerminal(unsigned char c) {
    return c == '.' || c == '!' || c == '?';
}
bool IsClose(unsigned char c) {
    return c == '"' || c == '\'' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' ||
           c == '}';
}
bool IsSentenceSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}
bool IsSentenceContinue(unsigned char c) {
    return c == ',' || c == '-' || c == ':';
}
bool IsAsciiLower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
bool IsAsciiUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}

// Where the first of the bytes a, b and c stands in text from from on, or text.size() when none
// does: sixteen bytes at a time, since the bytes looked for are few and far between.
std::size_t FindFirstOf(std::string_view text, std::size_t from, char a, char b, char c) {
    const std::size_t n = text.size();
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i vc = _mm_set1_epi8(c);
    for (; from + 16 <= n; from += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)), _mm_cmpeq_epi8(x, vc))));
        if (found != 0)
            return from + static_cast<std::size_t>(__builtin_ctz(found));
    }
#endif
    for (; from < n; ++from) {
        if (text[from] == a || text[from] == b || text[from] == c)
            return from;
    }
    return n;
}

}  // namespace

namespace {

// AsciiSentenceBoundaries for a line known to be of printable ASCII. With kWide the line may
// hold characters from U+0080 up too, none of them a terminal or a separator: the boundaries
// then follow from its ASCII terminals and the characters around them as they do in a line of
// ASCII, as long as every character that decides one is ASCII. A character from U+0080 up
// elsewhere in the line belongs to the middle of a sentence, where the rules put no boundary.
// The function gives false, and the line must go to ICU, where one of the bytes that decide a
// boundary (the character before a full stop for SB7, those after a terminal up to the
// decision) is from 0x80 up.
template <bool kWide>
bool FindAsciiBoundaries(std::string_view line, std::vector<std::size_t>& boundaries) {
    boundaries.clear();
    const std::size_t n = line.size();
    for (std::size_t i = 0; i < n;) {
        i = FindFirstOf(line, i, '.', '!', '?');
        if (i == n)
            break;
        const auto c = static_cast<unsigned char>(line[i]);
        // A terminal, its closing quotes and brackets, then its blanks: no boundary stands
        // among them (the rules SB9 and SB10 of the Unicode sentence rules).
        std::size_t j = i + 1;
        while (j < n && IsClose(static_cast<unsigned char>(line[j])))
            ++j;
        const bool closed = j > i + 1;
        const std::size_t afterClose = j;
        while (j < n && IsSentenceSpace(static_cast<unsigned char>(line[j])))
            ++j;
        const bool spaced = j > afterClose;
        if (j == n)
            break;  // the sentence ends with the line
        const auto next = static_cast<unsigned char>(line[j]);
        if (kWide && next >= 0x80)
            return false;
        if (IsSentenceTerminal(next)) {
            i = j;  // SB8a: another terminal goes on with the sentence and decides its end
            continue;
        }
        if (IsSentenceContinue(next)) {
            i = j + 1;  // SB8a
            continue;
        }
        if (c == '.') {
            const bool joined = !closed && !spaced;
            const unsigned char previous = i > 0 ? static_cast<unsigned char>(line[i - 1]) : 0;
            if (kWide && joined && IsAsciiUpper(next) && previous >= 0x80)
                return false;
            if ((joined && next >= '0' && next <= '9') ||  // SB6
                (joined && IsAsciiUpper(next) &&           // SB7
                 (IsAsciiUpper(previous) || IsAsciiLower(previous)))) {
                i = j + 1;
                continue;
            }
            // SB8: no boundary where the next letter, past anything but letters and
            // terminals, is a small one.
            std::size_t k = j;
            while (k < n) {
                const auto d = static_cast<unsigned char>(line[k]);
                if (kWide && d >= 0x80)
                    return false;
                if (IsAsciiUpper(d) || IsAsciiLower(d) || IsSentenceTerminal(d))
                    break;
                ++k;
            }
            if (k < n && IsAsciiLower(static_cast<unsigned char>(line[k]))) {
                i = j;
                continue;
            }
        }
        boundaries.push_back(j);  // SB11
        i = j;
    }
    return true;
}

}  // namespace

bool AsciiSentenceBoundaries(std::string_view line, std::vector<std::size_t>& boundaries) {
    boundaries.clear();
    for (char c : line) {
        if (!IsPlainAscii(static_cast<unsigned char>(c)))
            return false;
    }
    FindAsciiBoundaries<false>(line, boundaries);
    return true;
}

bool SentenceBoundariesWithoutIcu(std::string_view line, std::vector<std::size_t>& boundaries) {
    boundaries.clear();
    bool wide = false;
    for (std::size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            if (!IsPlainAscii(c))
                return false;
            ++i;
            continue;
        }
        wide = true;
        if (IsTerminalOrSeparator(utf8::Next(line, i)))
            return false;
    }
    if (!wide) {
        FindAsciiBoundaries<false>(line, boundaries);
        return true;
    }
    if (FindAsciiBoundaries<true>(line, boundaries))
        return true;
    boundaries.clear();
    return false;
}

std::string SegmentKey(std::string_view text) {
    std::string key;
    AppendKey(text, key, false);
    return key;
}

struct Segmenter::Icu {
    std::unique_ptr<icu::BreakIterator> sentences;
    UText text = UTEXT_INITIALIZER;
    ~Icu() { utext_close(&text); }
};

Segmenter::Segmenter(const DelimiterSet& delimiters, WordCounter words)
    : delimiters_(delimiters),
      words_(std::move(words)),
      countsRule_(words_.target<CountsWordRule>() != nullptr &&
                  words_.target<CountsWordRule>()->delimiters == &delimiters),
      icu_(std::make_unique<Icu>()) {
    UErrorCode status = U_ZERO_ERROR;
    icu_->sentences.reset(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !icu_->sentences)
        throw Error(std::string("Cannot load the sentence rules: ") + u_errorName(status));
}

Segmenter::~Segmenter() = default;

std::int64_t Segmenter::Words(std::string_view text) const {
    if (!countsRule_)
        return words_(text);
    // The counts' own rule, by the counting engine's pass that takes sixteen bytes at a time;
    // it counts the words as CountWords does.
    std::int64_t words = 0;
    CountResult unused;
    CountTextInto(text, delimiters_, words, unused);
    return words;
}

void Segmenter::Add(std::string_view text, Section section, FileSegments& out) {
    // One pass over the text finds each line's end as it scans the line, and counts the line's
    // words on the way when the rule is the counts' own over the fixed delimiters, so that a
    // text of many lines (a ".txt" file is handed over whole) is not read again line by line.
    const bool scanWords = countsRule_ && delimiters_.OnlyFixedAscii();
    for (std::size_t from = 0; from < text.size();) {
        const TextScan scan = scanWords ? ScanLine<true>(text, from, delimiters_)
                                        : ScanLine<false>(text, from, delimiters_);
        const std::string_view line = text.substr(from, scan.end - from);
        from = scan.end + 1;
        if (line.empty())
            continue;
        const std::int64_t words = scanWords ? scan.words : Words(line);
        if (!scan.mayCut)
            AddPiece(line, words, scan.isKey, section, out);
        else
            AddSentences(line, words, scan.clean, scan.plainAscii, scan.plainOrWide, section, out);
    }
}

namespace {

// Whether text is one segment that is its own key, as ScanLine would find it: of ASCII alone,
// without a line break, a tab or two spaces in a row, without a space at either end, and with
// nothing but more terminals, closing quotes and brackets and spaces after its first terminal,
// if it has one. Most of the texts the batch rules hand over are such short runs of a menu, a
// button or a heading, and this is asked of them with fewer of ScanLine's masks (the closing
// quotes and brackets only once a terminal was met). False says nothing: ScanLine judges the
// text then.
bool IsWholeKey(std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0 || text.front() == ' ' || text.back() == ' ')
        return false;
#if defined(__SSE2__)
    bool terminal = false;
    unsigned lastSpace = 0;
    for (std::size_t i = 0; i < n; i += 16) {
        __m128i a;
        unsigned valid = 0xFFFFu;
        if (i + 16 <= n) {
            a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        } else {
            const ShortBytes b = ReadShort(text.data() + i, n - i);
            a = _mm_set_epi64x(static_cast<long long>(b.high), static_cast<long long>(b.low));
            valid = (1u << (n - i)) - 1;
        }
        const auto is = [&a](char c) { return _mm_cmpeq_epi8(a, _mm_set1_epi8(c)); };
        const auto maskOf = [](__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); };
        // Bytes from 0x80 up, line breaks and tabs.
        const unsigned others =
            (maskOf(a) | maskOf(_mm_or_si128(_mm_or_si128(is('\r'), is('\n')), is('\t')))) & valid;
        const unsigned spaces = maskOf(is(' ')) & valid;
        if (others != 0 || (spaces & ((spaces << 1) | lastSpace)) != 0)
            return false;
        lastSpace = spaces >> 15;
        const unsigned terminals =
            maskOf(_mm_or_si128(_mm_or_si128(is('.'), is('!')), is('?'))) & valid;
        if (!terminal && terminals == 0)
            continue;
        const unsigned closing =
            maskOf(_mm_or_si128(_mm_or_si128(_mm_or_si128(is('"'), is('\'')), is(')')),
                                _mm_or_si128(is(']'), is('}'))));
        unsigned other = ~(closing | spaces | terminals) & valid;
        if (!terminal)
            other &= ~(((terminals & (0u - terminals)) << 1) - 1);  // after the first terminal
        if (other != 0)
            return false;
        terminal = true;
    }
    return true;
#else
    return false;
#endif
}

}  // namespace

void Segmenter::AddCounted(std::string_view text, std::int64_t words, Section section,
                           FileSegments& out) {
    if (IsWholeKey(text)) {
        AddPiece(text, words, true, section, out);
        return;
    }
    const TextScan scan = ScanLine<false>(text, 0, delimiters_);
    if (scan.lineBreak) {
        Add(text, section, out);
    } else if (!scan.mayCut) {
        AddPiece(text, words, scan.isKey, section, out);
    } else {
        AddSentences(text, words, scan.clean, scan.plainAscii, scan.plainOrWide, section, out);
    }
}

CountedTextSink SegmentInto(Segmenter& segmenter, FileSegments& out) {
    return [&segmenter, &out](Section section, std::string_view text, std::int64_t words) {
        segmenter.AddCounted(text, words, section, out);
    };
}

bool Segmenter::Cuttable(std::string_view line, std::size_t at) const {
    // The character before the cut: back over the continuation bytes to its first byte.
    std::size_t before = at - 1;
    while (before > 0 && utf8::IsContinuation(static_cast<unsigned char>(line[before])))
        --before;
    std::size_t i = before;
    if (delimiters_.IsDelimiter(utf8::NextInPlace(line, i)))
        return true;
    i = at;
    return delimiters_.IsDelimiter(utf8::NextInPlace(line, i));
}

void Segmenter::AddPiece(std::string_view piece, std::int64_t words, bool isKey, Section section,
                         FileSegments& out) {
    if (words == 0)
        return;
    Segment s;
    if (keepKeys_) {
        s.keyStart = out.keys.size();
        AppendKey(piece, out.keys, isKey);
        s.keyLength = out.keys.size() - s.keyStart;
        s.fingerprint = FingerprintOf(out.KeyOf(s));
    } else if (isKey) {
        s.fingerprint = FingerprintOf(piece);
    } else {
        collapsed_.clear();
        AppendKey(piece, collapsed_, false);
        s.fingerprint = FingerprintOf(collapsed_);
    }
    s.words = words;
    s.section = section;
    out.segments.push_back(s);
}

void Segmenter::AddSentences(std::string_view line, std::int64_t lineWords, bool clean,
                             bool plainAscii, bool plainOrWide, Section section,
                             FileSegments& out) {
    auto whole = [&] { AddPiece(line, lineWords, false, section, out); };
    // The boundaries of a line of printable ASCII follow from its terminals and the few
    // characters around them, and are found here without ICU, whose iterator took a large share
    // of the time of segmenting; so are those of a line with other characters too, where none
    // of them stands where a boundary is decided. Any other line goes to ICU.
    cuts_.clear();
    if (plainAscii || (plainOrWide && FindAsciiBoundaries<true>(line, cuts_))) {
        if (plainAscii)
            FindAsciiBoundaries<false>(line, cuts_);
        std::erase_if(cuts_, [&](std::size_t cut) { return !Cuttable(line, cut); });
        if (cuts_.empty()) {
            whole();
            return;
        }
        // Every cut found so stands between two ASCII bytes, and utf8::Next never takes an ASCII
        // byte into a sequence, so the pieces' characters are the line's; each cut has a
        // delimiter on one side, so no word spans it: under the counts' rule the pieces' words
        // add up to the line's.
        AddCut(line, lineWords, clean, countsRule_, section, out);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&icu_->text, line.data(), static_cast<int64_t>(line.size()), &status);
    if (U_FAILURE(status)) {
        whole();
        return;
    }
    icu_->sentences->setText(&icu_->text, status);
    if (U_FAILURE(status)) {
        whole();
        return;
    }
    // The iterator's positions are byte offsets into the UTF-8 line.
    cuts_.clear();
    for (int32_t at = icu_->sentences->next(); at != icu::BreakIterator::DONE;
         at = icu_->sentences->next()) {
        const auto cut = static_cast<std::size_t>(at);
        if (cut < line.size() && Cuttable(line, cut))
            cuts_.push_back(cut);
    }
    if (cuts_.empty()) {
        whole();
        return;
    }
    AddCut(line, lineWords, clean, false, section, out);
}

void Segmenter::AddCut(std::string_view line, std::int64_t lineWords, bool clean, bool additive,
                       Section section, FileSegments& out) {
    cuts_.push_back(line.size());
    // The words of the pieces, checked against the words of the line: the rule of the counts is
    // additive over cuts beside a delimiter, but a rule put in its place need not be, and the
    // bands must add up to the counted words exactly; such a line stays one segment.
    const std::size_t first = out.segments.size();
    const std::size_t firstKey = out.keys.size();
    std::int64_t sum = 0;
    std::size_t from = 0;
    for (std::size_t cut : cuts_) {
        std::string_view piece = line.substr(from, cut - from);
        // Where the words add up, the last piece has the words the others leave.
        const std::int64_t words = additive && cut == line.size() ? lineWords - sum : Words(piece);
        sum += words;
        // In a clean line each piece is clean too, and its key is the piece without the spaces
        // at its ends.
        if (clean) {
            while (!piece.empty() && piece.front() == ' ')
                piece.remove_prefix(1);
            while (!piece.empty() && piece.back() == ' ')
                piece.remove_suffix(1);
        }
        AddPiece(piece, words, clean, section, out);
        from = cut;
    }
    if (sum != lineWords) {
        out.segments.resize(first);
        out.keys.resize(firstKey);
        AddPiece(line, lineWords, false, section, out);
    }
}

void SegmentProcessed(const ProcessedDocument& document, const SectionSwitches& sections,
                      Segmenter& segmenter, FileSegments& out) {
    const std::vector<std::string_view> lines = document.LineViews();
    const std::array<SectionSpan, 5> spans = FindSections(lines);
    // The order and the switches of CountDocument, so that a line is segmented once for every
    // section it is counted in.
    const bool read[5] = {sections.meta, sections.alt, sections.buttons, sections.java, true};
    for (std::size_t at = 0; at < lines.size(); ++at) {
        for (std::size_t s = 0; s < spans.size(); ++s) {
            const SectionSpan& span = spans[s];
            if (read[s] && span.found && at >= span.first && at < span.last)
                segmenter.Add(lines[at], static_cast<Section>(s), out);
        }
    }
}

}  // namespace quillet
