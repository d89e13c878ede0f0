/*
 * Builds a form around one edit without margins, then switches that edit to plain text.
 */
#include "gui/app/form2.h"

#include <QTextEdit>
#include <QVBoxLayout>

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    resize(806, 525);
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(RichEdit1);
    SetPlainMode();
}

void TForm2::SetPlainMode() {
    // Strips formatting from what a user pastes or drops; setHtml called from code would still
    // bring it in.
    RichEdit1->setAcceptRichText(false);
}
