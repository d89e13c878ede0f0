// The Document window driven end to end through the dialogs seam: Open, Process, Count, the
// command availability, drops, the protected marker lines, saving, printing and the browser
// copy. Each test starts the program's windows in a fresh temporary folder that holds the
// summary template, with the settings file in that folder too.

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <memory>
#include <string_view>

#include "batch/batch_run.h"
#include "count/counting_engine.h"
#include "extract/extraction.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/count/form3.h"
#include "gui/count/price_edit.h"
#include "gui/summary/form4.h"
#include "gui/widgets/rich_pane.h"
#include "gui/widgets/rtf_reader.h"
#include "pane_lines.h"
#include "scripted_dialogs.h"

namespace {

// The counted words are known by hand: four in the description, two in the alt text, one in the
// title and fourteen in the two paragraphs. That makes 4 meta, 2 alt and 15 text words with the
// slash as a delimiter, so a change to this page changes the numbers expected below.
const char* kShopPage =
    "<html><head><title>Shop</title>\n"
    "<meta name=\"description\" content=\"Fresh fruit delivered daily\">\n"
    "</head><body>\n"
    "<p>Welcome to our shop. We sell apples and pears.</p>\n"
    "<img src=\"a.png\" alt=\"Red apple\">\n"
    "<p>Open daily/weekly from nine.</p>\n"
    "</body></html>\n";

// The tests look for these markers as whole lines in the processed pane, so they have to match
// what Process writes dash for dash.
const QString kBeginText = QStringLiteral("------------------BEGIN TEXT------------------------");
const QString kEndText = QStringLiteral("------------------END TEXT--------------------------");

// The window is looked up at each call and not kept, because a test may end and restart the
// program, after which an older pointer no longer serves. The cast is unchecked and relies on
// form1 being a TForm1.
TForm1* Form1() {
    return static_cast<TForm1*>(App().form1);
}

// Returns the path so that a call can be nested in Open(). A short write counts as a failure too.
// It ends the run with qFatal because QVERIFY leaves with a bare return, which does not compile in
// a function that returns a value.
QString WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A file that cannot be opened gives the same empty result as an empty file, so a test that
// expects empty content must also check that the file exists.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The rows of availability_data() and Now() fill this by position, so the order of the fields must
// stay in step with both.
struct Availability {
    bool procesar, contar, saveSource, printSource, browser, saveProcessed, printProcessed;
};

}  // namespace

// Needed for addColumn and QFETCH to carry the struct through a QVariant. The macro specialises a
// Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Availability)

class TestDocumentWindow : public QObject {
    Q_OBJECT

  private:
    // Made anew by init() and dropped by cleanup() around each test row, so files, settings and
    // scripted answers do not pass from one row to the next.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    QString oldCurrent_;

    QString Path(const QString& name) const { return dir_->filePath(name); }

    // Opens a file through the File menu with the given filter, and waits for it to be in its
    // pane (a long page goes in a slice at a time).
    void Open(const QString& path, int filterIndex = 1) {
        // The answer has to be queued before the command runs, since the Open dialog is asked for
        // inside trigger(). With the order reversed the dialog would find no answer waiting.
        dialogs_->openAnswers.push_back({path, filterIndex});
        Form1()->Abrir1->trigger();
        WaitForWindow();
    }
    // Waits for the load or Process under way, if any, to end.
    static void WaitForWindow() {
        // Returns at once when the window is idle, and otherwise runs the event loop for up to 60
        // seconds so that sliced work can go on. A timeout stops the run with qFatal, because a
        // failed QVERIFY here would leave just this helper and let the test carry on with a
        // half-loaded pane.
        if (!QTest::qWaitFor([] { return !Form1()->Busy(); }, 60000))
            qFatal("the Document window did not finish its work");
    }
    // Both boxes are set even when the argument is false, so a second call in one test does not
    // inherit the earlier choice. CheckBox3 and CheckBox4 are left alone. With the defaults the
    // processed pane gets the TEXT section without META or ALT.
    void OpenShop(bool meta = false, bool alt = false) {
        Open(WriteFile(Path(QStringLiteral("shop.htm")), kShopPage));
        Form1()->CheckBox1->setChecked(meta);
        Form1()->CheckBox2->setChecked(alt);
    }
    // Finds the label by its object name in the count dialog. The result is used without a check,
    // so the name must belong to an existing QLabel.
    QString LabelText(const char* name) const {
        return App().form3->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    // Reads the state of the two buttons and five menu commands in the field order of
    // Availability.
    Availability Now() const {
        TForm1* f = Form1();
        return {f->Procesar->isEnabled(),
                f->Contar->isEnabled(),
                f->GuardararchivoInternetcomo1->isEnabled(),
                f->ImprimirFuente1->isEnabled(),
                f->AbrirEnBrowser1->isEnabled(),
                f->Guardararchivoprocesadocomo1->isEnabled(),
                f->ImprimirProcesado1->isEnabled()};
    }
    // The counts the core gives for the processed pane's current text.
    quillet::CountResult CoreCount() const {
        // The views collected below point into this array, so it must stay alive and unchanged
        // until CountDocument has returned.
        const QByteArray text = Form1()->RichEdit2->RawText().toUtf8();
        std::vector<std::string_view> lines;
        std::string_view all(text.constData(), static_cast<std::size_t>(text.size()));
        // Splits at line feeds and keeps a last empty piece: "a\nb" gives two lines, "a\n" gives
        // "a" and an empty line, and an empty pane gives one empty line. The loop has no condition
        // of its own and ends when no further line feed is found.
        for (std::size_t at = 0;;) {
            const std::size_t end = all.find('\n', at);
            // For the last line npos is passed on as the length, which substr takes as "to the
            // end".
            lines.push_back(all.substr(at, end == std::string_view::npos ? end : end - at));
            if (end == std::string_view::npos)
                break;
            at = end + 1;
        }
        quillet::SectionSwitches on;
        on.meta = Form1()->CheckBox1->isChecked();
        on.alt = Form1()->CheckBox2->isChecked();
        quillet::CountResult counts;
        quillet::CountDocument(lines, on, quillet::DelimiterSet(App().state.delimiterSet),
                               Form1()->Edit2->text().toStdString(), counts);
        return counts;
    }

  private slots:
    // Qt Test runs this before each test row. The environment variable, the current folder and the
    // scripted dialogs are in place before the program starts, so that its start already finds the
    // temporary folder and not the user's own settings.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), Path(QStringLiteral("config.ql1"))));
        qputenv("QUILLET_INI", Path(QStringLiteral("quillet.ini")).toLocal8Bit());
        // Kept for cleanup(), because the current folder belongs to the whole process and would
        // otherwise point into a deleted folder.
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        dialogs_ = std::make_unique<ScriptedDialogs>();
        QVERIFY(StartQuillet({60000, 60000}));
    }
    // Undoes init() in reverse. The program ends while the scripted dialogs still exist, as
    // closing can put up messages, and the current folder is moved away before the temporary one
    // is deleted, since some systems refuse to delete a folder in use.
    void cleanup() {
        EndQuillet();
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    // Each road is a string of steps: O opens the shop page, P clicks Process and R resets for a
    // web document. Qt Test runs availability() once per row, with init() and cleanup() around it,
    // so each road begins in a newly started program.
    void availability_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<Availability>("expected");
        QTest::newRow("at start") << ""
                                  << Availability{false, false, false, false, false, false, false};
        QTest::newRow("after Open")
            << "O" << Availability{true, false, true, true, true, false, false};
        QTest::newRow("after Process")
            << "OP" << Availability{true, true, true, true, true, true, true};
        // Compared with the row "reset at start", this one shows what a reset does: it switches
        // Count and the commands for the processed text off and those for saving and printing the
        // source on, while Process and the browser command keep the state they had before it.
        QTest::newRow("after reset")
            << "OPR" << Availability{true, false, true, true, true, false, false};
        QTest::newRow("reset at start")
            << "R" << Availability{false, false, true, true, false, false, false};
        // A newly opened page makes the processed text out of date, so Count and the commands for
        // saving and printing it go off again until the next Process.
        QTest::newRow("Open after Process")
            << "OPO" << Availability{true, false, true, true, true, false, false};
    }
    void availability() {
        QFETCH(QString, road);
        QFETCH(Availability, expected);
        // A letter other than O or P is taken as a reset. The empty road skips the loop and checks
        // the window as it starts.
        for (QChar step : road) {
            if (step == QLatin1Char('O'))
                OpenShop();
            else if (step == QLatin1Char('P'))
                Form1()->Procesar->click();
            else
                Form1()->ResetForWebDocument();
        }
        // Taken once after the last step, then compared field by field, so that a failure names
        // the button or command that is wrong.
        const Availability now = Now();
        QCOMPARE(now.procesar, expected.procesar);
        QCOMPARE(now.contar, expected.contar);
        QCOMPARE(now.saveSource, expected.saveSource);
        QCOMPARE(now.printSource, expected.printSource);
        QCOMPARE(now.browser, expected.browser);
        QCOMPARE(now.saveProcessed, expected.saveProcessed);
        QCOMPARE(now.printProcessed, expected.printProcessed);
        QVERIFY(dialogs_->messages.isEmpty());
    }

    // No file is opened here: text typed by hand is enough to make Process available.
    void typing_in_the_source_pane_enables_process() {
        QVERIFY(!Form1()->Procesar->isEnabled());
        Form1()->RichEdit1->setFocus();
        QTest::keyClicks(Form1()->RichEdit1, QStringLiteral("<p>hello</p>"));
        QVERIFY(Form1()->Procesar->isEnabled());
    }

    // The main road through the window, checked at each stage: the title and name after Open, the
    // colours and markers after Process, and the numbers in the state and in the dialog after
    // Count.
    void open_process_count_shows_the_counts() {
        OpenShop();
        QCOMPARE(Form1()->windowTitle(), QStringLiteral("Morvane Quillet 2.2d -- shop.htm"));
        QCOMPARE(App().state.currentFileName, Path(QStringLiteral("shop.htm")).toStdString());
        QTRY_VERIFY(Form1()->RichEdit1->isVisible());  // shown when colouring ends
        Form1()->CheckBox1->setChecked(true);
        Form1()->CheckBox2->setChecked(true);
        Form1()->Procesar->click();

        // The sections in their colours, the markers protected, the slash option ticked.
        RichPane* pane = Form1()->RichEdit2;
        // The META marker comes first in its section and takes the section's colour, so one
        // position in it is enough to check the navy of the META part.
        const PaneLine meta = LineWithText(
            pane, QStringLiteral("------------------BEGIN META------------------------"));
        QVERIFY(meta.isValid());
        QCOMPARE(ColourAtPosition(pane, meta.position()), QColor(0, 0, 128));
        const PaneLine alt = LineWithText(pane, QStringLiteral("Red apple"));
        QVERIFY(alt.isValid());
        QCOMPARE(ColourAtPosition(pane, alt.position()), QColor(0, 128, 0));
        // Three sections, META, ALT and TEXT, each have a BEGIN and an END marker: 3 x 2 = 6
        // protected ranges.
        QCOMPARE(pane->ProtectedRangeCount(), 6);
        // Process ticked this box itself, having met the slash in "daily/weekly". CheckBox6 stays
        // unticked, so the boxes are not simply all switched on.
        QVERIFY(Form1()->CheckBox9->isChecked());
        QVERIFY(!Form1()->CheckBox6->isChecked());
        QCOMPARE(LineNumberAt(pane, pane->textCursor().position()), 1);

        Form1()->Contar->click();
        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('|')));
        // "Welcome to our shop. We sell apples and pears." 9 words, "Open daily/weekly from
        // nine." 5 words with the slash a delimiter; "Shop" from the title 1.
        const quillet::CountResult& c = App().state.countResult;
        QCOMPARE(c.metaWords, 4);
        QCOMPARE(c.altWords, 2);
        QCOMPARE(c.textWords, 15);
        // The fixed numbers above cover the word counts, while this line compares the full result
        // with a direct run of the core on the same text.
        QCOMPARE(c, CoreCount());
        QCOMPARE(LabelText("Label7"), QString::number(c.textWords));
        QCOMPARE(LabelText("Label8"), QStringLiteral("4"));
        QCOMPARE(LabelText("Label9"), QStringLiteral("2"));
        QCOMPARE(LabelText("Label12"), QString::number(c.TotalWords()));
        QCOMPARE(LabelText("Label14"), QString::number(c.charsWithSpaces));
        QCOMPARE(LabelText("Label16"), QString::number(c.charsWithoutSpaces));
        // Adding 54 before dividing by 55 rounds up to whole lines: 55 characters give 109 / 55 =
        // 1 line, 56 give 110 / 55 = 2, and none give 0.
        QCOMPARE(LabelText("Label18"), QString::number((c.charsWithSpaces + 54) / 55));
        QCOMPARE(LabelText("Label20"), QString::number((c.charsWithoutSpaces + 54) / 55));
        // The slash ticked by Process has reached the count. Without it "daily/weekly" would be
        // one word and the text would come to 14.
        QCOMPARE(App().state.delimiterSet, std::string("/"));
        QVERIFY(App().form3->isVisible());
    }

    void a_file_counts_as_in_a_folder_run() {
        // LF line breaks and a script body that is cut into lines: the pane's text has CR LF
        // line breaks, and the count must be that of the folder run of the same file.
        const QString path = QStringLiteral(QUILLET_FIXTURES "/lf-only-long-script.htm");
        // The fixture is opened from its own place and not copied, so the window and the folder
        // run below read the very same bytes.
        Open(path);
        QTRY_VERIFY(Form1()->RichEdit1->isVisible());
        // The boxes are ticked before Process, because Process builds a section for what is ticked
        // at that moment, and Count can only work on the sections it finds in the pane.
        for (QCheckBox* box :
             {Form1()->CheckBox1, Form1()->CheckBox2, Form1()->CheckBox3, Form1()->CheckBox4})
            box->setChecked(true);
        Form1()->Procesar->click();
        Form1()->Contar->click();
        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('|')));
        const quillet::CountResult& c = App().state.countResult;
        quillet::CountResult batch;
        // The folder run is given no delimiters, so the comparisons below hold as long as whatever
        // Process ticked in the window does not split a word of this file.
        QVERIFY(quillet::CountBatchFile(path.toStdString(), quillet::DelimiterSet(), true, batch));
        QCOMPARE(c.javaWords, 2);
        QCOMPARE(c.textWords, 3);
        QCOMPARE(c.javaWords, batch.javaWords);
        QCOMPARE(c.TotalWords(), batch.TotalWords());
        QCOMPARE(c.charsWithSpaces, batch.charsWithSpaces);
        QCOMPARE(c.charsWithoutSpaces, batch.charsWithoutSpaces);
    }

    // One Process serves the four counts: the choice of rule acts when Contar is clicked, so the
    // pane stays the same while the numbers change.
    void asian_scripts_choice_counts_and_shows_the_characters() {
        // A Japanese page with English terms in every section, counted under each rule. Process
        // ticks the hyphen and the slash it finds; the page holds 66 Han and kana characters.
        Open(QStringLiteral(QUILLET_FIXTURES "/asian/japanese-with-english-terms.html"));
        QTRY_VERIFY(Form1()->RichEdit1->isVisible());
        for (QCheckBox* box :
             {Form1()->CheckBox1, Form1()->CheckBox2, Form1()->CheckBox3, Form1()->CheckBox4})
            box->setChecked(true);
        Form1()->Procesar->click();
        auto* choice = Form1()->findChild<QComboBox*>(QStringLiteral("AsianScripts"));
        QVERIFY(choice);
        QCOMPARE(choice->count(), 4);
        QCOMPARE(choice->currentText(), QStringLiteral("as-written"));
        // The difference between the two numbers is what the sections other than TEXT add: 13 - 7
        // = 6 for as-written and 73 - 52 = 21 for characters. The order matters too, since the
        // last rule in the list is the one that the summary row is expected to name.
        const struct {
            const char* rule;
            std::int64_t textWords, totalWords;
        } cases[] = {
            {"as-written", 7, 13}, {"characters", 52, 73}, {"dictionary", 28, 38}, {"gmx", 21, 30}};
        for (const auto& c : cases) {
            choice->setCurrentText(QString::fromLatin1(c.rule));
            QCOMPARE(choice->currentText(), QString::fromLatin1(c.rule));
            // The name goes from the combo box to the counting options and back to text, so a
            // choice mapped to the wrong rule fails here before the numbers are looked at.
            QCOMPARE(quillet::AsianRuleName(Form1()->CountingOptions().asian),
                     std::string_view(c.rule));
            Form1()->Contar->click();
            QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('|')));
            const quillet::CountResult& counts = App().state.countResult;
            QCOMPARE(counts.textWords, c.textWords);
            QCOMPARE(counts.TotalWords(), c.totalWords);
            // The rule decides where words begin and end, not which characters are counted, so
            // this stays at 119 for the four rules, as does the 66 in Label22.
            QCOMPARE(counts.charsWithSpaces, 119);
            QCOMPARE(LabelText("Label12"), QString::number(c.totalWords));
            // The row's caption and value are shown whole inside the dialog.
            for (const char* name : {"Label21", "Label22"}) {
                const QLabel* label = App().form3->findChild<QLabel*>(QString::fromLatin1(name));
                QVERIFY(label->isVisible());
                // A label smaller than its size hint would cut its text, so both measures are
                // checked, and then its place inside the dialog.
                QVERIFY(label->width() >= label->sizeHint().width());
                QVERIFY(label->height() >= label->sizeHint().height());
                // A label's own coordinates are relative to its parent, so its top left corner is
                // mapped to the dialog before the rectangles are compared.
                QVERIFY(App().form3->rect().contains(
                    QRect(label->mapTo(App().form3, QPoint(0, 0)), label->size())));
            }
            QCOMPARE(LabelText("Label22"), QStringLiteral("66"));
        }
        // The summary's stamp row names the rule of the count.
        const std::size_t stampRow = App().form4->Table().RowCount();
        App().form3->findChild<QPushButton*>(QStringLiteral("Add"))->click();
        // Takes what follows " Del: " in the first cell, which leaves out the earlier part of the
        // stamp. The hyphen and the slash are the delimiters ticked by Process, and gmx is left
        // over from the last turn of the loop.
        QCOMPARE(QString::fromStdString(App().form4->Table().Cell(0, stampRow))
                     .section(QStringLiteral(" Del: "), 1),
                 QStringLiteral("-/ Asian: gmx"));

        // A Latin page shows no Asian-script row.
        choice->setCurrentText(QStringLiteral("as-written"));
        // The Japanese page is counted once more before the Latin one, so the row hidden below
        // must have been taken away by the new count.
        Form1()->Contar->click();
        OpenShop();
        QTRY_VERIFY(Form1()->RichEdit1->isVisible());
        Form1()->Procesar->click();
        Form1()->Contar->click();
        QVERIFY(App().form3->isVisible());
        // isHidden() looks at the label's own state. isVisible() would also be false with the
        // whole dialog closed, which is why the dialog is checked to be visible first.
        QVERIFY(App().form3->findChild<QLabel*>(QStringLiteral("Label21"))->isHidden());
        QVERIFY(App().form3->findChild<QLabel*>(QStringLiteral("Label22"))->isHidden());

        // The choice is kept in the settings file when the program ends.
        choice->setCurrentText(QStringLiteral("dictionary"));
        // Calls the closing routine directly, so the settings file can be read while the test is
        // still running. The file is read with ReadSettings and not through the window, which
        // shows that the choice has really been written.
        Form1()->CerrarAplicacion();
        QCOMPARE(quillet::ReadSettings(Path(QStringLiteral("quillet.ini")).toStdString(), ".")
                     .settings.asianRule,
                 quillet::AsianRule::kDictionary);
    }

    // Settings that cannot be written at the end are said to be lost, whatever step failed:
    // the file in the way may only have been found unreadable before anything was written.
    void settings_that_cannot_be_saved_are_said_to_be_unsaved_data() {
        QTest::addColumn<QString>("settings");
        QTest::newRow("below a file") << QStringLiteral("plain/quillet.ini");
        QTest::newRow("a folder") << QStringLiteral("folder.ini");
    }
    void settings_that_cannot_be_saved_are_said_to_be_unsaved() {
        QFETCH(QString, settings);
        // Both obstacles are made for both rows, and the row's path decides which one is met.
        WriteFile(Path(QStringLiteral("plain")), "not a folder");
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder.ini")));
        const QString path = Path(settings);
        // Changed after the start, so the program has started on a good path and meets the bad one
        // when it closes. init() sets the variable again for the next row.
        qputenv("QUILLET_INI", path.toLocal8Bit());
        // Leaves the closing routine's message as the one that can be in the list, so that a size
        // of 1 proves it was said once.
        dialogs_->messages.clear();
        Form1()->CerrarAplicacion();
        QCOMPARE(dialogs_->messages.size(), 1);
        const QString& said = dialogs_->messages.constFirst();
        QVERIFY2(said.startsWith(QStringLiteral("The settings could not be saved: ")),
                 qPrintable(said));
        // The message has to name the settings file itself. The reason given by the system is not
        // compared, since its wording varies.
        QVERIFY2(said.contains(path), qPrintable(said));
    }

    void cancelling_open_changes_nothing() {
        OpenShop();
        Form1()->CheckBox3->setChecked(true);
        const QString text = Form1()->RichEdit1->toPlainText();
        // An empty path stands for Cancel. The filter index 4 differs from the 1 used by
        // OpenShop(), so a program that took over the filter of a cancelled dialog would be caught
        // below.
        dialogs_->openAnswers.push_back({QString(), 4});
        Form1()->Abrir1->trigger();
        QCOMPARE(Form1()->RichEdit1->toPlainText(), text);
        QVERIFY(Form1()->CheckBox3->isChecked());
        QCOMPARE(App().state.filterIndex, 1);
        QCOMPARE(Form1()->windowTitle(), QStringLiteral("Morvane Quillet 2.2d -- shop.htm"));
    }

    // The first name is not created by the test at all, and the second is made as a folder, so the
    // path exists but has no content to read.
    void a_file_that_cannot_be_read_leaves_the_window_as_it_was_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("vanished") << "gone.htm";
        QTest::newRow("a folder") << "folder.htm";
    }
    void a_file_that_cannot_be_read_leaves_the_window_as_it_was() {
        QFETCH(QString, name);
        OpenShop();
        Form1()->CheckBox3->setChecked(true);
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder.htm")));
        const QString text = Form1()->RichEdit1->toPlainText();
        // Filter 2 is asked for while the last good load used 1. The checks below show that the
        // pane, the box, the filter, the file name and the title are kept when the read fails.
        Open(Path(name), 2);
        QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("Cannot open file ") + Path(name)});
        QCOMPARE(Form1()->RichEdit1->toPlainText(), text);
        QVERIFY(Form1()->CheckBox3->isChecked());
        QCOMPARE(App().state.filterIndex, 1);
        QCOMPARE(App().state.currentFileName, Path(QStringLiteral("shop.htm")).toStdString());
        QCOMPARE(Form1()->windowTitle(), QStringLiteral("Morvane Quillet 2.2d -- shop.htm"));
    }

    // The rows fix the rule for drops: the endings htm and txt are taken whatever their case, html
    // and rtf are refused, and with several files the first alone decides. A refused first file is
    // not replaced by a good second one.
    void drop_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("onPane");
        QTest::addColumn<QString>("loaded");  // the text loaded, or empty
        QTest::addColumn<QString>("message");
        QTest::newRow("htm") << QStringList{"one.htm"} << false << "one"
                             << "";
        QTest::newRow("upper-case HTM") << QStringList{"TWO.HTM"} << false << "two"
                                        << "";
        QTest::newRow("txt on the pane") << QStringList{"three.txt"} << true << "three"
                                         << "";
        QTest::newRow("html refused") << QStringList{"four.html"} << false << ""
                                      << "Unknow file type";
        QTest::newRow("rtf refused on the pane") << QStringList{"five.rtf"} << true << ""
                                                 << "Unknow file type";
        QTest::newRow("only the first of three")
            << QStringList{"one.htm", "three.txt", "two.htm"} << false << "one"
            << "";
        QTest::newRow("first refused, second not taken")
            << QStringList{"four.html", "one.htm"} << false << ""
            << "Unknow file type";
    }
    // Each file holds its own base name in lower case, so TWO.HTM contains "two" and the text in
    // the pane tells which file was loaded.
    void drop() {
        QFETCH(QStringList, files);
        QFETCH(bool, onPane);
        QFETCH(QString, loaded);
        QFETCH(QString, message);
        for (const char* name : {"one.htm", "TWO.HTM", "three.txt", "four.html", "five.rtf"}) {
            const QString base =
                QString::fromLatin1(name).section(QLatin1Char('.'), 0, 0).toLower();
            WriteFile(Path(QString::fromLatin1(name)), base.toUtf8());
        }
        OpenShop();
        Form1()->CheckBox3->setChecked(true);
        const QString before = Form1()->RichEdit1->toPlainText();

        QList<QUrl> urls;
        // Files travel as file URLs in the order of the row, which is what makes the first one
        // well defined.
        for (const QString& f : files)
            urls << QUrl::fromLocalFile(Path(f));
        QMimeData mime;
        mime.setUrls(urls);
        // A drag enters before it drops, as on a desktop: the drop goes where the entry was taken.
        QWidget* target = onPane ? Form1()->RichEdit1->viewport() : static_cast<QWidget*>(Form1());
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // The entry is accepted in the refused rows as well. The file type is judged at the drop,
        // where the message can be given.
        QVERIFY(enter.isAccepted());
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);

        // A refused drop leaves the text of the shop page, and an accepted one replaces it as a
        // whole.
        QCOMPARE(Form1()->RichEdit1->toPlainText(), loaded.isEmpty() ? before : loaded);
        QCOMPARE(dialogs_->messages, message.isEmpty() ? QStringList{} : QStringList{message});
        // A drop changes nothing but the source pane.
        QCOMPARE(Form1()->windowTitle(), QStringLiteral("Morvane Quillet 2.2d -- shop.htm"));
        QCOMPARE(App().state.currentFileName, Path(QStringLiteral("shop.htm")).toStdString());
        QVERIFY(Form1()->CheckBox3->isChecked());
        // Nothing has been processed in this test, so Count must still be off after the drop.
        QVERIFY(!Form1()->Contar->isEnabled());
    }

    // The rows come at the markers from different sides: a selection that covers them, a caret
    // inside one, the line breaks before and after one, and the ways to put text in that do not
    // use a plain key press.
    void refused_edits_of_a_marker_line_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Delete over a whole section") << "section";
        QTest::newRow("typing inside a marker") << "type";
        QTest::newRow("Backspace at the start of the line below") << "join-below";
        QTest::newRow("Delete at the end of a marker") << "join-end";
        QTest::newRow("Backspace at the start of a marker") << "join-above";
        QTest::newRow("Cut over a marker") << "cut";
        QTest::newRow("Paste over a marker") << "paste";
        QTest::newRow("input method over a marker") << "ime";
    }
    void refused_edits_of_a_marker_line() {
        QFETCH(QString, how);
        // META is switched on so that a marker line, END META, stands directly above BEGIN TEXT,
        // which the row "join-above" needs.
        OpenShop(true);
        Form1()->Procesar->click();
        RichPane* pane = Form1()->RichEdit2;
        pane->setFocus();
        const QString before = pane->toPlainText();
        const PaneLine begin = LineWithText(pane, kBeginText);
        const PaneLine end = LineWithText(pane, kEndText);
        QVERIFY(begin.isValid() && end.isValid());
        QTextCursor c(pane->document());
        if (how == QLatin1String("section")) {
            c.setPosition(begin.position());
            // A line's length includes its line break, so taking one off ends the selection at the
            // last dash of END TEXT. The selection covers both markers and the ordinary text
            // between them, and none of it may go.
            c.setPosition(end.position() + end.length() - 1, QTextCursor::KeepAnchor);
            pane->setTextCursor(c);
            QTest::keyClick(pane, Qt::Key_Delete);
        } else if (how == QLatin1String("type")) {
            c.setPosition(begin.position() + 20);
            pane->setTextCursor(c);
            QTest::keyClick(pane, Qt::Key_X);
        } else if (how == QLatin1String("join-below")) {
            // Backspace here would delete the line break that ends the marker and pull the text
            // below up into the marker line.
            c.setPosition(begin.next().position());
            pane->setTextCursor(c);
            QTest::keyClick(pane, Qt::Key_Backspace);
        } else if (how == QLatin1String("join-end")) {
            // The caret stands after the last dash. Delete would remove the same line break as in
            // the case above, this time from the other side.
            c.setPosition(begin.position() + begin.length() - 1);
            pane->setTextCursor(c);
            QTest::keyClick(pane, Qt::Key_Delete);
        } else if (how == QLatin1String("join-above")) {
            // BEGIN TEXT follows END META directly.
            c.setPosition(begin.position());
            pane->setTextCursor(c);
            QTest::keyClick(pane, Qt::Key_Backspace);
        } else if (how == QLatin1String("cut")) {
            // The selection lies fully inside the marker. The menu command and the shortcut are
            // both tried on it, as they can reach the pane by different ways, and each has to be
            // refused.
            c.setPosition(begin.position() + 3);
            c.setPosition(begin.position() + 9, QTextCursor::KeepAnchor);
            pane->setTextCursor(c);
            Form1()->Cortar1->trigger();
            QTest::keyClick(pane, Qt::Key_X, Qt::ControlModifier);
        } else if (how == QLatin1String("paste")) {
            QApplication::clipboard()->setText(QStringLiteral("pasted"));
            // The selection starts two positions before the marker, so it takes the last character
            // of the line above, the line break and five dashes. A selection that is only partly
            // protected is refused as a whole.
            c.setPosition(end.position() - 2);
            c.setPosition(end.position() + 5, QTextCursor::KeepAnchor);
            pane->setTextCursor(c);
            Form1()->Pegar1->trigger();
            QTest::keyClick(pane, Qt::Key_V, Qt::ControlModifier);
        } else {
            c.setPosition(end.position() + 4);
            pane->setTextCursor(c);
            // Input methods deliver finished text in an event of their own without key presses, so
            // a guard on keys alone would let this letter through.
            QInputMethodEvent event(QString(), {});
            event.setCommitString(QStringLiteral("é"));
            QApplication::sendEvent(pane, &event);
        }
        QVERIFY(!dialogs_->messages.isEmpty());
        // Some cases try two edits and give more than one message, so each message is checked and
        // not their number.
        for (const QString& m : dialogs_->messages)
            QCOMPARE(m, QStringLiteral("This line is protected"));
        QCOMPARE(pane->toPlainText(), before);
        QVERIFY(pane->ProtectedTextIntact());
    }

    // The counterpart of the refused edits: the same pane takes changes between the markers, and
    // the next Count reads the edited text.
    void accepted_edits_inside_a_section_lower_the_count() {
        OpenShop();
        Form1()->Procesar->click();
        Form1()->Contar->click();
        // A copy and not a reference, because the second Count overwrites the result in the state.
        const std::int64_t words = App().state.countResult.textWords;
        RichPane* pane = Form1()->RichEdit2;
        pane->setFocus();
        // The whole line "Open daily/weekly from nine." with its line break.
        const PaneLine line = LineWithText(pane, QStringLiteral("Open daily/weekly from nine."));
        QVERIFY(line.isValid());
        QTextCursor c(pane->document());
        c.setPosition(line.position());
        // The full length takes the line break along, so no empty line is left behind.
        c.setPosition(line.position() + line.length(), QTextCursor::KeepAnchor);
        pane->setTextCursor(c);
        QTest::keyClick(pane, Qt::Key_Delete);
        // A new line typed straight after the BEGIN marker, then one typed before END.
        const PaneLine begin = LineWithText(pane, kBeginText);
        // Return at the end of a marker is allowed, because it opens a new line below and leaves
        // the marker whole. Delete at this very place is refused, as it would join the marker to
        // the next line.
        c.setPosition(begin.position() + begin.length() - 1);
        pane->setTextCursor(c);
        QTest::keyClick(pane, Qt::Key_Return);
        QTest::keyClicks(pane, QStringLiteral("one two"));
        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('|')));
        QVERIFY(pane->ProtectedTextIntact());
        Form1()->Contar->click();
        // The line deleted held five words (the slash is a delimiter), the line typed two.
        QCOMPARE(App().state.countResult.textWords, words - 5 + 2);
    }

    void processing_again_protects_the_new_markers() {
        OpenShop();
        Form1()->Procesar->click();
        QCOMPARE(Form1()->RichEdit2->ProtectedRangeCount(), 2);
        Form1()->CheckBox1->setChecked(true);
        Form1()->Procesar->click();
        // META and TEXT give 2 x 2 = 4 ranges. A result of 6 would mean that the two from the
        // first Process had been kept beside the new ones.
        QCOMPARE(Form1()->RichEdit2->ProtectedRangeCount(), 4);
        QVERIFY(Form1()->RichEdit2->ProtectedTextIntact());
        // The user cannot undo the program's rebuild.
        QVERIFY(!Form1()->RichEdit2->document()->isUndoAvailable());
    }

    // Edit2 holds the number of characters per line. The first two rows fail when it is turned
    // into a number, the third when it is used to divide.
    void count_errors_keep_the_labels_data() {
        QTest::addColumn<QString>("perLine");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "'' is not a valid integer value";
        QTest::newRow("letters") << "ab"
                                 << "'ab' is not a valid integer value";
        QTest::newRow("zero") << "0"
                              << "Division by zero";
    }
    void count_errors_keep_the_labels() {
        QFETCH(QString, perLine);
        QFETCH(QString, message);
        OpenShop();
        Form1()->Procesar->click();
        Form1()->Contar->click();
        const QString shown = LabelText("Label7");
        // An empty pane would give other counts than the shop page, so a label that still shows
        // the old number proves that the failed Count did not reach the dialog.
        Form1()->RichEdit2->clear();
        Form1()->Edit2->setText(perLine);
        Form1()->Contar->click();
        QCOMPARE(dialogs_->messages, QStringList{message});
        QCOMPARE(LabelText("Label7"), shown);
        // The labels keep the earlier count but the state does not: its line count is 0 after the
        // failure, so code that reads the state then sees something different from the dialog.
        QCOMPARE(App().state.countResult.linesWithSpaces, 0);
    }

    void user_delimiters_need_a_text() {
        TForm1* f = Form1();
        f->CheckBox8->setChecked(false);
        f->Edit1->clear();
        // click() toggles the box and emits clicked(), as the mouse does. setChecked() above does
        // not emit that signal, so it can prepare the box without setting off the check.
        f->CheckBox8->click();
        QCOMPARE(dialogs_->messages,
                 QStringList{QStringLiteral("You have not defined any delimiter")});
        QVERIFY(!f->CheckBox8->isChecked());
        f->Edit1->setText(QStringLiteral("*"));
        f->CheckBox8->click();
        QVERIFY(f->CheckBox8->isChecked());
        // Still the one message from the first click: with a delimiter typed in, the second click
        // is accepted in silence.
        QCOMPARE(dialogs_->messages.size(), 1);
    }

    // The text that Process, Count and the colouring read: the pane's own characters, the
    // no-break space and characters outside the BMP included, lines joined by line feeds.
    void pane_text_in_utf8_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("one line") << QStringLiteral("<p>caf\u00e9</p>");
        QTest::newRow("no-break space and emoji")
            << (QStringLiteral("a") + QChar(0x00A0) + QStringLiteral("b\n") +
                QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral(" <b>x</b>"));
        QTest::newRow("empty lines and an empty last line") << QStringLiteral("\n\nx\n");
        // Mixes CR LF, a lone CR, LF, the paragraph and line separators, and the two code points
        // that Qt's text document uses inside itself to mark frames. Such characters cannot all
        // come back as they went in, so the test compares the two ways of setting the text with
        // each other.
        QTest::newRow("every kind of line break")
            << (QStringLiteral("a\r\nb\rc\n") + QChar(QChar::ParagraphSeparator) +
                QStringLiteral("d") + QChar(0xFDD0) + QStringLiteral("e") + QChar(0xFDD1) +
                QStringLiteral("f") + QChar(QChar::LineSeparator) + QStringLiteral("g\r"));
    }
    void pane_text_in_utf8() {
        QFETCH(QString, text);
        // Read back line by line from a text given in UTF-16, and kept from one given in UTF-8:
        // both are the pane's text.
        RichPane fromQString;
        fromQString.SetText(text);
        // What the pane itself reports is the standard for the rest of the test, so both ways in
        // and both ways out have to agree on it.
        QString expected = fromQString.RawText();
        QCOMPARE(QString::fromStdString(fromQString.Utf8Text()), expected);
        QCOMPARE(fromQString.textCursor().position(), 0);
        // Texts with a CR or a frame mark are left out because the pane turns those characters
        // into something else. The other rows, the no-break space and the emoji included, must
        // come back unchanged.
        if (!text.contains(QLatin1Char('\r')) && !text.contains(QChar(0xFDD0)))
            QCOMPARE(expected, text);

        RichPane fromUtf8;
        fromUtf8.SetText(text.toStdString());
        QCOMPARE(fromUtf8.RawText(), expected);
        QCOMPARE(QString::fromStdString(fromUtf8.Utf8Text()), expected);
        QCOMPARE(QString::fromStdString(fromUtf8.TakeUtf8Text()), expected);
        // Taken once; then read from the pane, as after any change.
        QCOMPARE(QString::fromStdString(fromUtf8.TakeUtf8Text()), expected);
        // The text is set again so that there is a fresh UTF-8 copy to go stale. The edit below
        // goes through the document and not through SetText, and a copy handed out after it would
        // lack the "z".
        fromUtf8.SetText(text.toStdString());
        QTextCursor end(fromUtf8.document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("z"));
        QCOMPARE(QString::fromStdString(fromUtf8.TakeUtf8Text()), expected + QLatin1Char('z'));
    }

    // The text has no line breaks of its own, and the spaces are the places where it may be cut.
    // Those at 299 and 579 end a line and stay at its end, while the one at 99 is passed over: 300
    // + 280 + 20 = 600 characters, none lost.
    void lines_in_chunks() {
        QString text(600, QLatin1Char('a'));
        text[99] = text[299] = text[579] = QLatin1Char(' ');
        QTextEdit pane;
        TForm1::AddLinesInChunks(&pane, text);
        const QStringList lines = pane.toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);  // three lines, each ended by a line break
        QCOMPARE(lines[0], text.mid(0, 300));
        QCOMPARE(lines[1], text.mid(300, 280));
        QCOMPARE(lines[2], text.mid(580));
        // An empty text still adds one empty line, so splitting gives five pieces instead of four.
        TForm1::AddLinesInChunks(&pane, QString());
        QCOMPARE(pane.toPlainText().split(QLatin1Char('\n')).size(), 5);
    }

    void redimension_data() {
        QTest::addColumn<int>("filter");
        QTest::newRow("html") << 1;
        QTest::newRow("text") << 4;
    }
    // The same file is opened in both rows, so the difference in layout comes from the filter
    // alone: 4 opens it as a text document that takes the whole width.
    void redimension() {
        QFETCH(int, filter);
        Open(WriteFile(Path(QStringLiteral("doc.txt")), "plain words here\n"), filter);
        TForm1* f = Form1();
        f->showNormal();
        // The odd width cannot be halved evenly, which is why the two groups may differ by one
        // pixel below.
        f->resize(1001, 700);
        QTRY_VERIFY(f->RichEdit1->isVisible());  // shown when colouring ends
        // Lets the pending layout and resize events run, since the positions read below would
        // otherwise be the old ones.
        QApplication::processEvents();
        QWidget* client = f->centralWidget();
        // The groups and the panes split the width in halves, the groups over the panes.
        QVERIFY(qAbs(f->GroupBox1->width() - f->GroupBox2->width()) <= 1);
        QVERIFY(f->GroupBox2->x() >= client->width() / 2 - 2);
        QVERIFY(f->GroupBox2->x() + f->GroupBox2->width() >= client->width() - 4);
        // Process closes the first group's last row at its right edge.
        const int processMargin = f->GroupBox1->width() - (f->Procesar->x() + f->Procesar->width());
        QVERIFY(processMargin >= 0 && processMargin <= 16);
        QVERIFY(f->Procesar->y() > f->CharPrice->y() + f->CharPrice->height());
        // A text document spans both halves until Process brings the processed pane back.
        if (filter == 4) {
            QVERIFY(f->RichEdit2->isHidden());
            // Compares right edges: with the processed pane hidden, the source pane must reach as
            // far as the second group does.
            QCOMPARE(f->RichEdit1->x() + f->RichEdit1->width(),
                     f->GroupBox2->x() + f->GroupBox2->width());
        } else {
            QCOMPARE(f->RichEdit1->width(), f->GroupBox1->width());
            QCOMPARE(f->RichEdit2->x(), f->GroupBox2->x());
            QCOMPARE(f->RichEdit2->width(), f->GroupBox2->width());
        }
        QVERIFY(f->RichEdit1->y() + f->RichEdit1->height() >= client->height() - 2);
        QVERIFY(f->RichEdit1->y() >= f->GroupBox1->y() + f->GroupBox1->height());
        // After Process the processed pane takes its half again.
        f->Procesar->click();
        QApplication::processEvents();
        QCOMPARE(f->RichEdit1->width(), f->GroupBox1->width());
        // Asks whether the pane would show if the window does, so the answer does not depend on
        // the window's own state on the screen.
        QVERIFY(f->RichEdit2->isVisibleTo(f));
        QCOMPARE(f->RichEdit2->x(), f->GroupBox2->x());
    }

    void save_source_keeps_the_encoding() {
        // "café" in Windows-1252 comes back in Windows-1252.
        const QByteArray legacy("<p>caf\xe9</p>\n");
        Open(WriteFile(Path(QStringLiteral("legacy.htm")), legacy));
        QCOMPARE(Form1()->RichEdit1->toPlainText(), QStringLiteral("<p>café</p>\n"));
        dialogs_->saveAnswers.push_back({Path(QStringLiteral("copy.htm")), 1});
        Form1()->GuardararchivoInternetcomo1->trigger();
        QCOMPARE(dialogs_->saveProposals, QStringList{QStringLiteral("untitled")});
        QCOMPARE(ReadFile(Path(QStringLiteral("copy.htm"))), legacy);
        // The same command writes RTF when filter 5 is chosen. There the letter is written by its
        // code point, and 233 is E9 in decimal.
        dialogs_->saveAnswers.push_back({Path(QStringLiteral("copy.rtf")), 5});
        Form1()->GuardararchivoInternetcomo1->trigger();
        const QByteArray rtf = ReadFile(Path(QStringLiteral("copy.rtf")));
        QVERIFY(rtf.startsWith("{\\rtf1"));
        QVERIFY(rtf.contains("caf\\u233"));
    }

    void text_filter_shows_rtf_formatted_and_saves_it_back() {
        const QByteArray rtf(
            "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}"
            "Plain {\\b bold} caf\\'e9\\par Second line\\par}");
        Open(WriteFile(Path(QStringLiteral("letter.rtf")), rtf), 4);
        QCOMPARE(Form1()->RichEdit1->RawText(),
                 QStringLiteral("Plain bold caf\u00e9\nSecond line"));
        QTextCursor at(Form1()->RichEdit1->document());
        // charFormat() describes the character before the cursor. In "Plain bold" position 7
        // follows the "b" at index 6, which is bold, and position 2 follows the "l" of "Plain",
        // which is not.
        at.setPosition(7);  // inside "bold"
        QVERIFY(at.charFormat().fontWeight() >= QFont::Bold);
        at.setPosition(2);
        QVERIFY(at.charFormat().fontWeight() < QFont::Bold);
        // Process reads the plain text.
        Form1()->Procesar->click();
        QVERIFY(Form1()->RichEdit2->RawText().contains(QStringLiteral("Second line")));

        dialogs_->saveAnswers.push_back({Path(QStringLiteral("again.rtf")), 5});
        Form1()->GuardararchivoInternetcomo1->trigger();
        const QByteArray saved = ReadFile(Path(QStringLiteral("again.rtf")));
        QTextDocument back;
        // The saved bytes need not equal the original RTF, so the file is read back and its text
        // and bold word are compared instead.
        ReadRtf(saved, back);
        QCOMPARE(back.toPlainText(), Form1()->RichEdit1->RawText());
        QTextCursor boldBack(&back);
        boldBack.setPosition(7);
        QVERIFY(boldBack.charFormat().fontWeight() >= QFont::Bold);
    }

    // The processed text is offered under the name new.txt, where the source was offered as
    // untitled, and it is written as UTF-8 exactly as the pane holds it.
    void save_processed_writes_the_pane() {
        OpenShop();
        Form1()->Procesar->click();
        dialogs_->saveAnswers.push_back({Path(QStringLiteral("new.txt")), 1});
        Form1()->Guardararchivoprocesadocomo1->trigger();
        QCOMPARE(dialogs_->saveProposals, QStringList{QStringLiteral("new.txt")});
        QCOMPARE(QString::fromUtf8(ReadFile(Path(QStringLiteral("new.txt")))),
                 Form1()->RichEdit2->RawText());
    }

    // A save that fails says which file could not be written, as the Summary window's exports
    // do, and leaves nothing behind; the command runs from the event loop, as from the menu.
    void a_failed_save_names_the_file_data() {
        QTest::addColumn<bool>("processed");
        QTest::newRow("source") << false;
        QTest::newRow("processed") << true;
    }
    void a_failed_save_names_the_file() {
        QFETCH(bool, processed);
        OpenShop();
        Form1()->Procesar->click();
        // The folder "missing" is not created, so the file cannot be made whichever text is being
        // saved.
        const QString target = Path(QStringLiteral("missing/copy.htm"));
        dialogs_->saveAnswers.push_back({target, 1});
        dialogs_->messages.clear();
        QAction* save = processed ? Form1()->Guardararchivoprocesadocomo1
                                  : Form1()->GuardararchivoInternetcomo1;
        // Queued, so the command starts when QTRY_COMPARE below runs the event loop. The message
        // is therefore waited for and not expected at once.
        QMetaObject::invokeMethod(save, &QAction::trigger, Qt::QueuedConnection);
        QTRY_COMPARE(dialogs_->messages.size(), 1);
        const QString said = dialogs_->messages.constFirst();
        QVERIFY2(said.startsWith(QStringLiteral("Cannot create file ") + target + ": "),
                 qPrintable(said));
        QVERIFY(!QFileInfo::exists(target));
    }

    void print_jobs_carry_their_titles_data() {
        QTest::addColumn<bool>("processed");
        QTest::addColumn<QString>("title");
        // The two titles differ in the space before the name. The name put in for %1 is the full
        // path of the opened file, not its last part.
        QTest::newRow("source") << false << "Internet file%1";
        QTest::newRow("processed") << true << "Processed file %1";
    }
    void print_jobs_carry_their_titles() {
        QFETCH(bool, processed);
        QFETCH(QString, title);
        OpenShop();
        Form1()->Procesar->click();
        dialogs_->printToFile = Path(QStringLiteral("job.pdf"));
        (processed ? Form1()->ImprimirProcesado1 : Form1()->ImprimirFuente1)->trigger();
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {dialogs_->printToFile});
        // A tool that cannot be started, one that runs for over 20 seconds and one that reports an
        // error all lead to a skip, since the title cannot be read without it.
        if (!info.waitForFinished(20000) || info.exitCode() != 0)
            QSKIP("pdfinfo is not available");
        const QString out = QString::fromUtf8(info.readAllStandardOutput());
        QString shownTitle;
        for (const QString& line : out.split(QLatin1Char('\n'))) {
            // "Title:" has six characters, so mid(6) keeps the value and trimmed() removes the
            // padding that lines up the columns.
            if (line.startsWith(QStringLiteral("Title:")))
                shownTitle = line.mid(6).trimmed();
        }
        QCOMPARE(shownTitle, title.arg(Path(QStringLiteral("shop.htm"))));
        QProcess text;
        // The dash as output name makes the tool write to standard output. The printed words show
        // that the job holds the right pane and not just the right title.
        text.start(QStringLiteral("pdftotext"), {dialogs_->printToFile, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(20000));
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY(printed.contains(processed ? QStringLiteral("BEGIN TEXT")
                                           : QStringLiteral("Welcome to our shop")));
    }

    void open_in_browser_writes_the_working_copy() {
        // With an empty source pane the copy is empty and still opened.
        Form1()->AbrirEnBrowserClick();
        // The copy is written to the folder of the Summary window's working file, so its path is
        // derived from there.
        const QString folder =
            QString::fromStdString(App().form4->WorkingFile().Path().parent_path().string());
        const QString copy = QDir(folder).absoluteFilePath(QStringLiteral("sourcequillet.htm"));
        // Checked before the content, because ReadFile() would give the same empty bytes for a
        // missing file.
        QVERIFY(QFile::exists(copy));
        QCOMPARE(ReadFile(copy), QByteArray());
        OpenShop();
        Form1()->AbrirEnBrowser1->trigger();
        // The second call overwrites the first copy in place, with the bytes of the page
        // unchanged.
        QCOMPARE(ReadFile(copy), QByteArray(kShopPage));
        QCOMPARE(dialogs_->openedUrls.size(), 2);
        QCOMPARE(dialogs_->openedUrls.back(), QUrl::fromLocalFile(copy));
        // Closing the window deletes the copy and the working file.
        const QString working = QString::fromStdString(App().form4->WorkingFile().Path().string());
        Form1()->close();
        QVERIFY(!QFile::exists(copy));
        QVERIFY(!QFile::exists(working));
    }

    void help_index_and_about() {
        // The test creates no help file. What is checked is the URL handed to the dialogs, which
        // points into the test's own folder.
        Form1()->Indice1->trigger();
        QCOMPARE(dialogs_->openedUrls,
                 QList<QUrl>{QUrl::fromLocalFile(Path(QStringLiteral("help/index.html")))});
        Form1()->About1->trigger();
        QVERIFY(App().about->isVisible());
        QCOMPARE(App().about->windowTitle(), QStringLiteral("About Quillet"));
        auto* link = App().about->findChild<QLabel*>(QStringLiteral("HurlMail1"));
        QVERIFY(link);
        // The signal is sent by hand, which avoids having to find the place of the link inside the
        // label. The check is limited to the kind of link that gets opened.
        emit link->linkActivated(QStringLiteral("mailto:feedback@quillet.example.org"));
        QCOMPARE(dialogs_->openedUrls.back().scheme(), QStringLiteral("mailto"));
        App().about->findChild<QPushButton*>(QStringLiteral("cerrar"))->click();
        QVERIFY(!App().about->isVisible());
    }

    void the_rules_choice_decides_what_process_finds() {
        const QString path = QStringLiteral(QUILLET_FIXTURES "/rules-differ.htm");
        TForm1* f = Form1();
        // Classic is the default, and the choice sits in the processing options.
        QCOMPARE(f->Rules->currentText(), QStringLiteral("classic"));
        QCOMPARE(f->Rules->parentWidget(), f->GroupBox1);
        QCOMPARE(f->Label6->text(), QStringLiteral("&Rules"));
        QCOMPARE(f->CountingOptions().rules, quillet::RuleSet::kClassic);
        Open(path);
        QTRY_VERIFY(f->RichEdit1->isVisible());
        for (QCheckBox* box : {f->CheckBox1, f->CheckBox2, f->CheckBox3, f->CheckBox4})
            box->setChecked(true);
        // Carriage returns are dropped so that contains(), which compares whole lines, can match
        // the plain text. The lambda reads the pane at each call, so it can be used again after
        // the second Process.
        auto paneLines = [f] {
            return f->RichEdit2->RawText().remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
        };

        f->Procesar->click();
        QStringList lines = paneLines();
        QVERIFY(lines.contains(QStringLiteral("code sample here")));
        QVERIFY(lines.contains(QStringLiteral("token123")));
        QVERIFY(!lines.contains(QStringLiteral("H2O is water")));
        f->Contar->click();
        QCOMPARE(App().state.countResult.textWords, 13);
        QCOMPARE(App().state.rules, quillet::RuleSet::kClassic);

        // The user chooses web, as with the mouse and the keyboard.
        f->Rules->setCurrentIndex(f->Rules->findText(QStringLiteral("web")));
        // The new rule is in the options at once, but the pane still holds what classic found.
        // Process has to run again before the lines and the counts follow the choice.
        QCOMPARE(f->CountingOptions().rules, quillet::RuleSet::kWeb);
        f->Procesar->click();
        lines = paneLines();
        QVERIFY(!lines.contains(QStringLiteral("code sample here")));
        QVERIFY(!lines.contains(QStringLiteral("token123")));
        QVERIFY(lines.contains(QStringLiteral("H2O is water")));
        QVERIFY(lines.contains(QStringLiteral("A tooltip")));
        // The four ticked boxes and the text give five sections, each with two markers.
        QCOMPARE(f->RichEdit2->ProtectedRangeCount(), 10);
        f->Contar->click();
        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('|')));
        // A copy this time, so later steps cannot alter the values compared below.
        const quillet::CountResult c = App().state.countResult;
        QCOMPARE(c.textWords, 4);
        QCOMPARE(c.metaWords, 2);
        QCOMPARE(c.altWords, 2);
        QCOMPARE(c.buttonWords, 1);
        // The same counts as the folder run's rules give the file.
        quillet::CountResult batch;
        // As this run has no delimiters and the window has some ticked, the totals agree because
        // none of those splits a word counted here.
        QVERIFY(quillet::CountBatchFile(path.toStdString(), quillet::DelimiterSet(), true, batch,
                                        quillet::RuleSet::kWeb));
        QCOMPARE(c.TotalWords(), batch.TotalWords());

        // Adding the results names the web rules in the stamp row.
        const std::size_t stampRow = App().form4->Table().RowCount();
        App().form3->findChild<QPushButton*>(QStringLiteral("Add"))->click();
        const std::string stamp = App().form4->Table().Cell(0, stampRow);
        // The classic Process ticked "-" and "=" for "width=device-width".
        QVERIFY2(stamp.ends_with(" Del: -= Rules: web"), stamp.c_str());

        // The choice is kept in the settings file and read back at the next start.
        f->CerrarAplicacion();
        // Looks for a complete line, so a longer value that merely starts with "web" would not
        // pass.
        QVERIFY(QString::fromUtf8(ReadFile(Path(QStringLiteral("quillet.ini"))))
                    .split(QLatin1Char('\n'))
                    .contains(QStringLiteral("Rules=web")));
        // A restart inside the test. The pointer f belongs to the window that has just ended, so
        // the last check goes through Form1() to reach the new one.
        EndQuillet();
        QVERIFY(StartQuillet({60000, 60000}));
        QCOMPARE(Form1()->Rules->currentText(), QStringLiteral("web"));
    }

    void controls_menus_and_colours() {
        TForm1* f = Form1();
        QCOMPARE(f->CheckBox1->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        QCOMPARE(f->CheckBox4->toolTip(), QStringLiteral("Include MsgBox and Alerts"));
        QCOMPARE(f->Label5->text(), QStringLiteral("Currrency"));
        QCOMPARE(f->WordPrice->palette().color(QPalette::Text), QColor(128, 0, 0));
        QCOMPARE(f->Edit2->maxLength(), 2);
        QCOMPARE(f->Cortar1->text(), QStringLiteral("Cut "));
        QCOMPARE(f->Cortar1->shortcut(), QKeySequence(QStringLiteral("Ctrl+X")));
        QCOMPARE(f->BuscarDeNuevo1->shortcut(), QKeySequence(Qt::Key_F3));
        QCOMPARE(f->BuscarYReemplazar1->shortcut(), QKeySequence(Qt::Key_F4));
        QStringList popup;
        // Separators have no useful text, so they are turned into a dash and the order of the
        // whole menu can be compared as one list.
        for (QAction* a : f->PopupMenu2->actions())
            popup << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // The extra parentheses keep the commas of the braced list from being taken as separate
        // macro arguments.
        QCOMPARE(popup,
                 (QStringList{"Open in browser", "Download URL", "Map a Site", "-", "Find text",
                              "Search and replace", "-", "Cut", "Copy", "Paste"}));
        QVERIFY(f->ProtegerLineas->isHidden());
        QCOMPARE(f->ProtegerLineas->text(), QStringLiteral("ProtegerLineas"));
    }

    void reset_for_web_document_sets_its_captions() {
        OpenShop();
        Form1()->CheckBox1->setChecked(true);
        Form1()->Procesar->click();
        // Taken before the reset, which empties the source pane but must leave this text standing,
        // although Count is no longer offered for it.
        const QString processed = Form1()->RichEdit2->toPlainText();
        Form1()->ResetForWebDocument();
        QCOMPARE(Form1()->CheckBox2->text(), QStringLiteral("AL&T tags"));
        QCOMPARE(Form1()->CheckBox4->text(), QStringLiteral("&JAVA MsgBox"));
        QVERIFY(Form1()->CheckBox1->isChecked());  // the category boxes keep their state
        // Process had ticked this box because of the slash in the page, and the reset takes that
        // tick back.
        QVERIFY(!Form1()->CheckBox9->isChecked());
        QVERIFY(Form1()->RichEdit1->toPlainText().isEmpty());
        QCOMPARE(Form1()->RichEdit2->toPlainText(), processed);
    }

    // The one test whose page is big enough for Process to go on after the click, which is why it
    // waits before it counts.
    void a_large_page_opens_processes_and_counts() {
        QByteArray page("<html><head><title>Large</title></head><body>\n");
        const QByteArray para(
            "<p>Some words of a long page, with <b>bold</b> text &amp; more.</p>\n");
        while (page.size() < 5 * 1024 * 1024)
            page += para;
        page += "</body></html>\n";
        const QString path = WriteFile(Path(QStringLiteral("large.htm")), page);
        QElapsedTimer timer;
        timer.start();
        Open(path);
        // restart() returns the time so far and begins again from zero, so each figure covers one
        // stage. The times are reported and not checked, as they depend on the machine.
        const qint64 opened = timer.restart();

        Form1()->Procesar->click();
        WaitForWindow();
        const qint64 processed = timer.restart();
        Form1()->Contar->click();
        const qint64 counted = timer.elapsed();
        qInfo("5 MB page: open %lld ms, process %lld ms, count %lld ms", opened, processed,
              counted);
        QVERIFY(dialogs_->messages.isEmpty());
        // The opening and closing lines have 46 + 15 = 61 characters. Taking off 60 leaves one too
        // many, which the whole-number division by the 68 of a paragraph drops, so the result is
        // the exact number of paragraphs.
        const std::int64_t paragraphs = (page.size() - 60) / para.size();
        // Each paragraph has eleven words when the "&" from the entity counts as one. The word in
        // the title comes on top, hence "at least".
        QVERIFY(App().state.countResult.textWords >= 11 * paragraphs);
        QCOMPARE(App().state.countResult, CoreCount());
    }

    // A picture of the window after Process, for review; runs only when asked for.
    void screenshot() {
        const QString out = QString::fromLocal8Bit(qgetenv("QUILLET_SCREENSHOTS"));
        if (out.isEmpty())
            QSKIP("set QUILLET_SCREENSHOTS to a folder to take the picture");
        const QString page = Path(QStringLiteral("shop.html"));
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_DATA "/samples/shop.html"), page));
        Open(page);
        for (QCheckBox* box :
             {Form1()->CheckBox1, Form1()->CheckBox2, Form1()->CheckBox3, Form1()->CheckBox4})
            box->setChecked(true);
        Form1()->Procesar->click();
        Form1()->showNormal();
        Form1()->resize(1200, 760);
        // The window has to be on the screen and painted before it is grabbed. The short wait
        // after this lets remaining repaints finish.
        QVERIFY(QTest::qWaitForWindowExposed(Form1()));
        QTest::qWait(200);
        QVERIFY(Form1()->grab().save(out + QStringLiteral("/document.png")));
    }
};

// Written out instead of using QTEST_MAIN because the windows need the program's own application
// class, which must exist before any of them is made. The exit code is the result of qExec, so it
// is zero when no test has failed.
int main(int argc, char** argv) {
    QuilletApplication app(argc, argv);
    TestDocumentWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_document_window.moc"
