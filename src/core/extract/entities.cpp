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
#include <vector>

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

static_assert(std::size(kClassicReferences) == 100);

// Appends a code point, passing those up to 255 through the character map.
void AppendMapped(std::string& out, char32_t cp) {
    utf8::Append(out, cp < 256 ? CharacterMap()[cp] : cp);
}

// Every name of both tables with the bytes its reference becomes, in an open-addressing hash
// table, so that a candidate is found with one hash and, mostly, one comparison instead of a
// binary search with a string comparison per step. A name in both tables takes the classic
// entry, which is looked up first; the bytes are those AppendMapped writes for the entry.
class NamedReferences {
  public:
    NamedReferences() {
        entries_.reserve(std::size(kClassicReferences) + std::size(kHtml5References));
        for (const ClassicReference& classic : kClassicReferences) {
            std::string bytes;
            AppendMapped(bytes, classic.code);
            Add(classic.name, bytes);
        }
        for (const Html5Reference& entry : kHtml5References) {
            std::string bytes;
            AppendMapped(bytes, entry.first);
            if (entry.second != 0)
                AppendMapped(bytes, entry.second);
            Add(entry.name, bytes);
        }
    }

    // The bytes the reference "&name;" becomes, or nullptr when name is no known name.
    const std::string* Find(std::string_view name) const {
        if (name.empty() || name.size() > longest_)
            return nullptr;
        for (std::size_t slot = Hash(name);; slot = (slot + 1) & kMask) {
            const std::uint16_t at = slots_[slot];
            if (at == kEmpty)
                return nullptr;
            if (entries_[at].name == name)
                return &entries_[at].bytes;
        }
    }

  private:
    struct Entry {
        std::string_view name;
        std::string bytes;
    };
    // Four times as many slots as names keep the probe chains short.
    static constexpr std::size_t kSlots = 16384;
    static constexpr std::size_t kMask = kSlots - 1;
    static constexpr std::uint16_t kEmpty = 0xFFFF;
    static_assert(std::size(kClassicReferences) + std::size(kHtml5References) < kSlots / 2);

    static std::size_t Hash(std::string_view name) {
        std::uint32_t h = 2166136261u;  // FNV-1a
        for (char c : name) {
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        }
        return (h ^ (h >> 15)) & kMask;
    }

    void Add(std::string_view name, const std::string& bytes) {
        std::size_t slot = Hash(name);
        for (; slots_[slot] != kEmpty; slot = (slot + 1) & kMask) {
            if (entries_[slots_[slot]].name == name)
                return;  // the first table's entry stands
        }
        slots_[slot] = static_cast<std::uint16_t>(entries_.size());
        entries_.push_back({name, bytes});
        longest_ = std::max(longest_, name.size());
    }

    std::vector<Entry> entries_;
    std::array<std::uint16_t, kSlots> slots_ = MakeEmptySlots();
    std::size_t longest_ = 0;

    static constexpr std::array<std::uint16_t, kSlots> MakeEmptySlots() {
        std::array<std::uint16_t, kSlots> slots{};
        slots.fill(kEmpty);
        return slots;
    }
};

const NamedReferences& KnownNames() {
    static const NamedReferences names;
    return names;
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
    const std::string* bytes = KnownNames().Find(candidate.substr(1, candidate.size() - 2));
    if (bytes == nullptr)
        return false;
    out.append(*bytes);
    return true;
}

// Offset of the first byte at or after from that starts a run of spaces and line feeds the
// collapse changes: a line feed, or a space followed by a space or a line feed. Such a run is
// always maximal, since a space or line feed just before it would have been found first.
// Sixteen bytes are tested at a time while a seventeenth follows, for the look at the next byte.
std::size_t FindCollapseStart(const char* data, std::size_t size, std::size_t from) {
    std::size_t i = from;
    // Sixteen bytes at a time: measured in text/byte_scan.h.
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
// at the end. firstRun is where the first such run starts, as FindCollapseStart found it.
void CollapseSpacesInto(std::string_view text, std::size_t firstRun, std::string& s) {
    s.resize(text.size());
    char* const out = s.data();
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t kept = 0;
    std::size_t pos = 0;
    std::size_t run = firstRun;
    while (pos < size) {
        if (pos != 0)
            run = FindCollapseStart(data, size, pos);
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
    if (!enabled_)
        return text;
    // The parser hands over text runs and values with their blanks already collapsed, so most
    // pieces have nothing for the first pass to change; those go to the second pass as they
    // are, without the copy the collapse would make. Most runs of a page hold no reference
    // either and are handed back whole.
    std::string_view collapsed = text;
    const std::size_t firstRun = FindCollapseStart(text.data(), text.size(), 0);
    if (firstRun != text.size()) {
        CollapseSpacesInto(text, firstRun, collapsed_);
        collapsed = collapsed_;
    }
    return Collapsed(collapsed);
}

std::string_view EntityTranslator::Collapsed(std::string_view text) {
    if (!enabled_)
        return text;
    const std::size_t amp = text.find('&');
    if (amp == std::string_view::npos)
        return text;
    TranslateReferencesInto(text, amp, out_);
    return out_;
}

}  // namespace quillet
