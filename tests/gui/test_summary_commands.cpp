// The Summary window's commands as a translator uses them in the running program: results
// added while the window stays open, the summary printed on a desktop without a printer (to a
// PDF file that poppler's pdftotext reads back), the printer chosen in Qt's own print dialog,
// and the question about unsaved rows before Clear, Open saved summary and Exit drop the
// table. Each test starts the program's windows in a fresh temporary folder.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/count/form3.h"
#include "gui/summary/form4.h"
#include "gui/summary/print_summary.h"
#include "gui/summary/summary_grid_model.h"
#include "scripted_dialogs.h"
#include "summary/summary_files.h"

namespace {

// The tests print to PDF files only. A printing system on the machine that runs them must not
// get their jobs, so its client library is sent to a server that does not exist: the program
// then sees a desktop without printers, as on a machine without one.
[[maybe_unused]] const bool kNoPrintServer = [] {
    qputenv("CUPS_SERVER", "/nonexistent/quillet-tests/cups.sock");
    return true;
}();

const QString kUnsavedQuestion =
    QStringLiteral("The summary has rows that have not been saved. Save them first?");

TForm1* Form1() {
    return static_cast<TForm1*>(App().form1);
}

TForm4* Summary() {
    return App().form4;
}

TPrintsummary* PrintDialog() {
    return static_cast<TPrintsummary*>(App().printSummary);
}

QString PdfText(const QString& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Runs `answer` on the first modal dialog of type T that opens, from the event loop that runs
// the dialog; true once it has been answered. A dialog of another type, or none, within ten
// seconds is closed unanswered, so that the test fails instead of waiting.
template <typename T>
std::shared_ptr<bool> AnswerDialog(std::function<void(T*)> answer) {
    auto answered = std::make_shared<bool>(false);
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, answered, ticks] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<T*>(modal);
        if (!dialog || !dialog->isVisible()) {
            if (++*ticks == 500) {
                timer->stop();
                timer->deleteLater();
                if (auto* other = qobject_cast<QDialog*>(modal))
                    other->reject();
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        *answered = true;
        answer(dialog);
    });
    timer->start();
    return answered;
}

// The ways a user can drop the table.
enum class Drop { ClearMenu, ClearButton, OpenMenu, OpenButton, ExitMenu, CloseWindow };

}  // namespace

Q_DECLARE_METATYPE(Drop)
Q_DECLARE_METATYPE(UserDialogs::SaveChoice)

class TestSummaryCommands : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    QString oldCurrent_;

    QString Path(const QString& name) const { return dir_->filePath(name); }

    // The Results dialog's "Add results to summary and close" for a count of `textWords` body
    // words, priced at `wordPrice` per word.
    void AddResults(int textWords, const QString& wordPrice,
                    const char* file = "/home/user/site/index.htm") {
        App().state.currentFileName = file;
        App().state.decimalSeparator = ".";
        App().state.countResult = {};
        App().state.countResult.textWords = textWords;
        // Counts are 32-bit: the characters stay within them for any word count.
        App().state.countResult.charsWithSpaces = textWords;
        App().state.countResult.charsWithoutSpaces = textWords - textWords / 6;
        Form1()->findChild<QLineEdit*>(QStringLiteral("WordPrice"))->setText(wordPrice);
        Form1()->findChild<QLineEdit*>(QStringLiteral("Currency"))->setText(QStringLiteral("EUR"));
        App().form3->ShowCounts(App().state.countResult);
        QTest::mouseClick(App().form3->Add, Qt::LeftButton);
        QVERIFY(dialogs_->messages.isEmpty());
    }

    // Every text of the grid fits its column: its advance in the font it is drawn in, plus the
    // view's margins, is no wider than the column.
    void CheckColumnsFit() {
        TForm4* summary = Summary();
        SummaryGridModel* model = summary->Model();
        const QHeaderView* heading = summary->Grid1->horizontalHeader();
        const quillet::SummaryTable& table = summary->Table();
        for (std::size_t column = 0; column < table.ColumnCount(); ++column) {
            const int width = heading->sectionSize(static_cast<int>(column));
            for (std::size_t row = 1; row < table.RowCount(); ++row) {
                const QString text = QString::fromStdString(table.Cell(column, row));
                if (text.isEmpty())
                    continue;
                const QFontMetrics metrics(model->CellFont(row, column));
                QVERIFY2(
                    metrics.horizontalAdvance(text) + 4 <= width,
                    qPrintable(
                        QStringLiteral("\"%1\" in a column of %2 pixels").arg(text).arg(width)));
            }
        }
    }

    void DropTable(Drop how) {
        switch (how) {
            case Drop::ClearMenu:
                Summary()->Limpiar1->trigger();
                break;
            case Drop::ClearButton:
                QTest::mouseClick(Summary()->SpeedButton1, Qt::LeftButton);
                break;
            case Drop::OpenMenu:
                Summary()->OpenSummary1->trigger();
                break;
            case Drop::OpenButton:
                QTest::mouseClick(Summary()->SpeedButton7, Qt::LeftButton);
                break;
            case Drop::ExitMenu:
                Form1()->Salir1->trigger();
                break;
            case Drop::CloseWindow:
                Form1()->close();
                break;
        }
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), Path(QStringLiteral("config.ql1"))));
        qputenv("QUILLET_INI", Path(QStringLiteral("quillet.ini")).toLocal8Bit());
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        dialogs_ = std::make_unique<ScriptedDialogs>();
        QVERIFY(StartQuillet({60000, 60000}));
        Form1()->show();
    }
    void cleanup() {
        EndQuillet();
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    // ---- Columns ---------------------------------------------------------------------------

    void columnsFitRowsAddedWhileOpen() {
        Form1()->Summary1->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(Summary()));
        // Numbers far wider than the headings arrive while the window stays open.
        AddResults(1247, QStringLiteral("0.25"));
        QCOMPARE(QString::fromStdString(Summary()->Table().Cell(1, 4)), QStringLiteral("311.75"));
        CheckColumnsFit();
        AddResults(987654321, QStringLiteral("1.5"), "/home/user/site/a-much-longer-name.htm");
        CheckColumnsFit();
        // A clear gives back the narrow columns of the headings.
        const int wide = Summary()->Grid1->horizontalHeader()->sectionSize(1);
        dialogs_->saveChoices.push_back(UserDialogs::SaveChoice::Discard);
        Summary()->Limpiar1->trigger();
        QVERIFY(Summary()->Grid1->horizontalHeader()->sectionSize(1) < wide);
        // A column the user narrows by hand marks where its texts are cut.
        QVERIFY(Summary()->Grid1->textElideMode() != Qt::ElideNone);
    }

    void programEndsWithTheSummaryShown() {
        // The program's end deletes a Summary window that is still shown: closing it there
        // must not repaint the grid from a table already destroyed (the address sanitizer
        // build sees such a read).
        AddResults(1247, QStringLiteral("0.25"));
        Summary()->ShowSummary();
        QVERIFY(QTest::qWaitForWindowExposed(Summary()));
        QPointer<QTableView> grid = Summary()->Grid1;
        EndQuillet();
        QVERIFY(grid.isNull());
        QVERIFY(App().form4 == nullptr);
    }

    void openedSummaryIsNeverNarrowerThanItsTexts() {
        // A saved summary whose widths were made too narrow, by hand or by another program.
        QFile file(Path(QStringLiteral("narrow.qls")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray text = "11,3\r\n";
        for (int column = 0; column < 11; ++column)
            text += "cw " + QByteArray::number(column) + "," + (column == 1 ? "9" : "200") + "\r\n";
        text +=
            "0,0,File info\r\n1,0,Text\r\n0,1,Quillet 2.2 Summary\r\n"
            "0,2,BUDGET in EUR\r\n1,2,12345678.25\r\n";
        file.write(text);
        file.close();
        dialogs_->openAnswers.push_back({file.fileName(), 1});
        Summary()->OpenSummary1->trigger();
        QVERIFY(dialogs_->messages.isEmpty());
        CheckColumnsFit();
        // Widths that show the whole text stay as the file gives them.
        QCOMPARE(Summary()->Grid1->horizontalHeader()->sectionSize(0), 200);
    }

    // ---- Printing --------------------------------------------------------------------------

    void printsToANamedPdfWithoutAPrinter() {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        AddResults(1247, QStringLiteral("0.25"));
        Summary()->ShowSummary();
        Summary()->Imprimir1->trigger();
        QVERIFY(PrintDialog()->isVisible());

        // With no printer the user is asked for the PDF file to print to.
        const QString pdf = Path(QStringLiteral("quote.pdf"));
        dialogs_->saveAnswers.push_back({pdf, 1});
        QTest::mouseClick(PrintDialog()->Print, Qt::LeftButton);
        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('\n')));
        QCOMPARE(dialogs_->saveProposals, QStringList{QStringLiteral("summary.pdf")});
        QVERIFY(!PrintDialog()->isVisible());
        const QString printed = PdfText(pdf);
        QVERIFY2(printed.contains(QStringLiteral("Report created with Quillet 2.2")),
                 qPrintable(printed));
        QVERIFY(printed.contains(QStringLiteral("index.htm")));
        QVERIFY(printed.contains(QStringLiteral("BUDGET in EUR")));
        QVERIFY(printed.contains(QStringLiteral("311.75")));
        QVERIFY(printed.contains(QStringLiteral("1247")));

        // The next print asks again, proposing the file of the last one; cancelling prints
        // nothing and keeps the dialog open.
        QVERIFY(QFile::remove(pdf));
        Summary()->Imprimir1->trigger();
        dialogs_->saveAnswers.push_back({});
        QTest::mouseClick(PrintDialog()->Print, Qt::LeftButton);
        QCOMPARE(dialogs_->saveProposals.last(), pdf);
        QVERIFY(dialogs_->messages.isEmpty());
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(PrintDialog()->isVisible());
    }

    void printerSetupChoosesAPdfFileInQtsDialog() {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        AddResults(1247, QStringLiteral("0.25"));
        Summary()->ShowSummary();
        const QString pdf = Path(QStringLiteral("chosen.pdf"));

        // Qt's own print dialog, not the scripted one.
        UserDialogs::Install(nullptr);
        QStringList printers;
        QString accept;
        const auto answered = AnswerDialog<QPrintDialog>([&](QPrintDialog* dialog) {
            auto* choice = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
            QVERIFY(choice);
            for (int i = 0; i < choice->count(); ++i)
                printers << choice->itemText(i);
            choice->setCurrentIndex(static_cast<int>(printers.indexOf("Print to File (PDF)")));
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
            QVERIFY(name);
            name->setText(pdf);
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QVERIFY(buttons);
            for (QAbstractButton* button : buttons->buttons()) {
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                    accept = button->text();
                    button->click();
                }
            }
        });
        QTest::mouseClick(Summary()->SpeedButton6, Qt::LeftButton);
        UserDialogs::Install(dialogs_.get());
        QVERIFY(*answered);
        QVERIFY2(printers.contains(QStringLiteral("Print to File (PDF)")),
                 qPrintable(printers.join(", ")));
        QCOMPARE(Summary()->Printer().outputFileName(), pdf);
        // Setting up prints nothing, and the button says so.
        QCOMPARE(accept, QStringLiteral("&OK"));

        // The print goes to the chosen file without asking again.
        Summary()->Imprimir1->trigger();
        QTest::mouseClick(PrintDialog()->Print, Qt::LeftButton);
        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('\n')));
        QVERIFY(dialogs_->saveProposals.isEmpty());
        const QString printed = PdfText(pdf);
        QVERIFY2(printed.contains(QStringLiteral("311.75")), qPrintable(printed));
        QVERIFY(printed.contains(QStringLiteral("BUDGET in EUR")));
    }

    // ---- Unsaved rows ----------------------------------------------------------------------

    void unsavedRowsAreOfferedForSaving_data() {
        QTest::addColumn<Drop>("how");
        QTest::addColumn<UserDialogs::SaveChoice>("choice");
        QTest::addColumn<bool>("saveGoesThrough");  // for Save: the user names a file
        const std::pair<const char*, Drop> commands[] = {
            {"clear menu", Drop::ClearMenu}, {"clear button", Drop::ClearButton},
            {"open menu", Drop::OpenMenu},   {"open button", Drop::OpenButton},
            {"exit", Drop::ExitMenu},        {"close button", Drop::CloseWindow}};
        for (const auto& [name, how] : commands) {
            QTest::addRow("%s, discard", name) << how << UserDialogs::SaveChoice::Discard << false;
            QTest::addRow("%s, cancel", name) << how << UserDialogs::SaveChoice::Cancel << false;
            QTest::addRow("%s, save", name) << how << UserDialogs::SaveChoice::Save << true;
            QTest::addRow("%s, save cancelled", name)
                << how << UserDialogs::SaveChoice::Save << false;
        }
    }
    void unsavedRowsAreOfferedForSaving() {
        QFETCH(Drop, how);
        QFETCH(UserDialogs::SaveChoice, choice);
        QFETCH(bool, saveGoesThrough);
        AddResults(1247, QStringLiteral("0.25"));
        const std::size_t rows = Summary()->Table().RowCount();
        const std::string before = quillet::SavedSummaryText(Summary()->Table());
        const std::filesystem::path working = Summary()->WorkingFile().Path();
        const QString saved = Path(QStringLiteral("day.qls"));

        dialogs_->saveChoices.push_back(choice);
        if (choice == UserDialogs::SaveChoice::Save)
            dialogs_->saveAnswers.push_back({saveGoesThrough ? saved : QString(), 1});
        // The open dialog, when the command gets that far, is cancelled.
        dialogs_->openAnswers.push_back({});
        QSignalSpy closed(Form1(), &TForm1::closed);
        DropTable(how);

        QCOMPARE(dialogs_->saveQuestions, QStringList{kUnsavedQuestion});
        QVERIFY(dialogs_->saveChoices.empty());
        QVERIFY(dialogs_->messages.isEmpty());
        if (choice == UserDialogs::SaveChoice::Save) {
            QCOMPARE(dialogs_->saveProposals, QStringList{QStringLiteral("untitled.qls")});
            QCOMPARE(QFile::exists(saved), saveGoesThrough);
            if (saveGoesThrough) {
                const quillet::SummaryTable read = quillet::ReadSavedSummary(saved.toStdString());
                QCOMPARE(quillet::SavedSummaryText(read), before);
            }
        }
        const bool goesOn = choice == UserDialogs::SaveChoice::Discard || saveGoesThrough;
        switch (how) {
            case Drop::ClearMenu:
            case Drop::ClearButton:
                QCOMPARE(Summary()->Table().RowCount(), goesOn ? std::size_t{2} : rows);
                break;
            case Drop::OpenMenu:
            case Drop::OpenButton:
                // The open dialog is shown only when the command goes on; its cancel keeps
                // the table.
                QCOMPARE(dialogs_->openAnswers.empty(), goesOn);
                QCOMPARE(Summary()->Table().RowCount(), rows);
                break;
            case Drop::ExitMenu:
            case Drop::CloseWindow:
                QCOMPARE(closed.count(), goesOn ? 1 : 0);
                QCOMPARE(std::filesystem::exists(working), !goesOn);
                QCOMPARE(Form1()->isVisible(), !goesOn);
                break;
        }
        if (!goesOn)
            QCOMPARE(quillet::SavedSummaryText(Summary()->Table()), before);
    }

    void savedOrExportedRowsAreDroppedWithoutAsking_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("nothing added") << "";
        QTest::newRow("saved") << "QLS";
        QTest::newRow("exported as text") << "TXT";
        QTest::newRow("exported as HTML") << "HTML";
        QTest::newRow("exported as DBF") << "DBF";
        QTest::newRow("exported as spreadsheet") << "XLS";
        QTest::newRow("opened") << "open";
    }
    void savedOrExportedRowsAreDroppedWithoutAsking() {
        QFETCH(QString, command);
        if (!command.isEmpty()) {
            AddResults(1247, QStringLiteral("0.25"));
            dialogs_->saveChoices.push_back(UserDialogs::SaveChoice::Cancel);
        }
        if (command == QLatin1String("open")) {
            const QString saved = Path(QStringLiteral("earlier.qls"));
            quillet::WriteSavedSummary(Summary()->Table(), saved.toStdString());
            // Opening drops the unsaved rows, so it asks; what it loads is saved.
            dialogs_->saveChoices = {UserDialogs::SaveChoice::Discard};
            dialogs_->openAnswers.push_back({saved, 1});
            Summary()->OpenSummary1->trigger();
            QCOMPARE(dialogs_->saveQuestions.size(), 1);
            dialogs_->saveQuestions.clear();
        } else if (!command.isEmpty()) {
            dialogs_->saveAnswers.push_back({Path(QStringLiteral("out.") + command.toLower()), 1});
            Summary()->findChild<QToolButton*>(command)->click();
            QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('\n')));
        }
        QVERIFY(!Summary()->HasUnsavedRows());
        const std::size_t rows = Summary()->Table().RowCount();
        dialogs_->openAnswers.push_back({});
        Summary()->OpenSummary1->trigger();
        QCOMPARE(Summary()->Table().RowCount(), rows);
        Summary()->Limpiar1->trigger();
        QCOMPARE(Summary()->Table().RowCount(), std::size_t{2});
        QSignalSpy closed(Form1(), &TForm1::closed);
        Form1()->Salir1->trigger();
        QCOMPARE(closed.count(), 1);
        QVERIFY(dialogs_->saveQuestions.isEmpty());
    }

    void rowsAddedAfterASaveAreUnsavedAgain() {
        AddResults(5, QStringLiteral("1"));
        dialogs_->saveAnswers.push_back({Path(QStringLiteral("first.qls")), 1});
        Summary()->QLS1->trigger();
        QVERIFY(!Summary()->HasUnsavedRows());
        AddResults(6, QStringLiteral("1"));
        QVERIFY(Summary()->HasUnsavedRows());
        dialogs_->saveChoices.push_back(UserDialogs::SaveChoice::Cancel);
        Summary()->Limpiar1->trigger();
        QCOMPARE(dialogs_->saveQuestions, QStringList{kUnsavedQuestion});
        QCOMPARE(Summary()->Table().RowCount(), std::size_t{8});
        // A save that fails keeps the rows unsaved and the command stopped.
        dialogs_->saveChoices.push_back(UserDialogs::SaveChoice::Save);
        dialogs_->saveAnswers.push_back({Path(QStringLiteral("no/such/folder/day.qls")), 1});
        Summary()->Limpiar1->trigger();
        QCOMPARE(dialogs_->messages.size(), 1);
        QCOMPARE(Summary()->Table().RowCount(), std::size_t{8});
        QVERIFY(Summary()->HasUnsavedRows());
    }

    void questionInQtsMessageBox() {
        AddResults(1247, QStringLiteral("0.25"));
        const std::size_t rows = Summary()->Table().RowCount();
        UserDialogs::Install(nullptr);
        // Cancel first: the rows stay. Then Discard: they go.
        for (const QString& press : {QStringLiteral("&Cancel"), QStringLiteral("&Discard")}) {
            QString text;
            QStringList buttons;
            const auto answered = AnswerDialog<QMessageBox>([&](QMessageBox* box) {
                text = box->text();
                for (QAbstractButton* button : box->buttons())
                    buttons << button->text();
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == press)
                        button->click();
                }
            });
            QTest::mouseClick(Summary()->SpeedButton1, Qt::LeftButton);
            QVERIFY(*answered);
            QCOMPARE(text, kUnsavedQuestion);
            buttons.sort();
            QCOMPARE(buttons, (QStringList{QStringLiteral("&Cancel"), QStringLiteral("&Discard"),
                                           QStringLiteral("&Save")}));
            QCOMPARE(Summary()->Table().RowCount(),
                     press == QLatin1String("&Cancel") ? rows : std::size_t{2});
        }
        UserDialogs::Install(dialogs_.get());
    }
};

QTEST_MAIN(TestSummaryCommands)
#include "test_summary_commands.moc"
