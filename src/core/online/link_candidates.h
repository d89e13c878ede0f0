#pragma once

// The absolute addresses a document refers to, offered in the Download URL dialog so that a
// linked page can be fetched with two clicks.

#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// Walks text once for each of href=" and src=" (letters in any case): the value runs from after
// the opening quote to the next double quote; a value whose closing quote is missing is skipped.
// A value is kept when its first four characters are exactly "http" (so "HTTP://" is skipped and
// "https" addresses pass), with every "http://" in it removed. All href values come before all
// src values, each group in document order; duplicates are kept.
std::vector<std::string> CollectLinkCandidates(std::string_view text);

}  // namespace quillet
