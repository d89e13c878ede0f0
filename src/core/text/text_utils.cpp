#include "text/text_utils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "text/utf8.h"

// Every operation walks its input once, character by character, and copies the original bytes
// of the characters it keeps, so that a byte sequence that is not valid UTF-8 passes through
// unchanged instead of being replaced. A character is what utf8::Next steps over.

namespace quillet {

namespace {

// Number of characters of s, stepping exactly as utf8::Next does.
std::size_t CountChars(std::string_view s) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
        } else {
            utf8::Next(s, i);
        }
        ++n;
    }
    return n;
}

// The members of a delimiter or character set given as a string. ASCII members are looked up
// in a table; the few others in a sorted list.
class CharSet {
  public:
    explicit CharSet(std::string_view members) {
        std::size_t i = 0;
        while (i < members.size()) {
            const char32_t c = utf8::Next(members, i);
            if (c < 0x80) {
                ascii_[c] = true;
            } else {
                others_.push_back(c);
            }
        }
        std::sort(others_.begin(), others_.end());
    }

    bool Contains(char32_t c) const {
        if (c < 0x80) {
            return ascii_[c];
        }
        return std::binary_search(others_.begin(), others_.end(), c);
    }

  private:
    std::array<bool, 128> ascii_{};
    std::vector<char32_t> others_;
};

void AppendFill(std::string& out, std::size_t count, char32_t fill) {
    if (fill < 0x80) {
        out.append(count, static_cast<char>(fill));
        return;
    }
    const std::string one = utf8::Encode(fill);
    for (std::size_t k = 0; k < count; ++k) {
        out += one;
    }
}

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace

std::string TrimSpaces(std::string_view s) {
    // A space byte never occurs inside a multi-byte sequence, so trimming bytes is trimming
    // characters.
    const std::size_t last = s.find_last_not_of(' ');
    if (last == std::string_view::npos) {
        return {};
    }
    const std::size_t first = s.find_first_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

std::string LeftStr(std::string_view s, std::size_t n) {
    return std::string(s.substr(0, utf8::OffsetOf(s, n)));
}

std::string RightStr(std::string_view s, std::size_t n) {
    const std::size_t length = CountChars(s);
    if (n >= length) {
        return std::string(s);
    }
    return std::string(s.substr(utf8::OffsetOf(s, length - n)));
}

std::string MidStr(std::string_view s, std::size_t start, std::size_t n) {
    if (start == 0) {
        start = 1;
    }
    const std::size_t begin = utf8::OffsetOf(s, start - 1);
    if (begin >= s.size()) {
        return {};
    }
    const std::string_view rest = s.substr(begin);
    return std::string(rest.substr(0, utf8::OffsetOf(rest, n)));
}

std::string PadLeft(std::string_view s, std::size_t width, char32_t fill) {
    const std::size_t length = CountChars(s);
    if (length >= width) {
        return std::string(s);
    }
    std::string out;
    out.reserve(s.size() + (width - length) * 4);
    AppendFill(out, width - length, fill);
    out += s;
    return out;
}

std::string PadRight(std::string_view s, std::size_t width, char32_t fill) {
    const std::size_t length = CountChars(s);
    if (length >= width) {
        return std::string(s);
    }
    std::string out;
    out.reserve(s.size() + (width - length) * 4);
    out += s;
    AppendFill(out, width - length, fill);
    return out;
}

std::string CollapseRuns(std::string_view s, std::string_view set) {
    const CharSet members(set);
    std::string out;
    out.reserve(s.size());
    // The bytes of the character written last; comparing bytes rather than decoded values
    // keeps two different malformed bytes (both decoded as U+FFFD) apart.
    std::string_view previous;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t start = i;
        const char32_t c = utf8::Next(s, i);
        const std::string_view current = s.substr(start, i - start);
        if (current == previous && members.Contains(c)) {
            continue;
        }
        out += current;
        previous = current;
    }
    return out;
}

std::string TranslateChars(std::string_view s, std::string_view from, std::string_view to) {
    const std::u32string fromChars = utf8::ToU32(from);
    const std::u32string toChars = utf8::ToU32(to);
    // With no target character there is nothing to substitute, so s stays as it is.
    if (fromChars.empty() || toChars.empty()) {
        return std::string(s);
    }
    // A character that is not in from never changes, and one that is always ends at the same
    // value, so the chain of substitutions is worked out once for each member of from.
    auto translate = [&](char32_t c) {
        for (std::size_t k = 0; k < fromChars.size(); ++k) {
            if (c == fromChars[k]) {
                c = toChars[std::min(k, toChars.size() - 1)];
            }
        }
        return c;
    };
    std::vector<std::pair<char32_t, char32_t>> table;
    for (char32_t c : fromChars) {
        table.emplace_back(c, translate(c));
    }
    std::sort(table.begin(), table.end());
    table.erase(std::unique(table.begin(), table.end()), table.end());

    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t start = i;
        const char32_t c = utf8::Next(s, i);
        const auto hit =
            std::lower_bound(table.begin(), table.end(), std::make_pair(c, char32_t{0}));
        if (hit != table.end() && hit->first == c) {
            utf8::Append(out, hit->second);
        } else {
            out += s.substr(start, i - start);
        }
    }
    return out;
}

std::string ReplaceAll(std::string_view s, std::string_view pattern, std::string_view replacement) {
    if (pattern.empty()) {
        return std::string(s);
    }
    // UTF-8 is self-synchronising: a well-formed pattern found at any byte offset of a
    // well-formed text starts on a character boundary, so searching bytes is searching
    // characters.
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = s.find(pattern, pos);
        if (hit == std::string_view::npos) {
            out += s.substr(pos);
            break;
        }
        out += s.substr(pos, hit - pos);
        out += replacement;
        pos = hit + pattern.size();
    }
    return out;
}

std::size_t FieldCount(std::string_view s, std::string_view delimiters) {
    if (s.empty()) {
        return 0;
    }
    const CharSet delims(delimiters);
    std::size_t count = 1;
    std::size_t i = 0;
    while (i < s.size()) {
        count += delims.Contains(utf8::Next(s, i)) ? 1 : 0;
    }
    return count;
}

std::string FieldAt(std::string_view s, std::string_view delimiters, std::size_t n) {
    if (n == 0 || s.empty()) {
        return {};
    }
    const CharSet delims(delimiters);
    std::size_t field = 1;
    std::size_t fieldStart = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t start = i;
        if (delims.Contains(utf8::Next(s, i))) {
            if (field == n) {
                return std::string(s.substr(fieldStart, start - fieldStart));
            }
            ++field;
            fieldStart = i;
        }
    }
    if (field == n) {
        return std::string(s.substr(fieldStart));
    }
    return {};
}

std::string QuotedText(std::string_view s) {
    std::string out;
    QuotedTextInto(s, out);
    return out;
}

void QuotedTextInto(std::string_view s, std::string& out) {
    // Character by character, a double quote flips the flag and the character behind it (when
    // there is one) is taken in its place without being examined; every other character is
    // kept while the flag is up. The text is therefore collected between the quotes, and an
    // empty pair yields its closing quote. A double quote is ASCII, and utf8::Next never takes
    // an ASCII byte into a sequence, so every '"' byte is a character of its own and the
    // characters between two of them are kept or dropped as one span, found with memchr.
    out.clear();
    bool inside = false;
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const void* hit = std::memchr(s.data() + i, '"', n - i);
        const std::size_t quote =
            hit == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
        if (inside)
            out.append(s, i, quote - i);
        if (quote == n)
            break;
        // The character behind the quote, or the quote itself when it is the last character.
        std::size_t start = quote;
        i = quote + 1;
        if (i < n) {
            start = i;
            utf8::Next(s, i);
        }
        inside = !inside;
        if (inside)
            out.append(s, start, i - start);
    }
}

std::string DelimitedText(std::string_view s, char32_t quote) {
    if (CountChars(s) <= 2) {
        return {};
    }
    // The walk of QuotedText, with two additions: a quote character directly behind a quote
    // character stands for itself, and each closed part is followed by one space. A quote that
    // closes a part as the very last character is not stepped over, so it is seen a second time
    // as "doubled" and lands in the result instead of the space.
    std::string out;
    bool inside = false;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        char32_t c = utf8::Next(s, i);
        if (c == quote) {
            if (i < s.size()) {
                start = i;
                c = utf8::Next(s, i);
            }
            inside = !inside;
            if (c == quote) {
                inside = !inside;
            }
            if (!inside) {
                out.push_back(' ');
            }
        }
        if (inside) {
            out += s.substr(start, i - start);
        }
    }
    return out;
}

std::string RemoveSpaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c != ' ') {
            out.push_back(c);
        }
    }
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (FoldAscii(a[k]) != FoldAscii(b[k])) {
            return false;
        }
    }
    return true;
}

bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

std::size_t FindIgnoreCase(std::string_view haystack, std::string_view needle, std::size_t from) {
    constexpr std::size_t npos = std::string_view::npos;
    if (from > haystack.size()) {
        return npos;
    }
    if (needle.size() > haystack.size() - from) {
        return npos;
    }
    if (needle.empty()) {
        return from;
    }
    const std::size_t lastStart = haystack.size() - needle.size();
    const char* const base = haystack.data();
    const char lower = FoldAscii(needle[0]);
    auto matchesAt = [&](std::size_t at) {
        for (std::size_t k = 1; k < needle.size(); ++k) {
            if (FoldAscii(base[at + k]) != FoldAscii(needle[k])) {
                return false;
            }
        }
        return true;
    };

    // A plain scan costs only the distance to the match. (Searching each letter case with memchr
    // would read to the end of the text for a case that never occurs, on every call: callers that
    // walk a text match by match would then take quadratic time.)
    for (std::size_t i = from; i <= lastStart; ++i) {
        if (FoldAscii(base[i]) == lower && matchesAt(i)) {
            return i;
        }
    }
    return npos;
}

}  // namespace quillet
