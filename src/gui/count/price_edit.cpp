#include "gui/count/price_edit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

namespace {

constexpr char16_t kBackspace = 8;
constexpr char16_t kEnter = 13;

// A key event types a character when it carries text that the field would insert, or is one of
// the two control characters the filter knows. Keys without such text (arrows, Delete, Home)
// and shortcuts with Control, Alt or Meta (copy, paste, undo) edit the field without typing,
// so they pass unfiltered; pasted text is not filtered either.
bool TypesCharacter(const QKeyEvent* event, QChar& typed) {
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        typed = QChar(kEnter);
        return true;
    }
    if (event->key() == Qt::Key_Backspace) {
        typed = QChar(kBackspace);
        return true;
    }
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint()) {
        return false;
    }
    typed = text.at(0);
    return true;
}

}  // namespace

PriceEdit::PriceEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, QColor(128, 0, 0));
    setPalette(colours);
}

bool PriceEdit::PulsaTecla(QChar key) {
    const bool isSeparator = !separator_.isEmpty() && key == separator_.at(0);
    const bool accepted = key == QChar(kBackspace) || key == QChar(kEnter) ||
                          (key >= QLatin1Char('0') && key <= QLatin1Char('9')) || isSeparator;
    if (!accepted) {
        return false;
    }
    // The whole text counts, selected or not: a selected separator is still there when the next
    // one is typed, so typing over a selection never brings a second one in.
    if (isSeparator && text().contains(separator_)) {
        return false;
    }
    if (key == QChar(kEnter) && !separator_.isEmpty() && text().startsWith(separator_)) {
        setText(QStringLiteral("0") + text());
    }
    return true;
}

void PriceEdit::SeleccionaEditor() {
    selectAll();
}

void PriceEdit::keyPressEvent(QKeyEvent* event) {
    QChar typed;
    if (TypesCharacter(event, typed) && !PulsaTecla(typed)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PriceEdit::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        SeleccionaEditor();
    }
}
