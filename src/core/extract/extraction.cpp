#include "extract/extraction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "app/huge_pages.h"
#include "extract/entities.h"
#include "html/html_parser.h"
#include "text/byte_scan.h"
#include "text/text_utils.h"
#include "text/utf8.h"

// The processed document is built in one parse. Each section's handlers see the same event
// stream whichever other handlers are set, and each section starts from its own switches and
// colour, so one parse that feeds five section buffers gives exactly the lines that one parse per
// section would; it is five times cheaper when every section is on.

namespace quillet {

void ProcessedDocument::ForEachLine(
    const std::function<void(std::string_view line, TextColour colour)>& visit) const {
    const std::string_view bytes = bytes_;
    std::size_t start = 0;
    std::size_t colour = 0;
    std::size_t inner = 0;
    for (std::size_t i = 0; i < lineCount_; ++i) {
        std::size_t end = bytes.find('\n', start);
        // A "\n" inside the line is passed over; the listed ones lie in order.
        while (inner < innerBreaks_.size() && innerBreaks_[inner] == end) {
            ++inner;
            end = bytes.find('\n', end + 1);
        }
        while (colour + 1 < colours_.size() && colours_[colour + 1].Start() <= start)
            ++colour;
        visit(bytes.substr(start, end - start), colours_[colour].Colour());
        start = end + 1;
    }
}

std::vector<std::string_view> ProcessedDocument::LineViews() const {
    std::vector<std::string_view> views;
    views.reserve(lineCount_);
    ForEachLine([&](std::string_view line, TextColour) { views.push_back(line); });
    return views;
}

std::vector<TextColour> ProcessedDocument::LineColours() const {
    std::vector<TextColour> colours;
    colours.reserve(lineCount_);
    ForEachLine([&](std::string_view, TextColour colour) { colours.push_back(colour); });
    return colours;
}

void ProcessedDocument::RewriteLines(
    const std::function<std::string_view(std::string_view)>& rewrite) {
    // Most lines come back as they are, and those cost nothing: the lines are only copied from
    // the first one that changes, into a new string, and the old one is let go at the end. The
    // colour marks move with the lines they mark.
    std::string bytes;
    std::vector<std::size_t> innerBreaks;
    std::vector<ColourMark> colours;
    std::size_t colour = 0;
    std::size_t start = 0;
    bool changed = false;
    ForEachLine([&](std::string_view line, TextColour) {
        const std::string_view result = rewrite(line);
        const std::size_t lineStart = start;
        start += line.size() + 1;
        if (!changed) {
            if (result.data() == line.data() && result.size() == line.size())
                return;
            changed = true;
            bytes.reserve(bytes_.size());
            AdviseHugePages(bytes.data(), bytes.capacity());
            bytes.append(bytes_, 0, lineStart);
            for (std::size_t at : innerBreaks_) {
                if (at < lineStart)
                    innerBreaks.push_back(at);
            }
            for (; colour < colours_.size() && colours_[colour].Start() < lineStart; ++colour)
                colours.push_back(colours_[colour]);
        }
        // The marks of the lines from here on start further on or further back now.
        for (; colour < colours_.size() && colours_[colour].Start() == lineStart; ++colour)
            colours.emplace_back(bytes.size(), colours_[colour].Colour());
        for (std::size_t at = result.find('\n'); at != std::string_view::npos;
             at = result.find('\n', at + 1)) {
            innerBreaks.push_back(bytes.size() + at);
        }
        bytes.append(result);
        bytes.push_back('\n');
    });
    if (!changed)
        return;
    bytes_ = std::move(bytes);
    innerBreaks_ = std::move(innerBreaks);
    colours_ = std::move(colours);
}

void ProcessedDocument::Reserve(std::size_t bytes) {
    bytes_.reserve(bytes);
    AdviseHugePages(bytes_.data(), bytes_.capacity());
}

void ProcessedDocument::AddLines(std::string_view lines, std::size_t count,
                                 const std::vector<ColourMark>& marks) {
    const std::size_t base = bytes_.size();
    for (const ColourMark& mark : marks)
        MarkColour(base + mark.Start(), mark.Colour());
    bytes_.append(lines);
    lineCount_ += count;
}

void CountProcessed(const ProcessedDocument& document, const SectionSwitches& sections,
                    const DelimiterSet& delimiters, std::string_view charsPerLine,
                    CountResult& counts) {
    CountDocument(
        [&](const LineVisitor& visit) {
            document.ForEachLine([&](std::string_view line, TextColour) { visit(line); });
        },
        sections, delimiters, charsPerLine, counts);
}

void CountProcessed(const ProcessedDocument& document, const SectionSwitches& sections,
                    const DelimiterSet& delimiters, AsianRule asian, std::string_view charsPerLine,
                    CountResult& counts, AsianCounts& asianChars) {
    CountDocument(
        [&](const LineVisitor& visit) {
            document.ForEachLine([&](std::string_view line, TextColour) { visit(line); });
        },
        sections, delimiters, asian, charsPerLine, counts, asianChars);
}

std::string WorkingText(std::string_view text) {
    // Each lone LF or CR takes one byte more, and the parser appends a CR LF. With room for one
    // more byte for each LF (a quick count) the text is built without being moved, which would
    // hold it twice for a moment; only lone CRs, from very old files, can still make it grow.
    const std::size_t n = text.size();
    std::string joined;
    joined.reserve(n + bytescan::CountEqual(text.data(), n, '\n') + 2);
    AdviseHugePages(joined.data(), joined.capacity());
    // Each line break is found by a block scan for CR or LF that starts just past the previous
    // one, so the scan stays linear while the spans between line breaks are copied whole.
    std::size_t start = 0;
    while (start < n) {
        std::size_t end = start + bytescan::FindEither(text.data() + start, n - start, '\r', '\n');
        joined.append(text, start, end - start);
        if (end == n)
            break;
        if (text[end] == '\r' && end + 1 < n && text[end + 1] == '\n')
            ++end;
        if (end + 1 < n)
            joined += "\r\n";  // the last line has no line break
        start = end + 1;
    }
    RemoveServerBlocksInPlace(joined);
    return joined;
}

std::string RemoveServerBlocks(std::string_view text) {
    std::string out(text);
    RemoveServerBlocksInPlace(out);
    return out;
}

void RemoveServerBlocksInPlace(std::string& s) {
    // Deleting a block can join a "<" before it with a "%" after it into a new "<%"; deleting
    // the first "<%" again and again would remove that one too, so the scan does the same.
    // The kept text is moved down to the front of s: s[0, kept) is the result so far and is
    // never longer than the part already read, so every search below reads bytes at or after
    // i, which no move has overwritten.
    const std::string_view text = s;
    constexpr std::size_t npos = std::string_view::npos;
    const std::size_t n = text.size();
    std::size_t i = text.find("<%");
    if (i == npos) {
        return;  // the common case: nothing to remove, nothing to move
    }
    std::size_t kept = i;
    auto keep = [&](std::size_t from, std::size_t to) {
        if (kept != from) {
            std::memmove(s.data() + kept, s.data() + from, to - from);
        }
        kept += to - from;
    };
    while (i < n) {
        std::size_t open = text.find("<%", i);
        if (open == npos) {
            keep(i, n);
            break;
        }
        keep(i, open);
        std::size_t close = text.find("%>", open + 2);
        if (close == npos) {
            break;  // an unterminated block runs to the end of the text
        }
        i = close + 2;
        while (i < n && text[i] == '%' && kept > 0 && s[kept - 1] == '<') {
            --kept;
            close = text.find("%>", i + 1);
            if (close == npos) {
                s.resize(kept);
                return;
            }
            i = close + 2;
        }
    }
    s.resize(kept);
}

namespace {

// Calls found with each chunk that SplitInChunks returns, in order, without building the list.
template <typename Found>
void ForEachChunk(std::string_view text, Found found) {
    // A text of at most 256 bytes has at most 256 characters, and a chunk ends only after more,
    // so such a text is its own only chunk; most runs of a page are that short.
    if (text.size() <= 256) {
        found(text);
        return;
    }
    std::size_t start = 0;
    std::size_t counter = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        counter += !utf8::IsContinuation(static_cast<unsigned char>(text[i]));
        if (counter > 256 && text[i] == ' ') {
            found(text.substr(start, i + 1 - start));
            start = i + 1;
            counter = 0;
        }
    }
    found(text.substr(start));
}

// Offset of the first CR or LF in text at or after from, or text.size().
std::size_t FindLineBreak(std::string_view text, std::size_t from) {
    return from + bytescan::FindEither(text.data() + from, text.size() - from, '\r', '\n');
}

}  // namespace

// The five names differ in length, so one comparison at most is made per attribute.
CountedValues FindCountedValues(std::span<const HtmlAttributeView> attributes) {
    CountedValues v;
    bool seen[5] = {};
    auto take = [&](int which, std::string_view lowerName, const HtmlAttributeView& attribute,
                    std::string_view& value) {
        if (!seen[which] && EqualsIgnoreCase(attribute.name, lowerName)) {
            seen[which] = true;
            value = attribute.value;
        }
    };
    for (const HtmlAttributeView& attribute : attributes) {
        switch (attribute.name.size()) {
            case 7:
                take(0, "content", attribute, v.content);
                break;
            case 3:
                take(1, "alt", attribute, v.alt);
                break;
            case 5:
                take(2, "value", attribute, v.value);
                break;
            case 11:
                take(3, "onmouseover", attribute, v.onMouseOver);
                break;
            case 10:
                take(4, "onmouseout", attribute, v.onMouseOut);
                break;
            default:
                break;
        }
    }
    return v;
}

std::vector<std::string_view> SplitInChunks(std::string_view text) {
    std::vector<std::string_view> chunks;
    ForEachChunk(text, [&](std::string_view chunk) { chunks.push_back(chunk); });
    return chunks;
}

void UpdateTextSwitch(std::string_view block, bool& textOn) {
    // Every block of a page comes here, and the four that matter differ in length, so the
    // length picks the one or two worth comparing.
    switch (block.size()) {
        case 6:
            if (EqualsIgnoreCase(block, "<code>"))
                textOn = false;
            break;
        case 7:
            if (EqualsIgnoreCase(block, "<style>"))
                textOn = false;
            else if (EqualsIgnoreCase(block, "</code>"))
                textOn = true;
            break;
        case 8:
            if (EqualsIgnoreCase(block, "</style>"))
                textOn = true;
            break;
        default:
            break;
    }
}

SectionSwitches PresetSections(std::string_view source) {
    auto contains = [&](std::string_view term) {
        return FindIgnoreCase(source, term) != std::string_view::npos;
    };
    SectionSwitches s;
    s.meta = contains("content=");
    s.alt = contains("alt=") || contains("onmouseover='");
    s.buttons = contains("<input");
    for (std::string_view form : {"msgbox(", "msgbox (", "alert (", "alert(", "confirm(",
                                  "confirm (", "prompt(", "prompt ("}) {
        if (contains(form)) {
            s.java = true;
            break;
        }
    }
    return s;
}

namespace {

constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Whether text holds lowerForm at offset at, ASCII letters compared without regard to case.
bool FormAt(std::string_view text, std::size_t at, std::string_view lowerForm) {
    if (text.size() - at < lowerForm.size())
        return false;
    for (std::size_t k = 0; k < lowerForm.size(); ++k) {
        if (LowerAscii(text[at + k]) != lowerForm[k])
            return false;
    }
    return true;
}

// Offset of the first byte at or after from that can start a dialog call, an "m", "a", "c" or
// "p" in either case, or text.size() when none does. Setting bit 5 folds exactly those eight
// bytes onto the four small letters, so sixteen bytes are tested at a time by four compares.
std::size_t NextDialogStart(std::string_view text, std::size_t from) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = from;
    // Sixteen bytes at a time: measured in text/byte_scan.h.
#if defined(__SSE2__)
    const __m128i fold = _mm_set1_epi8(0x20);
    const __m128i m = _mm_set1_epi8('m');
    const __m128i a = _mm_set1_epi8('a');
    const __m128i c = _mm_set1_epi8('c');
    const __m128i p = _mm_set1_epi8('p');
    for (; i + 16 <= size; i += 16) {
        const __m128i block =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), fold);
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, m), _mm_cmpeq_epi8(block, a)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, c), _mm_cmpeq_epi8(block, p)));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < size; ++i) {
        const char lower = LowerAscii(data[i]);
        if (lower == 'm' || lower == 'a' || lower == 'c' || lower == 'p')
            return i;
    }
    return size;
}

}  // namespace

void ForEachDialogCall(std::string_view body,
                       const std::function<void(std::string_view argument)>& found) {
    static constexpr std::array<std::string_view, 8> kDialogCalls{
        "msgbox(", "msgbox (", "alert(", "alert (", "confirm(", "confirm (", "prompt(", "prompt ("};
    // The body is searched as the scratch buffer holds it: cut into lines, a CR LF after the
    // first space past every 256th character. The cut text is not built; only where the cuts
    // fall is kept. A CR LF is none of the bytes a call form is made of, nor a ")", so searching
    // the body finds what searching the cut text would, except a form whose space a cut follows
    // ("alert \r\n("), which is no call; an argument that spans a cut carries its CR LF. A body
    // of at most 256 bytes has at most 256 characters and no cut.
    std::vector<std::size_t> cuts;  // offsets in the body where a CR LF goes, in order
    if (body.size() > 256) {
        std::size_t offset = 0;
        bool first = true;
        ForEachChunk(body, [&](std::string_view chunk) {
            if (!first)
                cuts.push_back(offset);
            offset += chunk.size();
            first = false;
        });
    }
    auto cutAt = [&](std::size_t offset) {
        return std::binary_search(cuts.begin(), cuts.end(), offset);
    };
    // The calls are reported form by form, every occurrence of a form before the next form. A
    // search per form would read the body eight times; one pass finds the occurrences of all
    // eight forms instead. For each form it keeps where that form's own search would resume
    // (past the ")" of its last call, or just past the form when no ")" followed), and takes an
    // occurrence only from there on: scanning the offsets in order, that is the same occurrence
    // the form's own forward search would have found next. The calls are then reported in form
    // order from the list of the occurrences taken. A script of a million calls would make that
    // list as big as the script, so each is kept in a byte or two: the distance from the call
    // before, its form and whether a ")" follows, as one number in seven bits a byte, the last
    // byte without its top bit. The ")" is found again when the call is reported; a form's
    // arguments never overlap, so that costs one more read of them.
    constexpr std::size_t npos = std::string_view::npos;
    constexpr std::uint64_t kHasParen = 8;
    std::string calls;  // (distance << 4 | kHasParen | form) per call, seven bits a byte
    std::size_t lastCall = 0;
    std::array<std::size_t, 8> resume{};
    unsigned formsFound = 0;
    // The first ")" at or after parenFrom is paren (npos when none): every argument that starts
    // between the two shares it, so the text is not searched again for it.
    std::size_t parenFrom = 0;
    std::size_t paren = npos;
    bool parenKnown = false;
    const std::string_view text = body;
    const std::size_t n = text.size();
    for (std::size_t i = NextDialogStart(text, 0); i < n; i = NextDialogStart(text, i + 1)) {
        std::size_t firstForm;
        switch (LowerAscii(text[i])) {
            case 'm':
                firstForm = 0;
                break;
            case 'a':
                firstForm = 2;
                break;
            case 'c':
                firstForm = 4;
                break;
            case 'p':
                firstForm = 6;
                break;
            default:
                continue;
        }
        for (std::size_t f = firstForm; f < firstForm + 2; ++f) {
            const std::string_view form = kDialogCalls[f];
            if (i < resume[f] || !FormAt(text, i, form))
                continue;
            // The spaced forms end in " (": a cut after that space parts the form.
            if (form[form.size() - 2] == ' ' && !cuts.empty() && cutAt(i + form.size() - 1))
                continue;
            const std::size_t argStart = i + form.size();
            if (!parenKnown || argStart < parenFrom || (paren != npos && paren < argStart)) {
                paren = text.find(')', argStart);
                parenFrom = argStart;
                parenKnown = true;
            }
            std::uint64_t code =
                static_cast<std::uint64_t>(i - lastCall) << 4 | (paren == npos ? 0 : kHasParen) | f;
            lastCall = i;
            for (; code >= 0x80; code >>= 7)
                calls.push_back(static_cast<char>((code & 0x7F) | 0x80));
            calls.push_back(static_cast<char>(code));
            resume[f] = paren == npos ? argStart : paren + 1;
            formsFound |= 1u << f;
        }
    }
    std::string withCuts;
    for (std::size_t f = 0; f < kDialogCalls.size(); ++f) {
        if ((formsFound & (1u << f)) == 0)
            continue;
        std::size_t at = 0;
        for (std::size_t k = 0; k < calls.size();) {
            std::uint64_t code = 0;
            for (int shift = 0;; shift += 7) {
                const auto byte = static_cast<unsigned char>(calls[k++]);
                code |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
                if (byte < 0x80)
                    break;
            }
            at += static_cast<std::size_t>(code >> 4);
            if ((code & 7) != f)
                continue;
            if ((code & kHasParen) == 0) {
                found({});
                continue;
            }
            const std::size_t argStart = at + kDialogCalls[f].size();
            const std::size_t end = text.find(')', argStart);
            // The cuts from the argument's start up to its ")" are inside it.
            auto cut = std::lower_bound(cuts.begin(), cuts.end(), argStart);
            if (cut == cuts.end() || *cut > end) {
                found(text.substr(argStart, end - argStart));
                continue;
            }
            withCuts.clear();
            std::size_t from = argStart;
            for (; cut != cuts.end() && *cut <= end; ++cut) {
                withCuts.append(text, from, *cut - from);
                withCuts += "\r\n";
                from = *cut;
            }
            withCuts.append(text, from, end - from);
            found(withCuts);
        }
    }
}

namespace {

// The entries of one section and the colour it writes in. The lines are kept as the document
// keeps them, one string of the lines each followed by "\n" and the places where the colour
// changes: no list of strings is regrown while the page is read, and a line costs its bytes.
struct SectionBuffer {
    std::string bytes;
    std::vector<ColourMark> colours;
    std::size_t lineCount = 0;
    TextColour colour = TextColour::Black;

    explicit SectionBuffer(TextColour start) : colour(start) {}

    // Room for about size bytes of entries, asked for at once rather than regrown while the
    // page is read. Untouched room costs no memory.
    void Reserve(std::size_t size) {
        bytes.reserve(size);
        AdviseHugePages(bytes.data(), bytes.capacity());
    }

    void AddLine(std::string_view line, TextColour lineColour) {
        if (colours.empty() || colours.back().Colour() != lineColour)
            colours.emplace_back(bytes.size(), lineColour);
        bytes.append(line);
        bytes.push_back('\n');
        ++lineCount;
    }
    // Appends text as a line; line breaks inside it start further lines, as in a text pane.
    void Append(std::string_view text) {
        std::size_t start = 0;
        for (std::size_t i = FindLineBreak(text, 0); i < text.size();
             i = FindLineBreak(text, start)) {
            AddLine(text.substr(start, i - start), colour);
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        AddLine(text.substr(start), colour);
    }
    void AppendInChunks(std::string_view text) {
        ForEachChunk(text, [&](std::string_view chunk) { Append(chunk); });
    }
};

// Whether name equals lowerName without regard to ASCII case. The lengths are compared here,
// inline, so that most tags are told apart without a call.
inline bool IsName(std::string_view name, std::string_view lowerName) {
    return name.size() == lowerName.size() && EqualsIgnoreCase(name, lowerName);
}

bool IsTxtFile(std::string_view fileName) {
    return EndsWithIgnoreCase(fileName, ".txt");
}

}  // namespace

ProcessedDocument Process(std::string_view source, const ProcessOptions& options) {
    const SectionSwitches& on = options.sections;
    const bool txt = IsTxtFile(options.fileName);
    SectionBuffer meta(TextColour::Navy);
    SectionBuffer alt(TextColour::Green);
    SectionBuffer buttons(TextColour::Purple);
    SectionBuffer java(TextColour::Maroon);
    SectionBuffer text(TextColour::Black);
    // The body text is most of a page's translatable text and, its entities translated, seldom
    // longer than the source; the lines add a "\n" each, at least every 257 characters where
    // a run is cut into chunks. So this much room nearly always holds it without the copy,
    // twice as large, that outgrowing it would make; untouched room costs no memory.
    text.Reserve(source.size() + source.size() / 64 + 64);
    bool buttonsSelect = false;  // the select switch as the buttons handlers see it
    bool textSelect = false;     // the select switch as the text handlers see it
    bool textOn = true;          // the text switch: off inside a bare <style> or <code>
    const bool parseText = !txt;

    EntityTranslator translate(options.entities);
    TLegHtmlParser parser;
    const bool web = options.rules == RuleSet::kWeb;
    // The web rules find the entries; they go into the sections as the classic ones do.
    WebRulesReader webReader(on, parseText,
                             [&](Section section, TextColour colour, std::string_view entry) {
                                 SectionBuffer& buffer = section == Section::kMeta      ? meta
                                                         : section == Section::kAlt     ? alt
                                                         : section == Section::kButtons ? buttons
                                                         : section == Section::kJava    ? java
                                                                                        : text;
                                 buffer.colour = colour;
                                 if (section == Section::kText)
                                     buffer.AppendInChunks(translate(entry));
                                 else
                                     buffer.Append(entry);
                             });
    if (web) {
        if (on.meta || on.alt || on.buttons || on.java || parseText)
            webReader.Attach(parser);
    } else if (on.meta || on.alt || on.buttons || parseText) {
        parser.OnTag = [&](std::string_view tag, std::span<const HtmlAttributeView> attributes) {
            const CountedValues values = FindCountedValues(attributes);
            if (on.meta && IsName(tag, "meta")) {
                meta.colour = TextColour::Navy;
                meta.Append(values.content);
            }
            if (on.alt) {
                std::string_view altText = values.alt;
                if (!altText.empty()) {
                    alt.colour = TextColour::Green;
                    alt.Append(altText);
                }
                for (std::string_view value : {values.onMouseOver, values.onMouseOut}) {
                    if (value.empty())
                        continue;
                    alt.colour = TextColour::Olive;
                    if (value.find("window.status") != std::string_view::npos) {
                        alt.Append(DelimitedText(value, U'\''));
                    }
                }
            }
            const bool selectOpen = IsName(tag, "select");
            const bool selectClose = IsName(tag, "/select");
            if (on.buttons) {
                if (selectOpen)
                    buttonsSelect = true;
                if (selectClose)
                    buttonsSelect = false;
                if (IsName(tag, "input")) {
                    buttons.colour = TextColour::Purple;
                    std::string_view value = values.value;
                    if (!value.empty())
                        buttons.Append(value);
                }
            }
            if (parseText) {
                if (selectOpen)
                    textSelect = true;
                if (selectClose)
                    textSelect = false;
            }
        };
    }
    if (!web && (on.buttons || parseText)) {
        parser.OnText = [&](std::string_view run) {
            if (on.buttons && buttonsSelect) {
                buttons.colour = TextColour::Purple;
                buttons.Append(run);
            }
            if (parseText && textOn && !textSelect) {
                text.colour = TextColour::Black;
                text.AppendInChunks(translate(run));
            }
        };
    }
    if (!web && parseText) {
        parser.OnBlock = [&](std::string_view block) { UpdateTextSwitch(block, textOn); };
    }
    if (!web && on.java) {
        parser.OnScript = [&](std::string_view body) {
            ForEachDialogCall(body, [&](std::string_view argument) {
                java.colour = TextColour::Maroon;
                java.Append(QuotedText(argument));
            });
        };
    }
    if (parser.OnTag || parser.OnText || parser.OnBlock || parser.OnScript) {
        // The working text is built as the batch rules build it from a file, handed to the
        // parser, which appends its line break in the same string, and let go when the parse
        // ends.
        parser.ParseOwnedText(WorkingText(source));
        if (web)
            webReader.Finish();
    }

    if (txt) {
        // A text file goes into TEXT line by line, unparsed.
        std::size_t start = 0;
        std::string_view src = source;
        while (start <= src.size()) {
            std::size_t end = src.find_first_of("\r\n", start);
            if (end == std::string_view::npos) {
                if (start < src.size())
                    text.AddLine(src.substr(start), TextColour::Black);
                break;
            }
            text.AddLine(src.substr(start, end - start), TextColour::Black);
            start =
                end + (src[end] == '\r' && end + 1 < src.size() && src[end + 1] == '\n' ? 2 : 1);
        }
    }

    // The document's lines are written in order: each section's marker lines around its
    // entries, in the order the sections are written. A section's buffer is let go once its
    // lines are in the document, so the entries are not held twice for long.
    ProcessedDocument doc;
    {
        // Each section adds at most four lines of its own (two markers of 52 characters and up
        // to two empty lines), and every line its "\n".
        constexpr std::size_t kOwnLines = 5 * 4;
        std::size_t bytes = kOwnLines * 53;
        for (const SectionBuffer* buffer : {&meta, &alt, &buttons, &java, &text}) {
            bytes += buffer->bytes.size();
        }
        doc.Reserve(bytes);
    }
    auto emit = [&](Section section, SectionBuffer& buffer, TextColour startColour,
                    bool extraLine) {
        const SectionMarkers& markers = MarkersOf(section);
        doc.AddLine(markers.begin, startColour);
        doc.AddLines(buffer.bytes, buffer.lineCount, buffer.colours);
        const TextColour last = buffer.colour;
        if (extraLine)
            doc.AddLine({}, last);
        doc.AddLine({}, last);
        doc.AddLine(markers.end, last);
        buffer = SectionBuffer(last);
    };
    const bool textFilter = options.filterIndex == 4;
    if (on.meta)
        emit(Section::kMeta, meta, TextColour::Navy, textFilter);
    if (on.alt)
        emit(Section::kAlt, alt, TextColour::Green, textFilter);
    if (on.buttons)
        emit(Section::kButtons, buttons, TextColour::Purple, false);
    if (on.java)
        emit(Section::kJava, java, TextColour::Maroon, false);
    emit(Section::kText, text, TextColour::Black, false);

    // Delimiter detection looks at the lines of the sections that were built, before the
    // entities of the lines are translated. Each byte adds its flag from a table, which gives
    // the same flags as testing the five characters one by one.
    {
        enum : unsigned char { kQuote = 1, kHyphen = 2, kStroke = 4, kSlash = 8, kEqual = 16 };
        static constexpr auto kFlags = [] {
            std::array<unsigned char, 256> flags{};
            flags['\''] = kQuote;
            flags['-'] = kHyphen;
            flags['|'] = kStroke;
            flags['/'] = kSlash;
            flags['='] = kEqual;
            return flags;
        }();
        const LineWalk walk = [&](const LineVisitor& visit) {
            doc.ForEachLine([&](std::string_view line, TextColour) { visit(line); });
        };
        const std::array<SectionSpan, 5> spans = FindSections(walk);
        const bool read[5] = {on.meta, on.alt, on.buttons, on.java, true};
        // Once all five have been seen no further byte can change the flags, so the look stops
        // (the walk itself goes on to the end, which costs little).
        constexpr unsigned kAll = kQuote | kHyphen | kStroke | kSlash | kEqual;
        unsigned seen = 0;
        std::size_t at = 0;
        walk([&](std::string_view line) {
            const std::size_t i = at++;
            if (seen == kAll)
                return;
            for (std::size_t s = 0; s < spans.size(); ++s) {
                if (read[s] && spans[s].found && i >= spans[s].first && i < spans[s].last) {
                    for (char c : line) {
                        seen |= kFlags[static_cast<unsigned char>(c)];
                    }
                    // A line's flags are the same for every section around it.
                    break;
                }
            }
        });
        DetectedDelimiters& d = doc.detected;
        d.invertedComma = (seen & kQuote) != 0;
        d.hyphen = (seen & kHyphen) != 0;
        d.verticalStroke = (seen & kStroke) != 0;
        d.slash = (seen & kSlash) != 0;
        d.equal = (seen & kEqual) != 0;
    }

    // Then every line is translated.
    if (options.entities) {
        EntityTranslator translateLine(true);
        doc.RewriteLines([&](std::string_view line) { return translateLine(line); });
    }
    return doc;
}

}  // namespace quillet
