// The Results dialog, the price fields and the Summary window, driven as the user drives them:
// keys typed into a price field, counts shown, Add and Close clicked, the grid read back through
// its model's roles and the working file read back from disk.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/count/form3.h"
#include "gui/count/price_edit.h"
#include "gui/summary/form4.h"
#include "gui/summary/print_summary.h"
#include "gui/summary/summary_grid_model.h"
#include "scripted_dialogs.h"
#include "summary/dbf_file.h"
#include "summary/summary_record.h"

namespace {

// Reads the file from disk in binary mode, so every byte counts in the size and content checks. A
// path that cannot be opened gives an empty string. Tests call this while the window still owns
// the file, so whatever an Add writes must have reached the disk by the time the click returns.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A role the model leaves unset turns into a default QBrush, whose colour is black. For that
// reason the tests check an unpainted cell with isValid() on the raw role and not through this
// helper.
QColor Background(const QModelIndex& index) {
    return index.data(Qt::BackgroundRole).value<QBrush>().color();
}
QColor Foreground(const QModelIndex& index) {
    return index.data(Qt::ForegroundRole).value<QBrush>().color();
}

// The colours expected from the grid. Light yellow fills the title, stamp and file cells, salmon
// the word total in column 6 of a file row, and navy is both the budget row's background and the
// text colour of column 2 in a file row.
const QColor kLightYellow(253, 244, 152);
const QColor kSalmon(254, 154, 141);
const QColor kNavy(0, 0, 128);

}  // namespace

// Qt Test runs the private slots in the order they are declared, and init() before every one of
// them, once per data row. The windows are built once and shared, so a test may rely on what
// init() resets but must undo other changes itself, such as the current folder or a renamed
// template. A slot ending in _data feeds the slot of the same name.
class TestResultsSummary : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void priceKeyFilter_data();
    void priceKeyFilter();
    void priceSecondSeparatorOverSelection();
    void priceClickSelectsAll();
    void pastedTextIsNotFiltered();

    void resultsDialogLayout();
    void resultsLabelsAfterShowCounts();
    void sectionCaptions();

    void addAppendsBlockAndRecord();
    void addTwiceAppendsTwoBlocks();
    void closeAddsNothing();
    void badPriceKeepsPartialRows_data();
    void badPriceKeepsPartialRows();

    void summaryWindowLayout();
    void toolBarHints_data();
    void toolBarHints();
    void rowColoursAndAlignment();
    void paintingSuspendedDrawsDefaults();
    void copySelectedCells();
    void clear_data();
    void clear();
    void failedResetFollowsStepOrder_data();
    void failedResetFollowsStepOrder();
    void autosizeOnShow();
    void tenThousandRows();
    void templateMissingOrDamaged();
    void finishDeletesWorkingFile();
    void screenshot();

  private:
    void SetPrices(const QString& word, const QString& line, const QString& chars);
    // Counts the table's own rows, heading included. The model leaves the heading to the view's
    // header, so this is one more than the model's rowCount(): a cleared summary has 2 here and 1
    // there.
    std::size_t TableRows() const { return form4_->Table().RowCount(); }

    // Declared first, so it is destroyed last: the folder is removed only after the windows
    // declared below it are gone.
    QTemporaryDir folder_;
    QString startFolder_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<TForm1> document_;
    std::unique_ptr<TForm3> form3_;
    std::unique_ptr<TForm4> form4_;
};

// The order matters. TForm4 looks for config.ql1 in the current folder when it is constructed, so
// the template is copied and the folder changed first. QUILLET_INI is likewise set before TForm1
// is built. The App() pointers are then filled in, because the windows reach each other through
// them.
void TestResultsSummary::initTestCase() {
    QVERIFY(folder_.isValid());
    startFolder_ = QDir::currentPath();
    QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), folder_.filePath("config.ql1")));
    QVERIFY(QDir::setCurrent(folder_.path()));
    dialogs_ = std::make_unique<ScriptedDialogs>();

    // The Document window, whose options AddClick asks for; the test sets its controls, found
    // by their object names, as a user would. Its settings come from the test's folder.
    qputenv("QUILLET_INI", folder_.filePath("quillet.ini").toLocal8Bit());
    document_ = std::make_unique<TForm1>();
    App().form1 = document_.get();

    form3_ = std::make_unique<TForm3>();
    form4_ = std::make_unique<TForm4>();
    App().form3 = form3_.get();
    App().form4 = form4_.get();
    QVERIFY(!form4_->TemplateMissing());
    QVERIFY(form4_->HasWorkingFile());
}

// Brings the shared windows back to one known state: no messages, an empty summary, a comma as
// separator, zero counts, zero prices and boxes 5 to 10 unticked. Section captions, column widths
// and window visibility are not reset here.
void TestResultsSummary::init() {
    dialogs_->messages.clear();
    form4_->Limpiar1Click();
    // The heading row and the title row are what a clear leaves. Row numbers in the tests are
    // counted from this start.
    QCOMPARE(TableRows(), std::size_t{2});
    App().state.decimalSeparator = ",";
    App().state.currentFileName = "/home/user/pages/index.htm";
    App().state.countResult = {};
    SetPrices(QStringLiteral("0,0"), QStringLiteral("0,0"), QStringLiteral("0,0"));
    document_->findChild<QLineEdit*>("Currency")->setText(QStringLiteral("Euros"));
    for (int n = 5; n <= 10; ++n) {
        document_->findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(n))->setChecked(false);
    }
}

// App() holds plain pointers to windows owned by the unique_ptr members, so it is emptied before
// they are destroyed and nothing can follow a dangling pointer. The scripted dialogs go after the
// windows, and the process leaves the temporary folder before that is removed.
void TestResultsSummary::cleanupTestCase() {
    App() = AppForms{};
    form3_.reset();
    form4_.reset();
    document_.reset();
    dialogs_.reset();
    QDir::setCurrent(startFolder_);
}

// Uses setText(), which sends no key events, so a field can be given text that typing would never
// produce, such as "abc". The bad price tests depend on this.
void TestResultsSummary::SetPrices(const QString& word, const QString& line, const QString& chars) {
    document_->findChild<QLineEdit*>("WordPrice")->setText(word);
    document_->findChild<QLineEdit*>("LinePrice")->setText(line);
    document_->findChild<QLineEdit*>("CharPrice")->setText(chars);
}

// ---- Price fields ---------------------------------------------------------------------------

void TestResultsSummary::priceKeyFilter_data() {
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<QString>("expected");

    QTest::newRow("digits") << ","
                            << ""
                            << "0123456789" << false << "0123456789";
    // Signs, the space and the exponent letter are dropped along with other letters, although a
    // floating point number could contain them. Only 1, 2 and 3 remain.
    QTest::newRow("letters ignored") << ","
                                     << ""
                                     << "1a2b-+ e3" << false << "123";
    // Only the second comma is lost. The digit typed after it still goes in, so 1,2,3 becomes
    // 1,23.
    QTest::newRow("second separator ignored") << ","
                                              << ""
                                              << "1,2,3" << false << "1,23";
    QTest::newRow("other separator ignored") << ","
                                             << ""
                                             << "1.5" << false << "15";
    // With a point as separator the comma is the foreign key: 1 is kept, the comma dropped, 5 and
    // the point kept, then 2, which gives 15.2.
    QTest::newRow("point when the system uses it") << "."
                                                   << ""
                                                   << "1,5.2" << false << "15.2";
    // The missing zero is put in when Enter is pressed, not while typing. The row without Enter
    // further down expects ",5" to stay as it is.
    QTest::newRow("leading separator gets a zero on Enter") << ","
                                                            << ""
                                                            << ",5" << true << "0,5";
    QTest::newRow("leading point gets a zero on Enter") << "."
                                                        << ""
                                                        << ".25" << true << "0.25";
    QTest::newRow("no zero without Enter") << ","
                                           << ""
                                           << ",5" << false << ",5";
    QTest::newRow("no zero for a normal price") << ","
                                                << ""
                                                << "2,5" << true << "2,5";
    // The separator may also come from text that was set beforehand. With 0,12 in the field the
    // typed comma is refused and the 3 is appended, giving 0,123.
    QTest::newRow("separator already in the text") << ","
                                                   << "0,12"
                                                   << ",3" << false << "0,123";
}

void TestResultsSummary::priceKeyFilter() {
    QFETCH(QString, separator);
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    QFETCH(QString, expected);

    PriceEdit edit;
    edit.SetDecimalSeparator(separator);
    edit.setText(start);
    // Typing has to continue after the starting text, as the last data row expects.
    edit.setCursorPosition(static_cast<int>(start.size()));
    // keyClicks() sends real key events to the widget, so the text passes through the field's own
    // key handling, which setText() would skip.
    QTest::keyClicks(&edit, typed);
    if (enter) {
        QTest::keyClick(&edit, Qt::Key_Return);
    }
    QCOMPARE(edit.text(), expected);
}

void TestResultsSummary::priceSecondSeparatorOverSelection() {
    // A selected separator still counts: typing one over the selection is discarded, while a
    // digit replaces the selected text; backspace still works.
    PriceEdit edit;
    edit.SetDecimalSeparator(QStringLiteral(","));
    edit.setText(QStringLiteral("1,5"));
    edit.selectAll();
    QTest::keyClick(&edit, ',');
    QCOMPARE(edit.text(), QStringLiteral("1,5"));
    QTest::keyClick(&edit, '7');
    QCOMPARE(edit.text(), QStringLiteral("7"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), QString());
    // alignment() also carries vertical flags, so the horizontal part is masked out before
    // comparing. The other alignment checks do the same.
    QCOMPARE(edit.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(edit.palette().color(QPalette::Text), QColor(128, 0, 0));
}

// The cursor is first put in the middle of the text, so the selection found afterwards can only
// come from the click. The digit typed next replaces the whole price, which is how a user
// overwrites an old value.
void TestResultsSummary::priceClickSelectsAll() {
    PriceEdit edit;
    edit.setText(QStringLiteral("0,12"));
    edit.setCursorPosition(2);
    QTest::mouseClick(&edit, Qt::LeftButton);
    QCOMPARE(edit.selectedText(), QStringLiteral("0,12"));
    QTest::keyClick(&edit, '3');
    QCOMPARE(edit.text(), QStringLiteral("3"));
}

// The filter works on single keys, so a paste goes in whole, with two separators and a letter.
// Text that is not a number is reported later, when Add converts the prices.
void TestResultsSummary::pastedTextIsNotFiltered() {
    PriceEdit edit;
    edit.SetDecimalSeparator(QStringLiteral(","));
    QApplication::clipboard()->setText(QStringLiteral("1,2,x"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit.text(), QStringLiteral("1,2,x"));
}

// ---- Results dialog -------------------------------------------------------------------------

void TestResultsSummary::resultsDialogLayout() {
    QCOMPARE(form3_->windowTitle(), QStringLiteral("Results"));
    // The design size, or more where the captions and the widest counts need it.
    QVERIFY(form3_->width() >= 249 && form3_->height() >= 273);
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(form3_->minimumSize(), form3_->maximumSize());
    QVERIFY(!form3_->isModal());
    QCOMPARE(form3_->Add->text(), QStringLiteral("&Add results to summary and close"));
    QCOMPARE(form3_->Cerrar->text(), QStringLiteral("&Close"));
    // The object names have to match the member names, because the tests look controls up by name
    // with findChild().
    QCOMPARE(form3_->findChild<QPushButton*>("Add"), form3_->Add);
    QCOMPARE(form3_->findChild<QLabel*>("Label12"), form3_->Label12);

    const std::pair<QLabel*, QColor> colours[] = {{form3_->Label8, QColor(0, 0, 128)},
                                                  {form3_->Label9, QColor(0, 128, 0)},
                                                  {form3_->Label10, QColor(128, 0, 128)},
                                                  {form3_->Label11, QColor(128, 0, 0)}};
    for (const auto& [label, colour] : colours) {
        QCOMPARE(label->palette().color(QPalette::WindowText), colour);
    }
    QVERIFY(form3_->Label7->font().bold());
    QVERIFY(form3_->Label12->font().bold());
    QCOMPARE(form3_->Label12->font().pixelSize(), 13);
    QCOMPARE(form3_->Label14->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

// Gives every count a different value, so a label wired to the wrong count shows up. Label12 has
// no count of its own: it shows the sum of the five word counts, 1000 + 20 + 3 + 4 + 5 = 1032.
void TestResultsSummary::resultsLabelsAfterShowCounts() {
    quillet::CountResult counts;
    counts.textWords = 1000;
    counts.metaWords = 20;
    counts.altWords = 3;
    counts.buttonWords = 4;
    counts.javaWords = 5;
    counts.charsWithSpaces = 6543;
    counts.charsWithoutSpaces = 5432;
    counts.linesWithSpaces = 120;
    counts.linesWithoutSpaces = 99;
    form3_->ShowCounts(counts);
    QVERIFY(form3_->isVisible());
    // focusWidget() names the child that would have the focus inside this window, so the check
    // does not need the window to be the active one.
    QCOMPARE(form3_->focusWidget(), form3_->Add);

    const std::pair<QLabel*, const char*> expected[] = {
        {form3_->Label7, "1000"},  {form3_->Label8, "20"},    {form3_->Label9, "3"},
        {form3_->Label10, "4"},    {form3_->Label11, "5"},    {form3_->Label12, "1032"},
        {form3_->Label14, "6543"}, {form3_->Label16, "5432"}, {form3_->Label18, "120"},
        {form3_->Label20, "99"}};
    for (const auto& [label, text] : expected) {
        QCOMPARE(label->text(), QString::fromLatin1(text));
    }
    form3_->CerrarClick();
    QVERIFY(!form3_->isVisible());
}

// The second call shows that captions can be replaced on a dialog that already has some. Since
// init() does not touch them, this last set stays on the shared dialog for the tests that follow.
void TestResultsSummary::sectionCaptions() {
    form3_->SetSectionCaptions(QStringLiteral("Words in META"), QStringLiteral("Words in ALT"),
                               QStringLiteral("Words in Buttons"),
                               QStringLiteral("Words in MsgBox"));
    QCOMPARE(form3_->findChild<QLabel*>("Label3")->text(), QStringLiteral("Words in ALT"));
    QCOMPARE(form3_->findChild<QLabel*>("Label5")->text(), QStringLiteral("Words in MsgBox"));
    form3_->SetSectionCaptions(QStringLiteral("Words in META"),
                               QStringLiteral("Words in ALT+W.Status"),
                               QStringLiteral("Words in Buttons"), QStringLiteral("Words in Java"));
    QCOMPARE(form3_->findChild<QLabel*>("Label3")->text(), QStringLiteral("Words in ALT+W.Status"));
}

// ---- Adding results -------------------------------------------------------------------------

void TestResultsSummary::addAppendsBlockAndRecord() {
    quillet::CountResult counts;
    counts.textWords = 1000;
    counts.metaWords = 20;
    counts.charsWithSpaces = 300;
    counts.linesWithSpaces = 7;
    App().state.countResult = counts;
    // Sixty letters are more than the grid shows. The file row is expected to hold the first 50,
    // which also cuts off the extension, while the record is compared with the full path.
    const std::string longName(60, 'n');
    App().state.currentFileName = "/home/user/pages/" + longName + ".htm";
    document_->findChild<QCheckBox*>("CheckBox6")->setChecked(true);
    document_->findChild<QCheckBox*>("CheckBox8")->setChecked(true);
    form3_->ShowCounts(counts);
    // The price changed after the count is the one used.
    SetPrices(QStringLiteral("0,05"), QStringLiteral("1,5"), QStringLiteral("0,001"));

    QTest::mouseClick(form3_->Add, Qt::LeftButton);
    QVERIFY(dialogs_->messages.isEmpty());
    QVERIFY(!form3_->isVisible());

    SummaryGridModel* model = form4_->Model();
    QCOMPARE(model->rowCount(), 4);  // title, stamp, file, budget
    const QModelIndex stamp = model->index(1, 0);
    QVERIFY(stamp.data().toString().contains(QStringLiteral(" Del: ")));
    QCOMPARE(Background(stamp), kLightYellow);
    QCOMPARE(Foreground(stamp), QColor(Qt::black));
    // The stamp row is coloured in column 0 but not in column 6, where the model returns no
    // background at all. The title row differs: its column 5 is yellow too.
    QVERIFY(!model->index(1, 6).data(Qt::BackgroundRole).isValid());

    QCOMPARE(model->index(2, 0).data().toString(), QString::fromStdString(longName.substr(0, 50)));
    QCOMPARE(Background(model->index(2, 0)), kLightYellow);
    QCOMPARE(Foreground(model->index(2, 0)), QColor(255, 0, 0));
    QCOMPARE(model->index(2, 1).data().toString(), QStringLiteral("1000"));
    // The word total adds up the word columns before it: 1000 in the text and 20 in META, the
    // others being zero.
    QCOMPARE(model->index(2, 6).data().toString(), QStringLiteral("1020"));
    QCOMPARE(Background(model->index(2, 6)), kSalmon);
    QCOMPARE(Foreground(model->index(2, 2)), kNavy);
    QCOMPARE(Foreground(model->index(2, 3)), QColor(0, 128, 0));
    QCOMPARE(model->index(2, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QCOMPARE(model->index(2, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignLeft);

    // Each amount is a count times its price. Words at 0,05 give 1000 -> 50, 20 -> 1 and the total
    // 1020 -> 51. Characters at 0,001 give 300 -> 0,3 and lines at 1,5 give 7 -> 10,5. The results
    // are written with the separator in use and without trailing zeros.
    const QStringList budget = {
        QStringLiteral("BUDGET in Euros"), "50", "1", "0", "0", "0", "51", "0,3", "0", "10,5", "0"};
    for (int column = 0; column < budget.size(); ++column) {
        QCOMPARE(model->index(3, column).data().toString(), budget[column]);
        QCOMPARE(Background(model->index(3, column)), kNavy);
        QCOMPARE(Foreground(model->index(3, column)), QColor(Qt::white));
    }

    // One record, equal to the core's encoding of the values read at the click.
    quillet::SummaryWorkingFile& file = form4_->WorkingFile();
    QCOMPARE(file.RecordCount(), std::int64_t{1});
    const std::string bytes = ReadBytes(file.Path());
    // The file is exactly one header and one record long, with no end marker after the record.
    QCOMPARE(bytes.size(), quillet::kSummaryHeaderLength + quillet::kSummaryRecordLength);
    const std::string record = bytes.substr(quillet::kSummaryHeaderLength);
    quillet::SummaryRecord expected;
    expected.path = App().state.currentFileName;
    expected.counts = counts;
    expected.options.hyphen = true;
    expected.options.user = true;
    expected.date = quillet::LocalDate(std::time(nullptr));
    QCOMPARE(record, quillet::EncodeSummaryRecord(expected));
    // Checks the option flags as literal bytes, apart from the encoder used above. They start 15
    // bytes from the end of the record, leaving eight bytes behind them. Two boxes were ticked, so
    // there are two T among the seven characters; the sixth is a space, not an F.
    QCOMPARE(record.substr(record.size() - 15, 7), std::string("FTFFF T"));
}

// Two Adds of the same page give two full blocks; nothing is merged or replaced. In table rows, 0
// is the heading, 1 the title, 2 to 4 the first block and 5 to 7 the second. Cell() takes the
// column first and then the row, so the file names are at (0, 3) and (0, 6).
void TestResultsSummary::addTwiceAppendsTwoBlocks() {
    App().state.countResult.textWords = 5;
    form3_->ShowCounts(App().state.countResult);
    form3_->Add->click();
    form3_->ShowCounts(App().state.countResult);
    form3_->Add->click();
    QCOMPARE(TableRows(), std::size_t{8});
    QCOMPARE(form4_->WorkingFile().RecordCount(), std::int64_t{2});
    QCOMPARE(form4_->Table().Cell(0, 3), std::string("index.htm"));
    QCOMPARE(form4_->Table().Cell(0, 6), std::string("index.htm"));
    QCOMPARE(form4_->Table().Cell(0, 7), std::string("BUDGET in Euros"));
}

// Compares the file size as well as the record count, so closing the dialog must leave nothing but
// the header in the working file.
void TestResultsSummary::closeAddsNothing() {
    form3_->ShowCounts(App().state.countResult);
    QTest::mouseClick(form3_->Cerrar, Qt::LeftButton);
    QVERIFY(!form3_->isVisible());
    QCOMPARE(TableRows(), std::size_t{2});
    QCOMPARE(form4_->WorkingFile().RecordCount(), std::int64_t{0});
    QCOMPARE(ReadBytes(form4_->WorkingFile().Path()).size(), quillet::kSummaryHeaderLength);
}

// amountsDone is the number of budget columns already filled when the conversion fails. Prices are
// converted as the columns need them, so it depends on which price is bad.
void TestResultsSummary::badPriceKeepsPartialRows_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("chars");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("amountsDone");

    QTest::newRow("empty word price") << ""
                                      << "0"
                                      << "'' is not a valid floating point value" << 0;
    // Spaces are taken out before the conversion, so "1 2x" is quoted in the message as '12x'.
    QTest::newRow("letters in the word price") << "1 2x"
                                               << "0"
                                               << "'12x' is not a valid floating point value" << 0;
    // The word price is good and fills columns 1 to 6, the five word counts and their total. The
    // character price is first needed for column 7, so the amounts stop at 6.
    QTest::newRow("bad char price after good words")
        << "0,5"
        << "abc"
        << "'abc' is not a valid floating point value" << 6;
}

// A price that cannot be converted stops the Add halfway. The stamp, file and budget rows are
// already in the grid and stay there with the amounts done so far, the dialog stays open, and no
// record is written.
void TestResultsSummary::badPriceKeepsPartialRows() {
    QFETCH(QString, word);
    QFETCH(QString, chars);
    QFETCH(QString, message);
    QFETCH(int, amountsDone);

    App().state.countResult.textWords = 10;
    SetPrices(word, QStringLiteral("0"), chars);
    form3_->ShowCounts(App().state.countResult);
    const std::string before = ReadBytes(form4_->WorkingFile().Path());
    form3_->Add->click();

    QCOMPARE(dialogs_->messages, QStringList{message});
    QVERIFY(form3_->isVisible());
    QCOMPARE(form4_->Model()->rowCount(), 4);
    QCOMPARE(form4_->WorkingFile().RecordCount(), std::int64_t{0});
    QCOMPARE(ReadBytes(form4_->WorkingFile().Path()), before);
    for (int column = 1; column <= 10; ++column) {
        // Columns up to amountsDone must hold text and the later ones must be empty. With
        // amountsDone at 6, column 6 is filled and column 7 is not.
        QCOMPARE(form4_->Model()->index(3, column).data().toString().isEmpty(),
                 column > amountsDone);
    }

    // Corrected, a second Add appends a complete block and the record.
    SetPrices(QStringLiteral("0,5"), QStringLiteral("0"), QStringLiteral("0"));
    form3_->Add->click();
    // The partial block is not taken back: 2 starting rows, 3 partial and 3 complete make 8. The
    // new budget is in table row 7, where 10 words at 0,5 give 5.
    QCOMPARE(TableRows(), std::size_t{8});
    QCOMPARE(form4_->Table().Cell(1, 7), std::string("5"));
    QCOMPARE(form4_->WorkingFile().RecordCount(), std::int64_t{1});
    QVERIFY(!form3_->isVisible());
    form3_->hide();
}

// ---- Summary window -------------------------------------------------------------------------

void TestResultsSummary::summaryWindowLayout() {
    QCOMPARE(form4_->windowTitle(), QStringLiteral("Summary"));
    QCOMPARE(form4_->Grid1->objectName(), QStringLiteral("Grid1"));
    QVERIFY(!form4_->Grid1->showGrid());
    QCOMPARE(form4_->Grid1->verticalHeader()->defaultSectionSize(), 18);
    QCOMPARE(form4_->Grid1->horizontalHeader()->height(), 18);
    QCOMPARE(form4_->Grid1->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(form4_->Grid1->selectionMode(), QAbstractItemView::ContiguousSelection);
    // The width is compared exactly, so this relies on no earlier test having resized the window.
    QCOMPARE(form4_->width(), 665);

    // The heading row is the view's header, left for column 0 and right for the others.
    SummaryGridModel* model = form4_->Model();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File info"));
    QCOMPARE(model->headerData(10, Qt::Horizontal).toString(), QStringLiteral("LinesNSP"));
    QCOMPARE(model->headerData(6, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Quillet 2.2 Summary"));
    QCOMPARE(Background(model->index(0, 5)), kLightYellow);

    QMenu* file = form4_->menuBar()->findChild<QMenu*>("File1");
    QVERIFY(file);
    QStringList items;
    for (const QAction* action : file->actions()) {
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    QCOMPARE(items, (QStringList{"Clear &window", "-", "&Print summary", "Printer &Setup", "-",
                                 "&Export summary", "&Open saved summary", "&Analysis...", "-",
                                 "&Close"}));
    QStringList exports;
    for (const QAction* action : form4_->Exportsummary1->menu()->actions()) {
        exports << action->text();
    }
    QCOMPARE(exports, (QStringList{"&XLS", "&DBF", "&TXT", "&QLS", "&HTML"}));

    // Close only hides the window, and Printer Setup runs the printer dialog.
    form4_->ShowSummary();
    QVERIFY(form4_->isVisible());
    form4_->Cerrar1->trigger();
    QVERIFY(!form4_->isVisible());
    // The queued answer is false, as if the user cancelled. An empty queue afterwards proves that
    // the menu item really asked for the printer dialog.
    dialogs_->printerAnswers.push_back(false);
    form4_->Printersetup1->trigger();
    QVERIFY(dialogs_->printerAnswers.empty());

    // Print summary shows the Print summary dialog without blocking.
    TPrintsummary printDialog;
    App().printSummary = &printDialog;
    // A scope guard made from a unique_ptr with its own deleter, which sets App().printSummary to
    // null. QVERIFY returns from the function when it fails, so a plain reset at the end could be
    // skipped. Declared after printDialog, the guard runs before that dialog is destroyed.
    const std::unique_ptr<TPrintsummary*, void (*)(TPrintsummary**)> restore(
        &App().printSummary, [](TPrintsummary** slot) { *slot = nullptr; });
    form4_->SpeedButton2->click();
    QVERIFY(printDialog.isVisible());
    printDialog.hide();
    form4_->Imprimir1->trigger();
    QVERIFY(printDialog.isVisible());
}

// An empty text means the button's caption is not checked, only its hints. The five export buttons
// have captions equal to the entries of the export menu.
void TestResultsSummary::toolBarHints_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("text");
    QTest::newRow("clear") << "SpeedButton1"
                           << "Clear summary window"
                           << "";
    QTest::newRow("print") << "SpeedButton2"
                           << "Print summary"
                           << "";
    QTest::newRow("setup") << "SpeedButton6"
                           << "Printer setup"
                           << "";
    QTest::newRow("open") << "SpeedButton7"
                          << "Open saved summary"
                          << "";
    QTest::newRow("close") << "SpeedButton4"
                           << "Close summary"
                           << "";
    QTest::newRow("xls") << "XLS"
                         << "Export to XLS format"
                         << "&XLS";
    QTest::newRow("dbf") << "DBF"
                         << "Export to Data Base File format"
                         << "&DBF";
    QTest::newRow("txt") << "TXT"
                         << "Export to Text file"
                         << "&TXT";
    QTest::newRow("qls") << "QLS"
                         << "Export to Quillet Summary format"
                         << "&QLS";
    QTest::newRow("html") << "HTML"
                          << "Export to HTML format"
                          << "&HTML";
}

void TestResultsSummary::toolBarHints() {
    QFETCH(QString, name);
    QFETCH(QString, hint);
    QFETCH(QString, text);
    const auto* button = form4_->findChild<QToolButton*>(name);
    QVERIFY(button);
    QCOMPARE(button->toolTip(), hint);
    QCOMPARE(button->statusTip(), hint);
    if (!text.isEmpty()) {
        QCOMPARE(button->text(), text);
    }
    const auto* label = form4_->findChild<QLabel*>("Label1");
    QCOMPARE(label->text(), QStringLiteral("Export to:"));
    QCOMPARE(label->palette().color(QPalette::WindowText), kNavy);
    QVERIFY(label->font().underline());
    QCOMPARE(label->font().pixelSize(), 16);
}

// The model chooses colours and alignment from the text in the row, so writing cells straight into
// the table is enough to get each kind of row. No Add is needed.
void TestResultsSummary::rowColoursAndAlignment() {
    quillet::SummaryTable& table = form4_->Table();
    const std::size_t summaryRow = table.AppendRow();
    // The name also ends in .htm, yet the row must be drawn as a summary heading, with black text
    // on yellow and not the red of a file name.
    table.SetCell(0, summaryRow, "Summary of May.htm");
    table.SetCell(1, summaryRow, "7");
    const std::size_t rtfRow = table.AppendRow();
    table.SetCell(0, rtfRow, "letter.rtf");
    const std::size_t footerRow = table.AppendRow();
    table.SetCell(5, footerRow, "Footer");
    table.SetCell(0, footerRow, "Footer");
    // The rows were written behind the model's back. RowsAppended() brings the model and view up
    // to date before any index is asked for.
    form4_->RowsAppended();

    SummaryGridModel* model = form4_->Model();
    // Table rows count the heading and model rows do not, so each table row is reduced by one to
    // get its model row.
    const int summary = static_cast<int>(summaryRow) - 1;
    QCOMPARE(Background(model->index(summary, 1)), kLightYellow);
    QCOMPARE(Foreground(model->index(summary, 0)), QColor(Qt::black));
    // Taken from the menu palette of the running style and not written as a fixed colour, so the
    // test holds under any theme.
    const QColor menu = QApplication::palette("QMenu").color(QPalette::Active, QPalette::Window);
    QCOMPARE(Background(model->index(static_cast<int>(rtfRow) - 1, 0)), menu);
    QCOMPARE(Foreground(model->index(static_cast<int>(rtfRow) - 1, 0)), QColor(255, 0, 0));
    QCOMPARE(Background(model->index(static_cast<int>(footerRow) - 1, 5)), menu);
    // "Footer" right-aligned even in column 0.
    QCOMPARE(model->index(static_cast<int>(footerRow) - 1, 0)
                     .data(Qt::TextAlignmentRole)
                     .value<Qt::Alignment>() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QVERIFY(
        !model->index(static_cast<int>(rtfRow) - 1, 0).data(Qt::FontRole).value<QFont>().bold());
}

// Uses a budget row, which is normally navy and right-aligned, so the defaults are easy to tell
// apart from the usual drawing. The flag is in the shared table, and the test clears it again.
void TestResultsSummary::paintingSuspendedDrawsDefaults() {
    quillet::SummaryTable& table = form4_->Table();
    const std::size_t row = table.AppendRow();
    table.SetCell(0, row, "BUDGET in Euros");
    table.SetCell(1, row, "3");
    table.SetPaintingSuspended(true);
    form4_->RowsAppended();
    SummaryGridModel* model = form4_->Model();
    const QModelIndex cell = model->index(static_cast<int>(row) - 1, 1);
    QVERIFY(!cell.data(Qt::BackgroundRole).isValid());
    QCOMPARE(cell.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
             Qt::AlignLeft);

    // Cleared, the flag gives the row its colours on the next repaint.
    QSignalSpy repaint(model, &QAbstractItemModel::dataChanged);
    table.SetPaintingSuspended(false);
    form4_->RowsAppended();
    QVERIFY(!repaint.isEmpty());
    QCOMPARE(Background(cell), kNavy);
}

void TestResultsSummary::copySelectedCells() {
    quillet::SummaryTable& table = form4_->Table();
    for (int n = 0; n < 3; ++n) {
        const std::size_t row = table.AppendRow();
        table.SetCell(0, row, "file" + std::to_string(n));
        table.SetCell(1, row, std::to_string(n * 10));
        table.SetCell(2, row, std::to_string(n * 100));
    }
    form4_->RowsAppended();
    SummaryGridModel* model = form4_->Model();
    // Model row 0 is the title and row 1 is file0, so rows 2 and 3 are file1 and file2. Columns 1
    // and 2 there hold 10, 100 and 20, 200. The copy puts tabs between columns and a line break
    // between rows, with none at the end.
    form4_->Grid1->selectionModel()->select(QItemSelection(model->index(2, 1), model->index(3, 2)),
                                            QItemSelectionModel::Select);
    // Emptied first, so text left by another test cannot make the comparison pass.
    QApplication::clipboard()->clear();
    QTest::keyClick(form4_->Grid1, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("10\t100\n20\t200"));
}

void TestResultsSummary::clear_data() {
    QTest::addColumn<bool>("toolbar");
    QTest::newRow("menu") << false;
    QTest::newRow("toolbar") << true;
}

void TestResultsSummary::clear() {
    QFETCH(bool, toolbar);
    App().state.countResult.textWords = 3;
    // click() also works while the dialog is hidden, so blocks can be added without calling
    // ShowCounts() first.
    form3_->Add->click();
    form3_->Add->click();
    // One title row and two blocks of three make 7 model rows.
    QCOMPARE(form4_->Model()->rowCount(), 7);
    QCOMPARE(form4_->WorkingFile().RecordCount(), std::int64_t{2});

    // The two blocks were never saved; the user lets them go.
    dialogs_->saveChoices.push_back(UserDialogs::SaveChoice::Discard);
    if (toolbar) {
        QTest::mouseClick(form4_->SpeedButton1, Qt::LeftButton);
    } else {
        form4_->Limpiar1->trigger();
    }
    QVERIFY(dialogs_->messages.isEmpty());
    QCOMPARE(form4_->Model()->rowCount(), 1);
    QCOMPARE(form4_->Table().Cell(0, 1), std::string("Quillet 2.2 Summary"));
    QCOMPARE(form4_->WorkingFile().RecordCount(), std::int64_t{0});
    QCOMPARE(ReadBytes(form4_->WorkingFile().Path()).size(), quillet::kSummaryHeaderLength);

    // Records after a clear start again at the template's header.
    form3_->Add->click();
    QCOMPARE(ReadBytes(form4_->WorkingFile().Path()).size(),
             quillet::kSummaryHeaderLength + quillet::kSummaryRecordLength);
}

// The menu item and the toolbar button do the same steps in a different order, which only shows
// when the file reset fails. The menu resets the file first, so all 4 rows remain. The toolbar
// empties the grid first, so only the title remains.
void TestResultsSummary::failedResetFollowsStepOrder_data() {
    QTest::addColumn<bool>("toolbar");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("menu keeps the rows") << false << 4;
    QTest::newRow("toolbar removes the rows first") << true << 1;
}

void TestResultsSummary::failedResetFollowsStepOrder() {
    QFETCH(bool, toolbar);
    QFETCH(int, rowsAfter);
    form3_->Add->click();
    QCOMPARE(form4_->WorkingFile().RecordCount(), std::int64_t{1});

    // Without its template the working file cannot be reset.
    const QString templatePath = folder_.filePath("config.ql1");
    const QString aside = folder_.filePath("config.aside");
    QVERIFY(QFile::rename(templatePath, aside));
    if (toolbar) {
        form4_->SpeedButton1Click();
    } else {
        form4_->Limpiar1Click();
    }
    // The template is put back before anything is compared. A failed QCOMPARE leaves the function
    // at once, and without the template the clear in init() would then fail for the tests that
    // follow.
    QVERIFY(QFile::rename(aside, templatePath));

    QCOMPARE(dialogs_->messages.size(), 1);
    QVERIFY(!dialogs_->messages.first().isEmpty());
    QCOMPARE(form4_->Model()->rowCount(), rowsAfter);
    // The failed reset must not lose data: the record added before is still in the file, even
    // where the toolbar has already emptied the grid.
    QCOMPARE(form4_->WorkingFile().RecordCount(), std::int64_t{1});
    // The working file still takes records after the failed reset.
    form3_->Add->click();
    QCOMPARE(form4_->WorkingFile().RecordCount(), std::int64_t{2});
}

void TestResultsSummary::autosizeOnShow() {
    // Forty wide letters and the extension make 44 characters, under the grid's limit of 50, so
    // the whole name is shown and can be measured.
    App().state.currentFileName = "/data/" + std::string(40, 'W') + ".htm";
    form3_->Add->click();
    QHeaderView* heading = form4_->Grid1->horizontalHeader();
    // Squeezes the column first, so the width found after ShowSummary() must come from the
    // automatic sizing.
    heading->resizeSection(0, 10);
    form4_->ShowSummary();
    const int widened = heading->sectionSize(0);
    const QFontMetrics metrics(form4_->Model()->CellFont(3, 0));
    QVERIFY(widened >= metrics.horizontalAdvance(QString(40, QLatin1Char('W')) + ".htm") + 2);
    // The width is also stored in the table, not just in the view's header, and the two must
    // agree.
    QCOMPARE(form4_->Table().ColumnWidth(0), widened);
    // A hand-made width goes back to the text's on the next show.
    form4_->hide();
    heading->resizeSection(0, 500);
    form4_->ShowSummary();
    QCOMPARE(heading->sectionSize(0), widened);
    form4_->hide();
}

// Fills the table directly and calls RowsAppended() once for all rows. The time is only printed,
// with no limit, so a slow machine does not fail the test.
void TestResultsSummary::tenThousandRows() {
    quillet::SummaryTable& table = form4_->Table();
    for (int n = 0; n < 10000; ++n) {
        const std::size_t row = table.AppendRow();
        table.SetCell(0, row, "page" + std::to_string(n) + ".htm");
        table.SetCell(1, row, std::to_string(n));
        table.SetCell(6, row, std::to_string(n * 2));
    }
    QElapsedTimer timer;
    timer.start();
    form4_->RowsAppended();
    form4_->ShowSummary();
    form4_->ScrollToEnd();
    // Lets pending layout and paint events run, so the time covers the drawing and the scroll
    // position is settled before it is checked.
    QApplication::processEvents();
    qInfo("10,000 rows: appended, shown, sized and scrolled in %lld ms", timer.elapsed());

    SummaryGridModel* model = form4_->Model();
    QCOMPARE(model->rowCount(), 10001);
    // The title takes model row 0, so page n is in row n + 1: row 5000 is page4999, and row 10000
    // is page 9999 with a total of 19998.
    QCOMPARE(model->index(5000, 0).data().toString(), QStringLiteral("page4999.htm"));
    QCOMPARE(model->index(10000, 6).data().toString(), QStringLiteral("19998"));
    QCOMPARE(Background(model->index(10000, 6)), kSalmon);
    QCOMPARE(Foreground(model->index(7, 0)), QColor(255, 0, 0));
    const QModelIndex last = model->index(10000, 0);
    // The last row's rectangle must overlap the visible part of the grid, which shows that
    // ScrollToEnd() really reached it.
    QVERIFY(form4_->Grid1->viewport()->rect().intersects(form4_->Grid1->visualRect(last)));
    form4_->hide();
}

// Builds separate windows in an otherwise empty folder, first with no template and then with one
// that is not a valid header. TemplateMissing() is true in both cases, and TemplateProblem() gives
// the reason. The inner blocks destroy each window before the next step.
void TestResultsSummary::templateMissingOrDamaged() {
    QTemporaryDir empty;
    QVERIFY(QDir::setCurrent(empty.path()));
    {
        TForm4 missing;
        QVERIFY(missing.TemplateMissing());
        QVERIFY(!missing.HasWorkingFile());
        QCOMPARE(
            missing.TemplateProblem(),
            QString::fromUtf8(quillet::kMissingTemplateMessage.data(),
                              static_cast<qsizetype>(quillet::kMissingTemplateMessage.size())));
    }
    {
        QFile damaged(empty.filePath("config.ql1"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a dBase header");
        damaged.close();
        TForm4 window;
        QVERIFY(window.TemplateMissing());
        QVERIFY(!window.TemplateProblem().isEmpty());
        // Nothing but the template was left in the folder.
        QCOMPARE(QDir(empty.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
    // The shared template is in folder_, and the temporary folder is deleted when this function
    // returns, so the process has to move back first.
    QVERIFY(QDir::setCurrent(folder_.path()));
}

// Uses a window of its own, so that form4_ keeps its working file for the tests after this one.
// The path is copied before FinishWorkingFile(), since the window no longer has a working file to
// ask afterwards.
void TestResultsSummary::finishDeletesWorkingFile() {
    TForm4 window;
    QVERIFY(window.HasWorkingFile());
    const std::filesystem::path path = window.WorkingFile().Path();
    QVERIFY(std::filesystem::exists(path));
    QVERIFY(path.filename().string().starts_with("."));
    QCOMPARE(path.parent_path(), std::filesystem::current_path());
    window.FinishWorkingFile();
    QVERIFY(!window.HasWorkingFile());
    QVERIFY(!std::filesystem::exists(path));
}

// With QUILLET_SCREENSHOTS set to a folder, the Summary window after two adds is saved there as
// summary.png (scripts/screenshots/summary runs it).
void TestResultsSummary::screenshot() {
    const QString out = qEnvironmentVariable("QUILLET_SCREENSHOTS");
    if (out.isEmpty()) {
        QSKIP("QUILLET_SCREENSHOTS is not set");
    }
    document_->findChild<QCheckBox*>("CheckBox5")->setChecked(true);
    SetPrices(QStringLiteral("0,08"), QStringLiteral("1,2"), QStringLiteral("0,002"));
    // The counts are filled in by position, so these numbers depend on the order of the members of
    // CountResult.
    const std::pair<const char*, quillet::CountResult> files[] = {
        {"/home/user/site/index.htm", {1240, 36, 18, 7, 4, 8120, 6890, 148, 126}},
        {"/home/user/site/products/catalogue-2024.htm",
         {3127, 52, 41, 12, 9, 20455, 17380, 372, 317}}};
    for (const auto& [name, counts] : files) {
        App().state.currentFileName = name;
        App().state.countResult = counts;
        form3_->ShowCounts(counts);
        form3_->Add->click();
    }
    form4_->ShowSummary();
    QApplication::processEvents();
    QVERIFY(form4_->grab().save(QDir(out).filePath(QStringLiteral("summary.png"))));
    // Shows the second page's counts again, because Add has closed the dialog, and saves it as
    // results.png beside the summary picture.
    form3_->ShowCounts(files[1].second);
    QApplication::processEvents();
    QVERIFY(form3_->grab().save(QDir(out).filePath(QStringLiteral("results.png"))));
    form3_->hide();
    form4_->hide();
}

// Provides main() with a QApplication, which widgets need. The class with Q_OBJECT is defined in
// this source file and not in a header, so the moc output has to be included after it.
QTEST_MAIN(TestResultsSummary)
#include "test_results_summary.moc"
