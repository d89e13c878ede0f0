#include "gui/colour/colorear.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPalette>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "colour/colouring_plan.h"
#include "gui/widgets/rich_pane.h"

QPointer<TColorear> TColorear::current_;

namespace {

// A line of this many UTF-16 units or more is long: laying it out or drawing it takes the GUI
// thread a noticeable time, since the pane always does either for the whole line.
constexpr std::int64_t kLongLine = std::int64_t{1} << 16;
// The lines from the first that a pane of any height shows at its top.
constexpr int kShownLines = 200;

QColor QColorOf(quillet::PaneColour colour) {
    const quillet::Rgb rgb = quillet::RgbOf(colour);
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// Whether a pane shows its selection while another control has the focus. Hidden, the inactive
// highlight paints nothing behind the selected text and draws it in the pane's text colour; shown,
// the inactive highlight takes the active one's colours.
void SetSelectionShownUnfocused(QWidget* pane, bool shown) {
    if (pane == nullptr)
        return;
    QPalette colours = pane->palette();
    if (shown) {
        colours.setBrush(QPalette::Inactive, QPalette::Highlight,
                         colours.brush(QPalette::Active, QPalette::Highlight));
        colours.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                         colours.brush(QPalette::Active, QPalette::HighlightedText));
    } else {
        colours.setBrush(QPalette::Inactive, QPalette::Highlight, QBrush(Qt::NoBrush));
        colours.setBrush(QPalette::Inactive, QPalette::HighlightedText, QBrush(Qt::NoBrush));
    }
    pane->setPalette(colours);
}

// Whether every character of the document is already drawn in solid black.
bool AllBlack(const QTextDocument* doc) {
    const QColor black(0, 0, 0);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.hasProperty(QTextFormat::ForegroundBrush))
                return false;
            const QBrush brush = format.foreground();
            if (brush.style() != Qt::SolidPattern || brush.color() != black)
                return false;
        }
    }
    return true;
}

// Gives the whole text a black foreground. A freshly loaded text usually has one already, and
// then nothing is touched. Otherwise the change is one format over the whole document, which
// the pane lays out again only where it is shown.
void MakeAllBlack(QTextDocument* doc) {
    if (AllBlack(doc))
        return;
    // Inside an edit block the cursor does not ask for the layout of the line it ends on.
    QTextCursor all(doc);
    all.beginEditBlock();
    all.setPosition(0);
    all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    QTextCharFormat black;
    black.setForeground(QColor(0, 0, 0));
    all.mergeCharFormat(black);
    all.endEditBlock();
}

// Makes the edit block in progress, whose colours changed some ranges of the line that holds
// position, take in that line's end. The pane lays a line out again at once when an edit block
// changes that line alone, which for a page written on one line is a few hundred milliseconds
// per megabyte, per hand-off. It takes the reach of an edit block's change twice over (as much
// removed as added) when it tells whether one line alone changed, and a change that reaches that
// line's end reaches, so reckoned, past it: the line is then only marked to be laid out when it
// is next shown. Merging no property into the line's last characters changes nothing in them.
void DeferLayoutOfLine(QTextCursor& cursor, const QTextDocument* doc, int position) {
    const QTextBlock block = doc->findBlock(position);
    if (!block.isValid())
        return;
    // The line's end with its line break, which the cursor cannot select after the last line.
    const int to = std::min(block.position() + block.length(), doc->characterCount() - 1);
    const int from = std::max(block.position(), to - 2);
    if (to <= from)
        return;
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(QTextCharFormat());
}

// Whether every character of the document, its line breaks included, has one and the same
// format but for its foreground, so that making it black gives every character that format in
// black. A page that a run has coloured, or that was loaded in one format, has at most as many
// formats as there are colours; a text of more is not looked at further.
bool OneFormatButColour(const QTextDocument* doc) {
    std::vector<int> seen;
    auto note = [&](int index) {
        if (std::find(seen.begin(), seen.end(), index) == seen.end())
            seen.push_back(index);
        return seen.size() <= 32;
    };
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // The line break before the block carries the block's character format.
        if (block != doc->begin() && !note(block.charFormatIndex()))
            return false;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (!note(it.fragment().charFormatIndex()))
                return false;
        }
    }
    if (seen.empty())
        return false;
    const QList<QTextFormat> formats = doc->allFormats();
    // A soft break's mark is not a format of its own: the colours leave it where it is.
    auto withoutColour = [&](int index) {
        QTextFormat format = formats.value(index);
        format.clearProperty(QTextFormat::ForegroundBrush);
        format.clearProperty(RichPane::kSoftBreakProperty);
        return format;
    };
    const QTextFormat reference = withoutColour(seen.front());
    for (const int index : seen) {
        const QTextFormat format = withoutColour(index);
        if (!format.isCharFormat() || format != reference)
            return false;
    }
    return true;
}

bool HoldsLongLine(const QTextDocument* doc) {
    if (doc->characterCount() - 1 < kLongLine)
        return false;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block.length() - 1 >= kLongLine)
            return true;
    }
    return false;
}

void MoveCaretToStart(RichPane* pane) {
    QTextCursor cursor = pane->textCursor();
    cursor.movePosition(QTextCursor::Start);
    pane->setTextCursor(cursor);
}

}  // namespace

TColorear::TColorear(const ColouringTarget& target, const Options& options,
                     std::function<void()> endHandler)
    : target_(target),
      source_(target.source),
      processed_(target.processed),
      options_(options),
      endHandler_(std::move(endHandler)) {
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        boxes_[i] = target.boxes[i];
}

TColorear::~TColorear() {
    StopAndWait();
    if (current_ == this)
        current_ = nullptr;
}

TColorear* TColorear::Current() {
    return current_.data();
}

void TColorear::StopCurrent() {
    if (TColorear* run = current_.data()) {
        current_ = nullptr;
        delete run;  // stops and waits
    }
}

TColorear* TColorear::Start(const ColouringTarget& target, const Options& options,
                            std::function<void()> endHandler) {
    // A second run never works beside the first: the first is stopped and waited for before the
    // new one copies the text.
    StopCurrent();
    RichPane* pane = target.source;

    // The whole text black, then its copy. The undo history takes no part in colouring: the
    // pane is read-only meanwhile, and a freshly loaded text has nothing to undo.
    QTextDocument* doc = pane->document();
    doc->setUndoRedoEnabled(false);
    // A pane in sight that holds a long line (a page coloured again) would lay that line out
    // and draw it whole after every hand-off: its painting is suspended until the end step, as
    // from the show point of a page that is loaded.
    const bool suspend = pane->isVisible() && pane->updatesEnabled() && HoldsLongLine(doc);
    if (suspend)
        pane->setUpdatesEnabled(false);
    // A text in one format but for its colours (a page coloured before) is not made black
    // here, which for a long page would keep the window from answering for a second or more:
    // the run hands over its black parts too, in the short hand-offs of the rest.
    const bool paintBlack = !pane->AllBlackSinceSet() && OneFormatButColour(doc);
    if (!pane->AllBlackSinceSet() && !paintBlack)
        MakeAllBlack(doc);
    auto* run = new TColorear(target, options, std::move(endHandler));
    run->suspended_ = suspend;
    run->paintBlack_ = paintBlack;
    // The format of the text, black all over: that of its first character, in black.
    QTextCursor first(doc);
    first.movePosition(QTextCursor::NextCharacter);
    run->textFormat_ = first.charFormat();
    run->textFormat_.setForeground(QColor(0, 0, 0));
    run->textFormat_.clearProperty(RichPane::kSoftBreakProperty);
    run->softBreaks_ = pane->SoftBreakPositions();
    run->setObjectName(QStringLiteral("TColorear"));
    run->ColourCopy = pane->TakeUtf8Text();

    MoveCaretToStart(pane);
    if (target.focus != nullptr)
        target.focus->setFocus();

    run->wasReadOnly_ = pane->isReadOnly();
    pane->setReadOnly(true);
    // Any change of the text from now on that is not the run's own colouring makes its
    // positions stale: the run stops at once.
    run->staleWatch_ =
        connect(doc, &QTextDocument::contentsChange, pane, [guard = QPointer<TColorear>(run)] {
            if (guard && !guard->applying_)
                guard->StopAndWait();
        });

    // The end step runs on the GUI thread, as the run lives there; the run frees itself after it.
    connect(run, &QThread::finished, run, &TColorear::Finish, Qt::QueuedConnection);
    current_ = run;
    SetSelectionShownUnfocused(target.source, false);
    SetSelectionShownUnfocused(target.processed, false);
    run->start();
    return run;
}

void TColorear::run() {
    // The plan's ranges are painted over one another, in their order, into one colour per UTF-16
    // unit; the pane then receives only the final runs that are not black (the whole text is
    // already black), or all of them when it was not made black, in position order. Each part of
    // the pane is thus coloured once instead of once per pass, and a page gives far fewer ranges
    // than the plan has.
    std::size_t units = 0;
    // Where each line ends, in UTF-16 units.
    std::vector<std::int64_t> lineEnds;
    for (const char c : ColourCopy) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80)
            continue;
        if (byte == '\n')
            lineEnds.push_back(static_cast<std::int64_t>(units));
        units += byte >= 0xF0 ? 2 : 1;
    }
    lineEnds.push_back(static_cast<std::int64_t>(units));

    constexpr std::uint8_t kUnpainted = 0xFF;
    std::vector<std::uint8_t> paint(units, kUnpainted);
    quillet::SectionSwitches ticks;
    std::vector<quillet::ColourRange> runs;
    // The runs of the units [from, to) of the painted text, appended to runs; the black ones
    // (a unit no range paints is black) only when the pane was not made black at the start.
    const auto black = static_cast<std::uint8_t>(quillet::PaneColour::kBlack);
    auto colourAt = [&](std::size_t at) { return paint[at] == kUnpainted ? black : paint[at]; };
    auto collect = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to;) {
            std::size_t stop = at + 1;
            while (stop < to && colourAt(stop) == colourAt(at))
                ++stop;
            if (colourAt(at) != black || paintBlack_) {
                runs.push_back({static_cast<std::int64_t>(at), static_cast<std::int64_t>(stop - at),
                                static_cast<quillet::PaneColour>(colourAt(at))});
            }
            at = stop;
        }
    };
    // Hands runs [from, to) over and waits until they are applied; false stops the run. The
    // GUI thread applies what it can in kApplyMs and the rest goes over again, so that the
    // window answers between two hand-offs however slow each range is to apply.
    auto handOver = [&](std::size_t from, std::size_t to, bool show, std::int64_t showLine,
                        bool last) {
        do {
            quillet::ColourBatch batch;
            batch.ranges = std::span<const quillet::ColourRange>(runs.data() + from, to - from);
            batch.ticks = ticks;
            batch.showPane = show;
            batch.showLine = showLine;
            batch.last = last;
            bool goOn = false;
            std::size_t applied = 0;
            // The batch points into this thread's runs; the hand-off blocks until it is applied.
            QMetaObject::invokeMethod(
                this, [&] { goOn = ApplyBatch(batch, applied); }, Qt::BlockingQueuedConnection);
            if (!goOn)
                return false;
            from += applied;
            show = false;
        } while (from < to);
        return true;
    };
    int shownProgress = -1;
    auto progress = [&](int percent) {
        if (percent > shownProgress) {
            shownProgress = percent;
            emit progressed(percent);
        }
    };

    // The units before this one are final and handed over: once the tag that shows the pane
    // has been planned, nothing later in the plan paints a unit before its end.
    std::size_t handed = 0;
    bool showHanded = false;
    quillet::ColouringOptions options;
    options.unit = quillet::PositionUnit::kUtf16;
    options.batchSize = std::size_t{1} << 16;
    options.rules = options_.rules;
    options.stopRequested = [this] { return stop_.load(std::memory_order_relaxed); };
    const quillet::ColouringEnd end =
        quillet::ProduceColouring(ColourCopy, options, [&](const quillet::ColourBatch& batch) {
            for (const quillet::ColourRange& range : batch.ranges) {
                const auto from = static_cast<std::size_t>(std::max<std::int64_t>(range.start, 0));
                const auto to =
                    std::min(units, static_cast<std::size_t>(range.start + range.length));
                if (from < to)
                    std::fill(paint.begin() + static_cast<std::ptrdiff_t>(from),
                              paint.begin() + static_cast<std::ptrdiff_t>(to),
                              static_cast<std::uint8_t>(range.colour));
            }
            ticks = batch.ticks;
            if (!batch.ranges.empty() && units > 0) {
                // The passes run over the text one after the other, the tags last and longest;
                // the share of the text behind the latest range is a fair measure.
                const auto at = static_cast<double>(batch.ranges.back().start);
                progress(static_cast<int>(80.0 * at / static_cast<double>(units)));
            }
            if (batch.showPane && !showHanded) {
                // The top of the page goes over at once, so that the pane is shown coloured
                // while the rest of the page is still being planned.
                showHanded = true;
                // The tag that calls for it is the last one planned, its ranges the last of the
                // batch; the tags after it lie after it.
                handed = batch.ranges.empty()
                             ? 0
                             : std::min<std::size_t>(
                                   units, static_cast<std::size_t>(batch.ranges.back().start +
                                                                   batch.ranges.back().length));
                collect(0, handed);
                if (!handOver(0, runs.size(), true, batch.showLine, false))
                    return false;
                runs.clear();
            }
            return !stop_.load();
        });
    if (end != quillet::ColouringEnd::kFinished || stop_.load())
        return;

    collect(handed, units);
    std::vector<std::uint8_t>().swap(paint);

    // The lines too long to be laid out at a glance, for the end step.
    for (std::size_t line = 0; line < lineEnds.size(); ++line) {
        const std::int64_t start = line == 0 ? 0 : lineEnds[line - 1] + 1;
        if (lineEnds[line] - start >= kLongLine)
            longLines_.push_back(start);
    }

    const std::size_t perBatch = std::max<std::size_t>(options_.batchSize, 1);
    std::size_t next = 0;
    do {
        // A hand-off may end inside a line: the pane does not lay that line out again for it
        // (see DeferLayoutOfLine), so a page written on one line goes over in short hand-offs
        // like any other.
        const std::size_t stop = std::min(runs.size(), next + perBatch);
        const bool last = stop == runs.size();
        if (!handOver(next, stop, false, -1, last))
            return;
        if (!runs.empty())
            progress(80 + static_cast<int>(20 * stop / runs.size()));
        next = stop;
        if (last)
            break;
    } while (true);
    completed_ = true;
}

bool TColorear::ApplyBatch(const quillet::ColourBatch& batch, std::size_t& applied) {
    RichPane* pane = source_.data();
    if (stop_.load() || pane == nullptr)
        return false;
    QTextDocument* doc = pane->document();
    const int limit = doc->characterCount() - 1;

    applying_ = true;
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    // The whole text has one format, black, when the run starts (a loaded page is one plain
    // text); each colour is that format in another colour, set whole rather than merged into
    // each piece of text it covers, which costs a look-up of the format per range instead of
    // one per piece.
    std::array<QTextCharFormat, 8> formats;
    std::array<QTextCharFormat, 8> softFormats;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        formats[i] = textFormat_;
        formats[i].setForeground(QColorOf(static_cast<quillet::PaneColour>(i)));
        softFormats[i] = formats[i];
        softFormats[i].setProperty(RichPane::kSoftBreakProperty, true);
    }
    QElapsedTimer spent;
    spent.start();
    applied = 0;
    for (const quillet::ColourRange& range : batch.ranges) {
        if (applied % 256 == 0 && applied > 0 && spent.elapsed() >= kApplyMs)
            break;
        ++applied;
        // The positions come from the text as it was copied; the pane is read-only and watched,
        // so they fit, and a range that would not is cut to the text rather than trusted.
        const int start = static_cast<int>(std::min<std::int64_t>(range.start, limit));
        const int stop =
            static_cast<int>(std::min<std::int64_t>(range.start + range.length, limit));
        if (stop <= start)
            continue;
        cursor.setPosition(start);
        cursor.setPosition(stop, QTextCursor::KeepAnchor);
        const auto colour = static_cast<std::size_t>(range.colour);
        cursor.setCharFormat(formats[colour]);
        // The soft breaks in the range keep their mark, in the range's colour.
        for (auto at = std::lower_bound(softBreaks_.begin(), softBreaks_.end(), start);
             at != softBreaks_.end() && *at < stop; ++at) {
            cursor.setPosition(*at);
            cursor.setPosition(*at + 1, QTextCursor::KeepAnchor);
            cursor.setCharFormat(softFormats[colour]);
        }
    }
    if (applied > 0) {
        const quillet::ColourRange& lastRange = batch.ranges[applied - 1];
        DeferLayoutOfLine(cursor, doc,
                          static_cast<int>(std::clamp<std::int64_t>(
                              lastRange.start + lastRange.length - 1, 0, std::max(limit - 1, 0))));
    }
    cursor.endEditBlock();
    applying_ = false;

    // Ticked, never unticked.
    const bool ticks[4] = {batch.ticks.meta, batch.ticks.alt, batch.ticks.buttons,
                           batch.ticks.java};
    for (std::size_t i = 0; i < boxes_.size() && options_.tickBoxes; ++i) {
        if (ticks[i] && boxes_[i] && !boxes_[i]->isChecked())
            boxes_[i]->setChecked(true);
    }

    if (batch.showPane && pane->isHidden()) {
        // Shown once with its top coloured, then no repaint per tag until the run ends.
        pane->show();
        // The window's layout gives a pane that comes into sight its place only when it next
        // runs; it runs now, so that the one repaint draws the pane where it stays.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        pane->repaint();
        pane->viewport()->repaint();
        pane->setUpdatesEnabled(false);
        suspended_ = true;
        emit paneShown(batch.showLine);
    }
    emit batchApplied(static_cast<int>(applied), pane->isHidden());
    return !stop_.load();
}

void TColorear::Release() {
    if (released_)
        return;
    released_ = true;
    disconnect(staleWatch_);
    if (RichPane* pane = source_.data()) {
        pane->setReadOnly(wasReadOnly_);
        pane->document()->setUndoRedoEnabled(true);
        if (suspended_)
            pane->setUpdatesEnabled(true);
    }
}

void TColorear::StopAndWait() {
    stop_.store(true);
    // The worker may be blocked handing over a batch; that hand-off is delivered here (it sees
    // the stop flag and applies nothing) so that the worker can return.
    while (!wait(QDeadlineTimer(5)))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    Release();
    if (current_ == this)
        current_ = nullptr;
}

void TColorear::Finish() {
    if (released_ || stop_.load()) {
        // Stopped: the pane belongs to whoever stopped the run.
        deleteLater();
        return;
    }
    // Laying out a long line and drawing it each cost the GUI thread about a second per four
    // megabytes; the line is laid out in this turn of the event loop and drawn in the next, so
    // that the window answers in between.
    if (LayOutLongLines()) {
        // Through a timer rather than a posted call, which would run before the timers and
        // the repaints that are due meanwhile.
        QTimer::singleShot(1, this, &TColorear::EndStep);
        return;
    }
    EndStep();
}

bool TColorear::LayOutLongLines() {
    RichPane* pane = source_.data();
    if (pane == nullptr)
        return false;
    QTextDocument* doc = pane->document();
    bool laidOut = false;
    for (const std::int64_t start : longLines_) {
        const QTextBlock block = doc->findBlock(static_cast<int>(start));
        if (!block.isValid())
            continue;
        // A line's layout throws its shaped glyphs away once it is laid out and again after
        // each time it is drawn, so that every repaint of a long line (a scroll, a menu closing
        // over it) would shape all of it again. A long line keeps them.
        block.layout()->setCacheEnabled(true);
        // A line that the pane shows at its top, where the caret goes, is laid out now.
        if (block.firstLineNumber() < kShownLines && block.layout()->lineCount() == 0) {
            doc->documentLayout()->blockBoundingRect(block);
            laidOut = true;
        }
    }
    return laidOut;
}

void TColorear::EndStep() {
    if (released_ || stop_.load()) {
        deleteLater();
        return;
    }
    Release();
    if (current_ == this)
        current_ = nullptr;
    if (RichPane* pane = source_.data()) {
        // The text is the one the run copied, since any change would have stopped it: the pane
        // keeps the copy for its next reader (Process, or a run for other rules), which would
        // otherwise read a long page back from the pane at once.
        pane->KeepLoadedText(std::move(ColourCopy), false);
        pane->show();
        pane->setUpdatesEnabled(true);
        MoveCaretToStart(pane);
    }
    if (endHandler_)
        endHandler_();
    SetSelectionShownUnfocused(source_.data(), options_.showSelectionUnfocused);
    SetSelectionShownUnfocused(processed_.data(), options_.showSelectionUnfocused);
    emit colouringEnded(completed_);
    deleteLater();
}
