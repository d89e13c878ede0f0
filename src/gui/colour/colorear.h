#pragma once

// The colouring run of the source pane. The starter copies the pane's text; a worker thread runs
// the core's colouring plan over that copy and hands each batch of ranges to the GUI thread with
// a blocking hand-off, so that the pane and the check boxes are only ever touched on the GUI
// thread while the worker waits. Positions are UTF-16 units, as the pane's document counts them.
//
// One run at a time owns the pane. A new run first stops the one in progress (through its stop
// flag) and waits for it, which takes no longer than the worker needs to reach its next check;
// the stopped run leaves the pane with the colours it has so far, editable and painting again,
// and skips its end step, since the pane now belongs to the new run. Any change of the pane's
// text that the run did not make (a new Open clearing the pane, a download arriving) stops the
// run the same way, so a stale run never colours a text it was not planned for. While a run is
// active the pane is read-only, so the user cannot make its positions stale either.

#include <QPointer>
#include <QTextCharFormat>
#include <QThread>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "extract/web_rules.h"

class QCheckBox;
class QWidget;
class RichPane;
namespace quillet {
struct ColourBatch;
}

// What a run works on.
struct ColouringTarget {
    RichPane* source = nullptr;         // the pane that is coloured
    RichPane* processed = nullptr;      // only its selection display is set
    std::array<QCheckBox*, 4> boxes{};  // CheckBox1 to CheckBox4, in that order
    QWidget* focus = nullptr;           // takes the focus when the run starts (Procesar)
};

class TColorear : public QThread {
    Q_OBJECT
  public:
    struct Options {
        // After the run, whether both panes show their selection while they are not focused:
        // not after Open, yes after a download or the site mapper.
        bool showSelectionUnfocused = false;
        // Each hand-off is one edit block on the pane, which lays out again only the lines it
        // changed and only where they are shown, so a hand-off costs the GUI thread in
        // proportion to its ranges: this many take a few tens of milliseconds, the longest the
        // window stops answering. A hand-off may end inside a line, so that a page written on
        // one line goes over in as many short hand-offs as a page of many lines.
        std::size_t batchSize = 32768;
        // The rules the page is counted by; the web rules show what they leave out in the
        // comment colour.
        quillet::RuleSet rules = quillet::RuleSet::kClassic;
        // Whether the run ticks the category boxes that the page calls for. A run that only
        // recolours a page already shown leaves the boxes as the user has set them.
        bool tickBoxes = true;
    };

    // Starts a run on target.source as the loaders do: colours the whole text black and copies
    // it, puts the caret at the start, focuses target.focus, makes both panes hide their selection
    // while unfocused, and starts the worker. endHandler runs on the GUI thread once the worker
    // has finished (not for a run that was stopped). The run frees itself after its end step.
    static TColorear* Start(const ColouringTarget& target, const Options& options,
                            std::function<void()> endHandler);

    // The run in progress, or null.
    static TColorear* Current();
    // Stops the run in progress, if any, and waits for its worker; the program's end calls it.
    static void StopCurrent();

    ~TColorear() override;

    // Whether the worker went through all four passes (only meaningful after colouringEnded).
    bool Completed() const { return completed_; }

  signals:
    // The pane was shown with its top already coloured, its painting suspended until the end.
    void paneShown(qint64 line);
    // One batch was applied on the GUI thread; hiddenAfter tells whether the pane was still
    // hidden once it was.
    void batchApplied(int ranges, bool hiddenAfter);
    // How far the run has come, in per cent; emitted from the worker as the figure grows.
    void progressed(int percent);
    // The end step has run: the pane is visible, painting and editable again.
    void colouringEnded(bool completed);

  protected:
    void run() override;

  private:
    TColorear(const ColouringTarget& target, const Options& options,
              std::function<void()> endHandler);

    // GUI thread: applies the ranges of one batch that it can in kApplyMs, their number in
    // applied; false stops the worker.
    bool ApplyBatch(const quillet::ColourBatch& batch, std::size_t& applied);
    // The GUI thread applies ranges of a hand-off for about this long, and the rest goes over
    // in the next.
    static constexpr qint64 kApplyMs = 30;
    // GUI thread: the end step after the worker's body; a long line at the top of the pane is
    // laid out first, and the rest (EndStep) follows in the next turn of the event loop.
    void Finish();
    void EndStep();
    // GUI thread: lets every long line keep its shaped glyphs and lays out those among the
    // first lines; true when one was laid out.
    bool LayOutLongLines();
    // GUI thread: sets the stop flag and waits for the worker, delivering a hand-off it may be
    // blocked in, then gives the pane back its editing and painting. The end step is skipped.
    void StopAndWait();
    void Release();

    ColouringTarget target_;
    QPointer<RichPane> source_;
    QPointer<RichPane> processed_;
    std::array<QPointer<QCheckBox>, 4> boxes_;
    Options options_;
    std::function<void()> endHandler_;

    // The pane's text as it was when the run started, in UTF-8; the worker's only input.
    std::string ColourCopy;
    QTextCharFormat textFormat_;  // of the whole text when the run started
    // Where each long line starts; written by the worker before it ends, read by the end step.
    std::vector<std::int64_t> longLines_;
    // Where the pane's soft breaks stand: the pane is read-only while the run works.
    std::vector<int> softBreaks_;
    // The pane was not made black at the start (its text has one format but for its colours):
    // the run hands over the black parts of the text as well. Set before the worker starts.
    bool paintBlack_ = false;
    std::atomic<bool> stop_{false};
    bool completed_ = false;
    bool applying_ = false;   // our own format changes do not make the text stale
    bool suspended_ = false;  // painting suspended (at the start or at the show point)
    bool released_ = false;   // the pane was given back (end step or stop)
    bool wasReadOnly_ = false;
    QMetaObject::Connection staleWatch_;

    static QPointer<TColorear> current_;
};
