// Time of the Document window's big-document roads, on whatever platform Qt is given (run it
// with QT_QPA_PLATFORM=offscreen where there is no display):
//
//   bench_gui [--dump <file>] <page.htm> [page.htm ...]
//
// For each page: Open (the call, then the colouring run to its end), Process (the call, then
// the event loop until it is idle), Count; then the road of a finished
// download: the page loaded as fetched text and its colouring run started, each step timed;
// then the page coloured again. While a run colours, a 10 ms timer on the GUI thread records the
// longest gap between its ticks: the longest the window did not answer.
// With --dump, the text and character formats of both panes after each road are written to a
// file, so that two builds can be compared for what they show. bench/make_pages.py writes
// real-world pages of 5 MB and 50 MB for it, bench/make_pane_pages.py pages of many short lines and
// pages written on one line.

#include <QAction>
#include <QBrush>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>

#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/colour/colorear.h"
#include "gui/widgets/rich_pane.h"
#include "scripted_dialogs.h"

namespace {

// Runs the event loop until it has had nothing to do for a few rounds in a row, so that work Qt
// leaves for later (painting, laying out what is shown) is inside the measured time. It does
// not wait for a pane to be laid out to its end: a pane lays out what it shows, and on some
// pages the last line of a pane that lays out everything never reports a layout of its own,
// which kept the wait going for ever.
void Settle() {
    int quiet = 0;
    while (quiet < 5) {
        QElapsedTimer round;
        round.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        quiet = round.elapsed() < 2 ? quiet + 1 : 0;
    }
}

// Runs the event loop once, waiting for an event when none is pending. A time limit would make
// it return at once when nothing is pending, and a loop of such calls would keep a CPU busy that
// the window's own threads may need; the heartbeat that Run starts wakes it at least every 20 ms.
void WaitForEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Waits for the colouring run in progress, if any, to end, and gives the longest time the event
// loop was kept from the user meanwhile (a hand-off applied on the GUI thread).
qint64 WaitForColouring() {
    qint64 longest = 0;
    while (TColorear::Current() != nullptr) {
        QElapsedTimer round;
        round.start();
        WaitForEvents();
        // A round that waited for events was not busy for all of its time; one that is over 20
        // ms long (the heartbeat's period) was busy with one event for at least the excess.
        longest = std::max(longest, round.elapsed());
    }
    Settle();
    return longest;
}

// The longest time the event loop went without running a timer that asks to run every 10 ms,
// from Start until Longest: how long the window kept the user waiting at worst, whatever kept
// it busy (a call on the GUI thread, a slice of a pane's filling, a colouring hand-off).
class StallWatch {
  public:
    StallWatch() {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, since_.restart()); });
    }
    void Start() {
        longest_ = 0;
        since_.start();
        timer_.start();
    }
    qint64 Longest() {
        // The time since the last tick counts too: the call that ends the watch may follow a
        // long stretch of work.
        longest_ = std::max(longest_, since_.elapsed());
        timer_.stop();
        return longest_;
    }

  private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// Whether the window is still at work on the latest command: a load or Process under way or a
// colouring run.
bool WindowBusy(const TForm1* form) {
    return form->Busy() || TColorear::Current() != nullptr;
}

// Runs the event loop until the window has finished its work, then until it is idle.
void WaitForWindow(const TForm1* form) {
    while (WindowBusy(form))
        WaitForEvents();
    Settle();
}

QString Shown(const QVariant& value) {
    if (value.typeId() == QMetaType::QBrush) {
        const QBrush brush = value.value<QBrush>();
        return brush.color().name() + QLatin1Char('/') + QString::number(brush.style());
    }
    return value.toString();
}

// Every run of one format in the pane, cut at its line breaks: its position, its text and all
// its character format's properties, then the selection and the protected lines. The dump reads
// the same however the pane keeps its lines in blocks: it groups short lines, breaks long ones
// softly, and a soft break is the space it stands for.
void Dump(QTextStream& out, const char* what, RichPane* pane) {
    const QString text = pane->RawText();
    out << "== " << what << " lines " << text.count(QLatin1Char('\n')) + 1 << "\n";
    struct Run {
        int start = 0;
        int end = 0;
        QString shown;
    };
    std::vector<Run> runs;
    auto add = [&](int start, int length, const QTextCharFormat& format) {
        QString shown;
        const QMap<int, QVariant> properties = format.properties();
        for (auto p = properties.cbegin(); p != properties.cend(); ++p) {
            if (p.key() != RichPane::kSoftBreakProperty)
                shown += QLatin1Char(' ') + QString::number(p.key()) + QLatin1Char('=') +
                         Shown(p.value());
        }
        if (!runs.empty() && runs.back().end == start && runs.back().shown == shown)
            runs.back().end = start + length;
        else
            runs.push_back({start, start + length, shown});
    };
    for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next()) {
        if (pane->SoftBreakBefore(block))
            add(block.position() - 1, 1, block.charFormat());
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            add(fragment.position(), fragment.length(), fragment.charFormat());
        }
    }
    for (const Run& run : runs) {
        for (int from = run.start; from < run.end;) {
            int to = from;
            while (to < run.end && text[to] != QLatin1Char('\n'))
                ++to;
            if (to > from)
                out << from << ' ' << QStringView(text).sliced(from, to - from) << " |" << run.shown
                    << "\n";
            from = to + 1;
        }
    }
    out << "cursor " << pane->textCursor().anchor() << ' ' << pane->textCursor().position()
        << " readonly " << pane->isReadOnly() << " visible " << pane->isVisible() << " protected "
        << pane->ProtectedRangeCount() << ' ' << pane->ProtectedTextIntact() << "\n";
}

bool ReadAll(const QString& path, std::string& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    bytes.assign(data.constData(), static_cast<std::size_t>(data.size()));
    return true;
}

}  // namespace

// The benchmark drives the Document window's controls as a user would; the window lets it.
struct GuiBench {
    static int Run(int argc, char** argv);
};

int main(int argc, char** argv) {
    return GuiBench::Run(argc, argv);
}

int GuiBench::Run(int argc, char** argv) {
    QuilletApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStringList pages = QCoreApplication::arguments().mid(1);
    QFile dumpFile;
    QTextStream dump;
    if (pages.size() >= 2 && pages.front() == QStringLiteral("--dump")) {
        dumpFile.setFileName(pages.at(1));
        if (!dumpFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        dump.setDevice(&dumpFile);
        pages = pages.mid(2);
    }
    if (pages.isEmpty()) {
        std::fprintf(stderr, "usage: bench_gui [--dump <file>] <page.htm> [page.htm ...]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid() || !QFile::copy(QStringLiteral(QUILLET_TEMPLATE),
                                       dir.filePath(QStringLiteral("config.ql1")))) {
        std::fprintf(stderr, "cannot prepare a working folder\n");
        return 1;
    }
    qputenv("QUILLET_INI", dir.filePath(QStringLiteral("quillet.ini")).toLocal8Bit());
    QDir::setCurrent(dir.path());
    ScriptedDialogs dialogs;
    if (!StartQuillet({60000, 60000}))
        return 1;
    auto* form = static_cast<TForm1*>(App().form1);
    QTimer heartbeat;
    heartbeat.start(20);
    Settle();

    QElapsedTimer clock;
    StallWatch stalls;
    for (const QString& path : pages) {
        std::string bytes;
        if (!ReadAll(path, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s (%zu bytes)\n", qPrintable(path), bytes.size());

        dialogs.openAnswers.push_back({path, 1});
        // When the first slice of the page is in the source pane, to be shown.
        qint64 firstSlice = -1;
        const QMetaObject::Connection slices =
            QObject::connect(form->RichEdit1, &QPlainTextEdit::textChanged, [&] {
                if (firstSlice < 0 && form->RichEdit1->document()->characterCount() > 1)
                    firstSlice = clock.elapsed();
            });
        stalls.Start();
        clock.start();
        form->Abrir1->trigger();
        const qint64 open = clock.restart();
        // The load first, then the colouring run that follows it, each with its longest stall.
        while (form->Busy())
            WaitForEvents();
        const qint64 loaded = clock.elapsed();
        QObject::disconnect(slices);
        const qint64 loadStall = stalls.Longest();
        stalls.Start();
        WaitForWindow(form);
        const qint64 colouring = clock.restart() - loaded;
        std::printf("  top of the page in the pane %lld ms after Open\n",
                    static_cast<long long>(firstSlice));
        std::printf(
            "  Open %lld ms, then loading to its end %lld ms and colouring to its end %lld ms "
            "(longest stall of the event loop from Open until loaded %lld ms, while colouring "
            "%lld ms)\n",
            static_cast<long long>(open), static_cast<long long>(loaded),
            static_cast<long long>(colouring), static_cast<long long>(loadStall),
            static_cast<long long>(stalls.Longest()));
        if (dump.device())
            Dump(dump, "source after Open", form->RichEdit1);

        for (QCheckBox* box : {form->CheckBox1, form->CheckBox2, form->CheckBox3, form->CheckBox4})
            box->setChecked(true);
        stalls.Start();
        clock.start();
        form->Procesar->click();
        const qint64 process = clock.restart();
        if (qEnvironmentVariableIsSet("BENCH_FULL_LAYOUT")) {
            // One pass over the whole pane instead of Qt's background steps.
            const QSizeF size = form->RichEdit2->document()->size();
            std::printf("  full layout %lld ms (%.0f px high)\n",
                        static_cast<long long>(clock.restart()), size.height());
        }
        WaitForWindow(form);
        const qint64 layout = clock.restart();
        std::printf(
            "  Process %lld ms, then until idle %lld ms (%d lines, %d protected; longest stall "
            "of the event loop from Process on %lld ms)\n",
            static_cast<long long>(process), static_cast<long long>(layout),
            form->RichEdit2->document()->lineCount(), form->RichEdit2->ProtectedRangeCount(),
            static_cast<long long>(stalls.Longest()));
        if (dump.device())
            Dump(dump, "processed after Process", form->RichEdit2);

        clock.start();
        form->Contar->click();
        const qint64 count = clock.restart();
        Settle();
        std::printf("  Count %lld ms (%lld words)\n", static_cast<long long>(count),
                    static_cast<long long>(App().state.countResult.textWords));

        // The road of a finished download.
        clock.start();
        form->ResetForWebDocument();
        form->RichEdit1->hide();
        const qint64 reset = clock.restart();
        form->LoadFetchedText(bytes, {});
        const qint64 load = clock.restart();
        form->RichEdit2->clear();
        form->RichEdit1->ensureCursorVisible();
        form->LocalizarClick();
        const qint64 locate = clock.restart();
        form->StartColouring(true);
        const qint64 start = clock.restart();
        WaitForColouring();
        const qint64 run = clock.restart();
        std::printf(
            "  Download road: reset %lld ms, load %lld ms, locate %lld ms, colouring start %lld "
            "ms, colouring to its end %lld ms\n",
            static_cast<long long>(reset), static_cast<long long>(load),
            static_cast<long long>(locate), static_cast<long long>(start),
            static_cast<long long>(run));
        if (dump.device())
            Dump(dump, "source after download", form->RichEdit1);

        // A second run over the coloured page, which first has to make it black again.
        clock.start();
        form->StartColouring(true);
        const qint64 again = clock.restart();
        stalls.Start();
        WaitForColouring();
        const qint64 againStall = stalls.Longest();
        std::printf(
            "  Colouring again: start %lld ms, to its end %lld ms (longest stall of a 10 ms "
            "timer %lld ms)\n",
            static_cast<long long>(again), static_cast<long long>(clock.elapsed()),
            static_cast<long long>(againStall));
        if (dump.device())
            Dump(dump, "source coloured again", form->RichEdit1);

        // Ten keys typed near the top of the page, each with the repaint that shows it: on a
        // page written on one line, in that line.
        RichPane* pane = form->RichEdit1;
        QTextCursor caret(pane->document());
        caret.setPosition(std::min(2000, pane->document()->characterCount() - 1));
        pane->setTextCursor(caret);
        pane->setFocus();
        Settle();
        qint64 longestKey = 0;
        for (int key = 0; key < 10; ++key) {
            clock.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QCoreApplication::sendEvent(pane, &press);
            pane->viewport()->repaint();
            longestKey = std::max(longestKey, clock.elapsed());
        }
        std::printf("  Typing: the longest of ten keys with its repaint %lld ms\n",
                    static_cast<long long>(longestKey));
        std::fflush(stdout);
    }
    if (!dialogs.messages.isEmpty())
        std::printf("messages: %s\n", qPrintable(dialogs.messages.join(QStringLiteral(" | "))));
    EndQuillet();
    return 0;
}
