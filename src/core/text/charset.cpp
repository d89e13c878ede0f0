// Every decoder here visits each input byte once and never fails: a byte that the chosen
// encoding cannot read becomes the character Windows-1252 gives it, so a damaged file still
// counts. Conversions other than UTF-8, UTF-16 and Windows-1252 go through the C library's
// iconv.

#include "text/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace quillet {
namespace {

// Bytes 0x80 to 0x9F of Windows-1252; the undefined ones keep their own value.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// How far into a document a charset declaration is looked for.
constexpr std::size_t kDeclarationWindow = 4096;

// Length of the well-formed UTF-8 sequence at bytes[i], or 0 when none starts there. Only
// shortest forms are accepted, without surrogates and without values past U+10FFFF.
std::size_t SequenceAt(std::string_view bytes, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80)
        return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() - i < len)
        return 0;
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    if (b1 < lo || b1 > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if (!utf8::IsContinuation(static_cast<unsigned char>(bytes[i + k])))
            return 0;
    }
    return len;
}

// Room for text decoded from bytes in which each byte above 0x7F may become up to three bytes
// of UTF-8, and ASCII stays as it is. Asked for at once, it keeps a large document from being
// copied, and held twice, as a string grown by doubling would be; room left untouched costs no
// memory.
std::size_t RoomForHighBytes(std::string_view bytes) {
    std::size_t high = 0;
    for (char c : bytes)
        high += static_cast<unsigned char>(c) >> 7;
    return bytes.size() + 2 * high;
}

// UTF-8 where it is well formed, Windows-1252 for each byte where it is not.
std::string DecodeUtf8Lenient(std::string_view bytes) {
    std::string out;
    out.reserve(RoomForHighBytes(bytes));
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t len = SequenceAt(bytes, i);
        if (len == 0) {
            utf8::Append(out, Windows1252ToUnicode(static_cast<unsigned char>(bytes[i])));
            ++i;
        } else {
            out.append(bytes, i, len);
            i += len;
        }
    }
    return out;
}

std::string DecodeWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(RoomForHighBytes(bytes));
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            utf8::Append(out, Windows1252ToUnicode(b));
        }
    }
    return out;
}

// Unpaired surrogates and a trailing odd byte become U+FFFD.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    // A unit gives at most three bytes, a pair of surrogates four, a trailing odd byte three.
    std::string out;
    out.reserve(bytes.size() / 2 * 3 + 3);
    auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? static_cast<char32_t>(a << 8 | b) : static_cast<char32_t>(b << 8 | a);
    };
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        char32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            char32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                utf8::Append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        utf8::Append(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : u);
    }
    if (i < bytes.size())
        utf8::Append(out, 0xFFFD);
    return out;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string Lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view prefix) {
    if (s.size() - at < prefix.size())
        return false;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        if (AsciiLower(s[at + k]) != prefix[k])
            return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// The charset named after "charset=" inside a Content-Type value, or "" when there is none.
std::string_view CharsetParameter(std::string_view content) {
    for (std::size_t at = 0; at + 7 <= content.size(); ++at) {
        if (!StartsWithNoCase(content, at, "charset"))
            continue;
        std::size_t i = at + 7;
        while (i < content.size() && IsSpace(content[i]))
            ++i;
        if (i >= content.size() || content[i] != '=')
            continue;
        ++i;
        while (i < content.size() && IsSpace(content[i]))
            ++i;
        if (i < content.size() && (content[i] == '"' || content[i] == '\'')) {
            char quote = content[i++];
            std::size_t end = content.find(quote, i);
            return content.substr(i, end == std::string_view::npos ? end : end - i);
        }
        std::size_t start = i;
        while (i < content.size() && !IsSpace(content[i]) && content[i] != ';')
            ++i;
        return content.substr(start, i - start);
    }
    return {};
}

// Reads the attributes of a tag from text[i] (just after its name) to its ">", and returns the
// charset that a <meta> tag with these attributes declares. i is left after the tag.
std::string_view MetaCharset(std::string_view text, std::size_t& i) {
    std::string_view charset;
    std::string_view content;
    bool contentType = false;
    while (i < text.size() && text[i] != '>') {
        if (IsSpace(text[i]) || text[i] == '/') {
            ++i;
            continue;
        }
        std::size_t nameStart = i;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != '=' && text[i] != '>' &&
               text[i] != '/') {
            ++i;
        }
        std::string name = Lowered(text.substr(nameStart, i - nameStart));
        while (i < text.size() && IsSpace(text[i]))
            ++i;
        std::string_view value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && IsSpace(text[i]))
                ++i;
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                char quote = text[i++];
                std::size_t end = text.find(quote, i);
                if (end == std::string_view::npos)
                    end = text.size();
                value = text.substr(i, end - i);
                i = end < text.size() ? end + 1 : end;
            } else {
                std::size_t start = i;
                while (i < text.size() && !IsSpace(text[i]) && text[i] != '>')
                    ++i;
                value = text.substr(start, i - start);
            }
        }
        if (name == "charset" && charset.empty()) {
            charset = value;
        } else if (name == "content" && content.empty()) {
            content = value;
        } else if (name == "http-equiv") {
            contentType = Lowered(Trimmed(value)) == "content-type";
        }
    }
    if (i < text.size())
        ++i;
    if (!Trimmed(charset).empty())
        return Trimmed(charset);
    return contentType ? Trimmed(CharsetParameter(content)) : std::string_view{};
}

// The charset that the start of a document declares: the encoding of an XML declaration, or
// the first <meta charset> or <meta http-equiv="Content-Type" content="...; charset=...">,
// skipping comments. "" when there is none.
std::string_view DeclaredCharset(std::string_view bytes) {
    std::string_view text = bytes.substr(0, kDeclarationWindow);
    if (text.starts_with("<?xml")) {
        std::size_t end = text.find("?>");
        std::string_view decl = text.substr(0, end);
        std::size_t at = decl.find("encoding");
        if (at != std::string_view::npos) {
            std::size_t i = at + 8;
            while (i < decl.size() && IsSpace(decl[i]))
                ++i;
            if (i < decl.size() && decl[i] == '=') {
                ++i;
                while (i < decl.size() && IsSpace(decl[i]))
                    ++i;
                if (i < decl.size() && (decl[i] == '"' || decl[i] == '\'')) {
                    char quote = decl[i++];
                    std::size_t close = decl.find(quote, i);
                    if (close != std::string_view::npos)
                        return decl.substr(i, close - i);
                }
            }
        }
    }
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            std::size_t end = text.find("-->", i + 4);
            if (end == std::string_view::npos)
                break;
            i = end + 3;
            continue;
        }
        if (StartsWithNoCase(text, i + 1, "meta") && i + 5 < text.size() &&
            (IsSpace(text[i + 5]) || text[i + 5] == '/')) {
            i += 5;
            std::string_view charset = MetaCharset(text, i);
            if (!charset.empty())
                return charset;
            continue;
        }
        ++i;
    }
    return {};
}

enum class Family { Utf8, Windows1252, Other };

// Sorts a charset label. Labels for Latin-1 and ASCII mean Windows-1252, as browsers read them,
// and a declared UTF-16 in a document whose bytes are not UTF-16 can only mean UTF-8.
Family FamilyOf(std::string_view label) {
    std::string l = Lowered(Trimmed(label));
    if (l == "utf-8" || l == "utf8" || l == "unicode-1-1-utf-8" || l == "utf-16" ||
        l == "utf-16le" || l == "utf-16be") {
        return Family::Utf8;
    }
    if (l == "windows-1252" || l == "cp1252" || l == "x-cp1252" || l == "iso-8859-1" ||
        l == "iso8859-1" || l == "iso_8859-1" || l == "iso-ir-100" || l == "latin1" || l == "l1" ||
        l == "cp819" || l == "ibm819" || l == "us-ascii" || l == "ascii" || l == "ansi_x3.4-1968" ||
        l == "iso88591" || l == "iso_8859-1:1987" || l == "csisolatin1") {
        return Family::Windows1252;
    }
    return Family::Other;
}

// Owns an iconv descriptor.
class Converter {
  public:
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (ok())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much of in as it can, appending to out, and leaves in at the first byte that
    // could not be converted (or empty). With in empty it writes the closing shift sequence.
    void Convert(std::string_view& in, std::string& out) {
        char buffer[4096];
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        for (;;) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            std::size_t rc = in.empty() ? iconv(cd_, nullptr, nullptr, &outPtr, &outLeft)
                                        : iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            int err = errno;
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (rc != static_cast<std::size_t>(-1) || err != E2BIG)
                break;
        }
        in = std::string_view(inPtr, inLeft);
    }

  private:
    iconv_t cd_;
};

// Decodes through iconv, or returns nothing when iconv does not know the charset. A byte that
// the charset cannot read is taken as Windows-1252 and the conversion goes on after it.
std::optional<std::string> DecodeWithIconv(std::string_view bytes, const std::string& charset) {
    Converter converter("UTF-8", charset);
    if (!converter.ok())
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        converter.Convert(rest, out);
        if (!rest.empty()) {
            utf8::Append(out, Windows1252ToUnicode(static_cast<unsigned char>(rest.front())));
            rest.remove_prefix(1);
        }
    }
    converter.Convert(rest, out);
    // The C library writes well-formed UTF-8; should a converter ever not, the document is
    // still read rather than let malformed text into the program.
    if (!IsValidUtf8(out))
        return DecodeWindows1252(bytes);
    return out;
}

// Decodes bytes in the charset named by label, or returns nothing when it is unknown.
std::optional<DecodedDocument> DecodeAs(std::string_view bytes, std::string_view label) {
    switch (FamilyOf(label)) {
        case Family::Utf8:
            return DecodedDocument{DecodeUtf8Lenient(bytes), "UTF-8", false};
        case Family::Windows1252:
            return DecodedDocument{DecodeWindows1252(bytes), "windows-1252", false};
        case Family::Other:
            break;
    }
    std::string name(Trimmed(label));
    if (name.empty())
        return std::nullopt;
    std::optional<std::string> text = DecodeWithIconv(bytes, name);
    if (!text)
        return std::nullopt;
    return DecodedDocument{std::move(*text), name, false};
}

void AppendReference(std::string& out, char32_t cp) {
    out += "&#";
    out += std::to_string(static_cast<std::uint32_t>(cp));
    out += ';';
}

std::string EncodeWindows1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = utf8::Next(text, i);
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        int byte = -1;
        for (int k = 0; k < 32; ++k) {
            if (kWindows1252High[k] == cp)
                byte = 0x80 + k;
        }
        if (byte >= 0) {
            out.push_back(static_cast<char>(byte));
        } else {
            AppendReference(out, cp);
        }
    }
    return out;
}

// UTF-16 is written with its byte order mark, which is how it was recognised when read.
std::string EncodeUtf16(std::string_view text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2 + 2);
    auto unit = [&](std::uint32_t u) {
        char hi = static_cast<char>(u >> 8);
        char lo = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    };
    unit(0xFEFF);
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t cp = utf8::Next(text, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// How much of a document without a BOM is read to tell whether it is UTF-16.
constexpr std::size_t kUtf16Window = 65536;

// Whether bytes without a BOM are UTF-16, and in which order: true for big-endian. Text in any
// other encoding holds no NUL bytes, while in UTF-16 every character of markup and of Latin text
// has one, always on the same side of its pair; so the bytes are taken for UTF-16 when at least
// three pairs in four have a NUL on one side and none has a NUL on the other.
std::optional<bool> Utf16WithoutBom(std::string_view bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0)
        return std::nullopt;
    const std::size_t pairs = std::min(bytes.size(), kUtf16Window) / 2;
    std::size_t lowNul = 0;   // the first byte of the pair is NUL: big-endian
    std::size_t highNul = 0;  // the second byte is NUL: little-endian
    for (std::size_t i = 0; i < pairs; ++i) {
        const bool first = bytes[2 * i] == '\0';
        const bool second = bytes[2 * i + 1] == '\0';
        if (first && second)
            return std::nullopt;
        lowNul += first ? 1 : 0;
        highNul += second ? 1 : 0;
    }
    if (lowNul != 0 && highNul != 0)
        return std::nullopt;
    if (highNul * 4 >= pairs * 3)
        return false;
    if (lowNul * 4 >= pairs * 3)
        return true;
    return std::nullopt;
}

}  // namespace

char32_t Windows1252ToUnicode(unsigned char b) {
    return (b >= 0x80 && b < 0xA0) ? kWindows1252High[b - 0x80] : char32_t{b};
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        // Markup and English text are mostly ASCII: step over eight such bytes at a time. A
        // byte loop instead makes the batch over the Python documentation 9% slower (200 ms
        // against 185 ms, median of 20 interleaved rounds of "taskset -c 3 quillet-count
        // --no-progress --format csv --ext html,txt --jobs 1 /usr/share/doc/python3.11/html").
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = SequenceAt(bytes, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

void AppendValidUtf8(std::string& out, std::string_view bytes) {
    if (IsValidUtf8(bytes)) {
        out += bytes;
        return;
    }
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t len = SequenceAt(bytes, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, len);
            i += len;
        }
    }
}

std::string ValidUtf8(std::string_view bytes) {
    std::string out;
    AppendValidUtf8(out, bytes);
    return out;
}

DecodedDocument DecodeDocument(std::string_view bytes, std::string_view httpCharset) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return {DecodeUtf8Lenient(bytes.substr(3)), "UTF-8", true};
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return {DecodeUtf16(bytes.substr(2), false), "UTF-16LE", true};
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return {DecodeUtf16(bytes.substr(2), true), "UTF-16BE", true};
    }
    // Before the UTF-8 test, since UTF-16 of ASCII characters is well-formed UTF-8 too.
    if (const std::optional<bool> bigEndian = Utf16WithoutBom(bytes)) {
        return {DecodeUtf16(bytes, *bigEndian), *bigEndian ? "UTF-16BE" : "UTF-16LE", false};
    }
    if (IsValidUtf8(bytes)) {
        return {std::string(bytes), "UTF-8", false};
    }
    // The document's own declaration is tried before the server's, since it travels with the
    // file and stays right when the file is saved and opened again.
    for (std::string_view label : {DeclaredCharset(bytes), httpCharset}) {
        if (std::optional<DecodedDocument> doc = DecodeAs(bytes, label))
            return std::move(*doc);
    }
    return {DecodeWindows1252(bytes), "windows-1252", false};
}

std::string EncodeForSave(std::string_view text, std::string_view encoding) {
    std::string label = Lowered(Trimmed(encoding));
    if (label.empty() || label == "utf-8" || label == "utf8")
        return std::string(text);
    if (label == "utf-16le")
        return EncodeUtf16(text, false);
    if (label == "utf-16be")
        return EncodeUtf16(text, true);
    if (FamilyOf(label) == Family::Windows1252)
        return EncodeWindows1252(text);

    Converter converter(std::string(Trimmed(encoding)), "UTF-8");
    // A charset that cannot be written any more is saved as UTF-8 rather than lose the text.
    if (!converter.ok())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::string_view rest = text;
    while (!rest.empty()) {
        converter.Convert(rest, out);
        if (rest.empty())
            break;
        // A character the charset cannot hold is written as a numeric reference, itself
        // converted so that stateful charsets stay in step.
        std::size_t used = 0;
        char32_t cp = utf8::Next(rest, used);
        rest.remove_prefix(used);
        std::string reference;
        AppendReference(reference, cp);
        std::string_view ref = reference;
        converter.Convert(ref, out);
    }
    converter.Convert(rest, out);
    return out;
}

}  // namespace quillet
