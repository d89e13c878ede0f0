// The Analysis window as a translator reaches it in the running program: a Folders run of the
// twenty-page site added to the summary, the window opened from the Summary window's menu, its
// table and totals compared with the core's own analysis of the same folder, a weight changed
// (the table and budget follow, and the settings file keeps it when the program ends), the
// exports read back by openpyxl and a plain scan of the HTML, and Cancel while it analyses.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "analysis/bands.h"
#include "batch/batch_run.h"
#include "gui/analysis/analysis_window.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/batch/form5.h"
#include "gui/count/form3.h"
#include "gui/summary/form4.h"
#include "scripted_dialogs.h"
#include "summary/dbf_file.h"

#ifndef QUILLET_PYTHON
#define QUILLET_PYTHON "/usr/bin/python3"
#endif

namespace {

const QString kSite = QStringLiteral(QUILLET_FIXTURES "/analysis-site");

// The core's analysis of the site, as a run of the batch rules with the default options.
quillet::AnalysisCounts CoreTotals() {
    quillet::BatchOptions options;
    options.folder = kSite.toStdString();
    options.analysis = true;
    const quillet::DelimiterSet delimiters;
    quillet::RepetitionAnalysis analysis(delimiters);
    quillet::BatchCallbacks cb;
    cb.segmented = [&](const std::string&, const quillet::FileSegments& s) { analysis.AddFile(s); };
    quillet::SummaryTable table;
    quillet::SummaryWorkingFile counting = quillet::SummaryWorkingFile::CountingOnly();
    quillet::RunBatch(table, counting, options, cb);
    return analysis.Totals();
}

// The total words of each page's file row in the summary (its seventh column), in their order.
std::vector<std::string> SummaryPageWords(const quillet::SummaryTable& summary) {
    std::vector<std::string> words;
    for (std::size_t r = 0; r < summary.RowCount(); ++r) {
        if (summary.Cell(0, r).ends_with(".html"))
            words.push_back(summary.Cell(6, r));
    }
    return words;
}

}  // namespace

class TestAnalysisWindow : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    QString oldCurrent_;

    QString Path(const QString& name) const { return dir_->filePath(name); }

    // Counts the site in the Folders window, which adds it to the summary.
    void CountSite() {
        App().form5->ShowForFolder(kSite);
        auto* count = App().form5->findChild<QPushButton*>(QStringLiteral("Contar"));
        QVERIFY(count);
        count->click();
        QTRY_VERIFY(count->isEnabled());
        App().form5->hide();
    }
    AnalysisWindow* OpenAnalysis() {
        App().form4->ShowSummary();
        auto* item = App().form4->findChild<QAction*>(QStringLiteral("Analysis1"));
        if (!item)
            return nullptr;
        item->trigger();
        return App().form4->findChild<AnalysisWindow*>();
    }
    QString Cell(QTableWidget* table, int row, int column) const {
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QString();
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
        App().form1->show();
    }
    void cleanup() {
        EndQuillet();
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    void emptySummarySaysSo() {
        QVERIFY(OpenAnalysis() == nullptr);
        QCOMPARE(dialogs_->messages.size(), 1);
        QVERIFY(dialogs_->messages.front().startsWith(QStringLiteral("The summary holds no")));
    }

    void anOpenedSavedSummarySaysWhyItCannotBeAnalysed() {
        CountSite();
        const QString saved = Path(QStringLiteral("site.qls"));
        dialogs_->saveAnswers.push_back({saved, 1});
        auto* save = App().form4->findChild<QAction*>(QStringLiteral("QLS1"));
        QVERIFY(save);
        save->trigger();
        QVERIFY(QFile::exists(saved));
        dialogs_->openAnswers.push_back({saved, 1});
        auto* open = App().form4->findChild<QAction*>(QStringLiteral("OpenSummary1"));
        QVERIFY(open);
        open->trigger();
        QVERIFY(dialogs_->messages.isEmpty());
        // The file rows are on view, so the message says why they cannot be analysed.
        QVERIFY(OpenAnalysis() == nullptr);
        QCOMPARE(dialogs_->messages.size(), 1);
        QVERIFY2(dialogs_->messages.front().startsWith(QStringLiteral(
                     "A saved summary names its files but not how they were counted")),
                 qPrintable(dialogs_->messages.front()));
        // Once cleared, the summary is empty again and says so.
        dialogs_->messages.clear();
        App().form4->Limpiar1Click();
        QVERIFY(OpenAnalysis() == nullptr);
        QCOMPARE(dialogs_->messages.size(), 1);
        QVERIFY(dialogs_->messages.front().startsWith(QStringLiteral("The summary holds no")));
    }

    // On a small screen (the offscreen platform's is 800 x 800, as wide as a laptop's at twice
    // the scale), the window opens within the screen, its buttons in reach.
    void theWindowFitsTheScreen() {
        CountSite();
        AnalysisWindow* window = OpenAnalysis();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect screen = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        QVERIFY2(frame.width() <= screen.width() && frame.height() <= screen.height(),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(screen.width())
                                .arg(screen.height())));
        QVERIFY(window->width() >= window->minimumSizeHint().width());
    }

    void analysesTheFolderRunWeighsAndExports() {
        CountSite();
        QCOMPARE(App().form4->AnalysisSources().size(), std::size_t{1});
        AnalysisWindow* window = OpenAnalysis();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        auto* table = window->findChild<QTableWidget*>(QStringLiteral("Table"));
        QVERIFY(table);
        // Twenty files, the totals, the weights and the budget.
        QCOMPARE(table->rowCount(), 23);
        QCOMPARE(Cell(table, 20, 0), QStringLiteral("TOTALS 20 files analysed"));
        const quillet::AnalysisCounts core = CoreTotals();
        QCOMPARE(window->Report().totals, core);
        QCOMPARE(Cell(table, 20, 6), QString::number(core.repetitions));
        QCOMPARE(Cell(table, 20, 7), QString::number(core.Total()));
        QVERIFY(core.repetitions > 0 && core.fuzzy95 > 0);

        // A weight changed in its field: the weighted words follow, and the program keeps it.
        auto* repetitions = window->findChild<QSpinBox*>(QStringLiteral("Weightrepetitions"));
        QVERIFY(repetitions);
        QCOMPARE(repetitions->value(), 30);
        repetitions->setValue(0);
        quillet::BandWeights weights;
        weights.repetitions = 0;
        QCOMPARE(
            Cell(table, 20, 8),
            QString::fromStdString(quillet::WeightedText(quillet::WeightedWords(core, weights))));
        QCOMPARE(App().form1->AnalysisWeights(), weights);

        // The exports, read back by readers that did not write them.
        dialogs_->saveAnswers.push_back({Path(QStringLiteral("analysis.xlsx")), 1});
        window->findChild<QPushButton*>(QStringLiteral("ExportXlsx"))->click();
        dialogs_->saveAnswers.push_back({Path(QStringLiteral("analysis.htm")), 1});
        window->findChild<QPushButton*>(QStringLiteral("ExportHtml"))->click();
        QVERIFY(dialogs_->messages.isEmpty());
        QProcess python;
        python.start(QStringLiteral(QUILLET_PYTHON),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, openpyxl\n"
                                     "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                     "row = [c.value for c in ws[22]]\n"
                                     "print(ws.max_row, row[0], row[6], row[8])\n"),
                      Path(QStringLiteral("analysis.xlsx"))});
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
                 QStringLiteral("24 TOTALS 20 files analysed %1 %2")
                     .arg(core.repetitions)
                     .arg(Cell(table, 20, 8)));
        QFile html(Path(QStringLiteral("analysis.htm")));
        QVERIFY(html.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(html.readAll());
        QVERIFY(page.contains(QStringLiteral("TOTALS 20 files analysed")));
        QVERIFY(page.contains(QStringLiteral("<td nowrap>%1</td>").arg(core.repetitions)));

        // The weight is in the settings file once the program ends, the summary's rows dropped.
        dialogs_->saveChoices.push_back(UserDialogs::SaveChoice::Discard);
        App().form1->close();
        EndQuillet();
        QFile ini(Path(QStringLiteral("quillet.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(ini.readAll()).contains(QStringLiteral("WeightRepetitions=0")));
        QVERIFY(StartQuillet({60000, 60000}));
        QCOMPARE(App().form1->AnalysisWeights().repetitions, 0);
    }

    // Single files added from the Results dialog are analysed as they were counted: the shared
    // parts of the second page are repetitions of the first's, and each file's bands add up to
    // the words the summary shows for it.
    void analysesSingleFilesAsCounted() {
        for (const char* page : {"page01.html", "page02.html"}) {
            dialogs_->openAnswers.push_back({kSite + QStringLiteral("/") + page, 1});
            App().form1->findChild<QAction*>(QStringLiteral("Abrir1"))->trigger();
            App().form1->findChild<QPushButton*>(QStringLiteral("Procesar"))->click();
            App().form1->findChild<QPushButton*>(QStringLiteral("Contar"))->click();
            auto* add = App().form3->findChild<QPushButton*>(QStringLiteral("Add"));
            QVERIFY(add);
            add->click();
        }
        QCOMPARE(App().form4->AnalysisSources().size(), std::size_t{2});
        AnalysisWindow* window = OpenAnalysis();
        QVERIFY(window);
        const quillet::AnalysisReport& report = window->Report();
        QCOMPARE(report.files.size(), std::size_t{2});
        QVERIFY(report.files[0].file.ends_with("page01.html"));
        QCOMPARE(report.files[0].counts.repetitions, 0);
        QVERIFY(report.files[1].counts.repetitions > 0);
        // The words of each page as the summary's file rows show them.
        const std::vector<std::string> words = SummaryPageWords(App().form4->Table());
        QCOMPARE(words.size(), std::size_t{2});
        QCOMPARE(std::to_string(report.files[0].counts.Total()), words[0]);
        QCOMPARE(std::to_string(report.files[1].counts.Total()), words[1]);
    }

    void aLongPathLeavesTheFiguresInSight() {
        // A page deep in folders with long names, as a mirrored site gives them.
        const QString folder = Path(QStringLiteral("a-mirrored-site-with-a-long-name/") +
                                    QString(60, QLatin1Char('f')) + QStringLiteral("/") +
                                    QString(60, QLatin1Char('g')));
        QVERIFY(QDir().mkpath(folder));
        const QString page = folder + QStringLiteral("/page01.html");
        QVERIFY(QFile::copy(kSite + QStringLiteral("/page01.html"), page));
        dialogs_->openAnswers.push_back({page, 1});
        App().form1->findChild<QAction*>(QStringLiteral("Abrir1"))->trigger();
        App().form1->findChild<QPushButton*>(QStringLiteral("Procesar"))->click();
        App().form1->findChild<QPushButton*>(QStringLiteral("Contar"))->click();
        App().form3->findChild<QPushButton*>(QStringLiteral("Add"))->click();
        AnalysisWindow* window = OpenAnalysis();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* table = window->findChild<QTableWidget*>(QStringLiteral("Table"));
        QVERIFY(table);
        const QHeaderView* header = table->horizontalHeader();
        const QFontMetrics metrics(table->font());
        for (int c = 1; c < table->columnCount(); ++c) {
            const int right = header->sectionViewportPosition(c) + header->sectionSize(c);
            QVERIFY2(right <= table->viewport()->width(), qPrintable(Cell(table, 0, c)));
            for (int r = 0; r < table->rowCount(); ++r) {
                QVERIFY2(metrics.horizontalAdvance(Cell(table, r, c)) <= header->sectionSize(c),
                         qPrintable(Cell(table, r, c)));
            }
        }
        // The path is cut to fit, and the whole of it is the cell's tip.
        QVERIFY(metrics.horizontalAdvance(Cell(table, 0, 0)) > header->sectionSize(0));
        QCOMPARE(table->item(0, 0)->toolTip(), Cell(table, 0, 0));
        QVERIFY(Cell(table, 0, 0).endsWith(QStringLiteral("/page01.html")));
    }

    // Under every Asian-script rule of the Document window, the single files are analysed by
    // the rule they were counted with: the second shop page repeats the first's paragraphs, and
    // each file's bands add up to the words the summary shows for it.
    void analysesSingleFilesUnderEveryAsianRule_data() {
        QTest::addColumn<int>("rule");
        for (quillet::AsianRule rule : quillet::kAsianRules) {
            const std::string name(quillet::AsianRuleName(rule));
            QTest::newRow(name.c_str()) << static_cast<int>(rule);
        }
    }
    void analysesSingleFilesUnderEveryAsianRule() {
        QFETCH(int, rule);
        auto* choice = App().form1->findChild<QComboBox*>(QStringLiteral("AsianScripts"));
        QVERIFY(choice);
        choice->setCurrentIndex(rule);
        QCOMPARE(static_cast<int>(App().form1->CountingOptions().asian), rule);
        for (const char* page : {"shop-a.html", "shop-b.html"}) {
            dialogs_->openAnswers.push_back(
                {QStringLiteral(QUILLET_FIXTURES "/asian-repeated/") + page, 1});
            App().form1->findChild<QAction*>(QStringLiteral("Abrir1"))->trigger();
            App().form1->findChild<QPushButton*>(QStringLiteral("Procesar"))->click();
            App().form1->findChild<QPushButton*>(QStringLiteral("Contar"))->click();
            auto* add = App().form3->findChild<QPushButton*>(QStringLiteral("Add"));
            QVERIFY(add);
            add->click();
        }
        AnalysisWindow* window = OpenAnalysis();
        QVERIFY(window);
        const quillet::AnalysisReport& report = window->Report();
        QCOMPARE(report.files.size(), std::size_t{2});
        QCOMPARE(report.files[0].counts.repetitions, 0);
        QVERIFY(report.files[1].counts.repetitions > report.files[1].counts.newWords);
        const std::vector<std::string> words = SummaryPageWords(App().form4->Table());
        QCOMPARE(words.size(), std::size_t{2});
        QVERIFY(words[0] != "0");
        QCOMPARE(std::to_string(report.files[0].counts.Total()), words[0]);
        QCOMPARE(std::to_string(report.files[1].counts.Total()), words[1]);
    }

    void cancelStopsTheAnalysis() {
        CountSite();
        // Cancel is pressed as soon as the analysis lets the window's events through.
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* window = qobject_cast<AnalysisWindow*>(w)) {
                    auto* cancel = window->findChild<QPushButton*>(QStringLiteral("Cancel"));
                    QVERIFY(cancel->isVisible());
                    cancel->click();
                }
            }
        });
        AnalysisWindow* window = OpenAnalysis();
        QVERIFY(window);
        QVERIFY(window->Report().files.size() < 20);
        // The progress bar and Cancel are gone; the window shows what it analysed.
        QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("Cancel"))->isVisible());
        auto* table = window->findChild<QTableWidget*>(QStringLiteral("Table"));
        QCOMPARE(table->rowCount(), static_cast<int>(window->Report().files.size()) + 3);
    }

    // A file of a counted folder deleted, and another put there, before the analysis: the
    // analysis keeps to the files the summary counted and names those it could not read again
    // and those it left out, so that its words and the summary's can be told apart.
    void aFolderChangedSinceItsCountIsNamed() {
        const QString site = Path(QStringLiteral("site"));
        QVERIFY(QDir().mkpath(site));
        for (const QString& name : QDir(kSite).entryList(QDir::Files))
            QVERIFY(QFile::copy(QDir(kSite).filePath(name), QDir(site).filePath(name)));
        App().form5->ShowForFolder(site);
        auto* count = App().form5->findChild<QPushButton*>(QStringLiteral("Contar"));
        QVERIFY(count);
        count->click();
        QTRY_VERIFY(count->isEnabled());
        App().form5->hide();
        const QString gone = QDir(site).filePath(QStringLiteral("page07.html"));
        QVERIFY(QFile::rename(gone, Path(QStringLiteral("page07.away"))));
        const QString added = QDir(site).filePath(QStringLiteral("page99.html"));
        QVERIFY(QFile::copy(QDir(kSite).filePath(QStringLiteral("page01.html")), added));
        dialogs_->messages.clear();

        AnalysisWindow* window = OpenAnalysis();
        QVERIFY(window);
        QCOMPARE(window->Report().files.size(), std::size_t{19});
        for (const auto& file : window->Report().files)
            QVERIFY2(!file.file.ends_with("page99.html"), file.file.c_str());
        QCOMPARE(dialogs_->messages.size(), 1);
        const QString message = dialogs_->messages.front();
        QVERIFY2(message.startsWith(QStringLiteral(
                     "1 of the files counted in the summary could not be read again")),
                 qPrintable(message));
        QVERIFY2(message.contains(gone), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("1 files came into the folders after they were "
                                                 "counted and are not in the analysis:\n") +
                                  added),
                 qPrintable(message));
    }
};

QTEST_MAIN(TestAnalysisWindow)
#include "test_analysis_window.moc"
