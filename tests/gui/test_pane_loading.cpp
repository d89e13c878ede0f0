// The Document window's long work while the window goes on answering: a long page is decoded
// and processed on a thread of its own and goes into its pane a slice at a time, with the event
// loop running between the slices. What goes in is the file's text to the byte; the commands
// that would read or write a pane not yet whole wait; a second Open, and the program's end,
// give up the work under way cleanly.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <memory>
#include <string>

#include "extract/extraction.h"
#include "gui/app/app_state.h"
#include "gui/app/find_replace.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/colour/colorear.h"
#include "gui/widgets/rich_pane.h"
#include "scripted_dialogs.h"

namespace {

TForm1* Form1() {
    return static_cast<TForm1*>(App().form1);
}

// The filters of the open dialog that these tests use.
constexpr int kHtmlFilter = 1;
constexpr int kAllFilesFilter = 5;

// Lines of words with characters of two, three and four bytes, about bytes long in all, their
// line breaks as given.
QByteArray Lines(qsizetype bytes, const QByteArray& lineBreak = "\n") {
    QByteArray text;
    for (int i = 0; text.size() < bytes; ++i) {
        text += "line " + QByteArray::number(i) + " caf\xC3\xA9 \xE2\x82\xAC" +
                " \xF0\x9F\x98\x80" + lineBreak;
    }
    return text;
}

// A page of many paragraphs with a meta tag and alt texts, about bytes long.
QByteArray Page(qsizetype bytes, const QByteArray& word = "apple") {
    QByteArray page(
        "<html><head><meta name=\"description\" content=\"Fresh fruit\"></head>"
        "<body>\n");
    while (page.size() < bytes) {
        page += "<p>Some " + word +
                " words, caf\xC3\xA9 and <b>bold</b> text &amp; more.</p>\n"
                "<img src=\"a.png\" alt=\"Red " +
                word + "\">\n";
    }
    return page + "</body></html>\n";
}

// The text as the pane holds it: every line break one line feed.
QByteArray PaneLike(QByteArray bytes) {
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    return bytes;
}

}  // namespace

class TestPaneLoading : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    QString oldCurrent_;

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // Opens path through the File menu; the load may still be under way on return.
    void StartOpen(const QString& path, int filterIndex) {
        dialogs_->openAnswers.push_back({path, filterIndex});
        Form1()->Abrir1->trigger();
    }
    // Waits for the load or Process under way, and a colouring run it started, to end.
    static bool WaitForWindow() {
        return QTest::qWaitFor([] { return !Form1()->Busy() && TColorear::Current() == nullptr; },
                               120000);
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE),
                            dir_->filePath(QStringLiteral("config.ql1"))));
        qputenv("QUILLET_INI", dir_->filePath(QStringLiteral("quillet.ini")).toLocal8Bit());
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        dialogs_ = std::make_unique<ScriptedDialogs>();
        QVERIFY(StartQuillet({60000, 60000}));
    }
    void cleanup() {
        EndQuillet();
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    void the_event_loop_runs_between_slices() {
        // Long enough that a round of slices, however fast, takes in less than half of it.
        const QByteArray text = Lines(32 << 20);
        const QString path = Write(QStringLiteral("long.txt"), text);
        // A timer that wants to run all the time, and the number of its runs at each slice.
        int ticks = 0;
        QTimer timer;
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        QList<int> ticksAtSlice;
        QList<int> percents;
        connect(Form1()->RichEdit1, &RichPane::fillProgressed, this, [&](int percent) {
            ticksAtSlice << ticks;
            percents << percent;
        });
        QStringList status;
        connect(Form1()->statusBar(), &QStatusBar::messageChanged, this,
                [&](const QString& message) { status << message; });
        timer.start();
        QSignalSpy firstSlice(Form1()->RichEdit1, &RichPane::fillProgressed);
        StartOpen(path, kAllFilesFilter);
        // The call came back with the page still being read; its top is soon in the pane, the
        // rest still to come.
        QVERIFY(Form1()->Busy());
        QVERIFY(firstSlice.wait(60000));
        QVERIFY(Form1()->Busy());
        QVERIFY(Form1()->RichEdit1->document()->lineCount() > 1);
        QVERIFY(Form1()->RichEdit1->document()->characterCount() < text.size() / 2);
        QVERIFY(Form1()->RichEdit1->isVisible());
        QSignalSpy finished(Form1(), &TForm1::workFinished);
        QVERIFY(finished.wait(60000));
        timer.stop();

        QVERIFY(percents.size() >= 3);
        QCOMPARE(percents.back(), 100);
        // Between one round of slices and the next the timer ran.
        int slicesWithTicksBetween = 0;
        for (qsizetype i = 1; i < ticksAtSlice.size(); ++i) {
            if (ticksAtSlice[i] > ticksAtSlice[i - 1])
                ++slicesWithTicksBetween;
        }
        QVERIFY(slicesWithTicksBetween >= percents.size() / 2);
        QVERIFY(status.contains(QStringLiteral("Loading the page: 0%")));
        QVERIFY(Form1()->statusBar()->currentMessage().isEmpty());
        QCOMPARE(Form1()->RichEdit1->RawText().toUtf8(), text);
        QVERIFY(dialogs_->messages.isEmpty());
    }

    void text_in_slices_is_the_file_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("filter");
        // Characters of two, three and four bytes on one line of two slices and a half, so that
        // the cuts between slices fall inside characters as often as not.
        QByteArray multibyte;
        while (multibyte.size() < 5 * static_cast<qsizetype>(RichPane::kSliceBytes) / 2)
            multibyte += "a\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9";
        QTest::newRow("characters across slice edges") << "<p>\n" + multibyte + "\n</p>\n"
                                                       << kAllFilesFilter;
        QTest::newRow("CRLF lines, more than a slice holds")
            << Lines(3 << 20, "\r\n") << kAllFilesFilter;
        // A line that ends one byte before a slice would, with a CRLF after it.
        QTest::newRow("a long line ending at a slice edge")
            << QByteArray(static_cast<qsizetype>(RichPane::kSliceBytes) - 1, 'x') + "\r\n" +
                   Lines(1 << 20, "\r\n")
            << kAllFilesFilter;
        QTest::newRow("a line longer than a slice amid short ones")
            << Lines(1 << 20) + QByteArray(3 * static_cast<qsizetype>(RichPane::kSliceBytes), 'y') +
                   "\n" + Lines(1 << 20)
            << kAllFilesFilter;
        QTest::newRow("a page, then coloured") << Page(3 << 20) << kHtmlFilter;
    }
    void text_in_slices_is_the_file() {
        QFETCH(QByteArray, file);
        QFETCH(int, filter);
        StartOpen(Write(QStringLiteral("page.htm"), file), filter);
        QVERIFY(Form1()->Busy());
        // The pane takes no typing while it fills.
        RichPane* pane = Form1()->RichEdit1;
        QVERIFY(pane->isReadOnly());
        pane->setFocus();
        QTest::keyClicks(pane, QStringLiteral("typed"));
        QVERIFY(WaitForWindow());
        QVERIFY(!pane->isReadOnly());
        QCOMPARE(pane->RawText().toUtf8(), PaneLike(file));
        QVERIFY(dialogs_->messages.isEmpty());
        if (filter == kHtmlFilter) {
            // The colouring run that followed ticked what the page calls for.
            QVERIFY(Form1()->CheckBox1->isChecked());
            QVERIFY(Form1()->CheckBox2->isChecked());
        }
    }

    void replace_waits_for_the_load() {
        const QByteArray page = Page(3 << 20);
        StartOpen(Write(QStringLiteral("page.htm"), page), kHtmlFilter);
        QVERIFY(Form1()->Busy());
        quillet::SearchOptions options;
        QCOMPARE(
            Form1()->Find->Replace(QStringLiteral("apple"), QStringLiteral("pear"), options, true),
            0);
        QCOMPARE(dialogs_->messages.size(), 1);
        QVERIFY(WaitForWindow());
        QCOMPARE(Form1()->RichEdit1->RawText().toUtf8(), page);
        // Once the page is in and coloured, the replacement goes through: the first call finds
        // the text, the second replaces it.
        Form1()->Find->Replace(QStringLiteral("Red apple"), QStringLiteral("Red pear"), options,
                               false);
        QCOMPARE(Form1()->Find->Replace(QStringLiteral("Red apple"), QStringLiteral("Red pear"),
                                        options, false),
                 1);
        QVERIFY(Form1()->RichEdit1->RawText().contains(QStringLiteral("Red pear")));
    }

    void a_second_open_during_a_load_leaves_the_second_whole() {
        const QByteArray first = Page(4 << 20, "pear");
        const QByteArray second = Page(3 << 20, "plum");
        const QString secondPath = Write(QStringLiteral("second.htm"), second);
        StartOpen(Write(QStringLiteral("first.htm"), first), kHtmlFilter);
        QVERIFY(Form1()->Busy());
        StartOpen(secondPath, kHtmlFilter);
        QVERIFY(WaitForWindow());
        QCOMPARE(Form1()->RichEdit1->RawText().toUtf8(), second);
        QVERIFY(Form1()->windowTitle().endsWith(QStringLiteral("second.htm")));
        QCOMPARE(App().state.currentFileName, secondPath.toStdString());
        QVERIFY(dialogs_->messages.isEmpty());
        // The second page processes whole.
        Form1()->Procesar->click();
        QVERIFY(WaitForWindow());
        QVERIFY(Form1()->RichEdit2->RawText().contains(QStringLiteral("Red plum")));
        QVERIFY(!Form1()->RichEdit2->RawText().contains(QStringLiteral("pear")));
    }

    void an_open_during_process_empties_the_processed_pane() {
        StartOpen(Write(QStringLiteral("first.htm"), Page(4 << 20, "pear")), kHtmlFilter);
        QVERIFY(WaitForWindow());
        Form1()->Procesar->click();
        QVERIFY(Form1()->Busy());
        QVERIFY(!Form1()->Contar->isEnabled());
        const QByteArray second = Page(1 << 20, "plum");
        StartOpen(Write(QStringLiteral("second.htm"), second), kHtmlFilter);
        QVERIFY(WaitForWindow());
        QCOMPARE(Form1()->RichEdit1->RawText().toUtf8(), second);
        QVERIFY(Form1()->RichEdit2->RawText().isEmpty());
        QVERIFY(!Form1()->Contar->isEnabled());
        QVERIFY(!Form1()->Guardararchivoprocesadocomo1->isEnabled());
    }

    void process_waits_for_the_load() {
        const QByteArray page = Page(3 << 20);
        StartOpen(Write(QStringLiteral("page.htm"), page), kHtmlFilter);
        QVERIFY(Form1()->Busy());
        QVERIFY(!Form1()->Procesar->isEnabled());
        QVERIFY(!Form1()->GuardararchivoInternetcomo1->isEnabled());
        // Process is refused while the page goes in.
        Form1()->ProcesarClick();
        QVERIFY(Form1()->RichEdit2->RawText().isEmpty());
        QVERIFY(WaitForWindow());
        QVERIFY(Form1()->RichEdit2->RawText().isEmpty());
        QVERIFY(Form1()->Procesar->isEnabled());
        QVERIFY(Form1()->GuardararchivoInternetcomo1->isEnabled());
    }

    void process_and_count_asked_during_a_load_follow_it() {
        // The site mapper's road: the page is shown as fetched, then processed and counted.
        const QByteArray page = Page(3 << 20);
        Form1()->ResetForWebDocument();
        Form1()->ShowFetchedPage(page.toStdString(), {}, "fetched.htm");
        QVERIFY(Form1()->Busy());
        Form1()->ProcessAndCount();
        QVERIFY(WaitForWindow());
        QCOMPARE(Form1()->RichEdit1->RawText().toUtf8(), page);
        QVERIFY(Form1()->RichEdit2->RawText().contains(QStringLiteral("Red apple")));
        const quillet::CountResult counted = App().state.countResult;
        QVERIFY(counted.textWords > 0);
        // The count was of the whole processed pane: counting it again gives the same.
        Form1()->ContarClick();
        QCOMPARE(App().state.countResult, counted);
    }

    void processed_pane_in_slices_is_what_process_gives() {
        const QByteArray page = Page(3 << 20);
        const QString path = Write(QStringLiteral("page.htm"), page);
        StartOpen(path, kHtmlFilter);
        QVERIFY(WaitForWindow());
        QVERIFY(Form1()->CheckBox1->isChecked());
        const quillet::CountResult before = App().state.countResult;
        Form1()->Procesar->click();
        QVERIFY(Form1()->Busy());
        // Count waits for the processed pane to be whole; so does the source pane's editing.
        QVERIFY(!Form1()->Contar->isEnabled());
        Form1()->ContarClick();
        QCOMPARE(App().state.countResult, before);
        QVERIFY(WaitForWindow());

        quillet::ProcessOptions options;
        options.sections.meta = true;
        options.sections.alt = true;
        options.fileName = path.toStdString();
        options.entities = Form1()->Entities->isChecked();
        options.rules = Form1()->SelectedRules();
        const std::string source = PaneLike(page).toStdString();
        const quillet::ProcessedDocument doc = quillet::Process(source, options);
        QCOMPARE(Form1()->RichEdit2->RawText().toUtf8(), QByteArray::fromStdString(doc.Text()));
        // Both markers of each of the three sections are protected and intact.
        QCOMPARE(Form1()->RichEdit2->ProtectedRangeCount(), 6);
        QVERIFY(Form1()->RichEdit2->ProtectedTextIntact());
        QVERIFY(Form1()->Contar->isEnabled());
        // A second Process, which reads the source pane line by line, gives the same.
        Form1()->Procesar->click();
        QVERIFY(WaitForWindow());
        QCOMPARE(Form1()->RichEdit2->RawText().toUtf8(), QByteArray::fromStdString(doc.Text()));
        QCOMPARE(Form1()->RichEdit2->ProtectedRangeCount(), 6);
    }

    // The caret blinks by repainting its line, and Qt draws a line whole: in a line of a
    // megabyte each blink would keep the window busy for a good part of a second. There the caret
    // stays lit, and it blinks again in a short line.
    void the_caret_does_not_blink_in_a_very_long_line() {
        RichPane pane;
        pane.setLineWrapMode(QPlainTextEdit::NoWrap);
        pane.SetText(QStringLiteral("short line\n") + QString(200000, QLatin1Char('w')));
        pane.resize(400, 200);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        int paints = 0;
        struct Counter : QObject {
            int* paints;
            explicit Counter(int* p) : paints(p) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint)
                    ++*paints;
                return false;
            }
        } counter(&paints);
        pane.viewport()->installEventFilter(&counter);
        pane.activateWindow();
        pane.setFocus();
        QTRY_VERIFY(pane.hasFocus());
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        QVERIFY(flash > 0);
        // The caret at the start of the short line blinks.
        QTest::qWait(flash * 2);
        paints = 0;
        QTest::qWait(flash * 2);
        QVERIFY2(paints >= 2, qPrintable(QString::number(paints)));
        // In the long line it does not.
        QTextCursor end = pane.textCursor();
        end.movePosition(QTextCursor::End);
        pane.setTextCursor(end);
        QTest::qWait(flash);
        paints = 0;
        QTest::qWait(flash * 2);
        QCOMPARE(paints, 0);
        // Back in the short line, and after the focus went elsewhere and came back, it blinks.
        pane.moveCursor(QTextCursor::Start);
        QTest::qWait(flash);
        paints = 0;
        QTest::qWait(flash * 2);
        QVERIFY2(paints >= 2, qPrintable(QString::number(paints)));
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), flash);
    }

    void the_program_ends_during_a_load_and_during_process() {
        StartOpen(Write(QStringLiteral("page.htm"), Page(4 << 20)), kHtmlFilter);
        QVERIFY(Form1()->Busy());
        EndQuillet();
        QVERIFY(StartQuillet({60000, 60000}));
        StartOpen(Write(QStringLiteral("page.htm"), Page(4 << 20)), kHtmlFilter);
        QVERIFY(WaitForWindow());
        Form1()->Procesar->click();
        QVERIFY(Form1()->Busy());
        EndQuillet();
        QVERIFY(StartQuillet({60000, 60000}));
        QVERIFY(!Form1()->Busy());
    }
};

QTEST_MAIN(TestPaneLoading)
#include "test_pane_loading.moc"
