// The Summary window's exports and "Open saved summary", driven through the window's own menu
// items and toolbar buttons with scripted dialogs. Every written file is read back by a reader
// that did not write it: dbfread and openpyxl in a separate Python process, the saved summary
// reader, a plain scan of the HTML table, the bytes of the text file and the clipboard.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "gui/app/app_state.h"
#include "gui/summary/form4.h"
#include "gui/summary/summary_grid_model.h"
#include "scripted_dialogs.h"
#include "summary/dbf_file.h"
#include "summary/summary_files.h"
#include "summary/summary_record.h"

#ifndef QUILLET_PYTHON
// Used when the build does not define the interpreter path. Whichever Python is chosen must be
// able to import dbfread and openpyxl, since the DBF and workbook tests run scripts that need
// them.
#define QUILLET_PYTHON "/usr/bin/python3"
#endif

namespace fs = std::filesystem;

namespace {

// Binary mode keeps carriage returns and end-of-file bytes exactly as stored, which the byte
// comparisons below depend on. A file that cannot be opened reads as an empty string, not as an
// error.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the file or truncates an existing one. Binary mode matters because the hand-written
// summaries spell out their own "\r\n" line ends.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Decodes UTF-8 with an explicit length, so the conversion does not stop at a zero byte.
QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A cell without a background gives a default brush, whose colour is black. Code that must tell
// "no colour" from black therefore checks isValid() on the role first, as htmlTable does.
QColor Background(const QModelIndex& index) {
    return index.data(Qt::BackgroundRole).value<QBrush>().color();
}
QColor Foreground(const QModelIndex& index) {
    return index.data(Qt::ForegroundRole).value<QBrush>().color();
}

// Gives the "#RRGGBB" form in capitals that the HTML checks search for: QColor(253, 244, 152)
// becomes "#FDF498".
QString Hex(const QColor& colour) {
    return colour.name(QColor::HexRgb).toUpper();
}

// Runs a Python script on one file and returns its standard output parsed as JSON.
QJsonDocument RunPython(const QString& script, const QString& file) {
    QProcess python;
    // With "-c" the script text is the program and the file that follows it arrives as
    // sys.argv[1].
    python.start(QStringLiteral(QUILLET_PYTHON), {QStringLiteral("-c"), script, file});
    // Waits up to 60 seconds. A failed start, a timeout or a Python exception (non-zero exit code)
    // gives an empty document, which callers detect with isEmpty() on the object they take from
    // it.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning("python failed: %s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput());
}

// Records what each save dialog was asked with, on top of the scripted answers.
class RecordingDialogs : public ScriptedDialogs {
  public:
    // One entry per save dialog, holding the arguments as the window passed them, before any
    // scripted answer is applied.
    struct SaveCall {
        QString filter;
        int filterIndex = 0;
        QString proposedName;
        QString defaultSuffix;
        bool confirmOverwrite = false;
    };
    QList<SaveCall> saveCalls;
    QStringList openFilters;

    QString SaveFileName(QWidget* parent, FileKind kind, const QString& filter, int& filterIndex,
                         const QString& proposedName, const QString& defaultSuffix,
                         bool confirmOverwrite) override {
        // Recorded before the call is passed on, because filterIndex is a reference the scripted
        // answer may change, and the tests need the index the window proposed.
        saveCalls.append({filter, filterIndex, proposedName, defaultSuffix, confirmOverwrite});
        return ScriptedDialogs::SaveFileName(parent, kind, filter, filterIndex, proposedName,
                                             defaultSuffix, confirmOverwrite);
    }
    QString OpenFileName(QWidget* parent, FileKind kind, const QString& filter,
                         int& filterIndex) override {
        openFilters << filter;
        return ScriptedDialogs::OpenFileName(parent, kind, filter, filterIndex);
    }
};

// The five exports, each reachable from its menu item and its toolbar button.
enum class Export { Xls, Dbf, Txt, Qls, Html };

}  // namespace

// Lets QVariant carry the enum, which addColumn and QFETCH rely on. It specialises a Qt template,
// so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Export)

class TestSummaryExports : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this once before everything else, init() before every test function and every
    // data row, and cleanupTestCase() once at the end. A slot ending in _data supplies the rows
    // for the test of the same name.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void dialogsAndCancel_data();
    void dialogsAndCancel();
    void nameUsedAsTyped_data();
    void nameUsedAsTyped();
    void exportFailureLeavesWorkingFile_data();
    void exportFailureLeavesWorkingFile();
    void overwriteReplacesFile();

    void dbfReadsBackWithDbfread();
    void xlsxReadsBackWithOpenpyxl();
    void qlsReadsBack();
    void htmlTable();
    void textFileAndClipboard();

    void openReplacesLargerTable();
    void openRestoresRoundTrip();
    void openOtherColumnCount();
    void openFailureKeepsGrid_data();
    void openFailureKeepsGrid();
    void openCancelChangesNothing();

  private:
    // Appends one file's results to both the window's table and its working file. The table grows
    // by three rows and the working file by one record.
    void AddFile(const std::string& path, std::int64_t textWords, std::int64_t metaWords);
    void Run(Export kind, bool toolbar);
    QStringList FolderEntries() const;
    fs::path InFolder(const char* name) const {
        return fs::path(folder_.filePath(name).toStdString());
    }
    // A reference to the live table, so its contents change as the window works. Tests that need
    // an earlier state take a copy.
    quillet::SummaryTable& Table() { return form4_->Table(); }

    // Shared by all the tests and also the current directory while they run. It holds the template
    // copy and the hidden working file, so tests remove the exports they write here.
    QTemporaryDir folder_;
    QString startFolder_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    // Declared after the dialogs and the folder, so even without cleanupTestCase() the window
    // would be destroyed before either of them.
    std::unique_ptr<TForm4> form4_;
};

void TestSummaryExports::initTestCase() {
    QVERIFY(folder_.isValid());
    startFolder_ = QDir::currentPath();
    // The template has to be in place, and the current directory changed, before the window is
    // constructed, because the two checks at the end ask the new window whether it found its
    // template and has a working file.
    QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), folder_.filePath("config.ql1")));
    QVERIFY(QDir::setCurrent(folder_.path()));
    dialogs_ = std::make_unique<RecordingDialogs>();
    form4_ = std::make_unique<TForm4>();
    // The application state keeps a plain pointer while form4_ keeps ownership, so
    // cleanupTestCase() must clear the state before destroying the window.
    App().form4 = form4_.get();
    QVERIFY(!form4_->TemplateMissing());
    QVERIFY(form4_->HasWorkingFile());
}

void TestSummaryExports::init() {
    // Scripted answers and recorded calls are emptied first, so that an answer left unused by a
    // test that stopped early cannot be taken by a dialog of the next one.
    dialogs_->messages.clear();
    dialogs_->saveCalls.clear();
    dialogs_->openFilters.clear();
    dialogs_->saveAnswers.clear();
    dialogs_->openAnswers.clear();
    dialogs_->saveChoices.clear();
    dialogs_->saveQuestions.clear();
    // Clearing leaves two rows: the heading (table row 0) and the title row (table row 1). The
    // next check confirms this, since every row number used in the tests counts from there.
    form4_->Limpiar1Click();
    QCOMPARE(Table().RowCount(), std::size_t{2});
    // Two files: an ordinary page and an RTF document, whose name cell takes the menu colour.
    AddFile("/home/user/pages/index.htm", 1000, 20);
    // Each file takes three table rows, so the total is 2 + 2 * 3 = 8. The name stands in the
    // second row of each group: index.htm in table row 3 and this document in row 6. The inverted
    // exclamation mark makes the exports handle a character outside ASCII.
    AddFile("/home/user/docs/Brief \u00A1nuevo!.rtf", 7, 0);
    QCOMPARE(Table().RowCount(), std::size_t{8});
}

void TestSummaryExports::cleanupTestCase() {
    // The order matters: the global pointer goes first so it never points at a destroyed window,
    // then the window, then its dialogs. The old current directory is restored before the
    // temporary folder is removed with the test object.
    App() = AppForms{};
    form4_.reset();
    dialogs_.reset();
    QDir::setCurrent(startFolder_);
}

void TestSummaryExports::AddFile(const std::string& path, std::int64_t textWords,
                                 std::int64_t metaWords) {
    quillet::SingleFileResults results;
    results.counts.textWords = textWords;
    results.counts.metaWords = metaWords;
    // The other counts are derived from the word count: 1000 words give 6000 characters with
    // spaces, 5000 without and 100 lines. Integer division gives the 7-word document 0 lines.
    results.counts.charsWithSpaces = textWords * 6;
    results.counts.charsWithoutSpaces = textWords * 5;
    results.counts.linesWithSpaces = textWords / 10;
    results.prices.word = "0.5";
    results.currency = "Euros";
    results.delimiterSet = "-";
    results.currentFileName = path;
    results.decimalSeparator = ".";
    results.stamp = {"03/02/2024", "10:11:12"};
    // The calendar date is set apart from the displayed stamp: both mean 3 February 2024, the
    // stamp with the day first. The DBF test expects this day back as 2024-02-03.
    results.date = std::chrono::year{2024} / 2 / 3;
    // Fills the table and the working file behind the window's back, so RowsAppended() has to
    // follow for the model and grid to take in the new rows.
    quillet::AddSingleFileResults(Table(), form4_->WorkingFile(), results);
    form4_->RowsAppended();
}

void TestSummaryExports::Run(Export kind, bool toolbar) {
    struct Command {
        QAction* menu;
        QToolButton* button;
    };
    // The entries must stay in the order of the Export enumerators, because the enum value is used
    // directly as the array index: Export::Txt is 2 and picks TXT1 and TXT.
    const Command commands[] = {{form4_->XLS1, form4_->XLS},
                                {form4_->DBF1, form4_->DBF},
                                {form4_->TXT1, form4_->TXT},
                                {form4_->QLS1, form4_->QLS},
                                {form4_->HTML1, form4_->HTML}};
    const Command& command = commands[static_cast<int>(kind)];
    if (toolbar) {
        // Sends real mouse press and release events, so the button must be enabled and wired up
        // for the command to run. The other branch triggers the menu action.
        QTest::mouseClick(command.button, Qt::LeftButton);
    } else {
        command.menu->trigger();
    }
}

// The list comes back sorted by name, so the results of two calls can be compared directly to show
// that nothing was added or removed.
QStringList TestSummaryExports::FolderEntries() const {
    // Hidden files too: the working file is one, and a temporary file left behind would be one.
    return QDir(folder_.path())
        .entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
}

// ---- Dialogs ---------------------------------------------------------------------------------

void TestSummaryExports::dialogsAndCancel_data() {
    QTest::addColumn<Export>("kind");
    QTest::addColumn<bool>("toolbar");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("proposed");

    struct Row {
        const char* name;
        Export kind;
        const char* filter;
        // Counted from 1 over the "label|pattern" pairs in the filter. The XLS filter has two
        // pairs, so 2 preselects the *.xlsx one, matching the proposed untitled.xlsx.
        int filterIndex;
        const char* proposed;
    };
    const Row rows[] = {
        {"XLS", Export::Xls, "XLS file format (*.xls)|*.xls|Excel workbook (*.xlsx)|*.xlsx", 2,
         "untitled.xlsx"},
        {"DBF", Export::Dbf, "dBase file format (*.dbf)|*.dbf", 1, "untitled.dbf"},
        {"TXT", Export::Txt, "Text file format (*.txt)|*.txt", 1, "untitled.txt"},
        {"QLS", Export::Qls, "Quillet summary (*.qls)|*.qls", 1, "untitled.qls"},
        {"HTML", Export::Html, "HTML file format (*.htm)|*.htm", 1, "untitled.htm"},
    };
    for (const Row& row : rows) {
        // Every export is tried from both places, which makes ten rows with names such as "XLS
        // menu" and "XLS button".
        for (bool toolbar : {false, true}) {
            QTest::addRow("%s %s", row.name, toolbar ? "button" : "menu")
                << row.kind << toolbar << QString::fromLatin1(row.filter) << row.filterIndex
                << QString::fromLatin1(row.proposed);
        }
    }
}

void TestSummaryExports::dialogsAndCancel() {
    QFETCH(Export, kind);
    QFETCH(bool, toolbar);
    QFETCH(QString, filter);
    QFETCH(int, filterIndex);
    QFETCH(QString, proposed);

    // The folder, the working file's bytes and the clipboard are all captured before the command
    // runs, so that the comparisons at the end can show the cancel left each of them alone.
    const QStringList before = FolderEntries();
    const std::string working = ReadBytes(form4_->WorkingFile().Path());
    // The text export also fills the clipboard, so a known text is put there first; it must
    // survive a cancelled dialog.
    QApplication::clipboard()->setText(QStringLiteral("left alone"));
    dialogs_->saveAnswers.push_back({});  // cancel
    Run(kind, toolbar);

    // Exactly one dialog may have been shown. The check also guards front(), which must not be
    // called on an empty list, because a failed QCOMPARE returns from the test.
    QCOMPARE(dialogs_->saveCalls.size(), 1);
    const RecordingDialogs::SaveCall& call = dialogs_->saveCalls.front();
    QCOMPARE(call.filter, filter);
    QCOMPARE(call.filterIndex, filterIndex);
    QCOMPARE(call.proposedName, proposed);
    QCOMPARE(call.defaultSuffix, QString());  // the name is used as typed
    QVERIFY(call.confirmOverwrite);
    // Cancelled: nothing written, nothing said, the clipboard and the working file untouched.
    QCOMPARE(FolderEntries(), before);
    QVERIFY(dialogs_->messages.isEmpty());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("left alone"));
    QCOMPARE(ReadBytes(form4_->WorkingFile().Path()), working);
    QCOMPARE(Table().RowCount(), std::size_t{8});
}

// The typed names lack the usual extension or carry another one. An export that added or corrected
// a suffix would create a file with a different name and fail the folder listing.
void TestSummaryExports::nameUsedAsTyped_data() {
    QTest::addColumn<Export>("kind");
    QTest::addColumn<QString>("typed");
    QTest::newRow("XLS without extension") << Export::Xls << QStringLiteral("sheet");
    QTest::newRow("XLS with the old extension") << Export::Xls << QStringLiteral("sheet.xls");
    QTest::newRow("DBF without extension") << Export::Dbf << QStringLiteral("records");
    QTest::newRow("TXT with another extension") << Export::Txt << QStringLiteral("grid.csv");
    QTest::newRow("QLS without extension") << Export::Qls << QStringLiteral("saved");
    QTest::newRow("HTML as .html") << Export::Html << QStringLiteral("page.html");
}

void TestSummaryExports::nameUsedAsTyped() {
    QFETCH(Export, kind);
    QFETCH(QString, typed);
    // A folder of its own, so the listing below is not mixed with the template and the working
    // file in the shared folder.
    QTemporaryDir out;
    const QString name = out.filePath(typed);
    // The 1 is the filter chosen in the dialog. For the XLS rows that is the *.xls entry, and the
    // typed name must still be kept unchanged.
    dialogs_->saveAnswers.push_back({name, 1});
    Run(kind, false);
    QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('\n')));
    // Exactly the typed name, and no temporary file left beside it.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{typed});
    QVERIFY(QFileInfo(name).size() > 0);
}

void TestSummaryExports::exportFailureLeavesWorkingFile_data() {
    QTest::addColumn<Export>("kind");
    // Chooses between the two ways the target path can be impossible: false for a folder that does
    // not exist, true for a path that runs through a plain file.
    QTest::addColumn<bool>("underAFile");
    const std::pair<const char*, Export> kinds[] = {{"XLS", Export::Xls},
                                                    {"DBF", Export::Dbf},
                                                    {"TXT", Export::Txt},
                                                    {"QLS", Export::Qls},
                                                    {"HTML", Export::Html}};
    for (const auto& [name, kind] : kinds) {
        QTest::addRow("%s missing folder", name) << kind << false;
        // A plain file where a folder should be: refused even for a user who may write anywhere.
        QTest::addRow("%s folder is a file", name) << kind << true;
    }
}

void TestSummaryExports::exportFailureLeavesWorkingFile() {
    QFETCH(Export, kind);
    QFETCH(bool, underAFile);
    QTemporaryDir out;
    QString target;
    if (underAFile) {
        // With "plain" being an ordinary file, "plain/export.out" can never be created, whatever
        // permissions the user running the tests has.
        WriteBytes(fs::path(out.filePath("plain").toStdString()), "x");
        target = out.filePath("plain/export.out");
    } else {
        target = out.filePath("missing/export.out");
    }
    quillet::SummaryWorkingFile& working = form4_->WorkingFile();
    // Bytes and record count are both kept, because the first shows the file on disk and the
    // second what the open working file object believes.
    const std::string before = ReadBytes(working.Path());
    const std::int64_t records = working.RecordCount();

    dialogs_->saveAnswers.push_back({target, 1});
    Run(kind, true);
    // Comparing the whole list demands exactly one message, with the path as typed. More than one
    // report of the same failure would fail here too.
    QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("Cannot create file ") + target});
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(
        QDir(out.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
        underAFile ? QStringList{QStringLiteral("plain")} : QStringList{});
    // The working file is unchanged and still takes records.
    QCOMPARE(ReadBytes(working.Path()), before);
    QCOMPARE(working.RecordCount(), records);
    // An append after the failed export shows that the working file is still open and positioned
    // at its end.
    AddFile("/home/user/after.htm", 3, 0);
    QCOMPARE(working.RecordCount(), records + 1);
    // The file grows by exactly one record length: 10 records before would mean 11 after, with no
    // padding or end marker in between.
    QCOMPARE(ReadBytes(working.Path()).size(), before.size() + quillet::kSummaryRecordLength);
}

void TestSummaryExports::overwriteReplacesFile() {
    const fs::path target = InFolder("again.qls");
    WriteBytes(target, "old contents that are longer than nothing");
    dialogs_->saveAnswers.push_back({Q(target.string()), 1});
    form4_->QLS1->trigger();
    QVERIFY(dialogs_->messages.isEmpty());
    // Compares the whole file with the text the table produces, so any part of the old contents
    // left behind would show.
    QCOMPARE(ReadBytes(target), quillet::SavedSummaryText(Table()));
    fs::remove(target);
}

// ---- Each export read back ------------------------------------------------------------------

void TestSummaryExports::dbfReadsBackWithDbfread() {
    // A third record, so the file has more than the two that init() adds. Its total of 301 is 300
    // text words plus 1 meta word.
    AddFile("/home/user/pages/third.htm", 300, 1);
    const fs::path target = InFolder("records.dbf");
    dialogs_->saveAnswers.push_back({Q(target.string()), 1});
    form4_->DBF->click();
    QVERIFY(dialogs_->messages.isEmpty());

    // Strict decoding makes Python fail on bytes that are not valid UTF-8, and RunPython then
    // returns nothing. default=str turns the date objects, which JSON cannot hold, into text such
    // as "2024-02-03".
    const QString script = QStringLiteral(
        "import sys, json\n"
        "from dbfread import DBF\n"
        "t = DBF(sys.argv[1], encoding='utf-8', char_decode_errors='strict')\n"
        "rows = [dict(r) for r in t]\n"
        "print(json.dumps({'header': t.header.numrecords, 'fields': t.field_names,\n"
        "                  'rows': rows}, default=str))\n");
    const QJsonObject read = RunPython(script, Q(target.string())).object();
    QVERIFY(!read.isEmpty());
    // The count stored in the header and the number of records actually read are checked
    // separately, since a wrong header can go with correct records and the other way round.
    QCOMPARE(read["header"].toInt(), 3);
    QJsonArray fields = read["fields"].toArray();
    QCOMPARE(fields.size(), static_cast<qsizetype>(quillet::kSummaryRecordFields.size()));
    const QJsonArray rows = read["rows"].toArray();
    QCOMPARE(rows.size(), 3);
    struct Expected {
        QString path;
        int text;
        int total;
    };
    // In the order the files were added. Each total is text plus meta words: 1000 + 20 = 1020 for
    // the first and 7 + 0 = 7 for the second.
    const Expected expected[] = {
        {QStringLiteral("/home/user/pages/index.htm"), 1000, 1020},
        {QString::fromUtf8("/home/user/docs/Brief \u00A1nuevo!.rtf"), 7, 7},
        {QStringLiteral("/home/user/pages/third.htm"), 300, 301}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject row = rows[i].toObject();
        QCOMPARE(row["FILENAME"].toString(), expected[i].path);
        QCOMPARE(row["TEXTWORDS"].toInt(), expected[i].text);
        QCOMPARE(row["TOTALWORDS"].toInt(), expected[i].total);
        QCOMPARE(row["DATE"].toString(), QStringLiteral("2024-02-03"));
    }
    // The copy ends in one end-of-file byte; the working file does not, and keeps its records.
    const std::string bytes = ReadBytes(target);
    QCOMPARE(static_cast<unsigned char>(bytes.back()), quillet::kDbfEndOfFile);
    const std::string working = ReadBytes(form4_->WorkingFile().Path());
    // One byte less than the copy: the end-of-file byte. Appending to the working file relies on
    // its last record being the last thing in it.
    QCOMPARE(working.size(), bytes.size() - 1);
    QCOMPARE(form4_->WorkingFile().RecordCount(), std::int64_t{3});
    fs::remove(target);
}

void TestSummaryExports::xlsxReadsBackWithOpenpyxl() {
    const fs::path target = InFolder("untitled.xlsx");
    // Filter 2 is the *.xlsx entry, in agreement with the target's extension.
    dialogs_->saveAnswers.push_back({Q(target.string()), 2});
    form4_->XLS1->trigger();
    QVERIFY(dialogs_->messages.isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor());  // the busy pointer is gone again

    // Empty cells come back as None and are left out of the set of types, so only cells that hold
    // something have to be text.
    const QString script = QStringLiteral(
        "import sys, json\n"
        "from openpyxl import load_workbook\n"
        "ws = load_workbook(sys.argv[1]).worksheets[0]\n"
        "print(json.dumps({'dims': [ws.max_row, ws.max_column],\n"
        "  'cells': [[c.value for c in r] for r in ws.iter_rows()],\n"
        "  'types': sorted({c.data_type for r in ws.iter_rows() for c in r if c.value is not "
        "None})}))\n");
    const QJsonObject read = RunPython(script, Q(target.string())).object();
    QVERIFY(!read.isEmpty());
    // Eight rows are the heading plus the model's seven, and eleven is the window's own number of
    // columns.
    QCOMPARE(read["dims"].toArray()[0].toInt(), 8);
    QCOMPARE(read["dims"].toArray()[1].toInt(), 11);
    // Every cell as text, counts too.
    QCOMPARE(read["types"].toArray(), QJsonArray{QStringLiteral("s")});
    const QJsonArray cells = read["cells"].toArray();
    SummaryGridModel* model = form4_->Model();
    for (int row = 0; row < 8; ++row) {
        const QJsonArray line = cells[row].toArray();
        for (int column = 0; column < 11; ++column) {
            // Row 0 is the grid's heading, the rest the model's rows.
            const QString shown = row == 0 ? model->headerData(column, Qt::Horizontal).toString()
                                           : model->index(row - 1, column).data().toString();
            const QJsonValue value = line[column];
            // An empty cell arrives as JSON null and is treated as an empty string, which is what
            // the model shows for it.
            QCOMPARE(value.isNull() ? QString() : value.toString(), shown);
        }
    }
    // Sheet row 3 equals table row 3, since both count the heading as row 0. It holds the name of
    // the first file, and column 6 its total of 1000 + 20 words.
    QCOMPARE(cells[3].toArray()[0].toString(), QStringLiteral("index.htm"));
    QCOMPARE(cells[3].toArray()[6].toString(), QStringLiteral("1020"));
    fs::remove(target);
}

void TestSummaryExports::qlsReadsBack() {
    // Two unusual widths set on the grid's header, as a user would by dragging. They must reach
    // the saved file, so a save that used the default widths would fail.
    form4_->Grid1->horizontalHeader()->resizeSection(0, 173);
    form4_->Grid1->horizontalHeader()->resizeSection(10, 41);
    const fs::path target = InFolder("summary.qls");
    dialogs_->saveAnswers.push_back({Q(target.string()), 1});
    form4_->QLS->click();
    QVERIFY(dialogs_->messages.isEmpty());

    // Reads the file into a separate table, so what is compared below comes from the disk and not
    // from the window's memory.
    const quillet::SummaryTable read = quillet::ReadSavedSummary(target);
    QCOMPARE(read.ColumnCount(), std::size_t{11});
    QCOMPARE(read.RowCount(), std::size_t{8});
    QCOMPARE(read.ColumnWidth(0), 173);
    QCOMPARE(read.ColumnWidth(10), 41);
    for (std::size_t column = 0; column < 11; ++column) {
        QCOMPARE(read.ColumnWidth(column),
                 form4_->Grid1->horizontalHeader()->sectionSize(static_cast<int>(column)));
        for (std::size_t row = 0; row < 8; ++row) {
            QCOMPARE(Q(read.Cell(column, row)), Q(Table().Cell(column, row)));
        }
    }
    // The file's first line and the line of the RTF file's name, as bytes.
    const std::string bytes = ReadBytes(target);
    // The file opens with "columns,rows", then one "cw column,width" line for each width, each
    // ended by "\r\n".
    QVERIFY(bytes.starts_with("11,8\r\ncw 0,173\r\n"));
    // A cell is stored as "column,row,text", so "0,6," is the first column of table row 6, the
    // name row of the second file. Including the line ends before and after shows the name stands
    // alone on its line.
    QVERIFY(bytes.find("\r\n0,6,Brief \u00A1nuevo!.rtf\r\n") != std::string::npos);
    fs::remove(target);
}

void TestSummaryExports::htmlTable() {
    const fs::path target = InFolder("table.htm");
    dialogs_->saveAnswers.push_back({Q(target.string()), 1});
    form4_->HTML1->trigger();
    QVERIFY(dialogs_->messages.isEmpty());

    const QString html = QString::fromUtf8(QByteArray::fromStdString(ReadBytes(target)));
    QVERIFY(html.contains(QStringLiteral("<table border=\"1\" cellspacing=\"0\" width=\"100%\">")));
    QVERIFY(html.endsWith(QStringLiteral("</table><p>")));
    QCOMPARE(html.count(QStringLiteral("<tr>")), 8);
    // Eleven cells for each of the eight rows, 88 in all. Counting "<td" without the closing
    // bracket also catches cells that carry attributes.
    QCOMPARE(html.count(QStringLiteral("<td")), 8 * 11);

    // The cells of each row, split at "<td".
    QList<QStringList> rows;
    // The first piece of each split is what comes before the first row or cell, so mid(1) drops
    // it. Afterwards rows[r][c] holds the attributes and contents of one cell, with r counted like
    // table rows.
    for (const QString& row : html.split(QStringLiteral("<tr>")).mid(1)) {
        rows.append(row.split(QStringLiteral("<td")).mid(1));
        QCOMPARE(rows.back().size(), 11);
    }
    SummaryGridModel* model = form4_->Model();
    const QPalette menu = QApplication::palette("QMenu");
    // Taken from the running application's palette and not written as a fixed value, because the
    // colour depends on the desktop theme.
    const QString menuHex = Hex(menu.color(QPalette::Active, QPalette::Window));
    const QString borderHex = Hex(QApplication::palette().color(QPalette::Active, QPalette::Mid));
    // Heading: bold on the active-border colour.
    QVERIFY(rows[0][0].contains(QStringLiteral("bgcolor=\"") + borderHex + '"'));
    QVERIFY(rows[0][0].contains(QStringLiteral("<b>File info</b>")));
    // The HTML colours are those the grid draws, for every cell that has one.
    for (int row = 1; row < 8; ++row) {
        for (int column = 0; column < 11; ++column) {
            const QModelIndex index = model->index(row - 1, column);
            const QString& cell = rows[row][column];
            // A coloured cell must carry precisely the grid's colour, and one without a background
            // must have no bgcolor at all, so a default such as black cannot slip into the page.
            if (index.data(Qt::BackgroundRole).isValid()) {
                QVERIFY2(cell.contains(QStringLiteral("bgcolor=\"") + Hex(Background(index)) + '"'),
                         qPrintable(cell));
            } else {
                QVERIFY2(!cell.contains(QStringLiteral("bgcolor")), qPrintable(cell));
            }
            if (index.data(Qt::ForegroundRole).isValid()) {
                QVERIFY(
                    cell.contains(QStringLiteral("<font color=\"") + Hex(Foreground(index)) + '"'));
            }
            // An empty cell is written with a line break directly after its tag, so it still has
            // contents in the page.
            if (index.data().toString().isEmpty()) {
                QVERIFY(cell.contains(QStringLiteral(">") + QStringLiteral("<br>")));
            }
        }
    }
    // The page's name on light yellow in red; the RTF document's name on the menu colour.
    QVERIFY(rows[3][0].contains(QStringLiteral("bgcolor=\"#FDF498\"")));
    QVERIFY(rows[3][0].contains(QStringLiteral("<font color=\"#FF0000\">index.htm</font>")));
    // Column 6 of the name row, the total word count, has its own colour: #FE9A8D is QColor(254,
    // 154, 141), which openRestoresRoundTrip expects for the same cell in the grid.
    QVERIFY(rows[3][6].contains(QStringLiteral("bgcolor=\"#FE9A8D\"")));
    QVERIFY(rows[6][0].contains(QStringLiteral("bgcolor=\"") + menuHex + '"'));
    QVERIFY(rows[6][0].contains(QString::fromUtf8("Brief \u00A1nuevo!.rtf")));
    // The third row of the first file's group is its budget row. #000080 is QColor(0, 0, 128), the
    // colour openReplacesLargerTable checks for a row starting with BUDGET.
    QVERIFY(rows[4][1].contains(QStringLiteral("bgcolor=\"#000080\"")));
    fs::remove(target);
}

void TestSummaryExports::textFileAndClipboard() {
    const fs::path target = InFolder("grid.txt");
    dialogs_->saveAnswers.push_back({Q(target.string()), 1});
    form4_->TXT->click();
    QVERIFY(dialogs_->messages.isEmpty());

    // The expected text built from what the grid shows.
    SummaryGridModel* model = form4_->Model();
    QStringList lines;
    QStringList heading;
    for (int column = 0; column < 11; ++column) {
        heading << model->headerData(column, Qt::Horizontal).toString();
    }
    // The heading is not one of the model's rows, so it is put in front separately. Cells are
    // parted by tabs, and empty cells still keep their tab so columns stay aligned.
    lines << heading.join('\t');
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < 11; ++column) {
            cells << model->index(row, column).data().toString();
        }
        lines << cells.join('\t');
    }
    // The line ends stand only between rows. The file must therefore stop right after the last
    // cell, which the check on the final character spells out.
    const QString expected = lines.join(QStringLiteral("\r\n"));
    QCOMPARE(QString::fromUtf8(QByteArray::fromStdString(ReadBytes(target))), expected);
    QVERIFY(!expected.endsWith('\n'));
    // The same export has to leave the same text on the clipboard, including its "\r\n" line ends.
    QCOMPARE(QApplication::clipboard()->text(), expected);
    fs::remove(target);
}

// ---- Open saved summary ---------------------------------------------------------------------

void TestSummaryExports::openReplacesLargerTable() {
    // Five more files add 15 rows to the 8 from init(), giving 23, and bring the working file to 2
    // + 5 = 7 records.
    for (int n = 0; n < 5; ++n) {
        AddFile("/home/user/more/file" + std::to_string(n) + ".htm", 10 + n, 1);
    }
    QCOMPARE(Table().RowCount(), std::size_t{23});
    quillet::SummaryWorkingFile& working = form4_->WorkingFile();
    const std::string workingBytes = ReadBytes(working.Path());

    // A smaller summary, written by hand, with rows the producers here never write. Cell (1,2)
    // and (3,3) are left empty where the earlier table has counts.
    const fs::path saved = InFolder("small.qls");
    // Declares 11 columns and 5 rows, so valid columns are 0 to 10 and valid rows 0 to 4.
    std::string text = "11,5\r\n";
    // Widths wide enough for the texts, which an opened summary keeps exactly.
    const int widths[] = {150, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69};
    for (int column = 0; column < 11; ++column) {
        text += "cw " + std::to_string(column) + "," + std::to_string(widths[column]) + "\r\n";
    }
    // The last two entries lie outside the declared size, one at row 9 and one at column 12. They
    // must be dropped without a message and without making the table larger.
    text +=
        "0,0,File info\r\n1,0,Text\r\n0,1,Quillet 2.2 Summary\r\n"
        "0,2,notes.rtf\r\n2,2,Footnot\r\n5,2,Footer\r\n"
        "0,3,SUBTOTAL\r\n1,3,12\r\n"
        "0,4,BUDGET in Euros\r\n1,4,6\r\n"
        "0,9,outside the rows\r\n12,1,outside the columns\r\n";
    WriteBytes(saved, text);

    // The rows added here are not saved; the user lets them go.
    dialogs_->saveChoices.push_back(UserDialogs::SaveChoice::Discard);
    dialogs_->openAnswers.push_back({Q(saved.string()), 1});
    QTest::mouseClick(form4_->SpeedButton7, Qt::LeftButton);
    QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('\n')));
    QCOMPARE(dialogs_->openFilters, QStringList{QStringLiteral("Quillet summary (*.qls)|*.qls")});

    SummaryGridModel* model = form4_->Model();
    QCOMPARE(Table().RowCount(), std::size_t{5});
    // One less than the table, because the model hands out table row 0 as its header.
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->columnCount(), 11);
    QCOMPARE(form4_->Grid1->model()->rowCount(), 4);
    // Exactly the file's cells: everything else is empty, nothing of the earlier table remains.
    const std::map<std::pair<int, int>, QString> cells = {
        {{0, 0}, "File info"}, {{1, 0}, "Text"},    {{0, 1}, "Quillet 2.2 Summary"},
        {{0, 2}, "notes.rtf"}, {{2, 2}, "Footnot"}, {{5, 2}, "Footer"},
        {{0, 3}, "SUBTOTAL"},  {{1, 3}, "12"},      {{0, 4}, "BUDGET in Euros"},
        {{1, 4}, "6"}};
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 11; ++column) {
            const auto found = cells.find({column, row});
            const QString want = found == cells.end() ? QString() : found->second;
            const QString shown = row == 0 ? model->headerData(column, Qt::Horizontal).toString()
                                           : model->index(row - 1, column).data().toString();
            QCOMPARE(shown, want);
        }
    }
    for (int column = 0; column < 11; ++column) {
        QCOMPARE(form4_->Grid1->horizontalHeader()->sectionSize(column), widths[column]);
        QCOMPARE(Table().ColumnWidth(static_cast<std::size_t>(column)), widths[column]);
    }
    // The colours follow the texts.
    const QColor menu = QApplication::palette("QMenu").color(QPalette::Active, QPalette::Window);
    // Model row 1 is table row 2, "notes.rtf". The menu colour can only come from the cell's text
    // here, because no file was analysed for this table.
    QCOMPARE(Background(model->index(1, 0)), menu);  // the RTF name
    QCOMPARE(Foreground(model->index(1, 0)), QColor(255, 0, 0));
    QCOMPARE(Background(model->index(1, 2)), menu);  // "Footnot" in column 2
    QCOMPARE(Background(model->index(1, 5)), menu);  // "Footer" in column 5
    // The alignment may also hold a vertical part, so only the horizontal bits are compared.
    QCOMPARE(model->index(1, 5).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    // These two colours fill the whole row, including the cells the file left empty. Model rows 2
    // and 3 are table rows 3 and 4.
    for (int column = 0; column < 11; ++column) {
        QCOMPARE(Background(model->index(2, column)), QColor(0, 128, 0));  // SUBTOTAL
        QCOMPARE(Foreground(model->index(2, column)), QColor(Qt::white));
        QCOMPARE(Background(model->index(3, column)), QColor(0, 0, 128));  // BUDGET
    }
    QCOMPARE(Background(model->index(0, 0)), QColor(253, 244, 152));  // the title row
    // Opening touches neither the working file nor its count.
    QCOMPARE(ReadBytes(working.Path()), workingBytes);
    QCOMPARE(working.RecordCount(), std::int64_t{7});
    fs::remove(saved);
}

void TestSummaryExports::openRestoresRoundTrip() {
    form4_->Grid1->horizontalHeader()->resizeSection(0, 210);
    form4_->Grid1->horizontalHeader()->resizeSection(6, 77);
    // A real copy, taken after the two resizes. The width comparison below expects 210 and 77 in
    // it, so the table has to follow the grid's header as soon as a section is resized.
    const quillet::SummaryTable before = Table();
    const fs::path saved = InFolder("round.qls");
    dialogs_->saveAnswers.push_back({Q(saved.string()), 1});
    form4_->QLS1->trigger();

    // Another table in between, larger and with other widths.
    form4_->Limpiar1Click();
    // Four files give 2 + 4 * 3 = 14 rows, more than the 8 that were saved, so opening must also
    // remove rows and not just overwrite cells.
    for (int n = 0; n < 4; ++n) {
        AddFile("/elsewhere/" + std::to_string(n) + ".htm", 1, 1);
    }
    // Changes the column widths again, so widths equal to the saved ones afterwards can only have
    // come from the file.
    form4_->AutoSizeColumns();

    // The rows added here are not saved; the user lets them go.
    dialogs_->saveChoices.push_back(UserDialogs::SaveChoice::Discard);
    dialogs_->openAnswers.push_back({Q(saved.string()), 1});
    form4_->OpenSummary1->trigger();
    QVERIFY(dialogs_->messages.isEmpty());
    SummaryGridModel* model = form4_->Model();
    QCOMPARE(Table().RowCount(), before.RowCount());
    QCOMPARE(model->rowCount(), static_cast<int>(before.RowCount() - 1));
    for (std::size_t column = 0; column < 11; ++column) {
        QCOMPARE(form4_->Grid1->horizontalHeader()->sectionSize(static_cast<int>(column)),
                 before.ColumnWidth(column));
        // Starts at 1 because the heading has no model row; the matching model row is always one
        // lower.
        for (std::size_t row = 1; row < before.RowCount(); ++row) {
            const QModelIndex index =
                model->index(static_cast<int>(row - 1), static_cast<int>(column));
            QCOMPARE(index.data().toString(), Q(before.Cell(column, row)));
            // The colours the rules give the original table's cells.
            const quillet::CellStyle style = quillet::SummaryCellStyle(before, row, column, false);
            // Compares only whether a colour is present, cell by cell. The actual values are
            // checked for two cells after the loop.
            QCOMPARE(index.data(Qt::BackgroundRole).isValid(), style.background.has_value());
            QCOMPARE(index.data(Qt::ForegroundRole).isValid(), style.fontColour.has_value());
        }
    }
    QCOMPARE(Background(model->index(2, 0)), QColor(253, 244, 152));
    QCOMPARE(Background(model->index(2, 6)), QColor(254, 154, 141));
    fs::remove(saved);
}

void TestSummaryExports::openOtherColumnCount() {
    const fs::path saved = InFolder("narrow.qls");
    // Three columns and two rows. The width for column 7 names a column that does not exist here
    // and must not disturb the rest.
    WriteBytes(saved, "3,2\r\ncw 0,90\r\ncw 1,30\r\ncw 2,31\r\ncw 7,99\r\n0,0,A\r\n2,1,z\r\n");
    dialogs_->openAnswers.push_back({Q(saved.string()), 1});
    form4_->OpenSummary1Click();
    QVERIFY(dialogs_->messages.isEmpty());
    SummaryGridModel* model = form4_->Model();
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("A"));
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("z"));
    // The grid's header must shrink with the model from eleven sections to three, or widths would
    // be applied to the wrong set of columns.
    QCOMPARE(form4_->Grid1->horizontalHeader()->count(), 3);
    QCOMPARE(form4_->Grid1->horizontalHeader()->sectionSize(0), 90);
    QCOMPARE(form4_->Grid1->horizontalHeader()->sectionSize(2), 31);
    // Clear brings back the window's own layout.
    form4_->Limpiar1Click();
    // The tests around this one count on eleven columns, so clearing has to undo a layout that
    // came from a file.
    QCOMPARE(model->columnCount(), 11);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File info"));
    fs::remove(saved);
}

void TestSummaryExports::openFailureKeepsGrid_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contents");  // empty: the file does not exist
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "absent.qls" << QByteArray() << "File %1 not found";
    // Just a line end, because empty contents in this table already mean that no file is written
    // at all.
    QTest::newRow("empty file") << "empty.qls" << QByteArray("\r\n")
                                << "File contains no data or corrupt file %1";
    // The first line lacks its row count, so the cell line after it must not be enough to make the
    // file acceptable.
    QTest::newRow("no rows") << "norows.qls" << QByteArray("11,\r\n0,0,x\r\n")
                             << "File contains no data or corrupt file %1";
    // Four rows but zero columns: either number being zero counts as no data.
    QTest::newRow("no columns") << "nocols.qls" << QByteArray("0,4\r\n")
                                << "File contains no data or corrupt file %1";
    QTest::newRow("not a summary") << "words.qls" << QByteArray("hello world\r\n")
                                   << "File contains no data or corrupt file %1";
}

void TestSummaryExports::openFailureKeepsGrid() {
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    const QString path = folder_.filePath(file);
    if (!contents.isEmpty()) {
        WriteBytes(fs::path(path.toStdString()), contents.toStdString());
    }
    // Copied before opening, since the file must be rejected before the live table is touched. The
    // name column and the row count are then compared with this copy.
    const quillet::SummaryTable before = Table();
    // The rows added here are not saved; the user lets them go.
    dialogs_->saveChoices.push_back(UserDialogs::SaveChoice::Discard);
    dialogs_->openAnswers.push_back({path, 1});
    form4_->OpenSummary1->trigger();
    // The full path replaces %1, and comparing the list requires that this is the only message
    // shown.
    QCOMPARE(dialogs_->messages, QStringList{message.arg(path)});
    QCOMPARE(Table().RowCount(), before.RowCount());
    for (std::size_t row = 0; row < before.RowCount(); ++row) {
        QCOMPARE(Q(Table().Cell(0, row)), Q(before.Cell(0, row)));
    }
    QCOMPARE(form4_->Model()->rowCount(), static_cast<int>(before.RowCount() - 1));
    // For the "missing" row there is nothing to delete; remove() then just returns false.
    QFile::remove(path);
}

void TestSummaryExports::openCancelChangesNothing() {
    // The saved form contains size, widths and cells, so comparing it before and after covers the
    // whole table in a single check.
    const std::string saved = quillet::SavedSummaryText(Table());
    // The rows added here are not saved; the user lets them go.
    dialogs_->saveChoices.push_back(UserDialogs::SaveChoice::Discard);
    // An empty answer stands for a cancelled dialog, here after the user has already agreed to
    // discard the unsaved rows.
    dialogs_->openAnswers.push_back({});
    form4_->SpeedButton7->click();
    QVERIFY(dialogs_->messages.isEmpty());
    QCOMPARE(quillet::SavedSummaryText(Table()), saved);
    QCOMPARE(form4_->Model()->rowCount(), 7);
}

// Supplies main() with a QApplication, which the window, palettes and clipboard need. The
// generated moc source is included below because the test class is declared in a .cpp file.
QTEST_MAIN(TestSummaryExports)
#include "test_summary_exports.moc"
