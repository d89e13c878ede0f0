#include "count/counting_engine.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>

#include <unicode/uchar.h>

#include "app/error.h"
#include "extract/sections.h"
#include "text/byte_scan.h"
#include "text/text_utils.h"
#include "text/utf8.h"

namespace quillet {

std::array<std::int64_t, CountResult::kColumns> CountResult::Columns() const {
    return {textWords,    metaWords,       altWords,           buttonWords,     javaWords,
            TotalWords(), charsWithSpaces, charsWithoutSpaces, linesWithSpaces, linesWithoutSpaces};
}

CountResult& CountResult::operator+=(const CountResult& other) {
    textWords += other.textWords;
    metaWords += other.metaWords;
    altWords += other.altWords;
    buttonWords += other.buttonWords;
    javaWords += other.javaWords;
    charsWithSpaces += other.charsWithSpaces;
    charsWithoutSpaces += other.charsWithoutSpaces;
    linesWithSpaces += other.linesWithSpaces;
    linesWithoutSpaces += other.linesWithoutSpaces;
    return *this;
}

std::string BuildDelimiterSet(const DelimiterOptions& options) {
    std::string set;
    if (options.invertedComma)
        set += '\'';
    if (options.hyphen)
        set += '-';
    if (options.verticalStroke)
        set += '|';
    if (options.user)
        set += options.userText;
    if (options.slash)
        set += '/';
    if (options.equal)
        set += '=';
    return set;
}

DelimiterSet::DelimiterSet(std::string_view chosen) : text_(chosen) {
    for (unsigned char c : {' ', '\t', '\r', '\n'}) {
        ascii_[c] = true;
    }
    wide_.push_back(U'\u00A0');
    for (std::size_t i = 0; i < chosen.size();) {
        char32_t c = utf8::Next(chosen, i);
        if (c < 0x80) {
            ascii_[c] = true;
        } else if (wide_.find(c) == std::u32string::npos) {
            wide_.push_back(c);
        }
    }
    for (unsigned c = 0; c < 0x80; ++c) {
        const bool fixed = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        onlyFixedAscii_ = onlyFixedAscii_ && ascii_[c] == fixed;
    }
}

bool DelimiterSet::IsDelimiter(char32_t c) const {
    if (c < 0x80)
        return ascii_[c];
    return wide_.find(c) != std::u32string::npos;
}

std::int64_t CountWords(std::string_view text, const DelimiterSet& delimiters) {
    // One pass: a word starts at every non-delimiter that follows a delimiter (or the start).
    // ASCII bytes are looked up in a table; only multi-byte characters are decoded.
    std::int64_t words = 0;
    bool inWord = false;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool delimiter;
        if (c < 0x80) {
            delimiter = delimiters.IsAsciiDelimiter(c);
            ++i;
        } else {
            delimiter = delimiters.IsDelimiter(utf8::Next(text, i));
        }
        if (delimiter) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

namespace {

// Counts the code points of text and, separately, those that are none of the given ASCII bytes.
template <typename IsBlank>
void AddChars(std::string_view text, CountResult& counters, IsBlank isBlank) {
    std::int64_t all = 0;
    std::int64_t blanks = 0;
    for (unsigned char c : text) {
        all += !utf8::IsContinuation(c);
        blanks += isBlank(c);
    }
    counters.charsWithSpaces += all;
    counters.charsWithoutSpaces += all - blanks;
}

}  // namespace

void AddLineChars(std::string_view line, CountResult& counters) {
    AddChars(line, counters, [](unsigned char c) { return c == ' ' || c == '\t'; });
}

void AddTextChars(std::string_view text, CountResult& counters) {
    AddChars(text, counters, [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

namespace {

using bytescan::BitsSet16;

// The walk of one text under an Asian-script rule, beside the word starts of the usual rule.
// A word of the usual rule that holds none of the rule's own characters counts one, as always.
// One that holds some is counted again: the rule's own characters by the rule, and each piece
// between them (or between them and the word's ends) as one word when it holds a letter, a mark
// or a number, so that "Debianパッケージ" keeps its Latin word while a bracket or a full stop
// next to ideographs adds nothing. adjust carries the difference from the usual rule's count.
struct AsianWalk {
    AsianRule rule = AsianRule::kAsWritten;
    unsigned own = 0;               // one bit per AsianScript that the rule counts its own way
    AsianTally* tally = nullptr;    // the characters of each script, for the volume rule
    std::int64_t asianChars = 0;    // the Asian-script characters of the text
    std::u16string* run = nullptr;  // the dictionary rule's pending run of own characters
    std::int64_t adjust = 0;
    bool wordAsian = false;    // the current word holds an own character
    bool pieceLetter = false;  // the current piece holds a letter, a mark or a number
    bool inRun = false;        // the last character was one of the dictionary's own

    // The dictionary splits the runs of a text together, each run behind a space, since every
    // call sets the break iterator up anew. A space always ends a word, and the dictionaries
    // split each stretch of their letters on its own, so each run gives the pieces it gives
    // alone. A text with a great many runs is split every few thousand characters.
    static constexpr std::size_t kRunsAtOnce = 4096;

    bool Owns(AsianScript s) const { return (own >> static_cast<unsigned>(s)) & 1u; }
    void FlushRun() {
        if (!run->empty()) {
            adjust += DictionaryWords(run->data(), run->size());
            run->clear();
        }
        inRun = false;
    }
    void EndRun() {
        if (!inRun)
            return;
        inRun = false;
        if (run->size() >= kRunsAtOnce)
            FlushRun();
        else
            run->push_back(u' ');
    }
    // A character of a word that the rule does not count its own way.
    void Other(bool startsWord, bool letter) {
        if (startsWord) {
            pieceLetter = letter;
            return;
        }
        if (inRun)
            EndRun();
        pieceLetter = pieceLetter || letter;
    }
    // A character of the rule's own scripts.
    void Own(char32_t c, bool startsWord) {
        if (startsWord)
            pieceLetter = false;
        if (!wordAsian) {
            adjust -= 1;  // the usual rule counted this word at its start
            wordAsian = true;
        }
        adjust += pieceLetter;
        pieceLetter = false;
        if (rule == AsianRule::kCharacters) {
            ++adjust;
        } else if (rule == AsianRule::kDictionary) {
            inRun = true;
            if (c > 0xFFFF) {
                run->push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
                run->push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
            } else {
                run->push_back(static_cast<char16_t>(c));
            }
        }
    }
    // A delimiter, or the end of the text.
    void EndWord() {
        if (wordAsian) {
            adjust += pieceLetter;
            EndRun();
            wordAsian = false;
        }
        pieceLetter = false;
    }
};

// The own characters that follow one of them in the same word, taken at once under the
// characters and volume rules: each of them adds one word, or one character to its script, and
// changes nothing else in the walk, since the piece before it is empty and the word goes on.
// Only three-byte characters whose second byte may be any continuation byte (leads E1 to EC,
// EE and EF, where Han, kana and Hangul stand) are taken; i moves past them, and the number of
// them is returned.
inline std::size_t MoreOwnChars(std::string_view text, std::size_t& i,
                                const DelimiterSet& delimiters, bool onlyNoBreakSpace,
                                AsianWalk& walk, AsianTally* scripts) {
    std::size_t taken = 0;
    while (text.size() - i >= 3) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        const auto b2 = static_cast<unsigned char>(text[i + 2]);
        if (lead < 0xE1 || lead > 0xEF || lead == 0xED || !utf8::IsContinuation(b1) ||
            !utf8::IsContinuation(b2))
            break;
        const char32_t cp = (static_cast<char32_t>(lead & 0x0Fu) << 12) |
                            (static_cast<char32_t>(b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
        const AsianScript script = AsianScriptOf(cp);
        if (!walk.Owns(script) || (!onlyNoBreakSpace && delimiters.IsDelimiter(cp)))
            break;
        if (scripts != nullptr)
            ++(*scripts)[script];
        else
            ++walk.adjust;
        i += 3;
        ++taken;
    }
    return taken;
}

// The letters and digits of ASCII, the only ASCII characters that make a piece a word.
constexpr std::array<bool, 128> MakeAsciiLetters() {
    std::array<bool, 128> letters{};
    for (unsigned c = 0; c < 128; ++c)
        letters[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return letters;
}
constexpr std::array<bool, 128> kAsciiLetters = MakeAsciiLetters();

bool IsLetterMarkOrNumber(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) !=
           0;
}

#if defined(__SSE2__)
// The Asian-script characters whose lead bytes stand in the 16 bytes of text at i, which hold
// no 0xC2. Every such character is three or four bytes long, so its lead byte is 0xE0 or above.
// The lead and its next byte place most of them at once: E4 to E9 are Han but for the Yijing
// hexagrams (E4 B7), E3 is kana after 81 to 83, Hangul after 85 and Han from 90, EA B0 to ED 9F
// are Hangul, and E2 and EE hold none. A lead counts only when both of its next bytes are
// continuation bytes, as decoding asks. The few other leads are decoded where they stand: a
// lead byte is never part of another character's sequence, so it decodes as the byte loop
// would decode it.
inline std::int64_t AsianCharsOfBlock(std::string_view text, std::size_t i, __m128i block) {
    const __m128i e0 = _mm_set1_epi8(static_cast<char>(0xE0));
    auto leads =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(block, e0), block)));
    // General punctuation, arrows and symbols (lead E2), the only such characters of most
    // pages in Latin scripts, are told at once.
    leads &= ~static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(0xE2)))));
    if (leads == 0)
        return 0;
    std::int64_t found = 0;
    if (i + 18 <= text.size()) {
        auto byte = [](unsigned b) { return _mm_set1_epi8(static_cast<char>(b)); };
        // Bytes from 0x80 up are negative as signed bytes, in the same order.
        // x from lo to hi, both 0x80 or above (so that lo - 1 keeps the order of the others).
        auto within = [&](__m128i x, unsigned lo, unsigned hi) {
            const __m128i below = _mm_cmplt_epi8(x, byte(hi + 1));
            return lo == 0x80 ? below : _mm_and_si128(_mm_cmpgt_epi8(x, byte(lo - 1)), below);
        };
        const __m128i second =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 1));
        const __m128i third =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 2));
        const __m128i sequence =
            _mm_and_si128(_mm_cmplt_epi8(second, byte(0xC0)), _mm_cmplt_epi8(third, byte(0xC0)));
        const __m128i e3 = _mm_cmpeq_epi8(block, byte(0xE3));
        const __m128i han =
            _mm_or_si128(_mm_andnot_si128(_mm_and_si128(_mm_cmpeq_epi8(block, byte(0xE4)),
                                                        _mm_cmpeq_epi8(second, byte(0xB7))),
                                          within(block, 0xE4, 0xE9)),
                         _mm_and_si128(e3, within(second, 0x90, 0xBF)));
        const __m128i kanaOrHangul = _mm_or_si128(
            _mm_and_si128(
                e3, _mm_or_si128(within(second, 0x81, 0x83), _mm_cmpeq_epi8(second, byte(0x85)))),
            _mm_or_si128(
                within(block, 0xEB, 0xEC),
                _mm_or_si128(
                    _mm_and_si128(_mm_cmpeq_epi8(block, byte(0xEA)), within(second, 0xB0, 0xBF)),
                    _mm_and_si128(_mm_cmpeq_epi8(block, byte(0xED)), within(second, 0x80, 0x9F)))));
        const auto asian = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_or_si128(han, kanaOrHangul), sequence)));
        // E3 after 84, 86 or 87 mixes Hangul or kana with other letters.
        const __m128i e3Mixed = _mm_and_si128(
            e3, _mm_or_si128(_mm_cmpeq_epi8(second, byte(0x84)), within(second, 0x86, 0x87)));
        const __m128i placed = _mm_andnot_si128(
            e3Mixed, _mm_or_si128(within(block, 0xE2, 0xED), _mm_cmpeq_epi8(block, byte(0xEE))));
        found = BitsSet16(asian & leads);
        leads &= ~static_cast<unsigned>(_mm_movemask_epi8(placed));
    }
    while (leads != 0) {
        std::size_t at = i + static_cast<std::size_t>(std::countr_zero(leads));
        found += AsianScriptOf(utf8::Next(text, at)) != AsianScript::kNone;
        leads &= leads - 1;
    }
    return found;
}
#endif

// Words and characters in one pass over text. The word rule is that of CountWords; the
// characters are counted as AddChars counts them, one per byte that is not a continuation byte:
// utf8::Next consumes more than one byte only for a whole sequence, whose bytes after the lead
// are all continuation bytes, so counting the lead byte alone gives the same number. Bytes
// from 0x80 up are never blanks; the blanks are space and tab, and CR too when crIsBlank.
//
// With kAsian, walk tallies the Asian-script characters of the words and, unless its rule is
// as-written, counts their words by the rule. Every such character is three or four bytes long,
// so its lead byte is 0xE0 or above, and a block without such a byte holds none of them.
template <bool crIsBlank, bool kAsian>
void CountWordsAndChars(std::string_view text, const DelimiterSet& delimiters, std::int64_t& words,
                        CountResult& counters, AsianWalk* walkOut) {
    // A rule that counts words works on a copy of the walk, whose address goes nowhere else,
    // so that its fields can stay in registers across the calls of the loop. The as-written
    // rule needs only the number of Asian-script characters, and the volume rule alone the
    // characters of each script.
    [[maybe_unused]] const bool walksWords = kAsian && walkOut->rule != AsianRule::kAsWritten;
    [[maybe_unused]] AsianTally* const scripts =
        kAsian && walkOut->rule == AsianRule::kGmx ? walkOut->tally : nullptr;
    AsianWalk walkHere;
    if constexpr (kAsian) {
        if (walksWords)
            walkHere = *walkOut;
    }
    AsianWalk* const walk = &walkHere;
    std::int64_t found = 0;
    std::int64_t all = 0;
    std::int64_t blanks = 0;
    bool inWord = false;
    [[maybe_unused]] std::int64_t asianChars = 0;
    [[maybe_unused]] const bool onlyNoBreakSpace = delimiters.OnlyNoBreakSpaceWide();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Sixteen bytes at a time: measured in text/byte_scan.h.
#if defined(__SSE2__)
        // Sixteen ASCII bytes at a time when the ASCII delimiters are the fixed four: each byte
        // is one character, a delimiter exactly when it is a space, tab, CR or LF, and a word
        // starts at each non-delimiter whose previous byte (or, for the first, the state before
        // the block) is a delimiter, which is what the byte loop below counts. A block with a
        // byte from 0x80 up goes through the byte loop, one whole character at a time.
        //
        // When the no-break space is the only delimiter above U+007F, a block with bytes from
        // 0x80 up but no 0xC2 is taken too. The no-break space is the only character such a set
        // makes a delimiter beyond ASCII, and it is C2 A0; 0xC2 is never a continuation byte,
        // so every C2 A0 is one, wherever the decoding stands. Without a 0xC2 in the block, no
        // byte from 0x80 up belongs to a delimiter: the A0 of a C2 A0 whose C2 ended the block
        // before was consumed with it by the byte loop, which takes whole characters. Every
        // other character, U+FFFD of a malformed sequence included, is no delimiter, and
        // utf8::Next never takes an ASCII byte into a sequence. So each byte is a delimiter
        // exactly when it is one of the fixed four, a word starts where the byte loop starts
        // one, and the characters are the bytes that are not continuation bytes, as the byte
        // loop counts them. The tally of the as-written rule decodes each lead byte from 0xE0
        // up where it stands: a lead byte is never part of another character's sequence, so it
        // decodes as the byte loop would decode it.
        //
        // A rule that counts Asian words takes ASCII blocks alone. It needs to know whether the
        // piece of a word that runs into the block or out of it holds a letter or digit, which
        // the masks of the block tell.
        if (delimiters.OnlyFixedAscii()) {
            const bool takeHighBytes = delimiters.OnlyNoBreakSpaceWide() && !walksWords;
            const __m128i space = _mm_set1_epi8(' ');
            const __m128i tab = _mm_set1_epi8('\t');
            const __m128i cr = _mm_set1_epi8('\r');
            const __m128i lf = _mm_set1_epi8('\n');
            const __m128i noBreakLead = _mm_set1_epi8(static_cast<char>(0xC2));
            // Continuation bytes, 0x80 to 0xBF, are the signed bytes below -64.
            const __m128i continuationEnd = _mm_set1_epi8(-64);
            while (i + 16 <= n) {
                const __m128i block =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
                unsigned continuations = 0;
                if (_mm_movemask_epi8(block) != 0) {
                    if (!takeHighBytes ||
                        _mm_movemask_epi8(_mm_cmpeq_epi8(block, noBreakLead)) != 0)
                        break;
                    continuations = static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_cmplt_epi8(block, continuationEnd)));
                    if constexpr (kAsian)
                        asianChars += AsianCharsOfBlock(text, i, block);
                }
                const __m128i spaceOrTab =
                    _mm_or_si128(_mm_cmpeq_epi8(block, space), _mm_cmpeq_epi8(block, tab));
                const __m128i crs = _mm_cmpeq_epi8(block, cr);
                const auto delimiter = static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_or_si128(_mm_or_si128(spaceOrTab, crs), _mm_cmpeq_epi8(block, lf))));
                const auto blank = static_cast<unsigned>(
                    _mm_movemask_epi8(crIsBlank ? _mm_or_si128(spaceOrTab, crs) : spaceOrTab));
                const unsigned inside = ~delimiter & 0xFFFFu;
                if constexpr (kAsian) {
                    if (walksWords) {
                        // An ASCII block ends any run of Asian characters before it.
                        walk->EndRun();
                        const __m128i lower = _mm_or_si128(block, _mm_set1_epi8(0x20));
                        const __m128i letter =
                            _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                          _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
                        const __m128i digit =
                            _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('0' - 1)),
                                          _mm_cmplt_epi8(block, _mm_set1_epi8('9' + 1)));
                        const auto letters =
                            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letter, digit)));
                        if (delimiter == 0) {
                            // The whole block lies inside one word, the open one or a new one.
                            walk->pieceLetter = walk->pieceLetter || letters != 0;
                        } else {
                            const unsigned first =
                                static_cast<unsigned>(std::countr_zero(delimiter));
                            if (inWord && walk->wordAsian) {
                                walk->adjust +=
                                    walk->pieceLetter || (letters & ((1u << first) - 1)) != 0;
                            }
                            walk->wordAsian = false;
                            const unsigned last =
                                31u - static_cast<unsigned>(std::countl_zero(delimiter));
                            walk->pieceLetter = (letters >> (last + 1)) != 0;
                        }
                    }
                }
                const unsigned before = ((inside << 1) | (inWord ? 1u : 0u)) & 0xFFFFu;
                found += BitsSet16(inside & ~before);
                blanks += BitsSet16(blank);
                all += 16 - BitsSet16(continuations);
                inWord = (inside >> 15) != 0;
                i += 16;
            }
            if (i >= n)
                break;
        }
        // One character by the byte loop, then back to the blocks.
        const std::size_t resume = i + 16;
#else
        const std::size_t resume = n;
#endif
        while (i < n && i < resume) {
            const auto c = static_cast<unsigned char>(text[i]);
            bool delimiter;
            if (c < 0x80) {
                delimiter = delimiters.IsAsciiDelimiter(c);
                blanks += c == ' ' || c == '\t' || (crIsBlank && c == '\r');
                ++all;
                ++i;
                if constexpr (kAsian) {
                    if (walksWords) {
                        if (delimiter)
                            walk->EndWord();
                        else
                            walk->Other(!inWord, kAsciiLetters[c]);
                    }
                }
            } else {
                all += !utf8::IsContinuation(c);
                if constexpr (kAsian) {
                    const char32_t cp = utf8::NextInPlace(text, i);
                    delimiter = onlyNoBreakSpace ? cp == 0xA0 : delimiters.IsDelimiter(cp);
                    if (delimiter) {
                        if (walksWords)
                            walk->EndWord();
                    } else {
                        const AsianScript script = AsianScriptOf(cp);
                        if (script != AsianScript::kNone) {
                            ++asianChars;
                            if (scripts != nullptr)
                                ++(*scripts)[script];
                        }
                        if (walksWords) {
                            if (walk->Owns(script)) {
                                walk->Own(cp, !inWord);
                                if (walk->rule != AsianRule::kDictionary) {
                                    const std::size_t taken = MoreOwnChars(
                                        text, i, delimiters, onlyNoBreakSpace, *walk, scripts);
                                    all += static_cast<std::int64_t>(taken);
                                    asianChars += static_cast<std::int64_t>(taken);
                                }
                            } else
                                walk->Other(!inWord, (inWord && walk->pieceLetter) ||
                                                         IsLetterMarkOrNumber(cp));
                        }
                    }
                } else {
                    delimiter = delimiters.IsDelimiter(utf8::Next(text, i));
                }
            }
            // A word starts at every non-delimiter that follows a delimiter or the start.
            found += !delimiter && !inWord;
            inWord = !delimiter;
        }
    }
    if constexpr (kAsian) {
        if (walksWords) {
            walk->EndWord();
            walk->FlushRun();
            found += walk->adjust;
            walk->adjust = 0;
            *walkOut = walkHere;
        }
        walkOut->asianChars += asianChars;
    }
    words += found;
    counters.charsWithSpaces += all;
    counters.charsWithoutSpaces += all - blanks;
}

}  // namespace

void CountTextInto(std::string_view text, const DelimiterSet& delimiters, std::int64_t& words,
                   CountResult& counters) {
    CountWordsAndChars<true, false>(text, delimiters, words, counters, nullptr);
}

void CountLineInto(std::string_view line, const DelimiterSet& delimiters, std::int64_t& words,
                   CountResult& counters) {
    CountWordsAndChars<false, false>(line, delimiters, words, counters, nullptr);
}

namespace {

unsigned OwnScripts(AsianRule rule) {
    auto bit = [](AsianScript s) { return 1u << static_cast<unsigned>(s); };
    switch (rule) {
        case AsianRule::kCharacters:
            return bit(AsianScript::kHan) | bit(AsianScript::kKana);
        case AsianRule::kDictionary:
            return bit(AsianScript::kHan) | bit(AsianScript::kKana) | bit(AsianScript::kThai) |
                   bit(AsianScript::kLao) | bit(AsianScript::kKhmer) | bit(AsianScript::kMyanmar);
        case AsianRule::kGmx:
            return bit(AsianScript::kHan) | bit(AsianScript::kKana) | bit(AsianScript::kHangul) |
                   bit(AsianScript::kThai);
        case AsianRule::kAsWritten:
            break;
    }
    return 0;
}

}  // namespace

SectionWords::SectionWords(const DelimiterSet& delimiters, AsianRule rule)
    : delimiters_(&delimiters), rule_(rule), own_(OwnScripts(rule)) {}

void SectionWords::AddText(std::string_view text, CountResult& counters) {
    AsianWalk walk{rule_, own_, &tally_, 0, &run_};
    CountWordsAndChars<true, true>(text, *delimiters_, words_, counters, &walk);
    asianChars_ += walk.asianChars;
}

void SectionWords::AddLine(std::string_view line, CountResult& counters) {
    AsianWalk walk{rule_, own_, &tally_, 0, &run_};
    CountWordsAndChars<false, true>(line, *delimiters_, words_, counters, &walk);
    asianChars_ += walk.asianChars;
}

std::int64_t SectionWords::Words() const {
    return words_ + (rule_ == AsianRule::kGmx ? GmxWords(tally_) : 0);
}

std::int64_t CountWords(std::string_view text, const DelimiterSet& delimiters, AsianRule rule) {
    SectionWords words(delimiters, rule);
    CountResult unused;
    words.AddText(text, unused);
    return words.Words();
}

std::int64_t LinesFor(std::int64_t chars, std::int64_t charsPerLine) {
    if (charsPerLine <= 0) {
        throw Error("Division by zero");
    }
    return chars / charsPerLine + (chars % charsPerLine != 0 ? 1 : 0);
}

std::int64_t ParseCharsPerLine(std::string_view text) {
    // Leading blanks and a sign are accepted, as the platform's integer conversion does; a value
    // of 0 divides by zero. A negative width would give negative line counts, a plainly wrong
    // quote, so it is refused like any other value that is not a line width.
    std::string_view digits = text;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) {
        digits.remove_prefix(1);
    }
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    bool whole = !digits.empty() && ec == std::errc{} && end == digits.data() + digits.size();
    if (!whole || value < 0) {
        throw Error("'" + std::string(text) + "' is not a valid integer value");
    }
    if (value == 0) {
        throw ZeroCharsPerLine();
    }
    return value;
}

std::array<SectionSpan, 5> FindSections(const LineWalk& walk) {
    // One pass over the lines; a marker is 52 characters long, so only such lines are compared.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::size_t begins[5] = {kNone, kNone, kNone, kNone, kNone};
    std::size_t ends[5] = {kNone, kNone, kNone, kNone, kNone};
    std::size_t i = 0;
    walk([&](std::string_view line) {
        const std::size_t at = i++;
        if (line.size() != 52 || line[0] != '-')
            return;
        for (std::size_t s = 0; s < kSectionMarkers.size(); ++s) {
            if (begins[s] == kNone && EqualsIgnoreCase(line, kSectionMarkers[s].begin)) {
                begins[s] = at;
            } else if (ends[s] == kNone && EqualsIgnoreCase(line, kSectionMarkers[s].end)) {
                ends[s] = at;
            }
        }
    });
    std::array<SectionSpan, 5> spans{};
    for (std::size_t s = 0; s < spans.size(); ++s) {
        if (begins[s] != kNone && ends[s] != kNone && ends[s] > begins[s]) {
            spans[s] = {begins[s] + 1, ends[s], true};
        }
    }
    return spans;
}

namespace {

LineWalk WalkOf(const std::vector<std::string_view>& lines) {
    return [&lines](const LineVisitor& visit) {
        for (std::string_view line : lines)
            visit(line);
    };
}

}  // namespace

std::array<SectionSpan, 5> FindSections(const std::vector<std::string_view>& lines) {
    return FindSections(WalkOf(lines));
}

void CountDocument(const LineWalk& walk, const SectionSwitches& sections,
                   const DelimiterSet& delimiters, std::string_view charsPerLine,
                   CountResult& counts) {
    counts = CountResult{};

    const std::array<SectionSpan, 5> spans = FindSections(walk);
    // The sections in the order they are counted, each with its counter; a section that is not
    // read has none. The sections do not overlap unless the pane was edited so that one's
    // markers stand inside another's: a line is then counted once for each section around it.
    std::int64_t* const words[5] = {
        sections.meta ? &counts.metaWords : nullptr,
        sections.alt ? &counts.altWords : nullptr,
        sections.buttons ? &counts.buttonWords : nullptr,
        sections.java ? &counts.javaWords : nullptr,
        &counts.textWords,
    };
    std::size_t i = 0;
    walk([&](std::string_view line) {
        const std::size_t at = i++;
        for (std::size_t s = 0; s < spans.size(); ++s) {
            const SectionSpan& span = spans[s];
            if (words[s] != nullptr && span.found && at >= span.first && at < span.last)
                CountLineInto(line, delimiters, *words[s], counts);
        }
    });

    std::int64_t perLine = ParseCharsPerLine(charsPerLine);
    counts.linesWithSpaces = LinesFor(counts.charsWithSpaces, perLine);
    counts.linesWithoutSpaces = LinesFor(counts.charsWithoutSpaces, perLine);
}

void CountDocument(const std::vector<std::string_view>& lines, const SectionSwitches& sections,
                   const DelimiterSet& delimiters, std::string_view charsPerLine,
                   CountResult& counts) {
    CountDocument(WalkOf(lines), sections, delimiters, charsPerLine, counts);
}

void CountDocument(const LineWalk& walk, const SectionSwitches& sections,
                   const DelimiterSet& delimiters, AsianRule asian, std::string_view charsPerLine,
                   CountResult& counts, AsianCounts& asianChars) {
    counts = CountResult{};
    asianChars = AsianCounts{};

    const std::array<SectionSpan, 5> spans = FindSections(walk);
    // The sections in the order of the markers, each with its counters; a section that is not
    // read has none. As above, a line inside two sections is counted once for each.
    std::int64_t* const words[5] = {
        sections.meta ? &counts.metaWords : nullptr,
        sections.alt ? &counts.altWords : nullptr,
        sections.buttons ? &counts.buttonWords : nullptr,
        sections.java ? &counts.javaWords : nullptr,
        &counts.textWords,
    };
    std::int64_t* const chars[5] = {&asianChars.metaChars, &asianChars.altChars,
                                    &asianChars.buttonChars, &asianChars.javaChars,
                                    &asianChars.textChars};
    std::array<SectionWords, 5> counters = {
        SectionWords(delimiters, asian), SectionWords(delimiters, asian),
        SectionWords(delimiters, asian), SectionWords(delimiters, asian),
        SectionWords(delimiters, asian)};
    std::size_t i = 0;
    walk([&](std::string_view line) {
        const std::size_t at = i++;
        for (std::size_t s = 0; s < spans.size(); ++s) {
            const SectionSpan& span = spans[s];
            if (words[s] != nullptr && span.found && at >= span.first && at < span.last)
                counters[s].AddLine(line, counts);
        }
    });
    for (std::size_t s = 0; s < spans.size(); ++s) {
        if (words[s] != nullptr) {
            *words[s] = counters[s].Words();
            *chars[s] = counters[s].AsianChars();
        }
    }

    std::int64_t perLine = ParseCharsPerLine(charsPerLine);
    counts.linesWithSpaces = LinesFor(counts.charsWithSpaces, perLine);
    counts.linesWithoutSpaces = LinesFor(counts.charsWithoutSpaces, perLine);
}

void CountDocument(const std::vector<std::string_view>& lines, const SectionSwitches& sections,
                   const DelimiterSet& delimiters, AsianRule asian, std::string_view charsPerLine,
                   CountResult& counts, AsianCounts& asianChars) {
    CountDocument(WalkOf(lines), sections, delimiters, asian, charsPerLine, counts, asianChars);
}

}  // namespace quillet
