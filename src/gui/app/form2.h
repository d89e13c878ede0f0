#pragma once

// The hidden scratch form: one plain-text edit that fills it, a text buffer in which the windows
// load, search and save text without touching the visible panes. It is never shown.

#include <QWidget>

class QTextEdit;

class TForm2 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm2(QWidget* parent = nullptr);

    // Plain-text mode: text comes in and goes out as text, without formatting.
    void SetPlainMode();

    QTextEdit* RichEdit1 = nullptr;
};
