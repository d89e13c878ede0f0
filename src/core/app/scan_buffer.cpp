#include "app/scan_buffer.h"

#include <unicode/uchar.h>

#include <array>
#include <string>

// The search walks candidate positions one at a time in the search direction, with a count of
// positions still to try. In whole-word mode each candidate is first moved to the start of a
// word, and that move uses up the count too, so the walk never runs past the positions that can
// hold a match. Reads outside the text are guarded everywhere: a position at or beyond the end
// compares unequal to any pattern character and counts as a word delimiter.

namespace quillet {

namespace {

bool IsWordChar(char32_t c) {
    return c == U'&' || (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') ||
           (c >= U'a' && c <= U'z');
}

// Simple (one-to-one) Unicode upper-casing. The first 256 code points, which make up most of
// any document, come from a table built once so the inner loop does not call into ICU.
char32_t Upper(char32_t c) {
    static const std::array<char32_t, 256> latin1 = [] {
        std::array<char32_t, 256> table{};
        for (char32_t k = 0; k < 256; ++k) {
            table[k] = static_cast<char32_t>(u_toupper(static_cast<UChar32>(k)));
        }
        return table;
    }();
    if (c < 256) {
        return latin1[c];
    }
    if (c > 0x10FFFF) {
        return c;
    }
    return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

class Scanner {
  public:
    Scanner(std::u32string_view text, std::u32string_view pattern, const SearchOptions& options)
        : text_(text),
          length_(static_cast<std::int64_t>(text.size())),
          options_(options),
          pattern_(pattern) {
        if (!options_.matchCase) {
            for (char32_t& c : pattern_) {
                c = Upper(c);
            }
        }
    }

    std::optional<std::int64_t> Run(std::int64_t p, std::int64_t count) {
        const std::int64_t step = options_.down ? 1 : -1;
        const auto m = static_cast<std::int64_t>(pattern_.size());
        while (count >= 0) {
            if (options_.wholeWord) {
                SkipToWordStart(p, count);
            }
            if (MatchesAt(p, m)) {
                return p;
            }
            p += step;
            --count;
        }
        return std::nullopt;
    }

  private:
    bool IsDelimiterAt(std::int64_t p) const {
        return p < 0 || p >= length_ || !IsWordChar(text_[static_cast<std::size_t>(p)]);
    }

    char32_t Folded(std::int64_t p) const {
        const char32_t c = text_[static_cast<std::size_t>(p)];
        return options_.matchCase ? c : Upper(c);
    }

    bool MatchesAt(std::int64_t p, std::int64_t m) const {
        for (std::int64_t i = 0; i < m; ++i) {
            if (p + i >= length_ || Folded(p + i) != pattern_[static_cast<std::size_t>(i)]) {
                return false;
            }
        }
        if (!options_.wholeWord) {
            return true;
        }
        // A whole word needs a delimiter (or an end of the text) on both sides. The left side
        // matters only where the walk ran out of positions inside a word; everywhere else the
        // move to a word start has already stepped over a delimiter.
        return IsDelimiterAt(p - 1) && IsDelimiterAt(p + m);
    }

    // Moves p to the start of a word, lowering count by one for each step and stopping when it
    // reaches 0. Forward, the word p stands in is skipped first, so a candidate that is itself
    // the start of a word moves on to the next word.
    void SkipToWordStart(std::int64_t& p, std::int64_t& count) const {
        if (options_.down) {
            while (count > 0 && !IsDelimiterAt(p)) {
                ++p;
                --count;
            }
            while (count > 0 && IsDelimiterAt(p)) {
                ++p;
                --count;
            }
            return;
        }
        while (count > 0 && IsDelimiterAt(p)) {
            --p;
            --count;
        }
        bool crossedWord = false;
        while (count > 0 && !IsDelimiterAt(p)) {
            --p;
            --count;
            crossedWord = true;
        }
        // Having crossed a word, p stands on the delimiter before it and steps back onto the
        // word's first character. Without a word crossed, p only stands on a delimiter because
        // the start of the text was reached; stepping forward then would return to a position
        // already tried and the walk would never end.
        if (crossedWord && IsDelimiterAt(p)) {
            ++p;
            ++count;
        }
    }

    std::u32string_view text_;
    std::int64_t length_;
    SearchOptions options_;
    std::u32string pattern_;
};

}  // namespace

std::optional<std::int64_t> ScanBuffer(std::u32string_view text, std::int64_t selStart,
                                       std::int64_t selLength, std::u32string_view pattern,
                                       const SearchOptions& options) {
    const auto length = static_cast<std::int64_t>(text.size());
    const auto m = static_cast<std::int64_t>(pattern.size());
    if (length <= 0) {
        return std::nullopt;
    }
    std::int64_t s = 0;
    std::int64_t count = 0;
    if (options.down) {
        // The search starts behind the selection.
        if (__builtin_add_overflow(selStart, selLength, &s) || s < 0 || s > length) {
            return std::nullopt;
        }
        count = length - s - m;
        if (count < 0) {
            return std::nullopt;
        }
    } else {
        // A match must end where the selection starts.
        if (__builtin_sub_overflow(selStart, m, &s) || s < 0 || s > length) {
            return std::nullopt;
        }
        count = s;
    }
    return Scanner(text, pattern, options).Run(s, count);
}

std::optional<std::int64_t> FindInText(std::u32string_view text, std::int64_t selStart,
                                       std::int64_t selLength, std::u32string_view pattern,
                                       const SearchOptions& options) {
    if (pattern.empty() || text.empty()) {
        return std::nullopt;
    }
    return ScanBuffer(text, selStart, selLength, pattern, options);
}

}  // namespace quillet
