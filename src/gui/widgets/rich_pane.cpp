#include "gui/widgets/rich_pane.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "gui/app/user_dialogs.h"

namespace {

bool IsLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator;
}

}  // namespace

DeferredLayout::DeferredLayout(QTextDocument* doc) : doc_(doc), pageSize_(doc->pageSize()) {
    doc_->setPageSize(QSizeF());
}

DeferredLayout::~DeferredLayout() {
    doc_->setPageSize(pageSize_);
}

RichPane::RichPane(QWidget* parent) : QTextEdit(parent) {
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SetPlainMode(true);
}

void RichPane::SetPlainMode(bool plain) {
    setAcceptRichText(!plain);
}

QString RichPane::RawText() const {
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void RichPane::SetColouredRuns(const std::vector<ColouredRun>& runs) {
    ClearProtection();
    // The text goes in with one setPlainText, the fastest road into a QTextEdit; the colours
    // follow as one format per run, all in one edit block. Runs in the pane's own text colour
    // need no format, and they are most of a page.
    QString all;
    qsizetype length = 0;
    for (const ColouredRun& run : runs)
        length += run.text.size();
    all.reserve(length);
    for (const ColouredRun& run : runs)
        all += run.text;
    setPlainText(all);

    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    const QColor plain = palette().color(QPalette::Text);
    {
        // The new text is only partly laid out yet; each colour would have it laid out again
        // from the run's start, so the layout waits until they are all in.
        const DeferredLayout deferred(doc);
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        int position = 0;
        for (const ColouredRun& run : runs) {
            const int size = static_cast<int>(run.text.size());
            if (run.colour != plain && size > 0) {
                QTextCharFormat format;
                format.setForeground(run.colour);
                cursor.setPosition(position);
                cursor.setPosition(position + size, QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(format);
            }
            position += size;
        }
        cursor.endEditBlock();
    }
    // Then one pass lays the whole pane out. Qt's background steps walk the document from its
    // start at every step, which on a page of hundreds of thousands of lines adds up to minutes
    // of stalls; asking for the document's size lays it out to its end in one linear pass.
    doc->size();
    doc->setUndoRedoEnabled(true);
    setTextCursor(QTextCursor(doc));
}

void RichPane::ProtectRange(int position, int length) {
    if (length <= 0)
        return;
    Range range;
    range.start = QTextCursor(document());
    range.length = length;
    QTextCursor read(document());
    // Inside an edit block a cursor that moves does not ask for the layout of its line, which
    // near the end of a long page would lay out everything before it.
    read.beginEditBlock();
    range.start.setPosition(position);
    read.setPosition(position);
    read.setPosition(position + length, QTextCursor::KeepAnchor);
    range.text = read.selectedText();
    read.endEditBlock();
    ranges_.push_back(std::move(range));
}

void RichPane::ClearProtection() {
    ranges_.clear();
}

bool RichPane::ProtectedTextIntact() const {
    for (const Range& range : ranges_) {
        QTextCursor read(document());
        const int at = range.start.position();
        read.setPosition(at);
        read.setPosition(std::min(at + range.length, document()->characterCount() - 1),
                         QTextCursor::KeepAnchor);
        if (read.selectedText() != range.text)
            return false;
        const QChar before = at == 0 ? QChar::ParagraphSeparator : document()->characterAt(at - 1);
        const QChar after = document()->characterAt(at + range.length);
        if (!IsLineBreak(before) || !IsLineBreak(after))
            return false;
    }
    return true;
}

bool RichPane::EditTouchesProtected(int from, int to, const QString& inserted) const {
    const QTextDocument* doc = document();
    for (const Range& range : ranges_) {
        const int begin = range.start.position();
        const int end = begin + range.length;
        // Overlapping the line's characters, or inserting strictly inside it.
        if (from < end && to > begin)
            return true;
        // Ending at the line's start: whatever then stands before it must be a line break.
        if (to == begin && begin > 0) {
            const QChar before = !inserted.isEmpty() ? inserted.back()
                                 : from == 0         ? QChar(QChar::ParagraphSeparator)
                                                     : doc->characterAt(from - 1);
            if (!IsLineBreak(before))
                return true;
        }
        if (to == begin && begin == 0 && !inserted.isEmpty() && !IsLineBreak(inserted.back()))
            return true;
        // Starting at the line's end: whatever then follows it must be a line break.
        if (from == end) {
            const QChar after = !inserted.isEmpty() ? inserted.front() : doc->characterAt(to);
            if (!IsLineBreak(after))
                return true;
        }
    }
    return false;
}

bool RichPane::SelectionTouchesProtected() const {
    if (ranges_.empty())
        return false;
    const QTextCursor cursor = textCursor();
    // The replacement is unknown; a word is the case that must be refused most often.
    return EditTouchesProtected(cursor.selectionStart(), cursor.selectionEnd(),
                                QStringLiteral("x"));
}

void RichPane::Cut() {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return;
    if (EditTouchesProtected(cursor.selectionStart(), cursor.selectionEnd(), QString())) {
        Refuse();
        return;
    }
    cut();
}

void RichPane::Paste() {
    // paste() goes through insertFromMimeData, which checks the protection.
    paste();
}

bool RichPane::EditForKey(QKeyEvent* event, Edit& edit) const {
    const QTextCursor cursor = textCursor();
    const bool hasSelection = cursor.hasSelection();
    edit.from = cursor.selectionStart();
    edit.to = cursor.selectionEnd();
    edit.inserted.clear();

    // The deleting keys remove the selection when there is one, else what the cursor's
    // movement with that key would select.
    auto deleting = [&](QTextCursor::MoveOperation move, bool wholeBlock) {
        if (hasSelection)
            return true;
        QTextCursor probe = cursor;
        if (wholeBlock)
            probe.movePosition(QTextCursor::StartOfBlock);
        probe.movePosition(move, QTextCursor::KeepAnchor);
        edit.from = probe.selectionStart();
        edit.to = probe.selectionEnd();
        return edit.from != edit.to;
    };

    if (event == QKeySequence::Cut)
        return hasSelection;
    if (event == QKeySequence::Paste || event == QKeySequence::Undo ||
        event == QKeySequence::Redo) {
        // Paste is checked in insertFromMimeData; undo only takes back edits that were allowed.
        return false;
    }
    if (event == QKeySequence::Delete)
        return deleting(QTextCursor::NextCharacter, false);
    if (event == QKeySequence::DeleteEndOfWord)
        return deleting(QTextCursor::NextWord, false);
    if (event == QKeySequence::DeleteStartOfWord)
        return deleting(QTextCursor::PreviousWord, false);
    if (event == QKeySequence::DeleteEndOfLine)
        return deleting(QTextCursor::EndOfBlock, false);
    if (event == QKeySequence::DeleteCompleteLine)
        return deleting(QTextCursor::EndOfBlock, true);
    if (event->key() == Qt::Key_Backspace)
        return deleting(QTextCursor::PreviousCharacter, false);
    if (event == QKeySequence::InsertParagraphSeparator || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        edit.inserted = (event->modifiers() & Qt::ShiftModifier) ? QString(QChar::LineSeparator)
                                                                 : QStringLiteral("\n");
        return true;
    }
    const QString text = event->text();
    if (!text.isEmpty() && (text.front().isPrint() || text.front() == QLatin1Char('\t'))) {
        edit.inserted = text;
        return true;
    }
    return false;
}

void RichPane::keyPressEvent(QKeyEvent* event) {
    if (!ranges_.empty() && !isReadOnly()) {
        Edit edit;
        if (EditForKey(event, edit) && EditTouchesProtected(edit.from, edit.to, edit.inserted)) {
            event->accept();
            Refuse();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void RichPane::inputMethodEvent(QInputMethodEvent* event) {
    if (!ranges_.empty() && !isReadOnly() &&
        (!event->commitString().isEmpty() || event->replacementLength() > 0)) {
        const QTextCursor cursor = textCursor();
        int from = cursor.selectionStart();
        int to = cursor.selectionEnd();
        if (!cursor.hasSelection() && event->replacementLength() > 0) {
            from = cursor.position() + event->replacementStart();
            to = from + event->replacementLength();
        }
        if (EditTouchesProtected(from, to, event->commitString())) {
            // The composition is dropped, so no half-typed text stays on screen.
            QInputMethodEvent cleared;
            QTextEdit::inputMethodEvent(&cleared);
            Refuse();
            return;
        }
    }
    QTextEdit::inputMethodEvent(event);
}

void RichPane::insertFromMimeData(const QMimeData* source) {
    if (!ranges_.empty() && source) {
        const QTextCursor cursor = textCursor();
        if (EditTouchesProtected(cursor.selectionStart(), cursor.selectionEnd(), source->text())) {
            Refuse();
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}

void RichPane::dropEvent(QDropEvent* event) {
    if (!ranges_.empty() && event->mimeData()) {
        const int at = cursorForPosition(event->position().toPoint()).position();
        const QTextCursor cursor = textCursor();
        const bool movesOwnText = event->source() == this && event->dropAction() == Qt::MoveAction;
        const bool refused =
            EditTouchesProtected(at, at, event->mimeData()->text()) ||
            (movesOwnText && cursor.hasSelection() &&
             EditTouchesProtected(cursor.selectionStart(), cursor.selectionEnd(), QString()));
        if (refused) {
            event->setDropAction(Qt::IgnoreAction);
            event->accept();
            Refuse();
            return;
        }
    }
    QTextEdit::dropEvent(event);
}

void RichPane::Refuse() {
    UserDialogs::Get().Message(window(), QStringLiteral("This line is protected"),
                               UserDialogs::Icon::Warning);
    emit editRefused();
}
