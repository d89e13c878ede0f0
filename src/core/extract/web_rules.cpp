#include "extract/web_rules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "text/text_utils.h"
#include "text/utf8.h"

// The reader keeps no tree of the page: it knows an element only while it changes whether its
// content is translated, as a region on a small stack, and counts the elements of the region's
// name that open inside it, so that the region ends with its own end tag. Everything else is
// decided tag by tag, in one pass over the events.

namespace quillet {

std::optional<RuleSet> ParseRuleSet(std::string_view name) {
    const std::string trimmed = TrimSpaces(name);
    if (EqualsIgnoreCase(trimmed, "classic"))
        return RuleSet::kClassic;
    if (EqualsIgnoreCase(trimmed, "web"))
        return RuleSet::kWeb;
    return std::nullopt;
}

std::string_view RuleSetName(RuleSet rules) {
    return rules == RuleSet::kWeb ? "web" : "classic";
}

namespace {

constexpr char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool IsName(std::string_view name, std::string_view lowerName) {
    return name.size() == lowerName.size() && EqualsIgnoreCase(name, lowerName);
}

bool IsOneOf(std::string_view name, std::span<const std::string_view> lowerNames) {
    for (std::string_view lower : lowerNames) {
        if (IsName(name, lower))
            return true;
    }
    return false;
}

// What the web rules know of an element by its name.
// joins the text around it: a abbr b bdi bdo cite data dfn em i mark q s small span strong sub
// sup time u wbr, and ruby rb rt rp
constexpr unsigned kPhrasing = 1;
constexpr unsigned kVoid = 2;  // has no content and opens no region
// its content is not to translate: code or style (pre code kbd samp var style), or the reading
// of a ruby annotation (rt rp)
constexpr unsigned kCode = 4;
constexpr unsigned kSelect = 8;
constexpr unsigned kScript = 16;
constexpr unsigned kMeta = 32;
constexpr unsigned kInput = 64;
constexpr unsigned kLabelled = 128;  // its label is shown: option optgroup track

// A name of 1 to 16 bytes as two numbers, its letters in lower case, read with overlapping
// unaligned loads (its first and last 8, 4, 2 or 1 bytes) and lowered eight letters at a time.
// Names of one length have one key each, so only names of the same length are compared. Bytes
// put in lower case one by one and read back as a word would wait for each other; these loads
// read the page's text, which was written long before.
struct NameKey {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    bool operator==(const NameKey&) const = default;
};

inline std::uint64_t LowerBytes(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t heptets = x & (0x7F * kOnes);
    const std::uint64_t aboveZ = heptets + (0x7F - 'Z') * kOnes;
    const std::uint64_t fromA = heptets + (0x80 - 'A') * kOnes;
    const std::uint64_t upper = fromA & ~aboveZ & ~x & (0x80 * kOnes);
    return x | (upper >> 2);
}

template <typename Word>
inline std::uint64_t LoadWord(const char* p) {
    Word v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline NameKey KeyOf(std::string_view name) {
    const char* p = name.data();
    const std::size_t n = name.size();
    NameKey key;
    if (n >= 8) {
        key.a = LoadWord<std::uint64_t>(p);
        key.b = LoadWord<std::uint64_t>(p + n - 8);
    } else if (n >= 4) {
        key.a = LoadWord<std::uint32_t>(p) | LoadWord<std::uint32_t>(p + n - 4) << 32;
    } else if (n >= 2) {
        key.a = LoadWord<std::uint16_t>(p) | LoadWord<std::uint16_t>(p + n - 2) << 16;
    } else if (n == 1) {
        key.a = static_cast<unsigned char>(*p);
    }
    key.a = LowerBytes(key.a);
    key.b = LowerBytes(key.b);
    return key;
}

// The kinds of the element of a tag name, from its letters in lower case. Each tag asks this
// once, so it is a switch over the few names that matter rather than a search of lists.
unsigned KindOf(std::string_view name) {
    const std::size_t size = name.size();
    if (size == 0 || size > 8)
        return 0;
    const NameKey key = KeyOf(name);
    auto is = [&](std::string_view lowerName) { return KeyOf(lowerName) == key; };
    switch (size) {
        case 1:
            return is("a") || is("b") || is("i") || is("q") || is("s") || is("u") ? kPhrasing : 0;
        case 2:
            if (is("em") || is("rb"))
                return kPhrasing;
            if (is("rt") || is("rp"))
                return kPhrasing | kCode;
            return is("br") || is("hr") ? kVoid : 0;
        case 3:
            if (is("bdi") || is("bdo") || is("dfn") || is("sub") || is("sup"))
                return kPhrasing;
            if (is("wbr"))
                return kPhrasing | kVoid;
            if (is("pre") || is("kbd") || is("var"))
                return kCode;
            return is("img") || is("col") ? kVoid : 0;
        case 4:
            if (is("span") || is("abbr") || is("cite") || is("data") || is("mark") || is("time") ||
                is("ruby"))
                return kPhrasing;
            if (is("code") || is("samp"))
                return kCode;
            if (is("meta"))
                return kVoid | kMeta;
            return is("area") || is("base") || is("link") ? kVoid : 0;
        case 5:
            if (is("small"))
                return kPhrasing;
            if (is("style"))
                return kCode;
            if (is("input"))
                return kVoid | kInput;
            if (is("track"))
                return kVoid | kLabelled;
            return is("param") || is("embed") ? kVoid : 0;
        case 6:
            if (is("strong"))
                return kPhrasing;
            if (is("select"))
                return kSelect;
            // A script shows nothing where it stands, so its tags part no words.
            if (is("script"))
                return kPhrasing | kScript;
            if (is("option"))
                return kLabelled;
            return is("source") || is("keygen") ? kVoid : 0;
        case 8:
            return is("optgroup") ? kLabelled : 0;
        default:
            return 0;
    }
}

bool IsShownMetaName(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kShown{
        "description",  "keywords",      "og:title",           "og:description",
        "og:site_name", "twitter:title", "twitter:description"};
    return IsOneOf(name, kShown);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Whether the class list names notranslate. Class names are compared exactly, as a style sheet
// compares them; the name is looked for first, as most lists do not hold it.
bool HasNoTranslateClass(std::string_view classes) {
    constexpr std::string_view kName = "notranslate";
    for (std::size_t at = classes.find(kName); at != std::string_view::npos;
         at = classes.find(kName, at + 1)) {
        const std::size_t end = at + kName.size();
        if ((at == 0 || IsBlank(classes[at - 1])) &&
            (end == classes.size() || IsBlank(classes[end])))
            return true;
    }
    return false;
}

// Whether a translate or its:translate value says no: "no" in any case, blanks around it
// allowed; any other value, the empty one too, says yes.
std::string_view TrimBlanks(std::string_view value) {
    while (!value.empty() && IsBlank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && IsBlank(value.back()))
        value.remove_suffix(1);
    return value;
}

bool SaysNo(std::string_view value) {
    return IsName(TrimBlanks(value), "no");
}

// The values of the attributes that the web rules read, each that of the first attribute of its
// name, found in one pass over the attributes.
struct WebValues {
    enum Name {
        kAlt,
        kType,
        kName,
        kValue,
        kTitle,
        kClass,
        kLabel,
        kContent,
        kProperty,
        kTranslate,
        kOnMouseOut,
        kAriaLabel,
        kOnMouseOver,
        kPlaceholder,
        kItsTranslate,
        kAriaDescription,
        kCount
    };
    // Only the values seen are set: a tag looks for sixteen names and has few, so the others
    // are not written at all.
    struct Span {
        const char* data;
        std::size_t size;
    };
    Span value[kCount];
    unsigned seen = 0;

    bool Has(Name name) const { return (seen & (1u << name)) != 0; }
    std::string_view operator[](Name name) const {
        return Has(name) ? std::string_view(value[name].data, value[name].size)
                         : std::string_view();
    }
};

WebValues FindWebValues(std::span<const HtmlAttributeView> attributes) {
    WebValues v;
    // Each name is keyed once and compared with the names of its length.
    NameKey key;
    auto take = [&](WebValues::Name which, std::string_view lowerName,
                    const HtmlAttributeView& attribute) {
        if (!v.Has(which) && key == KeyOf(lowerName)) {
            v.seen |= 1u << which;
            v.value[which] = {attribute.value.data(), attribute.value.size()};
            return true;
        }
        return false;
    };
    for (const HtmlAttributeView& a : attributes) {
        const std::size_t size = a.name.size();
        if (size < 3 || size > 16)
            continue;
        key = KeyOf(a.name);
        switch (size) {
            case 3:
                take(WebValues::kAlt, "alt", a);
                break;
            case 4:
                take(WebValues::kType, "type", a) || take(WebValues::kName, "name", a);
                break;
            case 5:
                take(WebValues::kValue, "value", a) || take(WebValues::kTitle, "title", a) ||
                    take(WebValues::kClass, "class", a) || take(WebValues::kLabel, "label", a);
                break;
            case 7:
                take(WebValues::kContent, "content", a);
                break;
            case 8:
                take(WebValues::kProperty, "property", a);
                break;
            case 9:
                take(WebValues::kTranslate, "translate", a);
                break;
            case 10:
                take(WebValues::kOnMouseOut, "onmouseout", a) ||
                    take(WebValues::kAriaLabel, "aria-label", a);
                break;
            case 11:
                take(WebValues::kOnMouseOver, "onmouseover", a) ||
                    take(WebValues::kPlaceholder, "placeholder", a);
                break;
            case 13:
                take(WebValues::kItsTranslate, "its:translate", a);
                break;
            case 16:
                take(WebValues::kAriaDescription, "aria-description", a);
                break;
            default:
                break;
        }
    }
    return v;
}

std::string LowerName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        c = LowerAscii(c);
    return lower;
}

// What an element says of its own translation: 0 not to translate (the code elements, a
// translate or its:translate that says no, the class notranslate), 1 to translate (another
// translate or its:translate value), -1 nothing.
int OwnSay(unsigned kind, const WebValues& v) {
    if ((kind & kCode) != 0)
        return 0;
    if (v.Has(WebValues::kTranslate))
        return SaysNo(v[WebValues::kTranslate]) ? 0 : 1;
    if (v.Has(WebValues::kItsTranslate))
        return SaysNo(v[WebValues::kItsTranslate]) ? 0 : 1;
    if (v.Has(WebValues::kClass) && HasNoTranslateClass(v[WebValues::kClass]))
        return 0;
    return -1;
}

// Whether a start tag opens an element with content: not a void element, nor a tag written
// "<name/>".
bool OpensContent(unsigned kind, std::string_view name, bool selfClosing) {
    return (kind & kVoid) == 0 && !name.empty() && !selfClosing;
}

// Whether a tag is an input of type hidden, whose value is no button.
bool IsHiddenInput(unsigned kind, const WebValues& v) {
    return (kind & kInput) != 0 && IsName(TrimBlanks(v[WebValues::kType]), "hidden");
}

}  // namespace

// The end tag of a ruby's reading may be left out: the next base or reading of the ruby ends it,
// and so does the ruby's end, as in a browser.
void WebTranslateRegions::EndReading() {
    while (InReading())
        PopRegion();
}

void WebTranslateRegions::PushRegion(std::string_view name, bool translate) {
    regions_.push_back({LowerName(name), 1, translate});
    if (indexed_) {
        byName_[regions_.back().name].push_back(regions_.size() - 1);
    } else if (regions_.size() > kScannedRegions) {
        for (std::size_t r = 0; r < regions_.size(); ++r)
            byName_[regions_[r].name].push_back(r);
        indexed_ = true;
    }
}

void WebTranslateRegions::PopRegion() {
    if (indexed_)
        byName_.find(regions_.back().name)->second.pop_back();
    regions_.pop_back();
    if (indexed_ && regions_.size() <= kScannedRegions) {
        byName_.clear();
        indexed_ = false;
    }
}

std::size_t WebTranslateRegions::InnermostOf(std::string_view name) {
    if (!indexed_) {
        for (std::size_t r = regions_.size(); r-- > 0;) {
            if (IsName(name, regions_[r].name))
                return r;
        }
        return regions_.size();
    }
    key_.assign(name);
    for (char& c : key_)
        c = LowerAscii(c);
    const auto places = byName_.find(key_);
    return places == byName_.end() || places->second.empty() ? regions_.size()
                                                             : places->second.back();
}

void WebTranslateRegions::Close(std::string_view name) {
    if (IsName(name, "ruby"))
        EndReading();
    if (regions_.empty())
        return;
    const std::size_t r = InnermostOf(name);
    if (r < regions_.size() && --regions_[r].depth == 0) {
        while (regions_.size() > r)
            PopRegion();
    }
}

void WebTranslateRegions::Open(std::string_view name, int own) {
    if (IsName(name, "rt") || IsName(name, "rp") || IsName(name, "rb"))
        EndReading();
    if (own >= 0) {
        PushRegion(name, own == 1);
        return;
    }
    if (regions_.empty())
        return;
    const std::size_t r = InnermostOf(name);
    if (r < regions_.size())
        ++regions_[r].depth;
}

WebTranslateRegions::Said WebTranslateRegions::Tag(std::string_view tag,
                                                   std::span<const HtmlAttributeView> attributes,
                                                   bool selfClosing) {
    std::string_view name = tag;
    const bool close = !name.empty() && name.front() == '/';
    if (close)
        name.remove_prefix(1);
    if (!name.empty() && name.back() == '/')
        name.remove_suffix(1);
    if (close) {
        Close(name);
        return {Translating(), false};
    }
    const unsigned kind = KindOf(name);
    const WebValues v = FindWebValues(attributes);
    const int own = OwnSay(kind, v);
    if (OpensContent(kind, name, selfClosing))
        Open(name, own);
    return {own >= 0 ? own == 1 : Translating(), IsHiddenInput(kind, v)};
}

WebRulesReader::WebRulesReader(const SectionSwitches& sections, bool text, WebEntry entry)
    : on_(sections), text_(text), entry_(std::move(entry)) {}

void WebRulesReader::Attach(TLegHtmlParser& parser) {
    parser.Normalize = true;
    parser.OnBlock = [this](std::string_view block) { Block(block); };
    parser.OnTag = [this](std::string_view tag, std::span<const HtmlAttributeView> attributes) {
        Tag(tag, attributes);
    };
    parser.OnText = [this](std::string_view run) { Text(run); };
    if (on_.java || on_.meta)
        parser.OnScript = [this](std::string_view body) { Script(body); };
}

void WebRulesReader::Finish() {
    EndLine();
}

void WebRulesReader::Block(std::string_view block) {
    // Every construct is a view of the parser's working text, so a gap between one and the next
    // is a line break that the parser passed over after a tag or before one.
    if (lastEnd_ != nullptr && block.data() != lastEnd_)
        space_ = true;
    lastEnd_ = block.data() + block.size();
    lastBlock_ = block;
}

void WebRulesReader::EndLine() {
    if (!line_.empty()) {
        entry_(Section::kText, TextColour::Black, line_);
        line_.clear();
    }
    space_ = false;
}

void WebRulesReader::Tag(std::string_view tag, std::span<const HtmlAttributeView> attributes) {
    std::string_view name = tag;
    const bool close = !name.empty() && name.front() == '/';
    if (close)
        name.remove_prefix(1);
    if (!name.empty() && name.back() == '/')
        name.remove_suffix(1);
    const unsigned kind = KindOf(name);
    if ((kind & kPhrasing) == 0)
        EndLine();

    if (close) {
        if ((kind & kSelect) != 0)
            select_ = false;
        regions_.Close(name);
        return;
    }
    if ((kind & kSelect) != 0)
        select_ = true;
    if (attributes.empty() && kind == 0 && regions_.Empty())
        return;  // the common tag: nothing to find and no region to follow

    const WebValues v = FindWebValues(attributes);
    const int own = OwnSay(kind, v);
    if (OpensContent(kind, name, lastBlock_.ends_with("/>")))
        regions_.Open(name, own);
    // An element's own attributes follow what it says of itself.
    const bool translating = own >= 0 ? own == 1 : Translating();
    if ((kind & kScript) != 0) {
        scriptOn_ = translating;
        jsonLd_ = IsName(TrimBlanks(v[WebValues::kType]), "application/ld+json");
    }
    if (!translating || attributes.empty())
        return;

    if (on_.meta && (kind & kMeta) != 0) {
        const std::string_view content = v[WebValues::kContent];
        if (!content.empty() &&
            (IsShownMetaName(v[WebValues::kName]) || IsShownMetaName(v[WebValues::kProperty])))
            entry_(Section::kMeta, TextColour::Navy, content);
    }
    if (on_.alt) {
        if (!v[WebValues::kAlt].empty())
            entry_(Section::kAlt, TextColour::Green, v[WebValues::kAlt]);
        for (WebValues::Name mouse : {WebValues::kOnMouseOver, WebValues::kOnMouseOut}) {
            const std::string_view value = v[mouse];
            if (value.find("window.status") != std::string_view::npos)
                entry_(Section::kAlt, TextColour::Olive, DelimitedText(value, U'\''));
        }
        for (WebValues::Name shown : {WebValues::kTitle, WebValues::kPlaceholder,
                                      WebValues::kAriaLabel, WebValues::kAriaDescription}) {
            if (!v[shown].empty())
                entry_(Section::kAlt, TextColour::Green, v[shown]);
        }
        if ((kind & kLabelled) != 0 && !v[WebValues::kLabel].empty())
            entry_(Section::kAlt, TextColour::Green, v[WebValues::kLabel]);
    }
    if (on_.buttons && (kind & kInput) != 0 && !v[WebValues::kValue].empty() &&
        !IsHiddenInput(kind, v))
        entry_(Section::kButtons, TextColour::Purple, v[WebValues::kValue]);
}

void WebRulesReader::Text(std::string_view run) {
    if (!Translating()) {
        // Text left out parts the words around it, but for a ruby's reading, which stands above
        // the text it reads.
        if (!regions_.InReading())
            space_ = true;
        return;
    }
    if (select_) {
        // The options of a list are buttons, each run an entry, as by the classic rules.
        if (on_.buttons)
            entry_(Section::kButtons, TextColour::Purple, run);
        return;
    }
    if (!text_)
        return;
    const std::string_view raw = lastBlock_;
    if (!raw.empty() && IsBlank(raw.front()))
        space_ = true;
    if (space_ && !line_.empty())
        line_.push_back(' ');
    line_.append(run);
    space_ = !raw.empty() && IsBlank(raw.back());
}

void WebRulesReader::Script(std::string_view body) {
    if (!scriptOn_)
        return;
    if (jsonLd_) {
        if (on_.meta) {
            ForEachJsonLdText(body, [&](std::string_view text) {
                entry_(Section::kMeta, TextColour::Navy, text);
            });
        }
        return;
    }
    if (on_.java) {
        ForEachWebDialogMessage(body, [&](std::string_view message) {
            entry_(Section::kJava, TextColour::Maroon, message);
        });
    }
}

namespace {

bool IsIdentifierByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    const char lower = LowerAscii(c);
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

// Reads count hexadecimal digits at i; -1 when they are not all there.
long ReadHex(std::string_view s, std::size_t i, std::size_t count) {
    if (i + count > s.size())
        return -1;
    long value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int d = HexDigit(s[i + k]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

// Resolves the escape whose backslash is at i - 1 and appends what it stands for to out (when
// out is given); returns the position after it. The escapes of white space become a space, so
// that a message stays one line whichever road counts it.
std::size_t ReadEscape(std::string_view s, std::size_t i, std::string* out) {
    const std::size_t n = s.size();
    if (i >= n)
        return n;
    const char c = s[i];
    auto add = [&](char32_t cp) {
        if (out != nullptr)
            utf8::Append(*out, cp);
    };
    switch (c) {
        case 'n':
        case 'r':
        case 't':
        case 'v':
        case 'f':
            add(U' ');
            return i + 1;
        case 'b':
        case '0':
            return i + 1;
        case '\r':
            return i + 1 < n && s[i + 1] == '\n' ? i + 2 : i + 1;
        case '\n':
            return i + 1;
        case 'x': {
            const long cp = ReadHex(s, i + 1, 2);
            if (cp < 0)
                return i + 1;
            add(static_cast<char32_t>(cp));
            return i + 3;
        }
        case 'u': {
            long cp = -1;
            std::size_t next = i + 1;
            if (next < n && s[next] == '{') {
                const std::size_t close = s.find('}', next);
                if (close != std::string_view::npos && close - next - 1 <= 6 && close > next + 1) {
                    cp = ReadHex(s, next + 1, close - next - 1);
                    next = close + 1;
                }
            } else {
                cp = ReadHex(s, next, 4);
                next += 4;
                // A pair of surrogates stands for one character.
                if (cp >= 0xD800 && cp < 0xDC00 && next + 6 <= n && s[next] == '\\' &&
                    s[next + 1] == 'u') {
                    const long low = ReadHex(s, next + 2, 4);
                    if (low >= 0xDC00 && low < 0xE000) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        next += 6;
                    }
                }
            }
            if (cp < 0)
                return i + 1;
            if (cp <= 0x10FFFF && (cp < 0xD800 || cp >= 0xE000))
                add(static_cast<char32_t>(cp));
            return next;
        }
        default:
            if (out != nullptr)
                out->push_back(c);
            return i + 1;
    }
}

// Reads the string literal whose opening quote is at i; appends its text, escapes resolved, to
// out (when given) and returns the position after its closing quote (the end of s when it has
// none). A template literal with a "${" sets interpolated.
std::size_t ReadLiteral(std::string_view s, std::size_t i, std::string* out, bool& interpolated) {
    const char quote = s[i];
    const std::size_t n = s.size();
    interpolated = false;
    ++i;
    while (i < n) {
        const char c = s[i];
        if (c == quote)
            return i + 1;
        if (c == '\\') {
            i = ReadEscape(s, i + 1, out);
            continue;
        }
        if (quote == '`' && c == '$' && i + 1 < n && s[i + 1] == '{') {
            // The expression runs to its matching "}".
            interpolated = true;
            int depth = 0;
            for (i += 1; i < n; ++i) {
                if (s[i] == '{')
                    ++depth;
                else if (s[i] == '}' && --depth == 0)
                    break;
            }
            ++i;
            continue;
        }
        if (c == '\n' || c == '\r') {
            if (quote != '`')
                return i;  // a quote left open ends at its line
            // A template's line break is white space in its message, which stays one line.
            if (out != nullptr)
                out->push_back(' ');
            i += c == '\r' && i + 1 < n && s[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        if (out != nullptr)
            out->push_back(c);
        ++i;
    }
    return n;
}

// The position after the comment that starts at i, or i when none starts there: "//" and "<!--"
// run to the end of their line, "/*" to its "*/".
std::size_t PastComment(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
        const std::size_t end = s.find("*/", i + 2);
        return end == std::string_view::npos ? n : end + 2;
    }
    if ((s[i] == '/' && i + 1 < n && s[i + 1] == '/') || s.substr(i, 4) == "<!--") {
        const std::size_t end = s.find_first_of("\r\n", i);
        return end == std::string_view::npos ? n : end;
    }
    return i;
}

bool IsDialogName(std::string_view word) {
    static constexpr std::array<std::string_view, 4> kDialogs{"msgbox", "alert", "confirm",
                                                              "prompt"};
    return word.size() >= 5 && word.size() <= 7 && IsOneOf(word, kDialogs);
}

// A bracket open in a script: a dialog call's parentheses collect the messages of its
// arguments; any other bracket only nests.
struct Frame {
    bool dialog = false;
    char close = ')';
    std::string piece;  // the literals of the current argument, joined
    bool hasLiteral = false;
    bool gap = false;  // something other than a literal stands since the last literal
    std::vector<std::string> messages;
};

}  // namespace

void ForEachWebDialogMessage(std::string_view body,
                             const std::function<void(std::string_view message)>& found) {
    // One pass over the body: the brackets open at each point are kept on a stack, so that a
    // literal belongs to the call whose parentheses hold it directly, and a call's messages are
    // given when its ")" closes it; a call left open gives nothing.
    std::vector<Frame> frames;
    std::size_t depth = 0;  // frames[0, depth) are open; the others are kept for reuse
    std::string literal;
    bool dialogName = false;  // the token before is the name of a dialog
    auto top = [&]() -> Frame* { return depth == 0 ? nullptr : &frames[depth - 1]; };
    auto endArgument = [](Frame& f) {
        if (f.hasLiteral && !f.piece.empty())
            f.messages.push_back(f.piece);
        f.piece.clear();
        f.hasLiteral = false;
        f.gap = false;
    };
    auto markGap = [&]() {
        if (Frame* f = top(); f != nullptr && f->dialog)
            f->gap = true;
    };
    const std::size_t n = body.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = body[i];
        if (c == '/' || c == '<') {
            const std::size_t past = PastComment(body, i);
            if (past != i) {
                i = past;
                continue;
            }
        }
        if (c == '"' || c == '\'' || c == '`') {
            dialogName = false;
            Frame* f = top();
            bool interpolated = false;
            if (f != nullptr && f->dialog) {
                literal.clear();
                i = ReadLiteral(body, i, &literal, interpolated);
                if (interpolated) {
                    f->gap = true;
                } else {
                    // What stood between two literals parts them, unless a blank does.
                    if (f->hasLiteral && f->gap && !f->piece.empty() && !IsBlank(f->piece.back()) &&
                        !literal.empty() && !IsBlank(literal[0]))
                        f->piece.push_back(' ');
                    f->piece += literal;
                    f->hasLiteral = true;
                    f->gap = false;
                }
            } else {
                i = ReadLiteral(body, i, nullptr, interpolated);
            }
            continue;
        }
        if (IsIdentifierByte(static_cast<unsigned char>(c))) {
            const std::size_t start = i;
            while (i < n && IsIdentifierByte(static_cast<unsigned char>(body[i])))
                ++i;
            markGap();
            dialogName = IsDialogName(body.substr(start, i - start));
            continue;
        }
        ++i;
        if (IsBlank(c) || c == '+')
            continue;
        if (c == '(' || c == '[' || c == '{') {
            markGap();
            if (depth == frames.size())
                frames.emplace_back();
            Frame& f = frames[depth++];
            f.dialog = c == '(' && dialogName;
            f.close = c == '(' ? ')' : c == '[' ? ']' : '}';
            f.piece.clear();
            f.hasLiteral = false;
            f.gap = false;
            f.messages.clear();
        } else if (c == ')' || c == ']' || c == '}') {
            // A closing bracket closes the innermost open one, whatever its kind.
            if (Frame* f = top()) {
                --depth;
                if (f->dialog && c == ')') {
                    endArgument(*f);
                    for (const std::string& message : f->messages)
                        found(message);
                }
            }
        } else if (c == ',') {
            if (Frame* f = top(); f != nullptr && f->dialog)
                endArgument(*f);
        } else {
            markGap();
        }
        dialogName = false;
    }
}

void ForEachJsonLdText(std::string_view json,
                       const std::function<void(std::string_view text)>& found) {
    static constexpr std::array<std::string_view, 4> kShown{"name", "headline", "description",
                                                            "text"};
    std::string text;
    bool wanted = false;  // the last token is the ":" after a wanted key
    const std::size_t n = json.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = json[i];
        if (c == '"') {
            text.clear();
            bool interpolated = false;
            i = ReadLiteral(json, i, &text, interpolated);
            std::size_t next = i;
            while (next < n && IsBlank(json[next]))
                ++next;
            if (next < n && json[next] == ':') {
                // The keys of JSON are compared exactly.
                wanted = std::find(kShown.begin(), kShown.end(), text) != kShown.end();
                i = next + 1;
                continue;
            }
            if (wanted && !text.empty())
                found(text);
            wanted = false;
            continue;
        }
        if (!IsBlank(c))
            wanted = false;
        ++i;
    }
}

}  // namespace quillet
