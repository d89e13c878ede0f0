#include "analysis/segments.h"

#include <functional>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include "app/error.h"
#include "extract/extraction.h"
#include "text/utf8.h"

namespace quillet {

WordCounter CountWordsWith(const DelimiterSet& delimiters) {
    return [&delimiters](std::string_view text) { return CountWords(text, delimiters); };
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

void AppendKey(std::string_view text, std::string& out) {
    bool pendingBlank = false;
    bool any = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        if (BlankAt(text, i, length)) {
            pendingBlank = any;
            i += length;
            continue;
        }
        if (pendingBlank)
            out.push_back(' ');
        pendingBlank = false;
        any = true;
        out.push_back(text[i]);
        ++i;
    }
}

// Whether ICU could find a sentence boundary inside an ASCII line: such a boundary follows a
// full stop, an exclamation or a question mark (line breaks are cut before ICU sees the line),
// and one that is followed only by more such marks, closing quotes or brackets and blanks ends
// the sentence at the end of the line, which is no cut. Lines with other characters always go
// to ICU, since many scripts have marks of their own.
bool MayHaveInnerSentence(std::string_view line) {
    std::size_t stop = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c >= 0x80)
            return true;
        if (stop == std::string_view::npos && (c == '.' || c == '!' || c == '?'))
            stop = i;
    }
    if (stop == std::string_view::npos)
        return false;
    for (std::size_t i = stop; i < line.size(); ++i) {
        switch (line[i]) {
            case '.':
            case '!':
            case '?':
            case '"':
            case '\'':
            case ')':
            case ']':
            case '}':
            case ' ':
            case '\t':
                break;
            default:
                return true;
        }
    }
    return false;
}

}  // namespace

std::string SegmentKey(std::string_view text) {
    std::string key;
    AppendKey(text, key);
    return key;
}

struct Segmenter::Icu {
    std::unique_ptr<icu::BreakIterator> sentences;
    UText text = UTEXT_INITIALIZER;
    ~Icu() { utext_close(&text); }
};

Segmenter::Segmenter(const DelimiterSet& delimiters, WordCounter words)
    : delimiters_(delimiters), words_(std::move(words)), icu_(std::make_unique<Icu>()) {
    UErrorCode status = U_ZERO_ERROR;
    icu_->sentences.reset(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !icu_->sentences)
        throw Error(std::string("Cannot load the sentence rules: ") + u_errorName(status));
}

Segmenter::~Segmenter() = default;

void Segmenter::Add(std::string_view text, Section section, FileSegments& out) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (i > start)
                AddLine(text.substr(start, i - start), section, out);
            start = i + 1;
        }
    }
    if (start < text.size())
        AddLine(text.substr(start), section, out);
}

void Segmenter::AddCounted(std::string_view text, std::int64_t words, Section section,
                           FileSegments& out) {
    if (text.find_first_of("\r\n") == std::string_view::npos && !MayHaveInnerSentence(text)) {
        AddPiece(text, words, section, out);
        return;
    }
    Add(text, section, out);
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
    if (delimiters_.IsDelimiter(utf8::Next(line, i)))
        return true;
    i = at;
    return delimiters_.IsDelimiter(utf8::Next(line, i));
}

void Segmenter::AddPiece(std::string_view piece, std::int64_t words, Section section,
                         FileSegments& out) {
    if (words == 0)
        return;
    Segment s;
    s.keyStart = out.keys.size();
    AppendKey(piece, out.keys);
    s.keyLength = out.keys.size() - s.keyStart;
    s.hash = std::hash<std::string_view>{}(out.KeyOf(s));
    s.words = words;
    s.section = section;
    out.segments.push_back(s);
}

void Segmenter::AddLine(std::string_view line, Section section, FileSegments& out) {
    if (!MayHaveInnerSentence(line)) {
        AddPiece(line, words_(line), section, out);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&icu_->text, line.data(), static_cast<int64_t>(line.size()), &status);
    if (U_FAILURE(status)) {
        AddPiece(line, words_(line), section, out);
        return;
    }
    icu_->sentences->setText(&icu_->text, status);
    if (U_FAILURE(status)) {
        AddPiece(line, words_(line), section, out);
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
        AddPiece(line, words_(line), section, out);
        return;
    }
    cuts_.push_back(line.size());
    // The words of the pieces, checked against the words of the line: the rule of the counts is
    // additive over cuts beside a delimiter, but a rule put in its place need not be, and the
    // bands must add up to the counted words exactly; such a line stays one segment.
    const std::size_t first = out.segments.size();
    const std::size_t firstKey = out.keys.size();
    std::int64_t sum = 0;
    std::size_t from = 0;
    for (std::size_t cut : cuts_) {
        const std::string_view piece = line.substr(from, cut - from);
        const std::int64_t words = words_(piece);
        sum += words;
        AddPiece(piece, words, section, out);
        from = cut;
    }
    const std::int64_t whole = words_(line);
    if (sum != whole) {
        out.segments.resize(first);
        out.keys.resize(firstKey);
        AddPiece(line, whole, section, out);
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
