#include "html/html_parser.h"

#include <bit>
#include <cstring>

#include "app/huge_pages.h"
#include "text/byte_scan.h"

// Conventions of this file. The working text is held as bytes and every position inside the
// parser is a 0-based byte offset p; offset n (the text's size) is the position just past the
// end. Only errors need the 1-based code-point position, so offsets are turned into positions
// there alone, through a cursor that moves forward with the parse. Each step function leaves p
// where the next step starts and records at most one error; the main loop hands that error to
// OnError. Every search runs forward from p and never rescans text that an earlier step passed,
// so a whole parse is linear in the size of the text.

namespace quillet {

namespace {

constexpr bool IsBlank(unsigned char c) {
    return c == 9 || c == 10 || c == 13 || c == 32;
}

// A set of bytes that stops a scan, looked up in one table access per byte.
struct StopSet {
    bool member[256] = {};
    constexpr explicit StopSet(std::string_view bytes) {
        for (char c : bytes) {
            member[static_cast<unsigned char>(c)] = true;
        }
    }
    constexpr bool Has(char c) const { return member[static_cast<unsigned char>(c)]; }
};

constexpr StopSet kTagNameStops(" \t\r\n>");
constexpr StopSet kAttributeNameStops(" \t\r\n=>");

constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Whether text holds lowerPattern at offset at, comparing ASCII letters without regard to case.
bool HasAtIgnoringCase(std::string_view text, std::size_t at, std::string_view lowerPattern) {
    if (text.size() - at < lowerPattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerPattern.size(); ++i) {
        if (AsciiLower(text[at + i]) != lowerPattern[i]) {
            return false;
        }
    }
    return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// Offset of the first byte c in text at or after from, or npos.
std::size_t FindByte(std::string_view text, std::size_t from, char c) {
    if (from >= text.size()) {
        return std::string_view::npos;
    }
    const void* hit = std::memchr(text.data() + from, c, text.size() - from);
    return hit == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

// Drops every character from code 0 to the space at both ends.
std::string_view TrimControls(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && static_cast<unsigned char>(s[begin]) <= 32) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 32) {
        --end;
    }
    return s.substr(begin, end - begin);
}

// Offset of the first byte at or after from in an already trimmed token that normalizing must
// change: a TAB, LF or CR, or a space followed by a space; size when there is none. A trimmed
// token never ends with a blank, so a byte follows every space in it. The block loops test the
// same bytes as the one-at-a-time loop at the end, and the first hit in a block is where that
// loop would stop; after a hit the later loops stop at once at the same offset.
std::size_t FindChange(const char* data, std::size_t from, std::size_t size) {
    std::size_t i = from;
    // Sixteen bytes at a time: measured in text/byte_scan.h.
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i space = _mm_set1_epi8(' ');
    // Sixteen characters at a time while a seventeenth follows.
    while (i + 17 <= size) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        const __m128i needs = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, tab), _mm_cmpeq_epi8(block, lf)),
            _mm_or_si128(_mm_cmpeq_epi8(block, cr),
                         _mm_and_si128(_mm_cmpeq_epi8(block, space), _mm_cmpeq_epi8(next, space))));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(needs));
        if (bits != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(bits));
        }
        i += 16;
    }
#endif
    for (; i < size; ++i) {
        // One comparison per character in the common case: only codes up to the space matter.
        const char c = data[i];
        if (static_cast<unsigned char>(c) <= 32 &&
            (c == '\t' || c == '\n' || c == '\r' || (c == ' ' && data[i + 1] == ' '))) {
            return i;
        }
    }
    return size;
}

// The normalized form of token: trimmed of codes 0 to 32 at both ends, TAB, LF and CR turned
// into spaces and runs of spaces collapsed. Tokens that need no change (most tag and attribute
// names) are handed back as a view of themselves; the others are built in buffer.
std::string_view NormalizedView(std::string_view token, std::string& buffer) {
    // Most tag names, attribute names and values hold no byte from code 0 to the space. Such a
    // token has nothing to trim at either end and no blank inside, so every step below would
    // hand it back unchanged; one test settles it.
    if (bytescan::NoneUpToSpace(token.data(), token.size())) {
        return token;
    }
    const std::string_view trimmed = TrimControls(token);
    const char* const data = trimmed.data();
    const std::size_t size = trimmed.size();
    std::size_t change = FindChange(data, 0, size);
    if (change == size) {
        return trimmed;
    }
    // Between two changes the token is copied as it stands: whatever blanks it holds there are
    // single spaces between other characters, which normalizing keeps. The normalized token is
    // never longer than the token, so room for that is asked for at once: a long run grown by
    // doubling would take twice its size for a moment.
    buffer.clear();
    buffer.reserve(size);
    std::size_t i = 0;
    while (true) {
        // A single space may stand just before the blank that needs a change; it belongs to
        // the same run of blanks.
        if (change > i && data[change - 1] == ' ') {
            --change;
        }
        buffer.append(data + i, change - i);
        // The run of blanks becomes one space; a character follows it, the token being trimmed.
        i = change;
        while (IsBlank(static_cast<unsigned char>(data[i]))) {
            ++i;
        }
        buffer.push_back(' ');
        change = FindChange(data, i, size);
        if (change == size) {
            buffer.append(data + i, size - i);
            return buffer;
        }
    }
}

// Turns byte offsets of the working text into 1-based code-point positions. Errors come in
// document order, so the cursor mostly moves forward and the total cost stays linear; a move
// backward is still answered correctly.
class CodePointCursor {
  public:
    explicit CodePointCursor(std::string_view text) : text_(text) {}

    std::int64_t PositionOf(std::size_t offset) {
        if (offset >= byte_) {
            count_ += CountLeads(offset - byte_);
        } else {
            count_ -= CountLeads(byte_ - offset, offset);
        }
        byte_ = offset;
        return static_cast<std::int64_t>(count_) + 1;
    }

  private:
    std::size_t CountLeads(std::size_t length) const { return CountLeads(length, byte_); }
    std::size_t CountLeads(std::size_t length, std::size_t from) const {
        std::size_t leads = 0;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text_.data()) + from;
        for (std::size_t i = 0; i < length; ++i) {
            leads += (bytes[i] & 0xC0) != 0x80;
        }
        return leads;
    }

    std::string_view text_;
    std::size_t byte_ = 0;
    std::size_t count_ = 0;
};

// One run of the parser over one working text. It keeps the state of the parse and the buffers
// that the events reuse from token to token.
class ParseRun {
  public:
    ParseRun(TLegHtmlParser& owner, std::string_view text)
        : owner_(owner), w_(text), n_(text.size()), cursor_(text) {}

    void Run() {
        while (p_ < n_) {
            switch (mode_) {
                case Mode::kScript:
                    ScriptStep();
                    break;
                case Mode::kNormal:
                case Mode::kScriptComment:
                    if (w_[p_] == '<') {
                        TagStep();
                    } else {
                        TextStep();
                    }
                    break;
            }
            if (error_ != 0) {
                if (owner_.OnError) {
                    bool abort = false;
                    owner_.OnError(static_cast<HtmlError>(error_), cursor_.PositionOf(errorAt_),
                                   abort);
                    if (abort) {
                        return;
                    }
                }
                error_ = 0;
            }
        }
    }

  private:
    enum class Mode { kNormal, kScript, kScriptComment };

    static constexpr std::size_t npos = std::string_view::npos;

    void SetError(int code, std::size_t at) {
        error_ = code;
        errorAt_ = at;
    }

    // Codes 1, 2 and 6 end the parse: they are raised at the end of the text.
    void FailAtEnd(int code) {
        p_ = n_;
        SetError(code, n_);
    }

    bool SkipBlanks() {
        while (p_ < n_ && IsBlank(static_cast<unsigned char>(w_[p_]))) {
            ++p_;
        }
        return p_ < n_;
    }

    // Advances p to the first blank or ">" (and "=" too when kStopAtEquals is set, as for an
    // attribute name); fails at the end of the text. clean tells whether the bytes passed over
    // hold none from code 0 to the space, so that a caller knows without a second look that the
    // token needs no normalizing. Sixteen bytes are compared at a time where the processor has
    // the instructions for it: the lowest stop of a block is the first one, and the bytes up to
    // the space below it are those that the byte-by-byte loop that ends the scan would see.
    template <bool kStopAtEquals>
    bool ScanUntil(bool& clean) {
        constexpr const StopSet& stops = kStopAtEquals ? kAttributeNameStops : kTagNameStops;
        clean = true;
        // Sixteen bytes at a time: measured in text/byte_scan.h.
#if defined(__SSE2__)
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i greater = _mm_set1_epi8('>');
        [[maybe_unused]] const __m128i equal = _mm_set1_epi8('=');
        while (p_ + 16 <= n_) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w_.data() + p_));
            __m128i hit =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, tab), _mm_cmpeq_epi8(block, lf)),
                             _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, space)));
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, greater));
            if constexpr (kStopAtEquals) {
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, equal));
            }
            // A byte is at most 32 exactly when the unsigned minimum of it and 32 is itself.
            const auto low = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, space), block)));
            const auto stopBits = static_cast<unsigned>(_mm_movemask_epi8(hit));
            if (stopBits != 0) {
                const auto at = static_cast<unsigned>(std::countr_zero(stopBits));
                clean = clean && (low & ((1u << at) - 1)) == 0;
                p_ += at;
                return true;
            }
            clean = clean && low == 0;
            p_ += 16;
        }
#endif
        while (p_ < n_ && !stops.Has(w_[p_])) {
            clean = clean && static_cast<unsigned char>(w_[p_]) > 32;
            ++p_;
        }
        return p_ < n_;
    }

    // Offset of the first byte quote at or after from, or npos; clean tells whether the bytes
    // before it hold none from code 0 to the space. Sixteen bytes at a time as in ScanUntil.
    std::size_t FindQuote(std::size_t from, char quote, bool& clean) const {
        clean = true;
        std::size_t i = from;
        // Sixteen bytes at a time: measured in text/byte_scan.h.
#if defined(__SSE2__)
        const __m128i want = _mm_set1_epi8(quote);
        const __m128i space = _mm_set1_epi8(' ');
        for (; i + 16 <= n_; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w_.data() + i));
            const auto low = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, space), block)));
            const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, want)));
            if (hits != 0) {
                const auto at = static_cast<unsigned>(std::countr_zero(hits));
                clean = clean && (low & ((1u << at) - 1)) == 0;
                return i + at;
            }
            clean = clean && low == 0;
        }
#endif
        for (; i < n_; ++i) {
            if (w_[i] == quote) {
                return i;
            }
            clean = clean && static_cast<unsigned char>(w_[i]) > 32;
        }
        return npos;
    }

    // Offset of the first "<" in [from, to), or npos. Tags are short, so most are covered by
    // one sixteen-byte block, read past to while the text lasts, of which only the bits below
    // to count; the last bytes of the text are looked at one by one.
    std::size_t FindLessBefore(std::size_t from, std::size_t to) const {
        std::size_t i = from;
        // Sixteen bytes at a time: measured in text/byte_scan.h.
#if defined(__SSE2__)
        const __m128i less = _mm_set1_epi8('<');
        for (; i < to && i + 16 <= n_; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w_.data() + i));
            auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, less)));
            if (to - i < 16) {
                hits &= (1u << (to - i)) - 1;
            }
            if (hits != 0) {
                return i + static_cast<std::size_t>(std::countr_zero(hits));
            }
        }
#endif
        for (; i < to; ++i) {
            if (w_[i] == '<') {
                return i;
            }
        }
        return npos;
    }

    // A construct followed by CR LF or a lone CR swallows it, so that the line break after a
    // tag does not become a text run of its own. A lone LF is kept.
    void SkipLineBreak() {
        if (p_ < n_ && w_[p_] == '\r') {
            ++p_;
            if (p_ < n_ && w_[p_] == '\n') {
                ++p_;
            }
        }
    }

    void Block(std::string_view token) {
        if (owner_.OnBlock) {
            owner_.OnBlock(token);
        }
    }

    std::string_view Processed(std::string_view token, std::string& buffer) const {
        return owner_.Normalize ? NormalizedView(token, buffer) : token;
    }

    // The attribute as views for OnTag. A token that normalizing changes is written to
    // viewText_, which may move as it grows, so its view is only recorded as an offset here and
    // made once the tag's attributes are all read (in EndAttributeViews).
    void AddAttributeView(std::string_view name, bool nameClean, std::string_view value,
                          bool valueClean) {
        const std::size_t index = views_.size();
        views_.push_back(
            {ViewToken(name, nameClean, index, false), ViewToken(value, valueClean, index, true)});
    }

    std::string_view ViewToken(std::string_view token, bool clean, std::size_t index,
                               bool isValue) {
        if (!owner_.Normalize || clean) {
            return token;
        }
        const std::string_view normalized = NormalizedView(token, scratch_);
        // NormalizedView hands back either a piece of the token itself or the buffer it built.
        if (normalized.data() != scratch_.data()) {
            return normalized;
        }
        movedViews_.push_back({index, isValue, viewText_.size(), normalized.size()});
        viewText_.append(normalized);
        return {};
    }

    void EndAttributeViews() {
        for (const MovedView& moved : movedViews_) {
            const std::string_view view(viewText_.data() + moved.offset, moved.size);
            (moved.isValue ? views_[moved.index].value : views_[moved.index].name) = view;
        }
    }

    // Offset of the first "</script>" at or after from, letters compared without regard to case.
    std::size_t FindScriptEndTag(std::size_t from) const {
        for (std::size_t at = FindByte(w_, from, '<'); at != npos; at = FindByte(w_, at + 1, '<')) {
            if (HasAtIgnoringCase(w_, at, "</script>")) {
                return at;
            }
        }
        return npos;
    }

    // Where the dashes of a comment end that start at offset dashes: past every "-" while the
    // position is before the last character, then past any blanks. The comment closes well when
    // a ">" stands there.
    std::size_t PastClosingDashes(std::size_t dashes) const {
        std::size_t q = dashes;
        while (q + 1 < n_ && w_[q] == '-') {
            ++q;
        }
        while (q < n_ && IsBlank(static_cast<unsigned char>(w_[q]))) {
            ++q;
        }
        return q;
    }

    // Looks for the end of a comment inside a script body from offset from: the first "--" that
    // is followed, after further dashes and blanks, by ">". Old pages hide their scripts in a
    // comment and use "--" as the decrement operator inside it, so a "--" without ">" must not
    // end such a comment. The search stops at the first "</script>" (any case), the end tag
    // that ends the script whatever the comment does; a "</script" without its ">" ends no
    // script, so it does not end the search either. Returns the offset of the "--", or npos.
    std::size_t FindScriptCommentEnd(std::size_t from) const {
        std::size_t i = from;
        while (i < n_) {
            const char c = w_[i];
            if (c == '<') {
                if (HasAtIgnoringCase(w_, i, "</script>")) {
                    return npos;
                }
            } else if (c == '-' && i + 1 < n_ && w_[i + 1] == '-') {
                const std::size_t q = PastClosingDashes(i);
                if (q < n_ && w_[q] == '>') {
                    return i;
                }
                // No "--" that closes well can start inside the dashes and blanks just passed,
                // so the search goes on from the character that failed.
                i = q;
                continue;
            }
            ++i;
        }
        return npos;
    }

    void ScriptStep() {
        const std::size_t start = p_;
        if (!SkipBlanks()) {
            SetError(6, n_);
            return;
        }
        if (n_ - p_ >= 4 && w_[p_] == '<' && w_[p_ + 1] == '!' && w_[p_ + 2] == '-' &&
            w_[p_ + 3] == '-') {
            const std::size_t end = FindScriptCommentEnd(p_ + 4);
            if (end != npos) {
                scriptCommentAt_ = p_;
                scriptCommentEnd_ = end;
                mode_ = Mode::kScriptComment;
                return;
            }
            // The comment does not close before the end tag: the body is read as if it held no
            // comment.
        }
        p_ = start;
        const std::size_t endTag = FindScriptEndTag(p_);
        if (endTag == npos) {
            FailAtEnd(6);
            return;
        }
        const std::string_view body = w_.substr(start, endTag - start);
        Block(body);
        if (owner_.OnScript) {
            owner_.OnScript(body);
        }
        p_ = endTag;
        mode_ = Mode::kNormal;
    }

    void CommentStep(std::size_t tagStart) {
        p_ += 3;
        const std::size_t innerStart = p_;
        std::size_t dashes = npos;
        if (mode_ == Mode::kScriptComment) {
            dashes =
                tagStart == scriptCommentAt_ ? scriptCommentEnd_ : FindScriptCommentEnd(innerStart);
        } else {
            for (std::size_t at = FindByte(w_, innerStart, '-'); at != npos;
                 at = FindByte(w_, at + 1, '-')) {
                if (at + 1 < n_ && w_[at + 1] == '-') {
                    dashes = at;
                    break;
                }
            }
        }
        if (dashes == npos) {
            FailAtEnd(2);
            return;
        }
        const std::string_view inner = w_.substr(innerStart, dashes - innerStart);
        p_ = PastClosingDashes(dashes);
        if (p_ >= n_) {
            FailAtEnd(1);
            return;
        }
        if (w_[p_] != '>') {
            // Parsing goes on from the offending character, in the same mode.
            SetError(3, p_);
            return;
        }
        Block(w_.substr(tagStart, p_ + 1 - tagStart));
        const TLegHtmlParser::TokenEvent& event =
            mode_ == Mode::kScriptComment ? owner_.OnScript : owner_.OnComment;
        if (event) {
            event(inner);
        }
        mode_ = Mode::kNormal;
        ++p_;
        SkipLineBreak();
    }

    // Reads the attributes that follow a tag name; collects them only when collect is set.
    // Returns false when the text ends inside them.
    bool ReadAttributes(bool collect) {
        views_.clear();
        movedViews_.clear();
        viewText_.clear();
        while (p_ < n_ && w_[p_] != '>') {
            if (!SkipBlanks()) {
                return false;
            }
            const std::size_t nameStart = p_;
            bool nameClean = true;
            if (!ScanUntil<true>(nameClean)) {
                return false;
            }
            if (p_ == nameStart) {
                // An empty name ends the tag here, at the "=" or ">".
                return true;
            }
            const std::string_view name = w_.substr(nameStart, p_ - nameStart);
            if (!SkipBlanks()) {
                return false;
            }
            if (w_[p_] != '=') {
                // An attribute without a value is dropped.
                continue;
            }
            ++p_;
            if (!SkipBlanks()) {
                return false;
            }
            std::string_view value;
            bool valueClean = true;
            const char quote = w_[p_];
            if (quote == '"' || quote == '\'') {
                const std::size_t close = FindQuote(p_ + 1, quote, valueClean);
                if (close == npos) {
                    return false;
                }
                value = w_.substr(p_ + 1, close - p_ - 1);
                p_ = close + 1;
            } else {
                const std::size_t valueStart = p_;
                if (!ScanUntil<false>(valueClean)) {
                    return false;
                }
                value = w_.substr(valueStart, p_ - valueStart);
            }
            if (collect) {
                AddAttributeView(name, nameClean, value, valueClean);
            }
        }
        return true;
    }

    void TagStep() {
        const std::size_t tagStart = p_;
        ++p_;
        if (n_ - p_ >= 3 && w_[p_] == '!' && w_[p_ + 1] == '-' && w_[p_ + 2] == '-') {
            CommentStep(tagStart);
            return;
        }
        if (!SkipBlanks()) {
            FailAtEnd(1);
            return;
        }
        bool declaration = false;
        bool wordClean = false;
        std::string_view word;
        if (w_[p_] == '!') {
            declaration = true;
            ++p_;
            const std::size_t wordStart = p_;
            const std::size_t close = FindByte(w_, p_, '>');
            if (close == npos) {
                FailAtEnd(1);
                return;
            }
            p_ = close;
            word = w_.substr(wordStart, p_ - wordStart);
        } else {
            const std::size_t wordStart = p_;
            if (!ScanUntil<false>(wordClean)) {
                FailAtEnd(1);
                return;
            }
            word = w_.substr(wordStart, p_ - wordStart);
            if (!word.empty() && !ReadAttributes(static_cast<bool>(owner_.OnTag))) {
                FailAtEnd(1);
                return;
            }
            // The raw name decides, so that the choice of mode does not depend on Normalize.
            if (EqualsIgnoringCase(word, "script")) {
                mode_ = Mode::kScript;
            }
        }
        if (p_ >= n_) {
            FailAtEnd(1);
            return;
        }
        // The first "<" after the tag's own, up to its end.
        const std::size_t innerLess = FindLessBefore(tagStart + 1, p_);
        if (innerLess != npos) {
            // Parsing goes on from the tag's end, which starts the next text run.
            SetError(4, innerLess);
            return;
        }
        Block(w_.substr(tagStart, p_ + 1 - tagStart));
        if (declaration) {
            if (owner_.OnDTDTag) {
                owner_.OnDTDTag(Processed(word, nameBuffer_));
            }
        } else if (owner_.OnTag) {
            if (word.empty()) {
                // A tag without a name reads no attributes.
                views_.clear();
                movedViews_.clear();
            }
            const std::string_view tag = wordClean ? word : Processed(word, nameBuffer_);
            EndAttributeViews();
            owner_.OnTag(tag, views_);
        }
        ++p_;
        SkipLineBreak();
    }

    void TextStep() {
        const std::size_t start = p_;
        // One scan finds the first "<" or ">". A "<" first means the run holds no ">"; a ">"
        // first is the error, and the run's end is then looked for past it, so the run and the
        // error position are those that a search for "<" followed by one for ">" would give.
        const std::size_t stop =
            start + bytescan::FindEither(w_.data() + start, n_ - start, '<', '>');
        if (stop < n_ && w_[stop] == '>') {
            const std::size_t next = FindByte(w_, stop + 1, '<');
            p_ = next == npos ? n_ : next;
            // The run is dropped; parsing goes on at the next "<".
            SetError(5, stop);
            return;
        }
        p_ = stop;
        std::string_view run = w_.substr(start, p_ - start);
        if (run.ends_with("\r\n")) {
            run.remove_suffix(2);
        } else if (run.ends_with('\n') || run.ends_with('\r')) {
            run.remove_suffix(1);
        }
        Block(run);
        if (owner_.OnText) {
            // The run is trimmed even when tokens are not normalized.
            const std::string_view text = Processed(TrimControls(run), textBuffer_);
            if (!text.empty()) {
                owner_.OnText(text);
            }
        }
    }

    TLegHtmlParser& owner_;
    const std::string_view w_;
    const std::size_t n_;
    std::size_t p_ = 0;
    Mode mode_ = Mode::kNormal;
    int error_ = 0;
    std::size_t errorAt_ = 0;
    // Where the comment that opens the current script body starts (its "<") and ends (its
    // closing "--"), found when the script step chose script-comment mode.
    std::size_t scriptCommentAt_ = npos;
    std::size_t scriptCommentEnd_ = npos;
    CodePointCursor cursor_;
    // The attributes of the current tag, and the normalized tokens that live in viewText_.
    struct MovedView {
        std::size_t index;
        bool isValue;
        std::size_t offset;
        std::size_t size;
    };
    std::vector<HtmlAttributeView> views_;
    std::vector<MovedView> movedViews_;
    std::string viewText_;
    std::string nameBuffer_;
    std::string textBuffer_;
    std::string scratch_;
};

}  // namespace

std::string HtmlAttributeView::Text() const {
    std::string text;
    text.reserve(name.size() + 1 + value.size());
    text.append(name);
    text.push_back('=');
    text.append(value);
    return text;
}

std::string_view AttributeValue(std::span<const HtmlAttributeView> attributes,
                                std::string_view name) {
    for (const HtmlAttributeView& attribute : attributes) {
        if (EqualsIgnoringCase(attribute.name, name)) {
            return attribute.value;
        }
    }
    return {};
}

void AttributeValues(std::span<const HtmlAttributeView> attributes,
                     std::span<const std::string_view> names, std::span<std::string_view> values) {
    // Each name takes the value of the first attribute that matches it and is not looked at
    // again, which is the attribute that AttributeValue's own walk from the front would stop at.
    for (std::size_t i = 0; i < names.size(); ++i) {
        values[i] = {};
    }
    // Most tags (every end tag among them) have no attributes, and need no more than that.
    if (attributes.empty()) {
        return;
    }
    std::uint64_t open = 0;  // a bit for each name still without a value
    // A bit for each length below 64 that some name has: an attribute name of another length
    // equals none of the names and is passed over at once.
    std::uint64_t lengths = 0;
    bool longName = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        open |= std::uint64_t{1} << i;
        if (names[i].size() < 64) {
            lengths |= std::uint64_t{1} << names[i].size();
        } else {
            longName = true;
        }
    }
    for (const HtmlAttributeView& attribute : attributes) {
        if (open == 0) {
            break;
        }
        const std::string_view name = attribute.name;
        const std::size_t size = name.size();
        if (size < 64 ? ((lengths >> size) & 1) == 0 : !longName) {
            continue;
        }
        for (std::uint64_t rest = open; rest != 0; rest &= rest - 1) {
            const auto i = static_cast<std::size_t>(std::countr_zero(rest));
            // Names of another length are told apart here without a call; pages mostly write
            // names in the case asked for, which one plain comparison confirms.
            if (names[i].size() == size && (std::memcmp(name.data(), names[i].data(), size) == 0 ||
                                            EqualsIgnoringCase(name, names[i]))) {
                values[i] = attribute.value;
                open &= ~(std::uint64_t{1} << i);
            }
        }
    }
}

void TLegHtmlParser::Parse() {
    std::size_t size = 0;
    for (const std::string& line : Content) {
        size += line.size() + 2;
    }
    std::string text;
    text.reserve(size);
    AdviseHugePages(text.data(), text.capacity());
    for (const std::string& line : Content) {
        text.append(line);
        text.append("\r\n");
    }
    ParseRun(*this, text).Run();
}

void TLegHtmlParser::ParseOwnedText(std::string text) {
    text.append("\r\n");
    ParseRun(*this, text).Run();
}

void TLegHtmlParser::ParseText(std::string_view text) {
    std::string working;
    working.reserve(text.size() + 2);
    // The copy of a long text is written once from start to end, which huge pages make cheaper.
    AdviseHugePages(working.data(), working.capacity());
    working.append(text);
    working.append("\r\n");
    ParseRun(*this, working).Run();
}

}  // namespace quillet
