// Entity translation works in two linear passes. The first turns line feeds into spaces and
// collapses runs of spaces. The second walks the result once from the start and copies it to
// the output, rewriting each character reference where its terminator (";" or a space) is met;
// nothing already written is ever revisited, so the cost stays proportional to the text.

#include "extract/entities.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/byte_scan.h"
#include "text/charset.h"
#include "text/utf8.h"

namespace quillet {
namespace {

#include "html5_entities.inc"

// Code points above this are not Unicode scalar values.
constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

// The character that a reference to a code from 0 to 255 gives. Control codes and the no-break
// space become a plain space so that they separate words the way a space does; 128 to 159 are
// read as Windows-1252, the code page that web text of that range was written in.
const std::array<char32_t, 256>& CharacterMap() {
    static const std::array<char32_t, 256> map = [] {
        std::array<char32_t, 256> m{};
        for (unsigned code = 0; code < 256; ++code) {
            if (code < 32 || code == 160) {
                m[code] = U' ';
            } else if (code >= 128 && code < 160) {
                m[code] = Windows1252ToUnicode(static_cast<unsigned char>(code));
            } else {
                m[code] = static_cast<char32_t>(code);
            }
        }
        return m;
    }();
    return map;
}

// The classic table sorted by name, so that a candidate is found by binary search.
constexpr auto kClassicByName = [] {
    std::array<ClassicReference, std::size(kClassicReferences)> sorted{};
    std::copy(std::begin(kClassicReferences), std::end(kClassicReferences), sorted.begin());
    std::sort(sorted.begin(), sorted.end(),
              [](const ClassicReference& a, const ClassicReference& b) { return a.name < b.name; });
    return sorted;
}();

static_assert(std::size(kClassicReferences) == 100);

// Where the names that start with each byte lie in a table sorted by name: entries
// [first[c], first[c + 1]) start with c. Entries with the same first byte stand together in a
// sorted table, so the binary search below looks only among them and finds the entry that a
// search of the whole table would find.
template <typename Entry, std::size_t N>
constexpr std::array<std::uint16_t, 257> FirstByteIndex(const std::array<Entry, N>& sorted) {
    static_assert(N < 65536);
    std::array<std::uint16_t, 257> first{};
    std::size_t at = 0;
    for (std::size_t c = 0; c < 256; ++c) {
        first[c] = static_cast<std::uint16_t>(at);
        while (at < N && !sorted[at].name.empty() &&
               static_cast<unsigned char>(sorted[at].name[0]) == c) {
            ++at;
        }
    }
    first[256] = static_cast<std::uint16_t>(at);
    return first;
}

template <typename Entry, std::size_t N>
const Entry* FindSorted(const std::array<Entry, N>& sorted,
                        const std::array<std::uint16_t, 257>& first, std::string_view name) {
    if (name.empty())
        return nullptr;  // no entry has an empty name (the index would not be whole otherwise)
    const auto c = static_cast<unsigned char>(name[0]);
    const Entry* const begin = sorted.data() + first[c];
    const Entry* const end = sorted.data() + first[c + 1];
    const Entry* it =
        std::lower_bound(begin, end, name,
                         [](const Entry& entry, std::string_view key) { return entry.name < key; });
    return it != end && it->name == name ? it : nullptr;
}

constexpr auto kHtml5ByName = [] {
    std::array<Html5Reference, std::size(kHtml5References)> sorted{};
    std::copy(std::begin(kHtml5References), std::end(kHtml5References), sorted.begin());
    return sorted;
}();

constexpr auto kClassicFirst = FirstByteIndex(kClassicByName);
constexpr auto kHtml5First = FirstByteIndex(kHtml5ByName);
static_assert(std::is_sorted(kHtml5ByName.begin(), kHtml5ByName.end(),
                             [](const Html5Reference& a, const Html5Reference& b) {
                                 return a.name < b.name;
                             }));
// Every entry has a non-empty name and falls in its first byte's range, so the index covers
// both tables whole.
static_assert(kClassicFirst[256] == kClassicByName.size());
static_assert(kHtml5First[256] == kHtml5ByName.size());

const ClassicReference* FindClassic(std::string_view name) {
    return FindSorted(kClassicByName, kClassicFirst, name);
}

const Html5Reference* FindHtml5(std::string_view name) {
    return FindSorted(kHtml5ByName, kHtml5First, name);
}

// Appends a code point, passing those up to 255 through the character map.
void AppendMapped(std::string& out, char32_t cp) {
    utf8::Append(out, cp < 256 ? CharacterMap()[cp] : cp);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the number of a numeric reference: decimal digits, or "x"/"X" and hexadecimal digits.
// Only digits are accepted, so signs ("&#-5;", "&#+5;") leave the reference as written, as a
// browser does. Values past the last code point are reported as kMaxCodePoint + 1 however many
// digits follow, so that long digit runs cannot overflow.
bool ReadNumber(std::string_view number, std::uint32_t& value) {
    std::uint32_t base = 10;
    if (!number.empty() && (number.front() == 'x' || number.front() == 'X')) {
        base = 16;
        number.remove_prefix(1);
    }
    if (number.empty())
        return false;
    value = 0;
    for (char c : number) {
        int digit = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return false;
        if (value <= kMaxCodePoint) {
            value = value * base + static_cast<std::uint32_t>(digit);
        }
    }
    value = std::min(value, kMaxCodePoint + 1);
    return true;
}

// Translates the numeric candidate "&#...;" (or closed by a space) into out. Codes up to 255
// keep the classic limit of three characters after "&#" (counting the x), so "&#0233;" stays;
// any larger Unicode scalar value is translated whatever its number of digits.
bool TranslateNumeric(std::string_view candidate, std::string& out) {
    std::string_view number = candidate.substr(2, candidate.size() - 3);
    std::uint32_t value = 0;
    if (!ReadNumber(number, value))
        return false;
    if (value <= 255) {
        if (number.size() > 3)
            return false;
        AppendMapped(out, value);
        return true;
    }
    if (value > kMaxCodePoint || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    utf8::Append(out, value);
    return true;
}

// Translates the named candidate "&name;" into out. The 100 classic names stand for their
// numeric form and therefore pass through the character map ("&nbsp;" gives a space); the
// other HTML5 names give their characters, those up to 255 through the same map so that
// "&Tab;" or "&NewLine;" cannot bring back the control characters the first pass removed.
bool TranslateNamed(std::string_view candidate, std::string& out) {
    if (candidate.back() != ';')
        return false;
    std::string_view name = candidate.substr(1, candidate.size() - 2);
    if (const ClassicReference* classic = FindClassic(name)) {
        AppendMapped(out, classic->code);
        return true;
    }
    if (const Html5Reference* entry = FindHtml5(name)) {
        AppendMapped(out, entry->first);
        if (entry->second != 0)
            AppendMapped(out, entry->second);
        return true;
    }
    return false;
}

// Offset of the first byte at or after from that starts a run of spaces and line feeds the
// collapse changes: a line feed, or a space followed by a space or a line feed. Such a run is
// always maximal, since a space or line feed just before it would have been found first.
// Sixteen bytes are tested at a time while a seventeenth follows, for the look at the next byte.
std::size_t FindCollapseStart(const char* data, std::size_t size, std::size_t from) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i space = _mm_set1_epi8(' ');
    for (; i + 17 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        const __m128i hits = _mm_or_si128(
            _mm_cmpeq_epi8(block, lf),
            _mm_and_si128(_mm_cmpeq_epi8(block, space),
                          _mm_or_si128(_mm_cmpeq_epi8(next, space), _mm_cmpeq_epi8(next, lf))));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == '\n' || (c == ' ' && i + 1 < size && (data[i + 1] == ' ' || data[i + 1] == '\n')))
            return i;
    }
    return size;
}

// Line feeds become spaces and every run of spaces becomes one space; the result replaces s.
// A run of spaces and line feeds that the collapse changes gives one space; the spans between
// such runs are copied whole. The result is never longer than text, so s is sized once and cut
// at the end.
void CollapseSpacesInto(std::string_view text, std::string& s) {
    s.resize(text.size());
    char* const out = s.data();
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t kept = 0;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t run = FindCollapseStart(data, size, pos);
        std::copy(data + pos, data + run, out + kept);
        kept += run - pos;
        if (run == size)
            break;
        out[kept++] = ' ';
        pos = run + 1;
        while (pos < size && (data[pos] == ' ' || data[pos] == '\n'))
            ++pos;
    }
    s.resize(kept);
}

// Offset of the first "&", ";" or space in text at or after from, or npos: the end of a
// reference candidate, found with one table lookup per byte.
std::size_t FindCandidateEnd(std::string_view text, std::size_t from) {
    static constexpr auto kEnds = [] {
        std::array<bool, 256> ends{};
        ends['&'] = true;
        ends[';'] = true;
        ends[' '] = true;
        return ends;
    }();
    for (std::size_t i = from; i < text.size(); ++i) {
        if (kEnds[static_cast<unsigned char>(text[i])])
            return i;
    }
    return std::string_view::npos;
}

// Whether text holds anything the translation changes: an "&", a line feed or two spaces in a
// row. Without any of them both passes copy the text as it is. Eight bytes are tested at a time
// while a ninth follows, since the pair test looks at the byte after each space.
bool NeedsTranslation(std::string_view text) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time first, by the same tests, while a seventeenth byte follows.
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i space = _mm_set1_epi8(' ');
    for (; i + 17 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, amp), _mm_cmpeq_epi8(block, lf)),
                         _mm_and_si128(_mm_cmpeq_epi8(block, space), _mm_cmpeq_epi8(next, space)));
        if (_mm_movemask_epi8(hits) != 0)
            return true;
    }
#endif
    for (; i + 9 <= size; i += 8) {
        const std::uint64_t word = bytescan::Load(data + i);
        const std::uint64_t next = bytescan::Load(data + i + 1);
        if ((bytescan::BytesEqual(word, '&') | bytescan::BytesEqual(word, '\n') |
             (bytescan::BytesEqual(word, ' ') & bytescan::BytesEqual(next, ' '))) != 0)
            return true;
    }
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == '&' || c == '\n' || (c == ' ' && i + 1 < size && data[i + 1] == ' '))
            return true;
    }
    return false;
}

// Translates the references of in, which holds no line feed and no two spaces in a row, into
// out. The scan walks in once from the start and copies it to out, rewriting each character
// reference where its terminator is met.
void TranslateReferencesInto(std::string_view in, std::size_t amp, std::string& out) {
    out.clear();
    out.reserve(in.size());
    std::size_t copied = 0;  // in[copied, ...) has not been written to out yet
    while (amp != std::string_view::npos) {
        // The candidate runs from amp to the first ";" or space; a later "&" starts it anew.
        std::size_t end = FindCandidateEnd(in, amp + 1);
        if (end == std::string_view::npos)
            break;
        if (in[end] == '&') {
            amp = end;
            continue;
        }
        std::string_view candidate = in.substr(amp, end - amp + 1);
        out.append(in, copied, amp - copied);
        bool numeric = candidate.size() > 2 && candidate[1] == '#';
        bool done = numeric ? TranslateNumeric(candidate, out) : TranslateNamed(candidate, out);
        if (!done)
            out.append(candidate);
        copied = end + 1;
        // After a candidate that matched nothing the scan would resume inside it, but the
        // candidate holds no other "&", so resuming after its terminator finds the same next one.
        amp = in.find('&', copied);
    }
    out.append(in, copied, std::string_view::npos);
}

}  // namespace

std::string TranslateEntities(std::string_view text, bool enabled) {
    EntityTranslator translate(enabled);
    return std::string(translate(text));
}

std::string_view EntityTranslator::operator()(std::string_view text) {
    // Most runs of a page hold nothing to translate; they are handed back as they are.
    if (!enabled_ || !NeedsTranslation(text))
        return text;
    CollapseSpacesInto(text, collapsed_);
    const std::size_t amp = collapsed_.find('&');
    if (amp == std::string::npos)
        return collapsed_;
    TranslateReferencesInto(collapsed_, amp, out_);
    return out_;
}

}  // namespace quillet
