#pragma once

// The text panes of the Document window: a QPlainTextEdit that can hold protected ranges. A
// plain text edit lays out only the lines it shows, line by line, so a page of any size or any
// number of lines opens and scrolls in time that does not depend on what lies out of sight; its
// lines still carry character formats, which is how the colours are shown.
//
// The user cannot change a protected range: every edit that would touch one (typing, delete,
// backspace, cut, paste, drop, input method) is refused as a whole with "This line is
// protected". The program itself rebuilds the pane freely through SetColouredRuns and the
// document's cursor.
//
// A protected range is a whole line of the pane (a section marker), and "touching" it means any
// edit after which that line would no longer stand alone, unchanged, on its own line: an edit
// that overlaps its characters, or that joins other text to its start or its end by adding text
// there or removing the line break beside it. Ranges follow the text as the user edits elsewhere
// because each one is anchored by a QTextCursor.
//
// Qt's document costs about two microseconds for each block it holds, whatever the block's
// length, so a page of a million short lines would take seconds to go in. The pane therefore
// puts short lines into one block, up to kGroupLines of them and kGroupUnits characters, and ends
// each line of a block but its last with a line separator (U+2028), at which the layout breaks
// the line. A line of the pane is what lies between two line breaks of either kind; positions do
// not change, since a line separator takes one position as the break between two blocks does. A
// text that holds a line separator of its own is not grouped, so that the character stays what
// it is. In a grouped pane no line separator can come in as a character: a plain pane takes a
// line separator that is typed (Shift+Enter) or pasted as the line break that it shows.
//
// Qt lays a block out whole, at about a third of a second per megabyte, so a page written on one
// line would keep the window from answering each time that line is laid out or edited. The pane
// therefore breaks a line at the first space after every kSoftBreakUnits characters: that space
// becomes the break between two blocks, shown as the end of a line as a wrapped line shows it,
// and its character format carries kSoftBreakProperty. Such a soft break reads back as the
// space it stands for wherever the pane gives its text, and takes one position as the space
// did; deleting it deletes the space. A line of the pane is what lies between two line breaks
// that are not soft.

#include <QColor>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>
#include <QTextFormat>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPrinter;
class QTextBlock;
class QTextDocument;
class QTimer;

class RichPane : public QPlainTextEdit {
    Q_OBJECT
  public:
    struct ColouredRun {
        std::string_view text;  // UTF-8; may hold several lines, separated by '\n'
        QColor colour;
    };

    explicit RichPane(QWidget* parent = nullptr);
    ~RichPane() override;

    // Plain-text mode takes pasted text as text; rich-text mode accepts formatted text.
    void SetPlainMode(bool plain);
    bool PlainMode() const { return plain_; }

    // The whole text with its line breaks as '\n' and every other character as it stands (the
    // no-break space included, which toPlainText would turn into a space).
    QString RawText() const;
    // The lines of one block of the pane with their line breaks as '\n', as RawText has them.
    QString LinesOf(const QTextBlock& block) const;
    // The selected text with its line breaks as '\n', as RawText has them.
    QString SelectedRawText() const;
    // Appends the lines of block to text in UTF-8, after the break before it (a line feed, or a
    // soft break's space) unless it is the first block; gives the bytes appended.
    std::size_t AppendUtf8(std::string& text, const QTextBlock& block) const;
    // The text of the positions [from, to) with its line breaks as '\n', as RawText has them.
    QString RawTextOf(int from, int to) const;
    // Whether the pane's short lines are grouped into blocks, each line ended by a line separator.
    bool LinesGrouped() const { return grouped_; }
    static constexpr int kGroupLines = 64;
    static constexpr int kGroupUnits = 4096;
    // Whether the break before block is a soft one, which stands for a space of a long line.
    bool SoftBreakBefore(const QTextBlock& block) const;
    // The first and the last position of the line of the pane that holds position, its line
    // break left out; found in the text, without laying anything out.
    int LineStart(int position) const;
    int LineEnd(int position) const;
    // The positions of the soft breaks, in order.
    std::vector<int> SoftBreakPositions() const;
    // Whether the pane holds a soft break, or did since its text was last replaced.
    bool HoldsSoftBreaks() const { return softBroken_; }
    static constexpr int kSoftBreakUnits = 1024;
    static constexpr int kSoftBreakProperty = QTextFormat::UserProperty + 1;
    // The format without the mark of a soft break, for text that goes in beside one.
    static QTextCharFormat WithoutSoftBreak(QTextCharFormat format);
    // The document as it stands or, when it holds soft breaks, a copy of it that keep holds,
    // each soft break in it the space it stands for: the lines whole, to print or write them.
    const QTextDocument& WholeLines(std::unique_ptr<QTextDocument>& keep) const;
    // Prints the text, each soft break as the space it stands for.
    void Print(QPrinter* printer) const;
    // The same text in UTF-8, made line by line, so that a long page is not held twice over in
    // UTF-16 on the way.
    std::string Utf8Text() const;
    // The same, handed over: the UTF-8 text that SetText was given is kept, its line breaks made
    // the pane's, until the pane changes, and the first reader after the load takes it instead
    // of reading the pane line by line.
    std::string TakeUtf8Text();
    // Whether TakeUtf8Text would hand over the kept text rather than read the pane.
    bool HasLoadedText() const { return !loaded_.empty(); }

    // Replaces the whole text by text, in the pane's current character format, without undo
    // history, and puts the caret at the start. The text goes in with one insertion in that
    // format, rather than as text that is then formatted all over again.
    void SetText(const QString& text);
    // The same from UTF-8 text, which the pane keeps for TakeUtf8Text.
    void SetText(std::string utf8);
    // Whether the text is still all in black as SetText put it there: no change of text or
    // format since.
    bool AllBlackSinceSet() const { return allBlack_; }

    // Replaces the whole text in one edit block, run by run, each in its colour; a long run goes
    // in a few lines at a time, so that its text is never held whole in UTF-16 beside the pane. The
    // undo history is dropped, so the user cannot undo the program's rebuild.
    void SetColouredRuns(const std::vector<ColouredRun>& runs);

    // Makes every line break of a text one line feed, as the pane ends its lines: a carriage
    // return (with the line feed after it), a paragraph separator and the two frame marks. It
    // touches no widget, so a loader's thread may run it.
    static void MakeLineBreaksPaneLike(std::string& utf8);

    // Replaces the whole text by runs, as SetColouredRuns does (or all in the pane's current
    // character format when currentFormat is set), a slice at a time, so that the window goes
    // on answering while a long text goes in. The runs are views of text that owner keeps
    // alive until the filling ends. Each slice takes at most kSliceBytes of the text and
    // kSliceLines lines and ends after a line break, or, in a line longer than a slice, between
    // two characters; the first slice goes in before the call returns, so a short text is whole
    // at once and the top of a long one is shown at once. Then the event loop runs between
    // rounds of slices, each round about kRoundMs long.
    // The pane is read-only until the last slice is in, then done runs. Another filling,
    // SetText, SetColouredRuns or CancelFill ends a filling under way without running its done.
    void FillInSlices(std::shared_ptr<const void> owner, std::vector<ColouredRun> runs,
                      bool currentFormat, std::function<void()> done);
    static constexpr std::size_t kSliceBytes = std::size_t{512} << 10;
    static constexpr std::size_t kSliceLines = 8192;
    // A round of slices between two turns of the event loop lasts about this long.
    static constexpr qint64 kRoundMs = 40;
    // Whether a filling is under way.
    bool Filling() const { return fill_ != nullptr; }
    // Ends a filling under way, leaving the slices in so far; the pane is editable again.
    void CancelFill();
    // Keeps utf8, which must be the pane's whole text with its line breaks made the pane's, for
    // TakeUtf8Text, as SetText(std::string) keeps its text; all of the pane is in its current
    // format when black is set.
    void KeepLoadedText(std::string utf8, bool black);

    // Protects length UTF-16 units from position (one line without its line break).
    void ProtectRange(int position, int length);
    // Lifts every protection.
    void ClearProtection();
    int ProtectedRangeCount() const { return static_cast<int>(ranges_.size()); }
    // True when each protected range still holds the text it was protected with.
    bool ProtectedTextIntact() const;

    // Whether replacing [from, to) by inserted would touch a protected range.
    bool EditTouchesProtected(int from, int to, const QString& inserted) const;
    // Whether replacing the current selection by some text (or typing at the caret) would touch
    // a protected range.
    bool SelectionTouchesProtected() const;

    // The clipboard commands of the window's menus, refusing what touches a protected range.
    void Cut();
    void Paste();

  signals:
    // A user edit was refused (after the message was shown).
    void editRefused();
    // How much of a filling is in, in per cent, after each slice.
    void fillProgressed(int percent);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    // The dragged text carries the range of the pane it was taken from, so that a drop can tell
    // a move of the pane's own text also when the drag's source is not known.
    QMimeData* createMimeDataFromSelection() const override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    struct Range {
        QTextCursor start;  // moves with the text in front of the range
        int length = 0;
        QString text;
    };
    struct Edit {
        int from = 0;
        int to = 0;
        QString inserted;
    };

    // What the break before block stands for: a line feed, or the space of a soft break.
    QChar BreakBefore(const QTextBlock& block) const;
    // Whether c ends a line of the pane.
    bool IsLineBreak(QChar c) const;
    // Whether the character at position ends a line of the pane (a soft break does not).
    bool IsLineBreakAt(int position) const;
    // Makes each soft break in text, which holds the positions from from on, its space again.
    void SpaceSoftBreaks(QString& text, int from) const;
    // Inserts text at cursor in format, its short lines grouped and its long lines broken softly.
    void InsertLines(QTextCursor& cursor, QString text, const QTextCharFormat& format);
    // Empties the pane for a new text, which is grouped unless it holds a line separator.
    void ClearForText(bool holdsLineSeparator);
    // Turns the line feeds of text, which goes in at the end of the pane, into the pane's line
    // breaks: a line separator within a group of short lines, else a line feed, which starts a
    // new block. A group ends before a line that would take it past its bounds and after a text
    // whose last line is not known yet, so that a long line has a block of its own.
    void GroupLines(QString& text);
    // Gives every block that holds a position from from to to the number of lines it holds, so
    // that the scroll bars and the line numbers of the layout count lines and not blocks; the
    // layout would take each block it has not laid out yet for one line.
    void CountLines(int from, int to);
    // The line separators of a plain pane's incoming text, made line feeds.
    QString PlainLineBreaks(QString text) const;

    // Replaces the whole text by text, as SetText does.
    void SetTextOf(QString text);

    // What the keys that delete to the end of the line (or the whole line) take in a grouped pane.
    Edit LineEditForKey(const QTextCursor& cursor, bool wholeLine) const;
    // The edit a key press would make, or false when the key edits nothing.
    bool EditForKey(QKeyEvent* event, Edit& edit) const;
    // The range [from, to) of this pane that a drop's data was dragged from, or false when the
    // data did not come from this pane's current text.
    bool DraggedRange(const QMimeData* mime, int& from, int& to) const;
    // Drags the selection, which takes protected characters, so that no move takes them away.
    void DragProtectedSelection();
    void Refuse();
    // A blinking caret repaints its line, and Qt draws a line whole, which for a line of a
    // megabyte takes a good part of a second per blink: in such a line the caret is kept lit. The
    // blinking is the desktop's, for the whole program, so it is stopped only while this pane has
    // the focus and the caret is in such a line; restart tells the caret of a change at once.
    void FollowCaretLine(bool restart);
    void RestoreBlinking();
    // Inserts the next round of slices of the filling under way; ends it after the last.
    void FillSlice();

    // A filling under way: the runs, how far it has come, what runs at its end.
    struct Fill {
        std::shared_ptr<const void> owner;
        std::vector<ColouredRun> runs;
        std::vector<QTextCharFormat> formats;  // one per run
        std::size_t run = 0;
        std::size_t at = 0;  // bytes of runs[run] already in
        std::size_t total = 0;
        std::size_t done = 0;
        bool wasReadOnly = false;
        bool midLine = false;  // the latest round ended inside a line
        std::function<void()> finished;
    };
    std::unique_ptr<Fill> fill_;
    QTimer* fillTimer_ = nullptr;

    std::vector<Range> ranges_;
    int steadyFrom_ = -1;  // the desktop's flash time while this pane keeps its caret lit
    bool plain_ = true;
    bool grouped_ = false;
    // The group of lines that the latest insertion left open: its line breaks so far, its
    // characters so far, and whether its text ended in a carriage return.
    int groupBreaks_ = 0;
    qsizetype groupUnits_ = 0;
    bool afterCarriageReturn_ = false;
    // Whether a soft break went in since the text was last replaced, and the characters of the
    // latest insertion's last line since its last break.
    bool softBroken_ = false;
    qsizetype softRun_ = 0;
    // Since when and where the latest double click was, for the triple click that selects a line.
    QElapsedTimer doubleClickTimer_;
    QPoint doubleClickPoint_;
    bool allBlack_ = false;
    std::string loaded_;  // the text of the latest SetText while the pane has not changed
    // A press inside the selection, where a drag may start, and its point.
    bool mayDrag_ = false;
    QPoint pressPoint_;
    // The drag the pane ran itself has ended; the moves until the button is let go are its.
    bool dragDone_ = false;
    // The pane whose protected selection is being dragged, and whether another pane of this
    // program has turned down its move.
    static RichPane* protectedDrag_;
    bool moveRefusedElsewhere_ = false;
};
