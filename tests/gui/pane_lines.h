#pragma once

// The lines of a text pane as its user sees them, whatever blocks the pane keeps them in: a pane
// groups short lines into one block, so a block of the document is not a line of the pane.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>

#include "gui/widgets/rich_pane.h"

class PaneLine {
  public:
    PaneLine() = default;
    // Line number of pane (from 0), or an invalid line past the last one.
    PaneLine(const RichPane* pane, int number) : pane_(pane), number_(number) {
        const QString text = pane->RawText();
        int start = 0;
        for (int n = 0; n < number; ++n) {
            const qsizetype found = text.indexOf(QLatin1Char('\n'), start);
            if (found < 0) {
                pane_ = nullptr;
                return;
            }
            start = static_cast<int>(found) + 1;
        }
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        position_ = start;
        text_ = text.sliced(start, end - start);
    }

    bool isValid() const { return pane_ != nullptr; }
    int number() const { return number_; }
    int position() const { return position_; }
    // With its line break, as a block's length counts it.
    int length() const { return static_cast<int>(text_.size()) + 1; }
    const QString& text() const { return text_; }
    PaneLine next() const { return isValid() ? PaneLine(pane_, number_ + 1) : PaneLine(); }

    friend bool operator==(const PaneLine& a, const PaneLine& b) {
        return a.pane_ == b.pane_ && (a.pane_ == nullptr || a.number_ == b.number_);
    }
    friend bool operator!=(const PaneLine& a, const PaneLine& b) { return !(a == b); }

  private:
    const RichPane* pane_ = nullptr;
    int number_ = 0;
    int position_ = 0;
    QString text_;
};

// The first line of pane whose text is line, or an invalid line.
inline PaneLine LineWithText(const RichPane* pane, const QString& line) {
    const QStringList lines = pane->RawText().split(QLatin1Char('\n'));
    const qsizetype at = lines.indexOf(line);
    return at < 0 ? PaneLine() : PaneLine(pane, static_cast<int>(at));
}

// The number of the line that holds position.
inline int LineNumberAt(const RichPane* pane, int position) {
    return static_cast<int>(pane->RawText().left(position).count(QLatin1Char('\n')));
}

// The foreground colour of the character at position, as its character format gives it.
inline QColor ColourAtPosition(const RichPane* pane, int position) {
    QTextCursor cursor(pane->document());
    cursor.setPosition(position + 1);
    return cursor.charFormat().foreground().color();
}
