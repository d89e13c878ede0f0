// The Print summary dialog: its design values and settings, the fonts, the page layout, and
// real prints into PDF files that poppler's tools read back.

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "app/settings_file.h"
#include "gui/batch/form5.h"
#include "gui/summary/print_summary.h"
#include "scripted_dialogs.h"
#include "summary/summary_table.h"

namespace {

// Runs one of poppler's tools on a file and returns what it printed; empty when it failed.
QString Run(const QString& tool, const QStringList& args) {
    // A missing tool, a run longer than a minute and a nonzero exit code all end in the same empty
    // string, so callers see a failed comparison and not a crash. The exit code is asked for after
    // the wait has succeeded, since it means nothing before the process has ended.
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The -layout option keeps cells that stand side by side on one text line, which the row check in
// printsEveryRowInLandscape relies on. The final dash sends the text to standard output, where Run
// collects it.
QString PdfText(const QString& pdf) {
    return Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

QString PdfInfo(const QString& pdf) {
    return Run(QStringLiteral("pdfinfo"), {pdf});
}

// "Page size: 841.89 x 595.276 pts (A4)" gives the width and height in points.
QSizeF PdfPageSize(const QString& info) {
    const QRegularExpression re(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+))"));
    const auto m = re.match(info);
    // Without a match the result is a default QSizeF, whose width and height are both -1. Neither
    // the landscape nor the portrait comparison holds for it, so unreadable output fails both
    // tests.
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toDouble(), m.captured(2).toDouble()};
}

int PdfPages(const QString& info) {
    const QRegularExpression re(QStringLiteral(R"(Pages:\s+(\d+))"));
    const auto m = re.match(info);
    // The -1 cannot be mistaken for a real page count, so a failed pdfinfo run fails the checks on
    // the number of pages.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString FileName(int i) {
    // The number is padded to three digits, so 4 gives file_004.htm. With fewer than 1000 rows no
    // name is part of another one, and a plain text search finds the right row.
    return QStringLiteral("file_%1.htm").arg(i, 3, 10, QLatin1Char('0'));
}

QString Words(int i) {
    // Distinct four-digit values: row 0 gives 1000 and row 79 gives 1553. They stay clear of the
    // 5000 + i used for the characters, so a match in the printed text points to one kind of cell.
    return QString::number(1000 + 7 * i);
}

// A summary with the heading and title rows and `rows` file rows: the name first, word counts
// in "Text" and "Total words", characters in "CharSP".
quillet::SummaryTable TableWithRows(int rows) {
    quillet::SummaryTable table;
    for (int i = 0; i < rows; ++i) {
        // The cells go into the row that AppendRow returns and not into row i, because the heading
        // and title rows already take up the first places. SetCell takes the column before the
        // row.
        const std::size_t r = table.AppendRow();
        table.SetCell(0, r, FileName(i).toStdString());
        table.SetCell(1, r, Words(i).toStdString());
        table.SetCell(6, r, Words(i).toStdString());
        table.SetCell(7, r, std::to_string(5000 + i));
    }
    return table;
}

quillet::SettingsReadResult ReadIni(const QString& dir, const std::string& text) {
    const std::filesystem::path path = (dir + QStringLiteral("/quillet.ini")).toStdString();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadSettings opens it. Opening it also truncates the file, so nothing from an
    // earlier data row remains.
    std::ofstream(path) << text;
    return quillet::ReadSettings(path, ".");
}

// The dialog as the program's start makes it, from settings given as file text.
struct Created {
    // Declared before the dialog, so the scripted answers are in place while the dialog is
    // constructed and are destroyed after it. Swapping the two members would break that order.
    ScriptedDialogs dialogs;
    TPrintsummary dialog;
    bool goesOn = false;
};

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test itself: it fills the table of rows with which the slot of the same name is then run, once
// per row. The tests build their own dialogs and share nothing but the temporary folder.
class TestPrintSummary : public QObject {
    Q_OBJECT

  private slots:
    void designValuesWithoutSettings();
    void printCenteredReadsExactlyYes_data();
    void printCenteredReadsExactlyYes();
    void garbageNumberStopsTheReading_data();
    void garbageNumberStopsTheReading();
    void settingsWrittenBackReadTheSame();
    void filtersGoToTheFoldersWindow();
    void missingTemplateEndsTheStart_data();
    void missingTemplateEndsTheStart();
    void sizeSpinChangesOnlyTheLabels();
    void fontDialogSetsThePrintFont();
    void cancelHides();
    void pageLayout_data();
    void pageLayout();
    void textsTakeTheirPositions();
    void bandHeightHoldsItsLines();
    void pageNumberText();
    void printsEveryRowInLandscape();
    void portraitAndNoFitStillPrintEveryCell();
    void threeCopiesAreThreeJobs();
    void centredBandsStandInTheMiddle();
    void failedJobIsReported();
    void screenshots();

  private:
    // Lives as long as the test object and is deleted with it. ReadIni rewrites the same
    // quillet.ini here for each use, while the PDF files have different names so that one test
    // does not read another's print.
    QTemporaryDir dir_;
};

void TestPrintSummary::designValuesWithoutSettings() {
    ScriptedDialogs dialogs;
    TPrintsummary dialog;
    // No test writes none.ini, so this reads settings from a file that does not exist. That must
    // neither stop the start nor show a message, and the dialog must keep its design values.
    const auto read = quillet::ReadSettings((dir_.path() + "/none.ini").toStdString(), ".");
    // The null pointer means there is no folders window to receive the filters. The third argument
    // set to true, with a message in the fourth, would end the start, as
    // missingTemplateEndsTheStart shows.
    QVERIFY(dialog.Crear(read, nullptr, false, {}));
    QVERIFY(dialogs.messages.isEmpty());

    QCOMPARE(dialog.objectName(), QStringLiteral("Printsummary"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Print summary"));
    // Looking the controls up by object name checks the names together with the values. Item
    // indexes count from 0, so 5 is the sixth of the seven positions.
    QCOMPARE(dialog.findChild<TRadioGroup*>("TitlePos")->ItemIndex(), 5);
    QCOMPARE(dialog.findChild<TRadioGroup*>("DatePos")->ItemIndex(), 4);
    QCOMPARE(dialog.findChild<TRadioGroup*>("TimePos")->ItemIndex(), 3);
    QCOMPARE(dialog.findChild<TRadioGroup*>("PageNumPos")->ItemIndex(), 1);
    QCOMPARE(dialog.findChild<TRadioGroup*>("Borders")->ItemIndex(), 1);
    QCOMPARE(dialog.findChild<TRadioGroup*>("Orientation")->ItemIndex(), 1);
    QVERIFY(dialog.findChild<QCheckBox*>("Printcentered")->isChecked());
    QVERIFY(dialog.findChild<QCheckBox*>("Fittopage1")->isChecked());
    QCOMPARE(dialog.findChild<QSpinBox*>("Headersize")->value(), 15);
    QCOMPARE(dialog.findChild<QSpinBox*>("Footersize")->value(), 15);
    QCOMPARE(dialog.findChild<QSpinBox*>("SpinEdit1")->value(), 1);
    QCOMPARE(dialog.findChild<QSpinBox*>("SpinEdit2")->value(), 10);
    QCOMPARE(dialog.findChild<QLabel*>("Label4")->text(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(dialog.findChild<QLabel*>("Label5")->text(), QStringLiteral("Size:"));
    // Label5 keeps the fixed text "Size:" and shows the chosen size through its own font, so the
    // font has to be checked and not the text.
    QCOMPARE(dialog.findChild<QLabel*>("Label5")->font().pointSize(), 10);
    QCOMPARE(dialog.findChild<QLineEdit*>("Edit1")->text(),
             QStringLiteral("Report created with Quillet 2.2"));

    // The ranges of the spin boxes.
    QCOMPARE(dialog.Headersize->minimum(), 0);
    QCOMPARE(dialog.Headersize->maximum(), 50);
    QCOMPARE(dialog.Footersize->maximum(), 50);
    QCOMPARE(dialog.SpinEdit1->minimum(), 1);
    QCOMPARE(dialog.SpinEdit1->maximum(), 100);

    // The seven items in their order, and the timer that shows the splash once.
    QCOMPARE(dialog.TitlePos->Count(), 7);
    // The buttons of a group are named after the group plus an index from 0, so TitlePos_1 is the
    // second item and PageNumPos_6 the last.
    QCOMPARE(dialog.findChild<QRadioButton*>("TitlePos_1")->text(),
             QStringLiteral("Bottom centered"));
    QCOMPARE(dialog.findChild<QRadioButton*>("PageNumPos_6")->text(), QStringLiteral("Top right"));
    QCOMPARE(dialog.Timer1->interval(), 1000);
    QVERIFY(dialog.Timer1->isActive());
    // Called directly instead of waiting a second for the timer. The call has to stop the timer,
    // otherwise the splash would come back at each interval.
    dialog.MostrarBienvenida();
    QVERIFY(!dialog.Timer1->isActive());
}

void TestPrintSummary::printCenteredReadsExactlyYes_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("checked");
    // The comparison is exact and case matters. The 1 that leaves these boxes unchecked would
    // switch a filter on, as filtersGoToTheFoldersWindow shows, so the two kinds of setting must
    // not share one rule.
    QTest::newRow("yes") << "yes" << true;
    QTest::newRow("Yes") << "Yes" << false;
    QTest::newRow("YES") << "YES" << false;
    QTest::newRow("no") << "no" << false;
    QTest::newRow("1") << "1" << false;
}

void TestPrintSummary::printCenteredReadsExactlyYes() {
    QFETCH(QString, value);
    QFETCH(bool, checked);
    Created c;
    // Both boxes are checked by design, so the false rows prove that a key with another value
    // clears the box and does not just leave the design value standing.
    const auto read = ReadIni(dir_.path(), "[options]\nPrintcentered=" + value.toStdString() +
                                               "\nFittopage=" + value.toStdString() + "\n");
    QVERIFY(c.dialog.Crear(read, nullptr, false, {}));
    QCOMPARE(c.dialog.Printcentered->isChecked(), checked);
    QCOMPARE(c.dialog.Fittopage1->isChecked(), checked);
}

void TestPrintSummary::garbageNumberStopsTheReading_data() {
    QTest::addColumn<QString>("badKey");
    QTest::addColumn<int>("footer");  // read before Headersize, so kept unless Footersize is bad
    QTest::addColumn<int>("header");
    QTest::addColumn<int>("titlePos");
    QTest::addColumn<QString>("title");
    const QString design = QStringLiteral("Report created with Quillet 2.2");
    // The rows reveal the order in which the keys are applied: Footersize, Headersize, TitlePos,
    // then Titletext before Orientation. This is not the order of the file, where Titletext
    // follows Orientation, and so the last row already expects "Mine" although Orientation is bad.
    QTest::newRow("Footersize") << "Footersize" << 15 << 15 << 5 << design;
    QTest::newRow("Headersize") << "Headersize" << 21 << 15 << 5 << design;
    QTest::newRow("TitlePos") << "TitlePos" << 21 << 33 << 5 << design;
    QTest::newRow("Orientation") << "Orientation" << 21 << 33 << 2 << "Mine";
}

void TestPrintSummary::garbageNumberStopsTheReading() {
    QFETCH(QString, badKey);
    QFETCH(int, footer);
    QFETCH(int, header);
    QFETCH(int, titlePos);
    QFETCH(QString, title);
    std::string text =
        "[options]\nPrintcentered=no\nFootersize=21\nHeadersize=33\nTitlePos=2\nOrientation=0\n"
        "Titletext=Mine\nPrintfont=Courier New\nPrintfontsize=14\n[filters]\ntxt=0\n";
    const std::string key = badKey.toStdString() + "=";
    const auto at = text.find(key);
    // Replaces the text from the key up to its line end, so for Headersize the line
    // "Headersize=33" becomes "Headersize=12x". The equals sign in the search ties the match to a
    // key with its value.
    text.replace(at, text.find('\n', at) - at, key + "12x");

    Created c;
    const auto read = ReadIni(dir_.path(), text);
    QVERIFY(c.dialog.Crear(read, nullptr, false, {}));
    // Comparing the whole list proves there is one message and no more. Crear has still returned
    // true, because a bad number costs the remaining print settings but not the program's start.
    QCOMPARE(c.dialogs.messages, QStringList{QStringLiteral("'12x' is not a valid integer value")});
    QVERIFY(!c.dialog.Printcentered->isChecked());  // read before every bad key of the table
    QCOMPARE(c.dialog.Footersize->value(), footer);
    QCOMPARE(c.dialog.Headersize->value(), header);
    QCOMPARE(c.dialog.TitlePos->ItemIndex(), titlePos);
    // Every key after the bad one keeps its design value; the filters are read as usual.
    QCOMPARE(c.dialog.Orientation->ItemIndex(), 1);
    QCOMPARE(c.dialog.Edit1->text(), title);
    QCOMPARE(c.dialog.Label4->text(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(c.dialog.SpinEdit2->value(), 10);
    QVERIFY(!read.settings.filterTxt);
}

void TestPrintSummary::settingsWrittenBackReadTheSame() {
    QTemporaryDir here;
    const std::filesystem::path path = (here.path() + "/quillet.ini").toStdString();
    ScriptedDialogs dialogs;
    {
        TPrintsummary dialog;
        QVERIFY(dialog.Crear(quillet::ReadSettings(path, "."), nullptr, false, {}));
        // The controls changed from here on all get a value that differs from the design value. A
        // key that was not written or not read back would therefore show up as the design value in
        // the second dialog.
        dialog.Printcentered->setChecked(false);
        dialog.Fittopage1->setChecked(false);
        dialog.Footersize->setValue(7);
        dialog.Headersize->setValue(40);
        dialog.TitlePos->SetItemIndex(0);
        dialog.DatePos->SetItemIndex(6);
        dialog.TimePos->SetItemIndex(2);
        dialog.PageNumPos->SetItemIndex(4);
        dialog.Borders->SetItemIndex(2);
        dialog.Orientation->SetItemIndex(0);
        // Letters and signs beyond ASCII check that the text survives being encoded into the file
        // and decoded again.
        dialog.Edit1->setText(QStringLiteral("Año 2024 — €"));
        dialog.SpinEdit2->setValue(13);

        quillet::Settings settings = quillet::DefaultSettings(".");
        // The dialog's WriteSettings fills the structure, and quillet::WriteSettings below puts it
        // into the file. Starting from DefaultSettings gives the fields the dialog does not set a
        // defined value.
        dialog.WriteSettings(settings);
        QCOMPARE(settings.printFontSize, 13);  // the size Label5 shows, printed or not
        QCOMPARE(settings.printFont, std::string("MS Sans Serif"));
        QCOMPARE(settings.orientation, 0);
        quillet::WriteSettings(path, settings);
    }
    std::ifstream in(path);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The key is written here with a small o, while garbageNumberStopsTheReading feeds it as
    // "Orientation". Reading has to accept both spellings, or older tests and saved files would
    // part ways.
    QVERIFY(file.find("orientation=0") != std::string::npos);
    QVERIFY(file.find("Printcentered=no") != std::string::npos);

    // A second dialog, made after the first one is gone, can take these values from nowhere but
    // the file.
    TPrintsummary again;
    QVERIFY(again.Crear(quillet::ReadSettings(path, "."), nullptr, false, {}));
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(!again.Printcentered->isChecked());
    QVERIFY(!again.Fittopage1->isChecked());
    QCOMPARE(again.Footersize->value(), 7);
    QCOMPARE(again.Headersize->value(), 40);
    QCOMPARE(again.TitlePos->ItemIndex(), 0);
    QCOMPARE(again.DatePos->ItemIndex(), 6);
    QCOMPARE(again.TimePos->ItemIndex(), 2);
    QCOMPARE(again.PageNumPos->ItemIndex(), 4);
    QCOMPARE(again.Borders->ItemIndex(), 2);
    QCOMPARE(again.Orientation->ItemIndex(), 0);
    QCOMPARE(again.Edit1->text(), QStringLiteral("Año 2024 — €"));
    QCOMPARE(again.SpinEdit2->value(), 13);
    // A size read from the settings reaches the print font at once. That differs from a later
    // change of the spin box, which waits for PrintClick.
    QCOMPARE(again.PrintSettings().font.pointSize(), 13);
}

void TestPrintSummary::filtersGoToTheFoldersWindow() {
    TForm5 folders;
    // These are the object names of the check boxes, in the same order as the expected values
    // below.
    const char* names[] = {"HTML", "ASP", "SGM", "XML", "TXT", "SHTML"};
    Created c;
    // A bad print key does not stop the filters.
    const auto read = ReadIni(dir_.path(),
                              "[options]\nHeadersize=zz\n[filters]\nhtml=1\nasp=0\nsgm=2\nxml=0\n"
                              "txt=true\n");
    QVERIFY(c.dialog.Crear(read, &folders, false, {}));
    // The values 1, 2 and true switch a filter on and 0 switches it off. The settings have no
    // shtml key, so the last entry expects its default, which is on.
    const bool expected[] = {true, false, true, false, true, true};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(folders.findChild<QCheckBox*>(QString::fromLatin1(names[i]))->isChecked(),
                 expected[i]);
    }
}

void TestPrintSummary::missingTemplateEndsTheStart_data() {
    QTest::addColumn<QString>("ini");
    QTest::newRow("good settings") << "[options]\nHeadersize=20\n";
    QTest::newRow("bad settings") << "[options]\nHeadersize=twenty\n";
}

void TestPrintSummary::missingTemplateEndsTheStart() {
    QFETCH(QString, ini);
    Created c;
    const QString problem =
        QStringLiteral("Config.ql1 not found.\rQuillet cannot run without this file");
    QVERIFY(!c.dialog.Crear(ReadIni(dir_.path(), ini.toStdString()), nullptr, true, problem));
    // Checks the last message and not the whole list, so the row with the unreadable number holds
    // even when that number is reported first.
    QCOMPARE(c.dialogs.messages.last(), problem);
}

void TestPrintSummary::sizeSpinChangesOnlyTheLabels() {
    Created c;
    // The path does not exist, so the dialog starts with its design values, among them the font
    // size of 10 that the checks below build on.
    QVERIFY(c.dialog.Crear(quillet::ReadSettings("/nonexistent/q.ini", "."), nullptr, false, {}));
    c.dialog.SpinEdit2->setValue(18);
    QCOMPARE(c.dialog.Label4->font().pointSize(), 18);
    QCOMPARE(c.dialog.Label5->font().pointSize(), 18);
    // The spin box changes the fonts of the two labels as a preview. The print font keeps its 10
    // points until PrintClick copies the size.
    QCOMPARE(c.dialog.PrintSettings().font.pointSize(), 10);

    // "&Print" takes the size over, and hides the dialog; with nothing to print on it prints
    // nothing.
    c.dialog.show();
    c.dialog.PrintClick();
    QVERIFY(!c.dialog.isVisible());
    QCOMPARE(c.dialog.PrintSettings().font.pointSize(), 18);
    QCOMPARE(c.dialog.PrintSettings().font.family(), QStringLiteral("MS Sans Serif"));
}

void TestPrintSummary::fontDialogSetsThePrintFont() {
    Created c;
    QVERIFY(c.dialog.Crear(quillet::ReadSettings("/nonexistent/q.ini", "."), nullptr, false, {}));
    QFont chosen(QStringLiteral("DejaVu Serif"), 15);
    chosen.setBold(true);
    chosen.setItalic(true);
    chosen.setUnderline(true);
    chosen.setStrikeOut(true);
    // The font is set before both runs, so the scripted answer is the one difference between them:
    // a refused dialog must leave the label alone although a font is waiting.
    c.dialogs.fontToChoose = chosen;

    c.dialogs.fontAnswers = {false};
    c.dialog.FontClick();
    QCOMPARE(c.dialog.Label4->text(), QStringLiteral("MS Sans Serif"));

    c.dialogs.fontAnswers = {true};
    c.dialog.FontClick();
    const QFont& f = c.dialog.PrintSettings().font;
    QCOMPARE(f.family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(f.pointSize(), 15);
    QVERIFY(f.bold() && f.italic() && f.underline() && f.strikeOut());
    QCOMPARE(c.dialog.Label4->text(), QStringLiteral("DejaVu Serif"));
    QVERIFY(c.dialog.Label5->font().italic());
    // The spin box has to follow the chosen font. PrintClick takes its size from this box, so a
    // value left at 10 would undo the 15 points at the next print.
    QCOMPARE(c.dialog.SpinEdit2->value(), 15);

    quillet::Settings settings = quillet::DefaultSettings(".");
    c.dialog.WriteSettings(settings);
    QCOMPARE(settings.printFont, std::string("DejaVu Serif"));
    QCOMPARE(settings.printFontSize, 15);
}

void TestPrintSummary::cancelHides() {
    Created c;
    c.dialog.show();
    // A simulated click on the button itself, so the test also covers the connection from the
    // button to the hiding. Crear is not needed for this.
    QTest::mouseClick(c.dialog.Cancel, Qt::LeftButton);
    QVERIFY(!c.dialog.isVisible());
}

void TestPrintSummary::pageLayout_data() {
    QTest::addColumn<bool>("fit");
    QTest::addColumn<QList<double>>("widths");
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("rowsPerPage");
    QTest::addColumn<int>("bands");
    QTest::addColumn<int>("pages");
    // Page 1000 x 500, header 100 and footer 50 leave 350 for rows of 10.
    QTest::newRow("fit grows") << true << QList<double>{100, 150, 250} << 80 << 2.0 << 17 << 1 << 5;
    // Fitting scales in both directions. In the row above, 100 + 150 + 250 = 500 gives scale 2,
    // rows 20 high, 350 / 20 = 17 whole rows and 5 pages for 80 rows. Here 2000 gives scale 0.5,
    // rows 5 high, 70 rows per page and 2 pages.
    QTest::newRow("fit shrinks") << true << QList<double>{1000, 1000} << 80 << 0.5 << 70 << 1 << 2;
    // The two limits: columns of exactly the page width stay in one band, and 35 rows of 10 fill
    // the 350 without starting a new page. In the next row the 36th file row needs a second page.
    QTest::newRow("exact fit") << false << QList<double>{500, 500} << 35 << 1.0 << 35 << 1 << 1;
    QTest::newRow("one row more") << false << QList<double>{500, 500} << 36 << 1.0 << 35 << 1 << 2;
    // Columns join a band while they fit into 1000: 400 + 400, then 400 alone, then 1200 alone
    // although it is too wide, then 10. That makes 4 bands, and 70 rows need 2 runs of pages, so 8
    // pages.
    QTest::newRow("bands") << false << QList<double>{400, 400, 400, 1200, 10} << 70 << 1.0 << 35
                           << 4 << 8;
    // Without rows there is still one page to print.
    QTest::newRow("empty grid") << false << QList<double>{100} << 0 << 1.0 << 35 << 1 << 1;
    // With no columns the total width is 0, so fitting must not divide by it: the scale stays 1
    // and one empty band remains.
    QTest::newRow("no columns") << true << QList<double>{} << 3 << 1.0 << 35 << 1 << 1;
}

void TestPrintSummary::pageLayout() {
    QFETCH(bool, fit);
    QFETCH(QList<double>, widths);
    QFETCH(int, rows);
    QFETCH(double, scale);
    QFETCH(int, rowsPerPage);
    QFETCH(int, bands);
    QFETCH(int, pages);
    PrintMetrics m;
    m.page = QSizeF(1000, 500);
    m.columnWidths.assign(widths.begin(), widths.end());
    m.rowHeight = 10;
    m.headerHeight = 100;
    m.footerHeight = 50;
    const PageLayout layout = ComputePageLayout(m, static_cast<std::size_t>(rows), fit);
    QCOMPARE(layout.scale, scale);
    QCOMPARE(layout.rowsPerPage, rowsPerPage);
    QCOMPARE(static_cast<int>(layout.bands.size()), bands);
    QCOMPARE(layout.pageCount, pages);
    // The table starts right below the header, and the header height is not multiplied by the
    // scale. The rows with scale 2 and 0.5 expect the same 100.
    QCOMPARE(layout.tableTop, 100.0);

    // Every column falls in exactly one band, in order, and no band but a lone column is wider
    // than the page; every row is on exactly one run of pages.
    std::size_t next = 0;
    for (const ColumnBand& band : layout.bands) {
        QCOMPARE(band.first, next);
        // The end of a band is one past its last column, so it is also where the next band must
        // begin. The loop fails on a gap as well as on an overlap.
        next = band.last;
        if (band.last - band.first > 1)
            QVERIFY(band.width * layout.scale <= 1000 + 1e-6);
    }
    QCOMPARE(next, m.columnWidths.size());
    for (int page = 0; page < layout.pageCount; ++page) {
        QCOMPARE(layout.BandOf(page), static_cast<std::size_t>(page) % layout.bands.size());
        // Pages go across the bands first and then down the rows. With 4 bands and 35 rows per
        // page, page 5 is band 5 % 4 = 1 and starts at row 5 / 4 * 35 = 35. The whole-number
        // division has to come before the multiplication.
        QCOMPARE(layout.FirstRow(page), static_cast<std::size_t>(page / bands * rowsPerPage));
    }
}

void TestPrintSummary::textsTakeTheirPositions() {
    const QSizeF page(1000, 600);
    const auto placed = PlaceTexts({{PrintPosition::TopCenter, "title"},
                                    {PrintPosition::TopLeft, "date"},
                                    {PrintPosition::None, "time"},
                                    {PrintPosition::BottomRight, "page 1/2"},
                                    {PrintPosition::TopLeft, "second"}},
                                   page, 80, 40, 20, 10);
    // Five texts go in and four come out, because the one at position None gets no place.
    QCOMPARE(placed.size(), std::size_t{4});
    auto find = [&placed](const QString& text) {
        for (const PlacedText& t : placed) {
            if (t.text == text)
                return t;
        }
        // A text that was not placed gives an empty PlacedText, whose rectangle matches none of
        // the expected ones, so the checks fail in the normal way.
        return PlacedText{};
    };
    const PlacedText title = find("title");
    QVERIFY(title.top);
    // The rectangles span the full page width of 1000. The alignment decides whether the text
    // stands left, centred or right, and the rectangle sets just the height.
    QVERIFY(title.alignment & Qt::AlignHCenter);
    QCOMPARE(title.rect, QRectF(0, 30, 1000, 20));  // in the middle of the 80 high band
    // Two texts at the top left stand one under the other.
    QCOMPARE(find("date").rect, QRectF(0, 20, 1000, 20));
    // Two lines of 20 make a block of 40, which is centred in the band of 80: it starts at (80 -
    // 40) / 2 = 20, and the second line follows at 40.
    QCOMPARE(find("second").rect, QRectF(0, 40, 1000, 20));
    QVERIFY(find("date").alignment & Qt::AlignLeft);
    const PlacedText number = find("page 1/2");
    QVERIFY(!number.top);
    QVERIFY(number.alignment & Qt::AlignRight);
    // The footer has its own line height of 10, so a single line starts at 560 + (40 - 10) / 2 =
    // 575.
    QCOMPARE(number.rect, QRectF(0, 575, 1000, 10));  // footer band 560..600
}

void TestPrintSummary::bandHeightHoldsItsLines() {
    QCOMPARE(BandHeight(15, 254, 1, 20), 150.0);  // 15 mm at 10 dots per millimetre
    QCOMPARE(BandHeight(0, 254, 0, 20), 0.0);
    QCOMPARE(BandHeight(0, 254, 2, 20), 40.0);
    // The larger of two heights wins: 1 mm at 254 dots per inch is 10 dots, but three lines of 20
    // need 60. In the first check 150 dots exceed the single line's 20, so the millimetres decide.
    QCOMPARE(BandHeight(1, 254, 3, 20), 60.0);
}

void TestPrintSummary::pageNumberText() {
    const SummaryPrintSettings s;
    QCOMPARE(PageNumberText(s, 1, 4), QStringLiteral("page 1/4"));
    QCOMPARE(s.jobName, QStringLiteral("Quillet summary"));
    // A day that differs from the month shows that the day comes first.
    QCOMPARE(QDate(2024, 3, 7).toString(s.dateFormat), QStringLiteral("07/03/2024"));
    // The header and footer fonts are set in pixels, unlike the table font, whose size is given in
    // points.
    QCOMPARE(s.headerFont.pixelSize(), 16);
    QVERIFY(s.headerFont.bold());
    QCOMPARE(s.headerFont.family(), QStringLiteral("Arial"));
    QCOMPARE(s.footerFont.pixelSize(), 11);
    QCOMPARE(s.footerFont.family(), QStringLiteral("MS Sans Serif"));
}

void TestPrintSummary::printsEveryRowInLandscape() {
    // Without the tool Run would return an empty text, and the test would fail for a reason that
    // has nothing to do with printing. Hence it is skipped.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext is not installed");
    Created c;
    QVERIFY(c.dialog.Crear(quillet::ReadSettings("/nonexistent/q.ini", "."), nullptr, false, {}));
    const QString pdf = dir_.path() + "/landscape.pdf";
    // Set before SetupPrinter, where the scripted dialogs answer in place of a real printer dialog
    // and send the output into this file.
    c.dialogs.printToFile = pdf;
    QPrinter printer;
    QVERIFY(UserDialogs::Get().SetupPrinter(nullptr, printer));
    const quillet::SummaryTable table = TableWithRows(80);
    // The table and the printer are passed by address, so both have to stay alive until PrintClick
    // has returned.
    c.dialog.SetPrintTarget(&table, &printer);
    // A fixed moment makes the printed date predictable and lets the test look for a time that
    // must not appear.
    c.dialog.SetPrintTime(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)));
    c.dialog.Edit1->setText(QStringLiteral("Weekly report"));
    QSignalSpy jobs(&c.dialog, &TPrintsummary::jobPrinted);
    c.dialog.PrintClick();
    QCOMPARE(jobs.count(), 1);
    QVERIFY(c.dialogs.messages.isEmpty());

    const QString info = PdfInfo(pdf);
    const QSizeF size = PdfPageSize(info);
    QVERIFY2(size.width() > size.height(), qPrintable(info));
    QVERIFY(info.contains(QStringLiteral("Quillet summary")));
    const int pages = PdfPages(info);
    // The print must run over more than one page, or the page numbers checked below would prove
    // little about counting.
    QVERIFY(pages > 1);

    const QString text = PdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("Weekly report")));
    QVERIFY(text.contains(QStringLiteral("07/03/2024")));
    QVERIFY(!text.contains(QStringLiteral("14:05")));  // no time by design
    for (int p = 1; p <= pages; ++p)
        QVERIFY(text.contains(QStringLiteral("page %1/%2").arg(p).arg(pages)));
    QVERIFY(text.contains(QStringLiteral("Total words")));
    // Searching line by line checks that a name and its counts stand in the same row. Searching
    // the whole text would also accept counts printed beside another file's name.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < 80; ++i) {
        // The row's name and its counts on one line of the page.
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [i](const QString& l) { return l.contains(FileName(i)); });
        QVERIFY2(line != lines.end(), qPrintable(FileName(i)));
        QVERIFY2(line->contains(Words(i)) && line->contains(QString::number(5000 + i)),
                 qPrintable(*line));
    }
}

void TestPrintSummary::portraitAndNoFitStillPrintEveryCell() {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext is not installed");
    Created c;
    QVERIFY(c.dialog.Crear(quillet::ReadSettings("/nonexistent/q.ini", "."), nullptr, false, {}));
    const QString pdf = dir_.path() + "/portrait.pdf";
    c.dialogs.printToFile = pdf;
    QPrinter printer;
    QVERIFY(UserDialogs::Get().SetupPrinter(nullptr, printer));
    quillet::SummaryTable table = TableWithRows(10);
    // Columns far wider than a portrait page: without fitting they go onto pages of their own.
    for (std::size_t col = 0; col < table.ColumnCount(); ++col)
        table.SetColumnWidth(col, 300);
    // Column 10 lies far to the right, so this text reaches the PDF when the band holding that
    // column is printed. Row 2 is the first file row, after the heading and title rows.
    table.SetCell(10, 2, "lastcolumn");
    c.dialog.SetPrintTarget(&table, &printer);
    c.dialog.Orientation->SetItemIndex(0);
    c.dialog.Fittopage1->setChecked(false);
    c.dialog.Borders->SetItemIndex(2);
    // Position 6 is the top right. By design the time has no position, so this is what makes 14:05
    // appear in the text below.
    c.dialog.TimePos->SetItemIndex(6);
    c.dialog.SetPrintTime(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)));
    c.dialog.PrintClick();

    const QString info = PdfInfo(pdf);
    const QSizeF size = PdfPageSize(info);
    QVERIFY2(size.width() < size.height(), qPrintable(info));
    QVERIFY(PdfPages(info) >= 4);
    const QString text = PdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("lastcolumn")));
    QVERIFY(text.contains(QStringLiteral("LinesNSP")));
    QVERIFY(text.contains(QStringLiteral("14:05")));
    for (int i = 0; i < 10; ++i)
        QVERIFY(text.contains(FileName(i)));
}

void TestPrintSummary::threeCopiesAreThreeJobs() {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext is not installed");
    Created c;
    QVERIFY(c.dialog.Crear(quillet::ReadSettings("/nonexistent/q.ini", "."), nullptr, false, {}));
    const QString pdf = dir_.path() + "/copy.pdf";
    c.dialogs.printToFile = pdf;
    QPrinter printer;
    QVERIFY(UserDialogs::Get().SetupPrinter(nullptr, printer));
    const quillet::SummaryTable table = TableWithRows(5);
    c.dialog.SetPrintTarget(&table, &printer);
    c.dialog.SpinEdit1->setValue(3);
    // Each job writes the output file afresh; keeping each one shows three whole documents.
    QStringList kept;
    // The lambda runs inside PrintClick, between one job and the next, because signal and receiver
    // live in the same thread. It has to move the file away at that point, before the next job
    // writes to the same name.
    connect(&c.dialog, &TPrintsummary::jobPrinted, this, [&](int copy) {
        const QString name = dir_.path() + QStringLiteral("/copy%1.pdf").arg(copy);
        // QFile::rename does not overwrite an existing file, so an old one is removed first. A
        // failed QVERIFY leaves just the lambda, and the missing entry in the list then fails the
        // size check after printing.
        QFile::remove(name);
        QVERIFY(QFile::rename(pdf, name));
        kept << name;
    });
    c.dialog.PrintClick();
    QCOMPARE(kept.size(), 3);
    for (const QString& name : kept) {
        QCOMPARE(PdfPages(PdfInfo(name)), 1);
        // The name of the last of the five rows shows that the job was printed to its end.
        QVERIFY(PdfText(name).contains(FileName(4)));
    }
}

void TestPrintSummary::centredBandsStandInTheMiddle() {
    PrintMetrics m;
    m.page = QSizeF(1000, 500);
    m.columnWidths = {300, 300, 600};
    m.rowHeight = 10;
    const PageLayout loose = ComputePageLayout(m, 5, false);
    QCOMPARE(loose.bands.size(), std::size_t{2});
    // 300 + 300 fill the first band and the 600 column makes the second, so both are 600 wide and
    // start at (1000 - 600) / 2 = 200. Without centring a band starts at 0.
    QCOMPARE(loose.BandLeft(0, 1000, true), 200.0);
    QCOMPARE(loose.BandLeft(1, 1000, true), 200.0);
    QCOMPARE(loose.BandLeft(0, 1000, false), 0.0);
    const PageLayout fitted = ComputePageLayout(m, 5, true);
    // Fitting scales the total of 1200 down to the page width of 1000, so no space is left over
    // and centring moves nothing.
    QCOMPARE(fitted.BandLeft(0, 1000, true), 0.0);
}

void TestPrintSummary::failedJobIsReported() {
    Created c;
    // The folder does not exist, so the output file cannot be opened and the job fails at its
    // start.
    c.dialogs.printToFile = dir_.path() + "/no/such/folder/out.pdf";
    QPrinter printer;
    QVERIFY(UserDialogs::Get().SetupPrinter(nullptr, printer));
    const quillet::SummaryTable table = TableWithRows(3);
    c.dialog.SetPrintTarget(&table, &printer);
    // Three copies are asked for so that carrying on after the first failure would show up as
    // further messages.
    c.dialog.SpinEdit1->setValue(3);
    QSignalSpy jobs(&c.dialog, &TPrintsummary::jobPrinted);
    c.dialog.show();
    c.dialog.PrintClick();
    QCOMPARE(jobs.count(), 0);
    // One report, not one per copy.
    QCOMPARE(c.dialogs.messages,
             QStringList{QStringLiteral("The print job could not be started on %1.")
                             .arg(c.dialogs.printToFile)});
    // The dialog closes after a failed print just as after a successful one.
    QVERIFY(!c.dialog.isVisible());
}

// Pictures for review: with QUILLET_SCREENSHOTS naming a folder, the dialog as it opens and a
// printed summary go there (scripts/screenshots-print turns the print into page images).
void TestPrintSummary::screenshots() {
    const QString folder = qEnvironmentVariable("QUILLET_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("QUILLET_SCREENSHOTS is not set");
    Created c;
    QVERIFY(c.dialog.Crear(quillet::ReadSettings("/nonexistent/q.ini", "."), nullptr, false, {}));
    c.dialog.show();
    // Waits until the window is really on the screen, so the picture shows the dialog as it opens.
    QVERIFY(QTest::qWaitForWindowExposed(&c.dialog));
    QVERIFY(c.dialog.grab().save(folder + "/print_summary_dialog.png"));

    c.dialogs.printToFile = folder + "/print_summary.pdf";
    QPrinter printer;
    QVERIFY(UserDialogs::Get().SetupPrinter(nullptr, printer));
    quillet::SummaryTable table = TableWithRows(80);
    // The date and time are the same moment that SetPrintTime gets below, so the pictures do not
    // change from one run to the next.
    table.pintar("07/03/2024", "14:05:09", "*,.;{}[]");
    c.dialog.SetPrintTarget(&table, &printer);
    c.dialog.SetPrintTime(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)));
    c.dialog.TimePos->SetItemIndex(6);
    c.dialog.PrintClick();
    QVERIFY(QFile::exists(c.dialogs.printToFile));
}

// Supplies the main function with an application object, which widgets need before they can be
// created. The moc file is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(TestPrintSummary)
#include "test_print_summary.moc"
