#pragma once

// A small RTF reader for the source pane. It understands what word processors use for plain
// formatted prose: groups, bold, italic, underline, font sizes, colours from the colour table,
// fonts from the font table, paragraphs, line breaks, tabs, paragraph alignment, hex-escaped bytes
// in the document's code page and Unicode characters with their fallbacks. Everything else is
// ignored, and destinations whose text is not body text (tables of fonts, colours and styles,
// document information, pictures, headers, footers, footnotes, every "\*" group) are skipped.
//
// Malformed input is read as far as it goes: a missing closing brace ends the group at the end of
// the file, a stray one is ignored, groups nested deeper than a fixed limit are read as one group,
// and numbers too big for a control word's parameter saturate. Reading takes one pass over the
// bytes with an explicit stack, so no input can make it recurse, loop or grow without bound.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

class QTextDocument;

namespace rtf {

// One lexical piece of an RTF file. Views point into the bytes being read.
struct Token {
    enum class Kind {
        kEnd,            // no more input
        kGroupOpen,      // {
        kGroupClose,     // }
        kControlWord,    // \word or \wordN; word holds the letters
        kControlSymbol,  // \x for a non-letter x other than '; symbol holds x
        kHexByte,        // \'hh; byte holds the value
        kText,           // a run of plain bytes without line breaks
    };
    Kind kind = Kind::kEnd;
    QByteArrayView word;
    bool hasParameter = false;
    int parameter = 0;  // saturated to the range of int
    char symbol = 0;
    unsigned char byte = 0;
    QByteArrayView text;
};

// Splits RTF bytes into tokens. Line breaks in the file are not text and are dropped; a "\'"
// without two hex digits is dropped and the characters after it read as text, unless the file
// ends within it.
class Tokenizer {
  public:
    explicit Tokenizer(QByteArrayView bytes) : bytes_(bytes) {}

    Token Next();
    // Passes over count raw bytes, as "\binN" asks; stops at the end of the input.
    void SkipBytes(qint64 count);
    bool AtEnd() const { return pos_ >= bytes_.size(); }

  private:
    Token ReadControl();

    QByteArrayView bytes_;
    qsizetype pos_ = 0;
};

// The deepest group nesting that keeps its own formatting state; deeper groups share the state
// of the group at this depth.
inline constexpr int kMaxGroupDepth = 1000;

}  // namespace rtf

// True when bytes begin like an RTF document ("{\rtf").
bool IsRtf(QByteArrayView bytes);

// Replaces the contents of doc by the formatted text of the RTF document in bytes. The undo
// history is left empty and the document unmodified, since the text is the file's and not an
// edit of the user's.
void ReadRtf(QByteArrayView bytes, QTextDocument& doc);
