#include "gui/widgets/rich_pane.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrinter>
#include <QResizeEvent>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "gui/app/user_dialogs.h"

namespace {

// Whether a UTF-8 text holds a line separator (U+2028).
bool HoldsLineSeparator(std::string_view utf8) {
    return utf8.find("\xE2\x80\xA8") != std::string_view::npos;
}

// The line breaks of text that Qt keeps as characters (paragraph separators, and line separators
// when asked) made line feeds, in place.
void MakeLineFeeds(QString& text, bool lineSeparators) {
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || (lineSeparators && c == QChar::LineSeparator))
            c = QLatin1Char('\n');
    }
}

// The format under which dragged or copied text names the pane and the range it came from: the
// process, the pane, the first and the last position.
const QString kSelectionFormat = QStringLiteral("application/x-quillet-pane-selection");

// A line of this many characters or more keeps the caret lit.
constexpr int kSteadyCaretLine = 1 << 16;

}  // namespace

RichPane* RichPane::protectedDrag_ = nullptr;

RichPane::RichPane(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SetPlainMode(true);
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        allBlack_ = false;
        std::string().swap(loaded_);
        // An empty pane holds no group of lines and no soft break; whatever comes in next says
        // what it is. One that the user emptied may get its text back by an undo, grouped and
        // broken as it was.
        if (document()->isEmpty() && !document()->isUndoAvailable()) {
            grouped_ = false;
            softBroken_ = false;
        }
        // The document tells its layout of a change after its other listeners, so the blocks
        // that came in (a load, an undone deletion) have their lines counted before it looks.
        if (added > 0)
            CountLines(from, from + added);
    });
    fillTimer_ = new QTimer(this);
    fillTimer_->setSingleShot(true);
    fillTimer_->setInterval(0);
    connect(fillTimer_, &QTimer::timeout, this, &RichPane::FillSlice);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (hasFocus())
            FollowCaretLine(true);
        // At the start of an empty block after a soft break the caret takes that break's
        // format, and a line break typed there would be soft too, and read back as a space.
        if (softBroken_ && !textCursor().hasSelection() &&
            currentCharFormat().hasProperty(kSoftBreakProperty)) {
            setCurrentCharFormat(WithoutSoftBreak(currentCharFormat()));
        }
    });
}

RichPane::~RichPane() {
    RestoreBlinking();
}

void RichPane::focusInEvent(QFocusEvent* event) {
    FollowCaretLine(false);
    QPlainTextEdit::focusInEvent(event);
}

void RichPane::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    RestoreBlinking();
}

void RichPane::FollowCaretLine(bool restart) {
    const bool steady = textCursor().block().length() - 1 >= kSteadyCaretLine;
    if (steady == (steadyFrom_ >= 0))
        return;
    if (steady) {
        steadyFrom_ = QGuiApplication::styleHints()->cursorFlashTime();
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    } else {
        RestoreBlinking();
    }
    if (restart) {
        // The caret starts or stops blinking when the pane takes the focus.
        QFocusEvent again(QEvent::FocusIn, Qt::OtherFocusReason);
        QPlainTextEdit::focusInEvent(&again);
    }
}

void RichPane::RestoreBlinking() {
    if (steadyFrom_ < 0)
        return;
    QGuiApplication::styleHints()->setCursorFlashTime(steadyFrom_);
    steadyFrom_ = -1;
}

void RichPane::resizeEvent(QResizeEvent* event) {
    if (lineWrapMode() == QPlainTextEdit::NoWrap &&
        event->oldSize().width() != event->size().width()) {
        // Without wrapping, the width lays out no line differently, but a plain text edit
        // would drop the layout of every line for a new width, and give each line of the page
        // a layout object of its own on the way. The pane is told only of its new height.
        QResizeEvent height(event->size(), QSize(event->size().width(), event->oldSize().height()));
        QPlainTextEdit::resizeEvent(&height);
        return;
    }
    QPlainTextEdit::resizeEvent(event);
}

void RichPane::SetPlainMode(bool plain) {
    plain_ = plain;
}

bool RichPane::IsLineBreak(QChar c) const {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
           (grouped_ && c == QChar::LineSeparator);
}

bool RichPane::IsLineBreakAt(int position) const {
    const QChar c = document()->characterAt(position);
    if (c == QChar::ParagraphSeparator && softBroken_) {
        const QTextBlock next = document()->findBlock(position + 1);
        if (next.position() == position + 1 && SoftBreakBefore(next))
            return false;
    }
    return IsLineBreak(c);
}

bool RichPane::SoftBreakBefore(const QTextBlock& block) const {
    return softBroken_ && block.isValid() && block.position() > 0 &&
           block.charFormat().hasProperty(kSoftBreakProperty);
}

QChar RichPane::BreakBefore(const QTextBlock& block) const {
    return SoftBreakBefore(block) ? QLatin1Char(' ') : QLatin1Char('\n');
}

std::vector<int> RichPane::SoftBreakPositions() const {
    std::vector<int> positions;
    if (!softBroken_)
        return positions;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (SoftBreakBefore(block))
            positions.push_back(block.position() - 1);
    }
    return positions;
}

QTextCharFormat RichPane::WithoutSoftBreak(QTextCharFormat format) {
    format.clearProperty(kSoftBreakProperty);
    return format;
}

void RichPane::SpaceSoftBreaks(QString& text, int from) const {
    if (!softBroken_)
        return;
    const int to = from + static_cast<int>(text.size());
    for (QTextBlock block = document()->findBlock(from + 1);
         block.isValid() && block.position() <= to; block = block.next()) {
        const int at = block.position() - 1;
        if (at >= from && SoftBreakBefore(block))
            text[at - from] = QLatin1Char(' ');
    }
}

const QTextDocument& RichPane::WholeLines(std::unique_ptr<QTextDocument>& keep) const {
    if (!softBroken_)
        return *document();
    // A copy, so that the pane's own text and its undo history stay as they are.
    keep.reset(document()->clone());
    const std::vector<int> breaks = SoftBreakPositions();
    QTextCursor cursor(keep.get());
    cursor.beginEditBlock();
    for (auto at = breaks.rbegin(); at != breaks.rend(); ++at) {
        cursor.setPosition(*at);
        cursor.setPosition(*at + 1, QTextCursor::KeepAnchor);
        cursor.insertText(QStringLiteral(" "), WithoutSoftBreak(cursor.charFormat()));
    }
    cursor.endEditBlock();
    return *keep;
}

void RichPane::Print(QPrinter* printer) const {
    std::unique_ptr<QTextDocument> copy;
    WholeLines(copy).print(printer);
}

QString RichPane::RawText() const {
    QString text = document()->toRawText();
    MakeLineFeeds(text, grouped_);
    SpaceSoftBreaks(text, 0);
    return text;
}

QString RichPane::RawTextOf(int from, int to) const {
    QTextCursor read(document());
    read.beginEditBlock();
    read.setPosition(from);
    read.setPosition(to, QTextCursor::KeepAnchor);
    QString text = read.selectedText();
    read.endEditBlock();
    MakeLineFeeds(text, grouped_);
    SpaceSoftBreaks(text, std::min(from, to));
    return text;
}

QString RichPane::LinesOf(const QTextBlock& block) const {
    QString text = block.text();
    MakeLineFeeds(text, grouped_);
    return text;
}

QString RichPane::SelectedRawText() const {
    const QTextCursor cursor = textCursor();
    return RawTextOf(cursor.selectionStart(), cursor.selectionEnd());
}

std::size_t RichPane::AppendUtf8(std::string& text, const QTextBlock& block) const {
    const std::size_t before = text.size();
    if (block.position() > 0)
        text += static_cast<char>(BreakBefore(block).unicode());
    const QByteArray lines = LinesOf(block).toUtf8();
    text.append(lines.constData(), static_cast<std::size_t>(lines.size()));
    return text.size() - before;
}

QString RichPane::PlainLineBreaks(QString text) const {
    if (plain_ || grouped_)
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void RichPane::ClearForText(bool holdsLineSeparator) {
    // Clearing gives back the memory of the old text, which a removal would keep.
    clear();
    grouped_ = !holdsLineSeparator;
    groupBreaks_ = 0;
    groupUnits_ = 0;
    afterCarriageReturn_ = false;
    softBroken_ = false;
    softRun_ = 0;
}

void RichPane::GroupLines(QString& text) {
    if (!grouped_)
        return;
    QChar* chars = text.data();
    const qsizetype size = text.size();
    qsizetype lineStart = 0;
    for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0;) {
        // A line feed after a carriage return makes one line break with it, which Qt keeps.
        const bool afterCarriageReturn =
            at > 0 ? chars[at - 1] == QLatin1Char('\r') : afterCarriageReturn_;
        groupUnits_ += at - lineStart;
        const qsizetype next = text.indexOf(QLatin1Char('\n'), at + 1);
        if (!afterCarriageReturn && next >= 0 && groupBreaks_ + 1 < kGroupLines &&
            groupUnits_ + (next - at - 1) <= kGroupUnits) {
            chars[at] = QChar::LineSeparator;
            ++groupBreaks_;
        } else {
            groupBreaks_ = 0;
            groupUnits_ = 0;
        }
        lineStart = at + 1;
        at = next;
    }
    groupUnits_ += size - lineStart;
    if (size > 0)
        afterCarriageReturn_ = chars[size - 1] == QLatin1Char('\r');
}

void RichPane::InsertLines(QTextCursor& cursor, QString text, const QTextCharFormat& format) {
    GroupLines(text);
    QTextCharFormat soft = format;
    soft.setProperty(kSoftBreakProperty, true);
    // A stretch between two line feeds is one line, or a group of short lines that take no more
    // than kGroupUnits together, which is not broken.
    const qsizetype size = text.size();
    qsizetype inserted = 0;
    for (qsizetype lineStart = 0; lineStart < size;) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        const bool ended = lineEnd >= 0;
        if (!ended)
            lineEnd = size;
        qsizetype from = lineStart;
        const bool group =
            grouped_ && ended && softRun_ + (lineEnd - from) > kSoftBreakUnits &&
            lineEnd - from <= kGroupUnits + kGroupLines &&
            QStringView(text).sliced(from, lineEnd - from).contains(QChar::LineSeparator);
        while (!group && softRun_ + (lineEnd - from) > kSoftBreakUnits) {
            const qsizetype look = from + std::max<qsizetype>(kSoftBreakUnits - softRun_, 0);
            const qsizetype found =
                QStringView(text).sliced(look, lineEnd - look).indexOf(QLatin1Char(' '));
            // A space that ends its line stays a space: the line would end on an empty block.
            if (found < 0 || (ended && look + found + 1 == lineEnd))
                break;
            const qsizetype space = look + found;
            cursor.insertText(text.sliced(inserted, space - inserted), format);
            cursor.insertText(QString(QChar::ParagraphSeparator), soft);
            softBroken_ = true;
            inserted = space + 1;
            from = space + 1;
            softRun_ = 0;
        }
        if (!ended) {
            softRun_ += lineEnd - from;
            break;
        }
        softRun_ = 0;
        lineStart = lineEnd + 1;
    }
    if (inserted == 0)
        cursor.insertText(text, format);
    else if (inserted < size)
        cursor.insertText(text.sliced(inserted), format);
}

void RichPane::CountLines(int from, int to) {
    if (!grouped_ || lineWrapMode() != QPlainTextEdit::NoWrap)
        return;
    const QTextDocument* doc = document();
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        block.setLineCount(1 + static_cast<int>(block.text().count(QChar::LineSeparator)));
    }
}

std::string RichPane::Utf8Text() const {
    if (!loaded_.empty())
        return loaded_;
    const QTextDocument* doc = document();
    std::string text;
    text.reserve(static_cast<std::size_t>(doc->characterCount()));
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        AppendUtf8(text, block);
    return text;
}

std::string RichPane::TakeUtf8Text() {
    if (!loaded_.empty()) {
        std::string text;
        text.swap(loaded_);
        return text;
    }
    return Utf8Text();
}

void RichPane::MakeLineBreaksPaneLike(std::string& utf8) {
    std::size_t out = 0;
    for (std::size_t in = 0; in < utf8.size(); ++in) {
        char c = utf8[in];
        if (c == '\r') {
            if (in + 1 < utf8.size() && utf8[in + 1] == '\n')
                ++in;
            c = '\n';
        } else if (c == '\xE2' && utf8.compare(in, 3, "\xE2\x80\xA9") == 0) {
            in += 2;  // U+2029
            c = '\n';
        } else if (c == '\xEF' && (utf8.compare(in, 3, "\xEF\xB7\x90") == 0 ||
                                   utf8.compare(in, 3, "\xEF\xB7\x91") == 0)) {
            in += 2;  // U+FDD0, U+FDD1
            c = '\n';
        }
        utf8[out++] = c;
    }
    utf8.resize(out);
}

void RichPane::SetText(std::string utf8) {
    // The pane ends a line at a line feed, a carriage return (with the line feed after it), a
    // paragraph separator and the two frame marks; in the kept copy each becomes one line feed.
    MakeLineBreaksPaneLike(utf8);
    SetTextOf(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    loaded_ = std::move(utf8);
}

void RichPane::SetText(const QString& text) {
    SetTextOf(text);
}

void RichPane::SetTextOf(QString text) {
    CancelFill();
    ClearProtection();
    QTextDocument* doc = document();
    const QTextCharFormat format = currentCharFormat();
    ClearForText(text.contains(QChar::LineSeparator));
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    InsertLines(cursor, std::move(text), format);
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);
    allBlack_ = format.foreground().style() == Qt::SolidPattern &&
                format.foreground().color() == QColor(0, 0, 0);
    setTextCursor(QTextCursor(doc));
}

void RichPane::SetColouredRuns(const std::vector<ColouredRun>& runs) {
    CancelFill();
    ClearProtection();
    // Each run goes in with one insertion in its own format, all in one edit block and without
    // undo history: a few insertions of many lines each, none laid out until it is shown. Runs
    // in the pane's own text colour need no format, and they are most of a page.
    ClearForText(std::any_of(runs.begin(), runs.end(),
                             [](const ColouredRun& run) { return HoldsLineSeparator(run.text); }));
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    const QColor plain = palette().color(QPalette::Text);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    for (const ColouredRun& run : runs) {
        QTextCharFormat format;
        if (run.colour != plain)
            format.setForeground(run.colour);
        for (std::size_t at = 0; at < run.text.size();) {
            // A piece ends after a line break, or at the run's end.
            std::size_t end = run.text.size();
            if (end - at > kPiece) {
                const std::size_t lineEnd = run.text.find('\n', at + kPiece);
                if (lineEnd != std::string_view::npos)
                    end = lineEnd + 1;
            }
            QString piece =
                QString::fromUtf8(run.text.data() + at, static_cast<qsizetype>(end - at));
            InsertLines(cursor, std::move(piece), format);
            at = end;
        }
    }
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);
    setTextCursor(QTextCursor(doc));
}

void RichPane::FillInSlices(std::shared_ptr<const void> owner, std::vector<ColouredRun> runs,
                            bool currentFormat, std::function<void()> done) {
    CancelFill();
    ClearProtection();
    auto fill = std::make_unique<Fill>();
    const QColor plain = palette().color(QPalette::Text);
    const QTextCharFormat current = currentCharFormat();
    for (const ColouredRun& run : runs) {
        QTextCharFormat format;
        if (currentFormat)
            format = current;
        else if (run.colour != plain)
            format.setForeground(run.colour);
        fill->formats.push_back(format);
        fill->total += run.text.size();
    }
    fill->owner = std::move(owner);
    fill->runs = std::move(runs);
    fill->finished = std::move(done);
    fill->wasReadOnly = isReadOnly();
    // Clearing gives back the memory of the old text; the program's filling is not undone.
    ClearForText(std::any_of(fill->runs.begin(), fill->runs.end(),
                             [](const ColouredRun& run) { return HoldsLineSeparator(run.text); }));
    document()->setUndoRedoEnabled(false);
    setReadOnly(true);
    fill_ = std::move(fill);
    FillSlice();
}

void RichPane::FillSlice() {
    if (fill_ == nullptr)
        return;
    Fill& fill = *fill_;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The pane hears of each round once, and paints itself once after it, whatever the number
    // of its lines; so a round takes slices until kRoundMs have gone (the first only one, so
    // that what it holds is known in advance).
    QElapsedTimer round;
    round.start();
    const bool first = fill.done == 0;
    cursor.beginEditBlock();
    do {
        std::size_t bytes = 0;
        std::size_t lines = 0;
        while (fill.run < fill.runs.size() && bytes < kSliceBytes && lines < kSliceLines) {
            const std::string_view text = fill.runs[fill.run].text;
            const char* chars = text.data();
            const std::size_t size = text.size();
            std::size_t end = std::min(size, fill.at + (kSliceBytes - bytes));
            // The slice ends after its last line break within the budget of bytes and lines.
            std::size_t lastBreak = std::string_view::npos;
            for (std::size_t from = fill.at; from < end && lines < kSliceLines;) {
                const void* found = std::memchr(chars + from, '\n', end - from);
                if (found == nullptr)
                    break;
                lastBreak = static_cast<std::size_t>(static_cast<const char*>(found) - chars);
                ++lines;
                from = lastBreak + 1;
            }
            if (end < size && lastBreak != std::string_view::npos) {
                end = lastBreak + 1;
            } else if (end < size && bytes > 0) {
                // The rest of this slice's budget is inside a line: the line goes in with the next.
                break;
            } else if (end < size) {
                // A line longer than the slice is cut between two characters, never inside one or
                // between a carriage return and its line feed, which make one line break together.
                while (end > fill.at && (static_cast<unsigned char>(chars[end]) & 0xC0) == 0x80)
                    --end;
                if (end > fill.at && chars[end - 1] == '\r' && chars[end] == '\n')
                    --end;
                if (end == fill.at) {
                    end = fill.at + 1;
                    while (end < size && (static_cast<unsigned char>(chars[end]) & 0xC0) == 0x80)
                        ++end;
                }
            } else if (lines >= kSliceLines && lastBreak != std::string_view::npos) {
                end = lastBreak + 1;
            }
            if (end > fill.at) {
                QString piece =
                    QString::fromUtf8(chars + fill.at, static_cast<qsizetype>(end - fill.at));
                InsertLines(cursor, std::move(piece), fill.formats[fill.run]);
            }
            bytes += end - fill.at;
            fill.done += end - fill.at;
            fill.midLine = end > fill.at && chars[end - 1] != '\n';
            fill.at = end;
            if (fill.at >= size) {
                ++fill.run;
                fill.at = 0;
            }
        }
    } while (!first && fill.run < fill.runs.size() && round.elapsed() < kRoundMs);
    cursor.endEditBlock();
    // While a long line that could not be broken softly is only partly in, the pane does not
    // paint: each painting would lay the part out again, and the line would be laid out once per
    // slice. The short blocks of a line broken softly are laid out once each.
    const bool last = fill.run >= fill.runs.size();
    const bool paint =
        last || !fill.midLine || document()->lastBlock().length() <= 2 * kSoftBreakUnits;
    if (viewport()->updatesEnabled() != paint)
        viewport()->setUpdatesEnabled(paint);
    emit fillProgressed(fill.total == 0 ? 100 : static_cast<int>(100 * fill.done / fill.total));
    if (!last) {
        fillTimer_->start();
        return;
    }
    const std::unique_ptr<Fill> ended = std::move(fill_);
    setReadOnly(ended->wasReadOnly);
    document()->setUndoRedoEnabled(true);
    setTextCursor(QTextCursor(document()));
    if (ended->finished)
        ended->finished();
}

void RichPane::CancelFill() {
    if (fill_ == nullptr)
        return;
    fillTimer_->stop();
    setReadOnly(fill_->wasReadOnly);
    document()->setUndoRedoEnabled(true);
    if (!viewport()->updatesEnabled())
        viewport()->setUpdatesEnabled(true);
    fill_.reset();
}

void RichPane::KeepLoadedText(std::string utf8, bool black) {
    loaded_ = std::move(utf8);
    const QTextCharFormat format = currentCharFormat();
    allBlack_ = black && format.foreground().style() == Qt::SolidPattern &&
                format.foreground().color() == QColor(0, 0, 0);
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
        if ((at > 0 && !IsLineBreakAt(at - 1)) || !IsLineBreakAt(at + range.length))
            return false;
    }
    return true;
}

bool RichPane::EditTouchesProtected(int from, int to, const QString& inserted) const {
    for (const Range& range : ranges_) {
        const int begin = range.start.position();
        const int end = begin + range.length;
        // Overlapping the line's characters, or inserting strictly inside it.
        if (from < end && to > begin)
            return true;
        // Ending at the line's start: whatever then stands before it must be a line break.
        if (to == begin && begin > 0) {
            const bool lineBreak = !inserted.isEmpty() ? IsLineBreak(inserted.back())
                                                       : from == 0 || IsLineBreakAt(from - 1);
            if (!lineBreak)
                return true;
        }
        if (to == begin && begin == 0 && !inserted.isEmpty() && !IsLineBreak(inserted.back()))
            return true;
        // Starting at the line's end: whatever then follows it must be a line break.
        if (from == end) {
            const bool lineBreak =
                !inserted.isEmpty() ? IsLineBreak(inserted.front()) : IsLineBreakAt(to);
            if (!lineBreak)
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
        if ((grouped_ || softBroken_) && move == QTextCursor::EndOfBlock) {
            // Where a block is not a line these keys take one line, which the pane deletes itself.
            const Edit line = LineEditForKey(cursor, wholeBlock);
            edit.from = line.from;
            edit.to = line.to;
            return edit.from != edit.to;
        }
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
        edit.inserted = (event->modifiers() & Qt::ShiftModifier) && !plain_ && !grouped_
                            ? QString(QChar::LineSeparator)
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

int RichPane::LineStart(int position) const {
    QTextBlock block = document()->findBlock(position);
    int offset = position - block.position();
    for (;;) {
        const qsizetype separator = grouped_ && offset > 0
                                        ? block.text().lastIndexOf(QChar::LineSeparator, offset - 1)
                                        : -1;
        if (separator >= 0)
            return block.position() + static_cast<int>(separator) + 1;
        if (!SoftBreakBefore(block))
            return block.position();
        block = block.previous();
        offset = block.length() - 1;
    }
}

int RichPane::LineEnd(int position) const {
    QTextBlock block = document()->findBlock(position);
    int offset = position - block.position();
    for (;;) {
        const qsizetype separator =
            grouped_ ? block.text().indexOf(QChar::LineSeparator, offset) : -1;
        if (separator >= 0)
            return block.position() + static_cast<int>(separator);
        const QTextBlock next = block.next();
        if (!SoftBreakBefore(next))
            return block.position() + block.length() - 1;
        block = next;
        offset = 0;
    }
}

RichPane::Edit RichPane::LineEditForKey(const QTextCursor& cursor, bool wholeLine) const {
    Edit line;
    line.from = wholeLine ? LineStart(cursor.position()) : cursor.position();
    line.to = LineEnd(cursor.position());
    // At the end of its line the key takes the line break, joining the next line to it.
    if (line.to == line.from && line.to < document()->characterCount() - 1)
        ++line.to;
    return line;
}

void RichPane::keyPressEvent(QKeyEvent* event) {
    const bool deletesLine =
        event == QKeySequence::DeleteEndOfLine || event == QKeySequence::DeleteCompleteLine;
    if (!ranges_.empty() && !isReadOnly()) {
        Edit edit;
        if (EditForKey(event, edit) && EditTouchesProtected(edit.from, edit.to, edit.inserted)) {
            event->accept();
            Refuse();
            return;
        }
    }
    if ((grouped_ || softBroken_) && deletesLine && !isReadOnly() && !textCursor().hasSelection()) {
        // Qt would take the rest of the block, which holds many lines of a grouped pane, or a
        // part of a long line.
        const Edit line = LineEditForKey(textCursor(), event == QKeySequence::DeleteCompleteLine);
        QTextCursor cursor = textCursor();
        cursor.setPosition(line.from);
        cursor.setPosition(line.to, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        setTextCursor(cursor);
        event->accept();
        return;
    }
    if ((plain_ || grouped_) && (event->modifiers() & Qt::ShiftModifier) &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Qt would insert a line separator, which a plain text has no use for: the key breaks
        // the line as Enter does.
        QKeyEvent enter(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), static_cast<quint16>(event->count()));
        QPlainTextEdit::keyPressEvent(&enter);
        event->setAccepted(enter.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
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
        if (EditTouchesProtected(from, to, PlainLineBreaks(event->commitString()))) {
            // The composition is dropped, so no half-typed text stays on screen.
            QInputMethodEvent cleared;
            QPlainTextEdit::inputMethodEvent(&cleared);
            Refuse();
            return;
        }
    }
    if (event->commitString().contains(QChar::LineSeparator) && (plain_ || grouped_)) {
        QInputMethodEvent plain(event->preeditString(), event->attributes());
        plain.setCommitString(PlainLineBreaks(event->commitString()), event->replacementStart(),
                              event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&plain);
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void RichPane::insertFromMimeData(const QMimeData* source) {
    if (!ranges_.empty() && source) {
        const QTextCursor cursor = textCursor();
        if (EditTouchesProtected(cursor.selectionStart(), cursor.selectionEnd(),
                                 PlainLineBreaks(source->text()))) {
            Refuse();
            return;
        }
    }
    if (source && (plain_ || !source->hasHtml()) && source->text().contains(QChar::LineSeparator) &&
        (plain_ || grouped_)) {
        // A plain pane takes a pasted line separator as the line break that it shows.
        QMimeData plainText;
        plainText.setText(PlainLineBreaks(source->text()));
        QPlainTextEdit::insertFromMimeData(&plainText);
        return;
    }
    if (!plain_ && source && source->hasHtml()) {
        // Rich-text mode takes formatted text with its formats.
        textCursor().insertFragment(QTextDocumentFragment::fromHtml(source->html(), document()));
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

QMimeData* RichPane::createMimeDataFromSelection() const {
    QMimeData* mime = QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    if (softBroken_) {
        // The copied text has a soft break's space where Qt would put a line break.
        QString text = mime->text();
        if (text.size() == cursor.selectionEnd() - cursor.selectionStart()) {
            SpaceSoftBreaks(text, cursor.selectionStart());
            mime->setText(text);
        }
    }
    const QByteArray origin = QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                              QByteArray::number(reinterpret_cast<quintptr>(this)) + ' ' +
                              QByteArray::number(cursor.selectionStart()) + ' ' +
                              QByteArray::number(cursor.selectionEnd());
    mime->setData(kSelectionFormat, origin);
    return mime;
}

bool RichPane::DraggedRange(const QMimeData* mime, int& from, int& to) const {
    const QList<QByteArray> origin = mime->data(kSelectionFormat).split(' ');
    if (origin.size() != 4 || origin[0].toLongLong() != QCoreApplication::applicationPid() ||
        origin[1].toULongLong() != reinterpret_cast<quintptr>(this)) {
        return false;
    }
    from = origin[2].toInt();
    to = origin[3].toInt();
    if (from < 0 || to <= from || to >= document()->characterCount())
        return false;
    // The pane may have changed since the text was taken; then the range no longer holds it.
    QTextCursor read(document());
    read.setPosition(from);
    read.setPosition(to, QTextCursor::KeepAnchor);
    QString text = read.selection().toPlainText();
    SpaceSoftBreaks(text, from);
    return text == mime->text();
}

void RichPane::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (!mime || isReadOnly()) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    if (protectedDrag_ != nullptr && protectedDrag_ != this &&
        event->dropAction() == Qt::MoveAction) {
        // Another pane's marker line would be taken from it: this pane takes nothing, and the
        // pane the text came from says why.
        QDragLeaveEvent leave;
        QPlainTextEdit::dragLeaveEvent(&leave);
        protectedDrag_->moveRefusedElsewhere_ = true;
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    // A move of the pane's own text is known by the range its data carries; while Qt runs the
    // drag in this process, also by its source (the pane's viewport holds the drag).
    int from = 0;
    int to = 0;
    bool ownText = DraggedRange(mime, from, to);
    const QTextCursor selection = textCursor();
    if (!ownText && (event->source() == this || event->source() == viewport()) &&
        selection.hasSelection()) {
        from = selection.selectionStart();
        to = selection.selectionEnd();
        ownText = true;
    }
    const bool move = ownText && event->dropAction() == Qt::MoveAction;
    if (!move && ranges_.empty()) {
        QPlainTextEdit::dropEvent(event);
        return;
    }

    const QPoint point = event->position().toPoint();
    const int at = cursorForPosition(point).position();
    // A text moved onto itself does not change the pane.
    const bool ontoItself = move && at >= from && at <= to;
    // Taking the text away must leave every marker line whole on its line, and so must the text
    // where it lands; outside the moved range the characters beside that point stay the same.
    const bool refused = !ontoItself && (EditTouchesProtected(at, at, mime->text()) ||
                                         (move && EditTouchesProtected(from, to, QString())));
    if (refused || move) {
        // The drop caret that the drag drew goes, as it does when Qt takes the drop itself.
        QDragLeaveEvent leave;
        QPlainTextEdit::dragLeaveEvent(&leave);
    }
    if (refused) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        Refuse();
        return;
    }
    if (!move) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    if (!ontoItself) {
        // One edit, undone as one: the text leaves its place and comes in at the drop point.
        QTextCursor insertion = cursorForPosition(point);
        QTextCursor origin(document());
        origin.beginEditBlock();
        origin.setPosition(from);
        origin.setPosition(to, QTextCursor::KeepAnchor);
        origin.removeSelectedText();
        setTextCursor(insertion);
        QPlainTextEdit::insertFromMimeData(mime);
        origin.endEditBlock();
        ensureCursorVisible();
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void RichPane::mousePressEvent(QMouseEvent* event) {
    mayDrag_ = false;
    dragDone_ = false;
    const QTextCursor before = textCursor();
    const bool tripleClick =
        event->button() == Qt::LeftButton && doubleClickTimer_.isValid() &&
        doubleClickTimer_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (event->position().toPoint() - doubleClickPoint_).manhattanLength() <
            QApplication::startDragDistance();
    doubleClickTimer_.invalidate();
    QPlainTextEdit::mousePressEvent(event);
    if (tripleClick && (grouped_ || softBroken_) && textCursor().hasSelection()) {
        // A triple click selects the line, which Qt takes for the whole block; the line break
        // after it comes along when Qt would have taken the block's.
        const QTextCursor qtSelection = textCursor();
        const QTextBlock block = document()->findBlock(qtSelection.selectionStart());
        const bool withBreak = qtSelection.selectionEnd() >= block.position() + block.length();
        const int at = cursorForPosition(event->position().toPoint()).position();
        QTextCursor line(document());
        line.setPosition(LineStart(at));
        const int end = LineEnd(at);
        line.setPosition(withBreak && end < document()->characterCount() - 1 ? end + 1 : end,
                         QTextCursor::KeepAnchor);
        setTextCursor(line);
        return;
    }
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ShiftModifier) ||
        !before.hasSelection()) {
        return;
    }
    // A press inside the selection leaves it as it is: Qt starts a drag when the mouse moves.
    const QTextCursor after = textCursor();
    if (after.anchor() != before.anchor() || after.position() != before.position())
        return;
    const int at = cursorForPosition(event->position().toPoint()).position();
    mayDrag_ = at >= before.selectionStart() && at <= before.selectionEnd();
    pressPoint_ = event->position().toPoint();
}

void RichPane::mouseMoveEvent(QMouseEvent* event) {
    const bool leftDown = (event->buttons() & Qt::LeftButton) != 0;
    if (dragDone_ && leftDown) {
        event->accept();
        return;
    }
    if (mayDrag_ && leftDown && !ranges_.empty() && !isReadOnly() &&
        (event->position().toPoint() - pressPoint_).manhattanLength() >
            QApplication::startDragDistance()) {
        // Qt's own drag takes a moved text away from the pane after any drop outside it,
        // protected or not; a selection that takes protected characters is dragged here.
        const QTextCursor cursor = textCursor();
        if (cursor.hasSelection() &&
            EditTouchesProtected(cursor.selectionStart(), cursor.selectionEnd(), QString())) {
            mayDrag_ = false;
            dragDone_ = true;
            DragProtectedSelection();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::mouseMoveEvent(event);
}

void RichPane::mouseReleaseEvent(QMouseEvent* event) {
    mayDrag_ = false;
    dragDone_ = false;
    QPlainTextEdit::mouseReleaseEvent(event);
}

void RichPane::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        doubleClickTimer_.start();
        doubleClickPoint_ = event->position().toPoint();
    }
}

void RichPane::DragProtectedSelection() {
    auto* drag = new QDrag(viewport());
    drag->setMimeData(createMimeDataFromSelection());
    protectedDrag_ = this;
    moveRefusedElsewhere_ = false;
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    protectedDrag_ = nullptr;
    // A drop on the pane itself has been judged there. A move into another window or program
    // would take the marker line away: the pane keeps its text and says why.
    const bool movedAway =
        action == Qt::MoveAction && drag->target() != viewport() && drag->target() != this;
    if (movedAway || moveRefusedElsewhere_)
        Refuse();
}

void RichPane::Refuse() {
    UserDialogs::Get().Message(window(), QStringLiteral("This line is protected"),
                               UserDialogs::Icon::Warning);
    emit editRefused();
}
