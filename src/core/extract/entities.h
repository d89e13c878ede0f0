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

// TranslateEntities for many pieces of text in a row, without an allocation per piece: a piece
// with nothing to change is handed back as it is, the others are built in buffers that the
// translator keeps. A returned view stays valid until the next call.
class EntityTranslator {
  public:
    explicit EntityTranslator(bool enabled) : enabled_(enabled) {}
    std::string_view operator()(std::string_view text);
    // The same for text whose blanks are collapsed already, which holds no line feed and no two
    // spaces in a row (the parser's normalized text runs and values): the first pass would
    // change nothing in it, so it is not made.
    std::string_view Collapsed(std::string_view text);

  private:
    bool enabled_;
    std::string collapsed_;
    std::string out_;
};

}  // namespace quillet
