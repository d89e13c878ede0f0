#pragma once

// The buffer search behind FindInPane and the find and replace commands. Word characters are
// "&", the digits and the ASCII letters; every other character is a word delimiter. Case is
// folded with Unicode simple upper-casing when it is to be ignored.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillet {

struct SearchOptions {
    bool down = true;        // frDown: search forward; else backward
    bool matchCase = false;  // frMatchCase
    bool wholeWord = false;  // frWholeWord
};

// Position (0-based, in characters of text) of the match, or nothing. selStart and selLength
// describe the current selection; a forward search starts after it, a backward one must end
// where it starts.
std::optional<std::int64_t> ScanBuffer(std::u32string_view text, std::int64_t selStart,
                                       std::int64_t selLength, std::u32string_view pattern,
                                       const SearchOptions& options);

// FindInPane's search rule without a pane: false at once for an empty pattern or text; on a
// match, the new selection start (its length is the pattern's).
std::optional<std::int64_t> FindInText(std::u32string_view text, std::int64_t selStart,
                                       std::int64_t selLength, std::u32string_view pattern,
                                       const SearchOptions& options);

}  // namespace quillet
