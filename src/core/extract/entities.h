#pragma once

// Character references in web text are rewritten to the characters they stand for, so that a
// word with an accented letter counts as one word of the right length.

#include <string>
#include <string_view>

namespace quillet {

// Returns text with line feeds turned into spaces, runs of spaces collapsed and character
// references translated, or text unchanged when enabled is false (the "Translate entities"
// option).
std::string TranslateEntities(std::string_view text, bool enabled = true);

}  // namespace quillet
