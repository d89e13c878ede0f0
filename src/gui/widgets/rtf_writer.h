#pragma once

// Writes a text document as RTF that word processors and our own reader read back alike: a font
// table and a colour table built from the formats the document uses, one paragraph per block,
// and each run of one format as a group with its font, size, bold, italic, underline and colour.
// Characters outside ASCII are written as Unicode control words followed by a fallback for older
// readers: the Windows-1252 byte when that code page holds the character, else '?'.

#include <QByteArray>
#include <QString>

class QTextDocument;

// A document whose blocks hold several lines, each ended by a line separator, has each line
// written as a paragraph when lineSeparatorsEndParagraphs is set, and not as a line break.
QByteArray WriteRtf(const QTextDocument& doc, bool lineSeparatorsEndParagraphs = false);

// Writes plain text as RTF in one font: one paragraph per line.
QByteArray PlainTextToRtf(const QString& text, const QString& fontName, int pointSize);
