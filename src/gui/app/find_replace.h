#pragma once

// Find, replace and Locate text over the two panes of the Document window, in step: a find
// moves each pane to its own next occurrence, a replace changes the match in both, so the source
// document and the processed document stay parallel.

#include <QObject>
#include <QString>
#include <functional>

#include "app/scan_buffer.h"

class RichPane;
class QWidget;

// Searches the pane's whole text from its current selection (ScanBuffer's rule) and selects the
// match. False at once for an empty text or pane; on no match the selection stays.
bool FindInPane(RichPane* pane, const QString& text, const quillet::SearchOptions& options);

class FindReplace : public QObject {
    Q_OBJECT
  public:
    // isProtected tells whether the processed pane's current selection touches a protected
    // marker line; such a selection is never replaced.
    FindReplace(RichPane* source, RichPane* processed, QWidget* owner,
                std::function<bool()> isProtected);
    ~FindReplace() override;

  public slots:
    void ShowFind();     // Edit > "Find..." and the pop-up "Find text": the modeless find dialog
    void FindAgain();    // Edit > "Find again..." (F3)
    void ShowReplace();  // Edit > "Search and replace" (F4) and the pop-up items
    void LocateText();   // processed pane pop-up "Locate text"

  public:
    // What the dialogs' buttons do, callable directly (tests, and the dialogs themselves).
    void FindInBoth(const QString& text, const quillet::SearchOptions& options);
    // Replace (all = false) or Replace All; returns the number of replacements and shows the
    // messages "Cannot find "…"." and "N replacements" through UserDialogs.
    int Replace(const QString& find, const QString& with, const quillet::SearchOptions& options,
                bool all);

  private:
    struct Dialogs;
    RichPane* source_;
    RichPane* processed_;
    QWidget* owner_;
    std::function<bool()> isProtected_;
    Dialogs* dialogs_ = nullptr;
};
