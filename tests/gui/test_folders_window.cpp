// The Folders window driven as the user drives it: file kinds ticked, delimiters chosen, "&Count"
// pressed over a real folder tree, the cancel button pressed during the run. The rows that land
// in the Summary grid are compared with those of the core's batch run over the same tree.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "../core/locked_folder.h"
#include "app/error.h"
#include "app/settings_file.h"
#include "batch/batch_run.h"
#include "folder_watches.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/batch/form5.h"
#include "gui/summary/form4.h"
#include "gui/summary/summary_grid_model.h"
#include "scripted_dialogs.h"
#include "summary/dbf_file.h"
#include "summary/summary_table.h"

namespace {

namespace fs = std::filesystem;

// The order fixes the bits of the patterns in radioButtonsDriveDocumentBoxes: bit 0 is CheckBox5
// and bit 4 is CheckBox10, so 0x12 means CheckBox6 and CheckBox10. CheckBox8, the user-defined
// delimiters, is left out because the radio buttons must not touch it.
const char* const kDelimiterBoxes[] = {"CheckBox5", "CheckBox6", "CheckBox7", "CheckBox9",
                                       "CheckBox10"};

// Makes the missing parent folders first, so a caller can name a file deep in a tree that does not
// exist yet. Binary mode keeps "\n" as one byte on every platform, and an existing file is
// replaced.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A small tree with files directly in the chosen folder, nested subfolders, a text file whose
// extension is in capitals, a file that is removed once the run has listed it, and files of
// kinds that are not counted.
void MakeTree(const fs::path& root) {
    WriteFile(root / "a.htm",
              "<html><head><meta name=\"d\" content=\"garden tools\"></head><body><p>Hand made "
              "steel spade</p><img alt=\"a rake\"><script>alert(\"Order now\");</script>"
              "</body></html>");
    WriteFile(root / "B.TXT", "Plain text line one\nsecond line <b>not a tag</b>\n<% server %>\n");
    WriteFile(root / "notes.doc", "not counted at all");
    WriteFile(root / "sub" / "c.html",
              "<p>caf&eacute; cr&egrave;me it's well-known a|b</p><select><option>One "
              "two</option></select><input type=\"submit\" value=\"Send it\">");
    WriteFile(root / "sub" / "deeper" / "d.xml", "<doc><t>Some words in xml</t></doc>");
    WriteFile(root / "sub" / "deeper" / "e.shtml", "<p>Server side include page</p>");
    // The only file in zzz. Removed during a run it gives exactly one error when subfolders are
    // included, and none when they are not, because zzz is then never entered; runMatchesCoreRun
    // expects both.
    WriteFile(root / "zzz" / "vanish.htm", "<p>This file goes away</p>");
}

// Calls check from the event loop for as long as the test lives; the window's run lets the
// loop through at its breathing points.
class Poller {
  public:
    // The connection captures this, so a Poller has to stay where it was made; its QTimer member
    // already rules out copying. Tests declare it after the variables that check captures by
    // reference, so it is destroyed first and no tick can reach a dead variable.
    explicit Poller(std::function<void()> check) : check_(std::move(check)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { check_(); });
        // A zero interval fires on each pass of the event loop once the waiting events are
        // handled. No thread is involved: check runs inside ContarClick, whenever the run lets the
        // loop through.
        timer_.start(0);
    }

  private:
    // Declared before timer_, so it is destroyed after it and outlives the last possible tick.
    std::function<void()> check_;
    QTimer timer_;
};

}  // namespace

// All tests share one set of windows, made once in initTestCase and put back to known values by
// init before each test row. The Summary grid is not emptied between tests, so a run test notes
// the row count before ContarClick and looks only at the rows from there on. A run through the
// window is checked by giving the same options to quillet::RunBatch with a fresh table and
// comparing the two tables cell by cell.
class TestFoldersWindow : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls these three by name: initTestCase once before everything, init before every
    // test function and again before each of its data rows, cleanupTestCase once at the end.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void layoutAndTexts();
    void charsPerLineLabel();
    // A slot ending in _data fills the table for the test of the same name, which then runs once
    // per row and reads the values with QFETCH. The column names in both must agree.
    void filterMask_data();
    void filterMask();
    void listShowsMatchingFilesIgnoringCase();
    void settingsRoundTrip_data();
    void settingsRoundTrip();
    void nonSelectableItem();
    void showForFolderOffersIt();
    void newFolderStaysOffered();
    void hiddenWindowWatchesNothing();

    void radioButtonsDriveDocumentBoxes_data();
    void radioButtonsDriveDocumentBoxes();
    void frameCloseRestoresBoxes();

    void refusedRuns_data();
    void refusedRuns();
    void runMatchesCoreRun_data();
    void runMatchesCoreRun();
    void runFollowsTheDocumentWindowsRules_data();
    void runFollowsTheDocumentWindowsRules();
    void asianRuleFollowsTheDocumentWindow();
    void cancelAfterFirstFile();
    void goToSummaryOnYes();
    void brokenLinkAndUnreadableFolderAreErrors();

    void screenshots();
    void throughput();

  private:
    // Finds the control by object name at any depth of the Document window. A name that matches
    // nothing gives null, and callers use the pointer at once, so the names here must follow those
    // set in TForm1.
    QCheckBox* DocumentBox(const char* name) const {
        return document_->findChild<QCheckBox*>(QString::fromLatin1(name));
    }
    QLineEdit* DocumentEdit(const char* name) const {
        return document_->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    QComboBox* RulesChoice() const { return document_->findChild<QComboBox*>("Rules"); }
    // The options the window should read from the stand-in Document window.
    quillet::BatchOptions CoreOptions(const fs::path& folder) const;
    // Rows from..end of the grid's table.
    static void CompareRows(const quillet::SummaryTable& actual, std::size_t from,
                            const quillet::SummaryTable& expected);

    // Holds the grid's template, the settings file and the current directory of the whole test. As
    // the first member it is destroyed last, after the windows.
    QTemporaryDir folder_;
    QString startFolder_;
    // Stands between the windows and the user: tests put the replies to coming questions into
    // questionAnswers before a run, and read afterwards what was shown from messages and
    // questions.
    std::unique_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<TForm1> document_;
    std::unique_ptr<TForm4> form4_;
    std::unique_ptr<TForm5> form5_;
};

// The order matters. The current directory and the template come first, since the grid window is
// expected to have its working file as soon as it is made. QUILLET_INI is set before TForm1 is
// built, so its settings come from the test's folder. Each window is entered in App() once it
// exists, because the windows reach one another through it.
void TestFoldersWindow::initTestCase() {
    QVERIFY(folder_.isValid());
    startFolder_ = QDir::currentPath();
    QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), folder_.filePath("config.ql1")));
    QVERIFY(QDir::setCurrent(folder_.path()));
    dialogs_ = std::make_unique<ScriptedDialogs>();

    // The Document window, whose options the run and the radio buttons use; the test sets its
    // controls, found by their object names, as a user would. Its settings come from the
    // test's folder.
    qputenv("QUILLET_INI", folder_.filePath("quillet.ini").toLocal8Bit());
    document_ = std::make_unique<TForm1>();
    App().form1 = document_.get();

    form4_ = std::make_unique<TForm4>();
    QVERIFY(form4_->HasWorkingFile());
    App().form4 = form4_.get();
    form5_ = std::make_unique<TForm5>();
    form5_->crear5(quillet::DefaultSettings("."));
    App().form5 = form5_.get();
}

// Undoes whatever the previous test or data row changed in the shared windows. The recorded
// dialogs are emptied too, because tests compare the whole list with the one message or question
// they expect.
void TestFoldersWindow::init() {
    dialogs_->messages.clear();
    dialogs_->questions.clear();
    dialogs_->questionAnswers.clear();
    DocumentEdit("WordPrice")->setText(QStringLiteral("0,1"));
    DocumentEdit("LinePrice")->setText(QStringLiteral("1,5"));
    DocumentEdit("CharPrice")->setText(QStringLiteral("0,01"));
    DocumentEdit("Currency")->setText(QStringLiteral("Euros"));
    DocumentEdit("Edit1")->setText(QStringLiteral("*,.;{}[]\u00A1!()?\u00BF"));
    DocumentEdit("Edit2")->setText(QStringLiteral("55"));
    for (const char* name : kDelimiterBoxes)
        DocumentBox(name)->setChecked(false);
    DocumentBox("CheckBox8")->setChecked(false);
    DocumentBox("Entities")->setChecked(true);
    RulesChoice()->setCurrentText(QStringLiteral("classic"));
    // Has to agree with the prices set above: "0,1" is a number only while the comma is the
    // decimal separator.
    App().state.decimalSeparator = ",";
    // Ticks the file kinds again that a test may have cleared; refusedRuns and the run tests rely
    // on the default filters.
    form5_->ApplySettings(quillet::DefaultSettings(","));
    // The trees here are tiny, so the run must let the event loop through as often as it can or a
    // Poller might miss the stretch it waits for. Only screenshots and throughput use a longer
    // interval.
    form5_->SetBreatheInterval(0);
    // A failed check returns from its test before the window is closed. Hiding it here makes the
    // next show a real one, which several tests need because showing resets the offered folder and
    // the radio buttons.
    form5_->hide();
}

// App() is emptied first so that it holds no pointer to a window already destroyed. The current
// directory is moved back at the end, before the folder_ member removes the folder it points to.
void TestFoldersWindow::cleanupTestCase() {
    App() = AppForms{};
    form5_.reset();
    form4_.reset();
    document_.reset();
    dialogs_.reset();
    QDir::setCurrent(startFolder_);
}

// Reads the controls as they stand now. The radio buttons act by changing the Document window's
// boxes, so this gives the run's delimiters only until the Folders window is closed, which puts
// the boxes back: call it before CerrarClick. The Asian rule is not filled in;
// asianRuleFollowsTheDocumentWindow sets it itself.
quillet::BatchOptions TestFoldersWindow::CoreOptions(const fs::path& folder) const {
    quillet::BatchOptions o;
    o.folder = folder.string();
    o.includeSubfolders = form5_->CheckBox1->isChecked();
    o.kinds = form5_->Kinds();
    o.delimiters.invertedComma = DocumentBox("CheckBox5")->isChecked();
    o.delimiters.hyphen = DocumentBox("CheckBox6")->isChecked();
    o.delimiters.verticalStroke = DocumentBox("CheckBox7")->isChecked();
    o.delimiters.user = DocumentBox("CheckBox8")->isChecked();
    o.delimiters.userText = DocumentEdit("Edit1")->text().toStdString();
    o.delimiters.slash = DocumentBox("CheckBox9")->isChecked();
    o.delimiters.equal = DocumentBox("CheckBox10")->isChecked();
    o.charsPerLine = DocumentEdit("Edit2")->text().toStdString();
    o.entities = DocumentBox("Entities")->isChecked();
    o.rules = quillet::ParseRuleSet(RulesChoice()->currentText().toStdString()).value();
    o.prices.word = DocumentEdit("WordPrice")->text().toStdString();
    o.prices.character = DocumentEdit("CharPrice")->text().toStdString();
    o.prices.line = DocumentEdit("LinePrice")->text().toStdString();
    o.currency = DocumentEdit("Currency")->text().toStdString();
    o.decimalSeparator = App().state.decimalSeparator;
    o.stamp = quillet::LocalStampTexts(std::time(nullptr));
    return o;
}

// Compares the rows a run appended to the grid, starting at from, with those of a core run into a
// new table. A new table already has two rows before the run's first, hence the 2 in both places:
// with from = 7, expected row 2 is compared with grid row 7 and expected row 5 with grid row 10. A
// failure here is recorded and leaves this helper, but the calling test goes on.
void TestFoldersWindow::CompareRows(const quillet::SummaryTable& actual, std::size_t from,
                                    const quillet::SummaryTable& expected) {
    QCOMPARE(actual.RowCount() - from, expected.RowCount() - 2);
    for (std::size_t r = 2; r < expected.RowCount(); ++r) {
        const std::size_t a = from + r - 2;
        for (std::size_t c = 0; c < expected.ColumnCount(); ++c) {
            std::string want = expected.Cell(c, r);
            std::string got = actual.Cell(c, a);
            // The stamp row's date and time are those of each run's own start.
            if (r == 2 && c == 0) {
                // Both cells are cut down to the part from " Del: " on, so the delimiter set and
                // any rule named after it are still compared while the time before it is not.
                want = want.substr(want.find(" Del: "));
                // Checked before the cut, because substr throws when it is given npos.
                QVERIFY(got.find(" Del: ") != std::string::npos);
                got = got.substr(got.find(" Del: "));
            }
            if (got != want) {
                QFAIL(qPrintable(
                    QStringLiteral("row %1 column %2: got \"%3\", want \"%4\"")
                        .arg(r)
                        .arg(c)
                        .arg(QString::fromStdString(got), QString::fromStdString(want))));
            }
        }
    }
}

// ---- Layout ---------------------------------------------------------------------------------

void TestFoldersWindow::layoutAndTexts() {
    TForm5& w = *form5_;
    QCOMPARE(w.windowTitle(), QStringLiteral("Folders"));
    QCOMPARE(w.size(), QSize(601, 388));
    struct Named {
        const char* name;
        QString text;
    };
    const Named boxes[] = {{"HTML", "HTML"},
                           {"SHTML", "SHTML"},
                           {"ASP", "ASP"},
                           {"SGM", "SGM"},
                           {"XML", "XML"},
                           {"TXT", "TXT"},
                           {"CheckBox1", "Include subfolders"}};
    for (const Named& b : boxes) {
        auto* box = w.findChild<QCheckBox*>(QString::fromLatin1(b.name));
        QVERIFY2(box, b.name);
        QCOMPARE(box->text(), b.text);
    }
    const Named buttons[] = {{"Contar", "&Count"}, {"Cerrar", "Close"}, {"BitBtn1", "Cancel"}};
    for (const Named& b : buttons) {
        auto* button = w.findChild<QPushButton*>(QString::fromLatin1(b.name));
        QVERIFY2(button, b.name);
        QCOMPARE(button->text(), b.text);
    }
    // Cancel is enabled only while a run is going on; runMatchesCoreRun checks the other half of
    // this rule.
    QVERIFY(!w.BitBtn1->isEnabled());
    const Named radios[] = {
        {"RadioButton2", "Counting with all delimiters enabled"},
        {"RadioButton3", "Counting with all delimiters disabled"},
        {"RadioButton1", "Counting with delimiters defined by the user in Counting options panel"}};
    for (const Named& r : radios) {
        auto* radio = w.findChild<QRadioButton*>(QString::fromLatin1(r.name));
        QVERIFY2(radio, r.name);
        QCOMPARE(radio->toolTip(), r.text);
    }
    QCOMPARE(w.RadioButton2->text(), QStringLiteral("All"));
    QCOMPARE(w.RadioButton3->text(), QStringLiteral("None"));
    QCOMPARE(w.RadioButton1->text(), QStringLiteral("User"));
    QCOMPARE(
        w.findChild<QLabel*>("Label2")->toolTip(),
        QStringLiteral(
            "To change this setting, press Cancel and edit it in the Counting options panel."));
    QCOMPARE(w.GroupBox1->title(), QStringLiteral("Filters"));
    QCOMPARE(w.GroupBox2->title(), QStringLiteral("Delimiters"));
    QVERIFY(w.findChild<QTreeView*>("Treebatch"));
    QVERIFY(w.findChild<QTreeView*>("FileListViewLite1"));
    QVERIFY(w.findChild<QLabel*>("Panel4"));
    QVERIFY(w.findChild<QStatusBar*>("DFSStatusBar1"));

    // The sizes of the status bar's parts are measured only once the window is on screen, since
    // the layout has not settled before that.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.Gauge->width(), 150);
    QCOMPARE(w.Panel2->width(), 300);
    QVERIFY(w.Panel3->width() >= 50);
    QCOMPARE(w.Gauge->minimum(), 0);
    QCOMPARE(w.Gauge->maximum(), 100);
    w.CerrarClick();
}

void TestFoldersWindow::charsPerLineLabel() {
    form5_->SetCharsPerLineLabel(QStringLiteral("72"));
    QCOMPARE(form5_->Label2->text(), QStringLiteral("72 Chars per line"));
}

// ---- File list ------------------------------------------------------------------------------

void TestFoldersWindow::filterMask_data() {
    // The mask follows a fixed order, not the order of ticking: htm, html, asp, sgm, sgml, xml,
    // txt and shtml at the very end. Every pattern but *.shtml carries a semicolon after it, so
    // "HTML" alone ends in one, while "SHTML TXT" gives "*.txt;*.shtml" without.
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<QString>("mask");
    QTest::newRow("all") << "HTML SHTML ASP SGM XML TXT"
                         << "*.htm;*.html;*.asp;*.sgm;*.sgml;*.xml;*.txt;*.shtml";
    QTest::newRow("html") << "HTML"
                          << "*.htm;*.html;";
    QTest::newRow("shtml last") << "SHTML TXT"
                                << "*.txt;*.shtml";
    QTest::newRow("asp sgm xml") << "ASP SGM XML"
                                 << "*.asp;*.sgm;*.sgml;*.xml;";
    QTest::newRow("none") << ""
                          << "";
}

void TestFoldersWindow::filterMask() {
    QFETCH(QString, ticked);
    QFETCH(QString, mask);
    // SkipEmptyParts turns the empty string of the "none" row into an empty list; otherwise it
    // would hold one empty name.
    const QStringList on = ticked.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QCheckBox* box :
         {form5_->HTML, form5_->SHTML, form5_->ASP, form5_->SGM, form5_->XML, form5_->TXT}) {
        // A click, as the user gives it, runs CambiaFiltro.
        if (box->isChecked() != on.contains(box->objectName()))
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        // A click toggles, so only boxes in the wrong state were clicked. This confirms that the
        // click landed on the box, which a changed layout could prevent.
        QCOMPARE(box->isChecked(), on.contains(box->objectName()));
    }
    QCOMPARE(form5_->Mask(), mask);
}

void TestFoldersWindow::listShowsMatchingFilesIgnoringCase() {
    QTemporaryDir dir;
    for (const char* name : {"PAGE.HTM", "b.txt", "c.Xml", "d.doc", ".hidden.htm"})
        WriteFile(fs::path(dir.path().toStdString()) / name, "x");
    form5_->TXT->setChecked(false);
    // Called by hand, since the box was changed in code and not by the click that brings the
    // filter up to date.
    form5_->CambiaFiltro();
    form5_->ShowForFolder(dir.path());
    QCOMPARE(form5_->ListFolder(), dir.path());
    auto* model = qobject_cast<QFileSystemModel*>(form5_->FileListViewLite1->model());
    QVERIFY(model);
    const QModelIndex root = form5_->FileListViewLite1->rootIndex();
    // QFileSystemModel reads folders in the background, so the rows turn up some time after
    // ShowForFolder returns; QTRY_COMPARE keeps the event loop going until they do.
    QTRY_COMPARE(model->rowCount(root), 3);
    QStringList shown;
    for (int r = 0; r < model->rowCount(root); ++r)
        shown << model->index(r, 0, root).data().toString();
    // The model's own order is not under test. Sorting by character code puts the dot first, then
    // capitals, then small letters, which is the order of the expected list.
    shown.sort();
    QCOMPARE(shown, (QStringList{".hidden.htm", "PAGE.HTM", "c.Xml"}));
    form5_->CerrarClick();
}

// One bit per setting, in the order of keys in the test. 0x15 is bits 0, 2 and 4 (HTML, SGM, TXT),
// and 0x6A is the exact opposite, so each setting is seen both on and off apart from its
// neighbours; 0x40 sets "Include subfolders" alone.
void TestFoldersWindow::settingsRoundTrip_data() {
    QTest::addColumn<int>("pattern");
    for (int pattern : {0, 0x7F, 0x15, 0x6A, 0x40})
        QTest::newRow(qPrintable(QString::number(pattern, 2))) << pattern;
}

void TestFoldersWindow::settingsRoundTrip() {
    QFETCH(int, pattern);
    quillet::Settings in = quillet::DefaultSettings(".");
    bool* keys[] = {&in.filterHtml, &in.filterAsp,   &in.filterSgm,        &in.filterXml,
                    &in.filterTxt,  &in.filterShtml, &in.includeSubfolders};
    for (int i = 0; i < 7; ++i)
        *keys[i] = (pattern >> i) & 1;
    form5_->ApplySettings(in);
    QCOMPARE(form5_->HTML->isChecked(), in.filterHtml);
    QCOMPARE(form5_->SHTML->isChecked(), in.filterShtml);
    QCOMPARE(form5_->CheckBox1->isChecked(), in.includeSubfolders);
    // Starts from the defaults, not from in, so a filter that StoreSettings failed to write would
    // show up. Comparing the whole structure also proves that it leaves the other settings alone.
    quillet::Settings out = quillet::DefaultSettings(".");
    form5_->StoreSettings(out);
    QVERIFY(out == in);

    // The creation step takes "Include subfolders" only.
    TForm5 fresh;
    // Flipped so that the box cannot match merely by keeping its earlier state. HTML must be
    // ticked in every row, even with pattern 0, where in.filterHtml is false.
    in.includeSubfolders = !in.includeSubfolders;
    fresh.crear5(in);
    QCOMPARE(fresh.CheckBox1->isChecked(), in.includeSubfolders);
    QVERIFY(fresh.HTML->isChecked());
}

// An invalid index stands for a tree item that is no folder: counting is switched off and the
// panel says why. Choosing a real folder must undo both and move the file list along with the
// tree.
void TestFoldersWindow::nonSelectableItem() {
    form5_->show();
    form5_->Treebatch->setCurrentIndex(QModelIndex());
    QVERIFY(!form5_->Contar->isEnabled());
    QCOMPARE(form5_->Panel4->text(), QStringLiteral("This item is non-selectable."));
    auto* model = qobject_cast<QFileSystemModel*>(form5_->Treebatch->model());
    form5_->Treebatch->setCurrentIndex(model->index(folder_.path()));
    QVERIFY(form5_->Contar->isEnabled());
    QCOMPARE(form5_->Panel4->text(), QString());
    QCOMPARE(form5_->ListFolder(), folder_.path());
    form5_->CerrarClick();
}

void TestFoldersWindow::showForFolderOffersIt() {
    QTemporaryDir other;
    // Without this the test would prove nothing, since the current directory is what the window
    // offers by itself.
    QVERIFY(QDir::currentPath() != other.path());
    form5_->ShowForFolder(other.path());
    QVERIFY(form5_->isVisible());
    QCOMPARE(form5_->ListFolder(), other.path());
    auto* model = qobject_cast<QFileSystemModel*>(form5_->Treebatch->model());
    QCOMPARE(model->filePath(form5_->Treebatch->currentIndex()), other.path());
    form5_->CerrarClick();
    // Shown the ordinary way, the window offers the current directory again.
    form5_->show();
    QCOMPARE(form5_->ListFolder(), QDir::currentPath());
    form5_->CerrarClick();
}

// A folder made just before it is handed in (as the site mapper does) stays the offered one
// when the tree's late listing of its parent drops and re-adds it.
void TestFoldersWindow::newFolderStaysOffered() {
    auto* model = qobject_cast<QFileSystemModel*>(form5_->Treebatch->model());
    // The late listing does not arrive at the same moment every time, so one round could pass by
    // luck.
    for (int round = 0; round < 5; ++round) {
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        QTemporaryDir fresh;
        form5_->ShowForFolder(fresh.path());
        // The result is ignored on purpose: the listing may have come already or may not come at
        // all, and the folder must be the offered one in each case. The wait only gives it up to
        // half a second to do its harm.
        loaded.wait(500);
        QCoreApplication::processEvents();
        QCOMPARE(form5_->ListFolder(), fresh.path());
        QCOMPARE(model->filePath(form5_->Treebatch->currentIndex()), fresh.path());
        form5_->CerrarClick();
    }
}

// The window follows the folders it shows only while it is shown; shown again, it lists what
// was made while it was hidden.
void TestFoldersWindow::hiddenWindowWatchesNothing() {
    QTemporaryDir dir;
    // The temporary folder may be reached through a link. The canonical path is used throughout,
    // because the checks below compare paths as plain text.
    const QString top = QFileInfo(dir.path()).canonicalFilePath();
    const QString pages = top + QStringLiteral("/pages");
    QVERIFY(QDir(top).mkpath(QStringLiteral("pages/inner")));
    WriteFile(fs::path(pages.toStdString()) / "first.htm", "x");
    auto* tree = qobject_cast<QFileSystemModel*>(form5_->Treebatch->model());
    auto* list = qobject_cast<QFileSystemModel*>(form5_->FileListViewLite1->model());
    QVERIFY(tree && list);
    auto rowNames = [](const QFileSystemModel* model, const QString& folder) {
        QStringList names;
        const QModelIndex parent = model->index(folder);
        for (int row = 0; row < model->rowCount(parent); ++row)
            names << model->index(row, 0, parent).data().toString();
        names.sort();
        return names;
    };

    // Shown, the tree lists the chosen folder's parent and the list the chosen folder, and both
    // follow them.
    QSignalSpy treeLoaded(tree, &QFileSystemModel::directoryLoaded);
    // Both spies are set up before the window is shown, since a signal sent before its spy exists
    // would be lost.
    QSignalSpy listLoaded(list, &QFileSystemModel::directoryLoaded);
    // Looks through every folder reported so far, because the models also load other folders, such
    // as the parents on the way down, and the order is not fixed.
    auto loaded = [](const QSignalSpy& spy, const QString& folder) {
        for (const QList<QVariant>& arguments : spy) {
            if (arguments.value(0).toString() == folder)
                return true;
        }
        return false;
    };
    form5_->ShowForFolder(pages);
    // Both listings have come before the window is hidden: a listing still on its way when
    // the window is shown again would be taken for the new one.
    QTRY_VERIFY(loaded(treeLoaded, top));
    QTRY_VERIFY(loaded(listLoaded, pages));
    QTRY_COMPARE(rowNames(tree, top), QStringList{QStringLiteral("pages")});
    QTRY_COMPARE(rowNames(list, pages), QStringList{QStringLiteral("first.htm")});
    // The watch may be set a little later than the rows appear, so the first check waits; the
    // second folder is then checked without waiting.
    QTRY_VERIFY(ProcessWatchesFolder(top));
    QVERIFY(ProcessWatchesFolder(pages));

    // Hidden, it watches neither.
    form5_->CerrarClick();
    QVERIFY(!form5_->isVisible());
    // Checked at once, without QTRY: the watches have to be gone when CerrarClick returns, not
    // some time later.
    QVERIFY(!ProcessWatchesFolder(top));
    QVERIFY(!ProcessWatchesFolder(pages));

    // What is made and removed meanwhile is there, or gone, once the window is shown again.
    QVERIFY(QDir(top).mkdir(QStringLiteral("made-while-hidden")));
    WriteFile(fs::path(pages.toStdString()) / "later.htm", "x");
    // Together the changes cover a new subfolder for the tree, and a new and a removed file for
    // the list. A window that showed its old rows again would still list first.htm.
    QVERIFY(QFile::remove(pages + QStringLiteral("/first.htm")));
    form5_->ShowForFolder(pages);
    QTRY_COMPARE(rowNames(tree, top),
                 (QStringList{QStringLiteral("made-while-hidden"), QStringLiteral("pages")}));
    QTRY_COMPARE(rowNames(list, pages), QStringList{QStringLiteral("later.htm")});
    QCOMPARE(form5_->ListFolder(), pages);
    QCOMPARE(tree->filePath(form5_->Treebatch->currentIndex()), pages);
    QTRY_VERIFY(ProcessWatchesFolder(top));
    QVERIFY(ProcessWatchesFolder(pages));
    form5_->CerrarClick();
    QVERIFY(!ProcessWatchesFolder(top));
}

// ---- Delimiters -----------------------------------------------------------------------------

void TestFoldersWindow::radioButtonsDriveDocumentBoxes_data() {
    // None, all, and two mixed sets: 0x05 is CheckBox5 with CheckBox7, and 0x12 is CheckBox6 with
    // CheckBox10. In the mixed rows "User" differs from both "All" and "None", so a button that
    // brought back the wrong set is noticed.
    QTest::addColumn<int>("pattern");
    for (int pattern : {0, 0x1F, 0x05, 0x12})
        QTest::newRow(qPrintable(QString::number(pattern, 2))) << pattern;
}

void TestFoldersWindow::radioButtonsDriveDocumentBoxes() {
    QFETCH(int, pattern);
    // Packs the five boxes into one number, so that a single comparison with pattern covers them
    // all.
    auto states = [this] {
        int s = 0;
        for (int i = 0; i < 5; ++i)
            s |= DocumentBox(kDelimiterBoxes[i])->isChecked() << i;
        return s;
    };
    for (int i = 0; i < 5; ++i)
        DocumentBox(kDelimiterBoxes[i])->setChecked((pattern >> i) & 1);
    DocumentBox("CheckBox8")->setChecked(true);
    // Chosen in code before the window is shown, to prove that showing goes back to "User" and
    // leaves the boxes as the user had them.
    form5_->RadioButton2->setChecked(true);
    form5_->show();
    QVERIFY(form5_->RadioButton1->isChecked());
    QCOMPARE(states(), pattern);

    QTest::mouseClick(form5_->RadioButton2, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(states(), 0x1F);
    QTest::mouseClick(form5_->RadioButton3, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(states(), 0);
    // "User" must bring back the boxes as they were when the window was shown, even though "All"
    // and "None" have overwritten them in between.
    QTest::mouseClick(form5_->RadioButton1, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(states(), pattern);
    QTest::mouseClick(form5_->RadioButton2, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(states(), 0x1F);
    // "User-defined" is never the radio buttons' business.
    QVERIFY(DocumentBox("CheckBox8")->isChecked());

    // Closed while "All" is chosen, so the boxes hold 0x1F at this moment and only a real
    // restoration gives pattern again.
    QTest::mouseClick(form5_->Cerrar, Qt::LeftButton);
    QVERIFY(!form5_->isVisible());
    QCOMPARE(states(), pattern);
}

// The window can also be closed by its frame, without the Close button. That way must put the
// user's boxes back too, or the Document window would be left with the delimiters of "None".
void TestFoldersWindow::frameCloseRestoresBoxes() {
    DocumentBox("CheckBox6")->setChecked(true);
    form5_->show();
    form5_->RadioButton3Click();
    QVERIFY(!DocumentBox("CheckBox6")->isChecked());
    form5_->close();
    QVERIFY(!form5_->isVisible());
    QVERIFY(DocumentBox("CheckBox6")->isChecked());
}

// ---- Runs -----------------------------------------------------------------------------------

void TestFoldersWindow::refusedRuns_data() {
    // Each row breaks one condition and keeps the others valid, so the message can come from that
    // condition only. The messages quote the field as typed: "00" is reported as 00, not as 0.
    QTest::addColumn<bool>("noKinds");
    QTest::addColumn<QString>("charsPerLine");
    QTest::addColumn<QString>("wordPrice");
    QTest::addColumn<QString>("message");
    QTest::newRow("no file kind") << true << "55"
                                  << "0,1"
                                  << "Please, select first one or more file extensions.";
    QTest::newRow("characters per line not a number") << false << "5x"
                                                      << "0,1"
                                                      << "'5x' is not a valid integer value";
    // The Folders window shows the width but not its field, so the message names both.
    QTest::newRow("characters per line zero")
        << false << "0"
        << "0,1"
        << "Division by zero: \"#Char per Line\" in the Counting options panel of the Document "
           "window is 0. A line holds at least 1 character: change the field and count again.";
    QTest::newRow("characters per line zeros")
        << false << "00"
        << "0,1"
        << "Division by zero: \"#Char per Line\" in the Counting options panel of the Document "
           "window is 00. A line holds at least 1 character: change the field and count again.";
    QTest::newRow("price not a number") << false << "55"
                                        << "abc"
                                        << "'abc' is not a valid floating point value";
}

// A refused run shows its one message and leaves no trace: no grid row, no record in the working
// file, no closing question, and the buttons as they were before.
void TestFoldersWindow::refusedRuns() {
    QFETCH(bool, noKinds);
    QFETCH(QString, charsPerLine);
    QFETCH(QString, wordPrice);
    QFETCH(QString, message);
    if (noKinds) {
        for (QCheckBox* box :
             {form5_->HTML, form5_->SHTML, form5_->ASP, form5_->SGM, form5_->XML, form5_->TXT})
            box->setChecked(false);
    }
    DocumentEdit("Edit2")->setText(charsPerLine);
    DocumentEdit("WordPrice")->setText(wordPrice);
    form5_->show();
    // A marker text. If it is still there afterwards, the refusal came before the run wrote
    // anything to the panel.
    form5_->Panel4->setText(QStringLiteral("before"));
    const std::size_t rows = form4_->Table().RowCount();
    const std::int64_t records = form4_->WorkingFile().RecordCount();
    form5_->ContarClick();
    QCOMPARE(dialogs_->messages, QStringList{message});
    QVERIFY(dialogs_->questions.isEmpty());
    QCOMPARE(form4_->Table().RowCount(), rows);
    QCOMPARE(form4_->WorkingFile().RecordCount(), records);
    QVERIFY(form5_->Contar->isEnabled());
    QVERIFY(form5_->Cerrar->isEnabled());
    QVERIFY(!form5_->BitBtn1->isEnabled());
    QCOMPARE(form5_->Panel4->text(), QStringLiteral("before"));
    form5_->CerrarClick();
}

// In the first row only the hyphen box is ticked, so "User" differs from both "All" and "None".
// The last row stays in the chosen folder, never meets the vanishing file and must therefore end
// without errors.
void TestFoldersWindow::runMatchesCoreRun_data() {
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<bool>("entities");
    QTest::newRow("subfolders, user delimiters") << true << "RadioButton1" << true;
    QTest::newRow("subfolders, all delimiters") << true << "RadioButton2" << false;
    QTest::newRow("one folder, no delimiters") << false << "RadioButton3" << true;
}

void TestFoldersWindow::runMatchesCoreRun() {
    QFETCH(bool, subfolders);
    QFETCH(QString, radio);
    QFETCH(bool, entities);
    QTemporaryDir treeDir;
    const fs::path root = treeDir.path().toStdString();
    MakeTree(root);
    const fs::path vanishing = root / "zzz" / "vanish.htm";

    DocumentBox("CheckBox6")->setChecked(true);
    DocumentBox("Entities")->setChecked(entities);
    form5_->CheckBox1->setChecked(subfolders);
    // The window is shown after the boxes are set, because it takes them as the user's choice, and
    // before the radio button is clicked, because showing goes back to "User".
    form5_->ShowForFolder(treeDir.path());
    QTest::mouseClick(form5_->findChild<QRadioButton*>(radio), Qt::LeftButton, {}, QPoint(5, 5));

    const std::size_t from = form4_->Table().RowCount();
    const std::int64_t records = form4_->WorkingFile().RecordCount();
    // The three flags below start true and are and-ed on every tick, so one bad moment anywhere in
    // the run is enough to fail. They would also stay true if no tick came, which is why sawFile
    // is checked first afterwards.
    bool sawFile = false;
    bool suspendedWhileCounting = true;
    bool controlsDuringRun = true;
    bool percentDuringRun = true;
    // Before any run the gauge is empty and says no percentage.
    QVERIFY(!form5_->Gauge->isTextVisible());
    Poller poller([&] {
        if (!form5_->Running())
            return;
        controlsDuringRun = controlsDuringRun && !form5_->Contar->isEnabled() &&
                            !form5_->Cerrar->isEnabled() && form5_->BitBtn1->isEnabled();
        percentDuringRun = percentDuringRun && form5_->Gauge->isTextVisible();
        // This text means that the list of files is complete and counting has begun. The file is
        // removed at the first such tick, while the run is still at the files of the chosen
        // folder, so it is listed but can no longer be opened.
        if (form5_->Panel2->text().startsWith(QStringLiteral("Procesing file: "))) {
            suspendedWhileCounting = suspendedWhileCounting && form4_->Table().PaintingSuspended();
            if (!sawFile)
                fs::remove(vanishing);
            sawFile = true;
        }
    });
    // Answers the closing question with No, so the Summary window has to stay hidden.
    dialogs_->questionAnswers = {false};
    form5_->ContarClick();

    QVERIFY(sawFile);
    QVERIFY(suspendedWhileCounting);
    QVERIFY(controlsDuringRun);
    QVERIFY(percentDuringRun);
    QVERIFY(!form4_->Table().PaintingSuspended());
    QCOMPARE(dialogs_->questions, QStringList{"Finished. Go to Summary?"});
    QVERIFY(dialogs_->messages.isEmpty());
    QVERIFY(!form4_->isVisible());
    QVERIFY(form5_->Contar->isEnabled());
    QVERIFY(form5_->Cerrar->isEnabled());
    QVERIFY(!form5_->BitBtn1->isEnabled());
    // The finished run empties the gauge, which then says no "0%" beside "Finished".
    QCOMPARE(form5_->Gauge->value(), 0);
    QVERIFY(!form5_->Gauge->isTextVisible());
    QCOMPARE(form5_->Panel2->text(), QStringLiteral("Finished"));
    QCOMPARE(form5_->Panel3->text(),
             subfolders ? QStringLiteral("Status: 1 errors.") : QStringLiteral("Status: OK"));
    // The model has one row fewer than the table. The counts agree only if the model was told of
    // the rows added while painting was suspended.
    QCOMPARE(form4_->Model()->rowCount(), static_cast<int>(form4_->Table().RowCount() - 1));

    // The same run by the core alone, the same file vanishing once the list is made.
    WriteFile(vanishing, "<p>This file goes away</p>");
    quillet::SummaryTable expected;
    std::unique_ptr<QTemporaryDir> recordsDir = std::make_unique<QTemporaryDir>();
    auto working = quillet::SummaryWorkingFile::Create(
        QStringLiteral(QUILLET_TEMPLATE).toStdString(), recordsDir->path().toStdString(), "core");
    quillet::BatchCallbacks cb;
    bool removed = false;
    // The core run has no event loop for a Poller, so the file is removed from the panel callback
    // instead, at the same point of the run. 16 is the length of "Procesing file: " with its
    // closing space.
    cb.panel2 = [&](std::string_view text) {
        if (!removed && text.substr(0, 16) == "Procesing file: ") {
            fs::remove(vanishing);
            removed = true;
        }
    };
    quillet::BatchOutcome outcome = quillet::RunBatch(expected, working, CoreOptions(root), cb);
    QCOMPARE(outcome.errors, subfolders ? 1 : 0);
    CompareRows(form4_->Table(), from, expected);
    // The working file keeps the records of earlier tests as well, so only the number added by
    // this run is compared.
    QCOMPARE(form4_->WorkingFile().RecordCount() - records, working.RecordCount());
    // The radio button's choice is what the stamp row shows.
    const std::string stamp = form4_->Table().Cell(0, from);
    // Skips the six characters of " Del: ". What is left is the delimiter set alone only because
    // init chose the classic rules; under "web" the name of the rules would follow it.
    const std::string set = stamp.substr(stamp.find(" Del: ") + 6);
    QCOMPARE(QString::fromStdString(set),
             QString::fromStdString(quillet::BuildDelimiterSet(CoreOptions(root).delimiters)));
    QCOMPARE(QString::fromStdString(App().state.delimiterSet), QString::fromStdString(set));
    form5_->CerrarClick();
}

void TestFoldersWindow::runFollowsTheDocumentWindowsRules_data() {
    // The sixth figure is the sum of the first five: 13 + 3 + 0 + 2 + 0 = 18 and 4 + 2 + 2 + 1 + 0
    // = 9. No delimiter is ticked, so the set after " Del: " is empty; the " Rules: web" that
    // follows brings its own space, hence the two spaces in the second row.
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("fileRow");
    QTest::addColumn<QString>("stampEnd");
    // The file row's words: text, META, ALT+W.Status, buttons, Java and their total.
    QTest::newRow("classic") << "classic"
                             << "13 3 0 2 0 18"
                             << " Del: ";
    QTest::newRow("web") << "web"
                         << "4 2 2 1 0 9"
                         << " Del:  Rules: web";
}

void TestFoldersWindow::runFollowsTheDocumentWindowsRules() {
    QFETCH(QString, rules);
    QFETCH(QString, fileRow);
    QFETCH(QString, stampEnd);
    QTemporaryDir treeDir;
    const fs::path root = treeDir.path().toStdString();
    fs::copy_file(QUILLET_FIXTURES "/rules-differ.htm", root / "rules-differ.htm");
    RulesChoice()->setCurrentText(rules);
    form5_->ShowForFolder(treeDir.path());
    const std::size_t from = form4_->Table().RowCount();
    dialogs_->questionAnswers = {false};
    form5_->ContarClick();
    QVERIFY(dialogs_->messages.isEmpty());

    const std::string stamp = form4_->Table().Cell(0, from);
    QVERIFY2(stamp.ends_with(stampEnd.toStdString()), stamp.c_str());
    QCOMPARE(QString::fromStdString(form4_->Table().Cell(0, from + 2)),
             QStringLiteral("rules-differ.htm"));
    QStringList words;
    // A run writes its stamp row at from, the folder row at from + 1 and the first file at from +
    // 2. Columns 1 to 6 of that row are the word counts in the order of the expected text.
    for (std::size_t c = 1; c <= 6; ++c)
        words << QString::fromStdString(form4_->Table().Cell(c, from + 2));
    QCOMPARE(words.join(QLatin1Char(' ')), fileRow);

    // The core's run with the same options gives the same rows.
    quillet::SummaryTable expected;
    QTemporaryDir recordsDir;
    auto working = quillet::SummaryWorkingFile::Create(
        QStringLiteral(QUILLET_TEMPLATE).toStdString(), recordsDir.path().toStdString(), "core");
    quillet::RunBatch(expected, working, CoreOptions(root));
    CompareRows(form4_->Table(), from, expected);
    form5_->CerrarClick();
}

void TestFoldersWindow::asianRuleFollowsTheDocumentWindow() {
    // A folder holding a Japanese page is counted with the Document window's choice, as the
    // core counts it under that rule, and the stamp row names the rule.
    QTemporaryDir treeDir;
    const fs::path root = treeDir.path().toStdString();
    fs::copy_file(QUILLET_FIXTURES "/asian/japanese-with-english-terms.html", root / "ja.htm");
    auto* choice = document_->findChild<QComboBox*>(QStringLiteral("AsianScripts"));
    QVERIFY(choice);
    choice->setCurrentText(QStringLiteral("characters"));
    form5_->ShowForFolder(treeDir.path());
    const std::size_t from = form4_->Table().RowCount();
    dialogs_->questionAnswers = {false};
    form5_->ContarClick();
    QVERIFY(dialogs_->messages.isEmpty());

    quillet::SummaryTable expected;
    QTemporaryDir recordsDir;
    auto working = quillet::SummaryWorkingFile::Create(
        QStringLiteral(QUILLET_TEMPLATE).toStdString(), recordsDir.path().toStdString(), "core");
    quillet::BatchOptions options = CoreOptions(root);
    // CoreOptions does not read the AsianScripts choice, so the rule is set here to match what was
    // picked in the window.
    options.asian = quillet::AsianRule::kCharacters;
    quillet::RunBatch(expected, working, options);
    CompareRows(form4_->Table(), from, expected);
    const std::string stamp = form4_->Table().Cell(0, from);
    QVERIFY2(stamp.ends_with(" Asian: characters"), stamp.c_str());
    // The file row: 71 words, of which 50 in the body text; 66 Han and kana characters.
    QCOMPARE(QString::fromStdString(form4_->Table().Cell(1, from + 2)), QStringLiteral("50"));
    QCOMPARE(App().state.asianChars, 66);
    QCOMPARE(App().state.asianRule, quillet::AsianRule::kCharacters);
    // init does not touch this choice, so the test puts it back itself for the tests that follow.
    choice->setCurrentText(QStringLiteral("as-written"));
    form5_->CerrarClick();
}

// The cancel button is pressed while the first file is being counted. That file must still be
// finished and written, followed by the closing rows, and the question about the Summary is asked
// as after a full run.
void TestFoldersWindow::cancelAfterFirstFile() {
    QTemporaryDir treeDir;
    const fs::path root = treeDir.path().toStdString();
    MakeTree(root);
    form5_->ShowForFolder(treeDir.path());

    const std::size_t from = form4_->Table().RowCount();
    QString firstFile;
    Poller poller([&] {
        const QString text = form5_->Panel2->text();
        // firstFile also serves as the mark that the button has been pressed, so later ticks do
        // not press it again.
        if (firstFile.isEmpty() && text.startsWith(QStringLiteral("Procesing file: "))) {
            firstFile = text;
            QVERIFY(form5_->BitBtn1->isEnabled());
            QTest::mouseClick(form5_->BitBtn1, Qt::LeftButton);
        }
    });
    dialogs_->questionAnswers = {false};
    form5_->ContarClick();
    QVERIFY(!firstFile.isEmpty());
    QCOMPARE(dialogs_->messages,
             QStringList{QStringLiteral("\u00A1\u00A1\u00A1PROCESS ABORTED!!!")});
    QCOMPARE(dialogs_->questions, QStringList{"Finished. Go to Summary?"});
    QVERIFY(!form4_->Table().PaintingSuspended());
    QVERIFY(!form5_->BitBtn1->isEnabled());

    quillet::SummaryTable expected;
    QTemporaryDir recordsDir;
    auto working = quillet::SummaryWorkingFile::Create(
        QStringLiteral(QUILLET_TEMPLATE).toStdString(), recordsDir.path().toStdString(), "core");
    // Repeats the cancelled run in the core: a file counts as taken whether it was counted or
    // failed, and the abort is requested as soon as one has been taken. The run then stops after
    // the same file as in the window.
    int taken = 0;
    quillet::BatchCallbacks cb;
    cb.counted = [&](const std::string&, const quillet::CountResult&) { ++taken; };
    cb.failed = [&](const std::string&) { ++taken; };
    cb.abortRequested = [&] { return taken >= 1; };
    const quillet::BatchOutcome outcome =
        quillet::RunBatch(expected, working, CoreOptions(root), cb);
    QVERIFY(outcome.aborted);
    QCOMPARE(outcome.files, 1);
    CompareRows(form4_->Table(), from, expected);
    // The last row is the budget, so the totals row is the one before it.
    const std::size_t last = form4_->Table().RowCount() - 2;
    QCOMPARE(QString::fromStdString(form4_->Table().Cell(0, last)),
             QStringLiteral("TOTALS 1 files processed"));
    form5_->CerrarClick();
}

void TestFoldersWindow::goToSummaryOnYes() {
    QTemporaryDir empty;
    form5_->ShowForFolder(empty.path());
    // Answers Yes, the counterpart of the other run tests: the Summary window must come up by
    // itself.
    dialogs_->questionAnswers = {true};
    const std::size_t from = form4_->Table().RowCount();
    form5_->ContarClick();
    QCOMPARE(dialogs_->questions, QStringList{"Finished. Go to Summary?"});
    QVERIFY(form4_->isVisible());
    // A folder without matching files: stamp, folder, subtotal, totals and budget rows.
    QCOMPARE(form4_->Table().RowCount() - from, std::size_t{5});
    QCOMPARE(QString::fromStdString(form4_->Table().Cell(0, from + 3)),
             QStringLiteral("TOTALS 0 files processed"));
    QCOMPARE(form5_->Panel3->text(), QStringLiteral("Status: OK"));
    form4_->hide();
    form5_->CerrarClick();
}

// A link in the file list that leads nowhere and a subfolder that cannot be read each give an
// error row and count as errors; the status does not say OK.
void TestFoldersWindow::brokenLinkAndUnreadableFolderAreErrors() {
    QTemporaryDir treeDir;
    const fs::path root = treeDir.path().toStdString();
    WriteFile(root / "a.htm", "<p>Hand made steel spade</p>");
    WriteFile(root / "sub" / "b.htm", "<p>Garden tools</p>");
    // The target is never created. A symbolic link may point to nothing, so making it succeeds and
    // only opening it fails.
    fs::create_symlink(root / "gone.htm", root / "broken.htm");
    // Declared after treeDir and so destroyed before it, which ends the lock before the tree is
    // removed. Refused is checked because the system may let some users, such as root, read a
    // folder in spite of its permissions, and the error expected below would then not occur.
    const quillet::test::LockedFolder locked(root / "locked");
    QVERIFY2(locked.Refused(), "the locked folder can still be read");
    form5_->HTML->setChecked(true);
    form5_->CambiaFiltro();
    form5_->CheckBox1->setChecked(true);
    form5_->ShowForFolder(treeDir.path());
    // The broken link is one of the files the list shows.
    auto* model = qobject_cast<QFileSystemModel*>(form5_->FileListViewLite1->model());
    QVERIFY(model);
    QTRY_VERIFY(model->index(root.string().c_str() + QStringLiteral("/broken.htm")).isValid());

    const std::size_t from = form4_->Table().RowCount();
    dialogs_->questionAnswers = {false};
    form5_->ContarClick();
    QStringList labels;
    for (std::size_t r = from; r < form4_->Table().RowCount(); ++r)
        labels << QString::fromStdString(form4_->Table().Cell(0, r));
    const QStringList expected = {
        QStringLiteral("Folder ") + treeDir.path() + QLatin1Char('/'),
        QStringLiteral("broken.htm \u00A1Error: Cannot open file"),
        QStringLiteral("a.htm"),
        QStringLiteral("SUBTOTAL"),
        QStringLiteral("Folder: ") +
            QString::fromStdString(quillet::FolderLabel(root.string() + "/locked/")),
        QStringLiteral("locked/ \u00A1Error: Cannot open folder"),
        QStringLiteral("SUBTOTAL"),
        QStringLiteral("Folder: ") +
            QString::fromStdString(quillet::FolderLabel(root.string() + "/sub/")),
        QStringLiteral("b.htm"),
        QStringLiteral("SUBTOTAL"),
        QStringLiteral("TOTALS 3 files processed"),
        QStringLiteral("BUDGET in ") + DocumentEdit("Currency")->text(),
    };
    // The stamp row is dropped because it holds the time. The totals row says 3 files, as the
    // broken link counts as a file beside a.htm and b.htm; the locked folder does not, though it
    // adds the second error to the status.
    QCOMPARE(labels.mid(1), expected);
    QCOMPARE(form5_->Panel3->text(), QStringLiteral("Status: 2 errors."));
    form5_->CerrarClick();
}

// ---- Pictures and speed ---------------------------------------------------------------------

// With QUILLET_SCREENSHOTS set to a folder, a picture of the window in the middle of a run.
void TestFoldersWindow::screenshots() {
    const QByteArray out = qgetenv("QUILLET_SCREENSHOTS");
    if (out.isEmpty())
        QSKIP("QUILLET_SCREENSHOTS is not set");
    QTemporaryDir treeDir;
    const fs::path root = treeDir.path().toStdString();
    std::string page = "<html><body>";
    for (int i = 0; i < 3000; ++i)
        page += "<p>Hand made garden tools and a strong steel spade.</p>";
    page += "</body></html>";
    for (int i = 0; i < 12; ++i)
        WriteFile(root / ("index" + std::to_string(i) + ".htm"), page);
    WriteFile(root / "readme.txt", "A few words of plain text.");
    for (int i = 0; i < 400; ++i) {
        WriteFile(
            root / ("section" + std::to_string(i / 50)) / ("page" + std::to_string(i) + ".htm"),
            page);
    }
    DocumentEdit("Edit2")->setText(QStringLiteral("55"));
    // The label is set along with the field, so that the picture shows the width the run uses.
    form5_->SetCharsPerLineLabel(QStringLiteral("55"));
    form5_->SetBreatheInterval(20);
    form5_->ShowForFolder(treeDir.path());
    QVERIFY(QTest::qWaitForWindowExposed(form5_.get()));
    const QString file = QDir(QString::fromLocal8Bit(out)).filePath("folders_run.png");
    bool saved = false;
    Poller poller([&] {
        // The gauge may jump past 40, so any value from there on will do. If saving fails, saved
        // stays false and the next tick tries again.
        if (!saved && form5_->Running() && form5_->Gauge->value() >= 40) {
            saved = form5_->grab().save(file);
        }
    });
    dialogs_->questionAnswers = {false};
    form5_->ContarClick();
    QVERIFY(saved);
    form5_->CerrarClick();
}

// With QUILLET_BENCH_TREE set to a folder, the time of a run over it through the window.
void TestFoldersWindow::throughput() {
    // Needs a tree from outside, so an ordinary test run skips it. It checks nothing and only
    // reports.
    const QByteArray tree = qgetenv("QUILLET_BENCH_TREE");
    if (tree.isEmpty())
        QSKIP("QUILLET_BENCH_TREE is not set");
    form5_->SetBreatheInterval(20);
    form5_->ShowForFolder(QString::fromLocal8Bit(tree));
    form4_->Limpiar1Click();
    dialogs_->questionAnswers = {false};
    QElapsedTimer clock;
    // Started after the window is shown, so that opening it is not part of the time. The closing
    // question is, but its answer is already waiting and takes no user's time.
    clock.start();
    form5_->ContarClick();
    const qint64 ms = clock.elapsed();
    const qint64 rows = static_cast<qint64>(form4_->Table().RowCount());
    // The status text is printed with the time, because a run with errors may have skipped work
    // and is not comparable with a full one.
    qInfo("window run: %lld ms, %lld grid rows, %s", ms, rows, qPrintable(form5_->Panel3->text()));
    form5_->CerrarClick();
}

// Supplies main with the QApplication that the widgets need. The class with Q_OBJECT is declared
// in a source file and not in a header, so the moc output has to be included after it.
QTEST_MAIN(TestFoldersWindow)
#include "test_folders_window.moc"
