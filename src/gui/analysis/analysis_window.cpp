/*
 * Shows a repetition analysis in a dialog: a table of figures for each file, the weight of each
 * band, and the budget that follows from them. What is shown and exported comes from report_:
 * Analyse fills its files and totals, an edited weight field replaces its weights, and ShowReport
 * then works out the budget again and rebuilds the table. Analyse keeps the GUI thread and lets
 * events run in between, so the dialog's own handlers can be entered while it is still at work;
 * they ask it to stop through cancelled_. The constructor has to build the table and the weight
 * fields before it calls ShowReport, which writes to both.
 */
#include "gui/analysis/analysis_window.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/error.h"
#include "gui/app/user_dialogs.h"
#include "gui/widgets/screen_room.h"
#include "summary/dbf_file.h"
#include "summary/summary_files.h"
#include "text/charset.h"

namespace {

// Up to ten of the files, one a line, and how many more there are.
QString FileList(const std::vector<std::string>& files) {
    constexpr std::size_t kShown = 10;
    QString list;
    for (std::size_t i = 0; i < files.size() && i < kShown; ++i)
        list += QStringLiteral("\n") + QString::fromStdString(quillet::ValidUtf8(files[i]));
    // With 12 files the list has ten names and then "... and 2 more"; with exactly ten there is no
    // such line.
    if (files.size() > kShown)
        list += QStringLiteral("\n... and %1 more").arg(files.size() - kShown);
    return list;
}

// What the analysis left out of the folders counted in the summary, since they changed after.
QString ChangedFilesMessage(const std::vector<std::string>& missing,
                            const std::vector<std::string>& added) {
    QStringList parts;
    if (!missing.empty()) {
        // The file list goes in with the last arg call, because a "%1" within a file name would be
        // taken as a place marker by any arg call after it.
        parts << QStringLiteral(
                     "%1 of the files counted in the summary could not be read again "
                     "and are not in the analysis:%2")
                     .arg(missing.size())
                     .arg(FileList(missing));
    }
    if (!added.empty()) {
        parts << QStringLiteral(
                     "%1 files came into the folders after they were counted and are "
                     "not in the analysis:%2")
                     .arg(added.size())
                     .arg(FileList(added));
    }
    return parts.join(QStringLiteral("\n\n"));
}

const QString kWorkbookFilter =
    QStringLiteral("Excel workbook (*.xlsx)|*.xlsx|Excel 97-2003 workbook (*.xls)|*.xls");
const QString kHtmlFilter = QStringLiteral("HTML file format (*.htm)|*.htm");

// The band headings as the window shows them.
const char* const kBandLabels[] = {"New", "50-74%", "75-84%", "85-94%", "95-99%", "Repetitions"};

// The length is passed along, so a null byte inside the text does not end it early.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The order of the steps matters: report_ has its weights before BuildWeights reads them into the
// fields, and the layout exists before BuildWeights and BuildButtons fetch it through layout().
AnalysisWindow::AnalysisWindow(const quillet::BandWeights& weights, std::string wordPrice,
                               std::string currency, std::string decimalSeparator, QWidget* parent)
    : QDialog(parent),
      wordPrice_(std::move(wordPrice)),
      decimalSeparator_(std::move(decimalSeparator)) {
    setObjectName(QStringLiteral("AnalysisWindow"));
    setWindowTitle(QStringLiteral("Analysis"));
    report_.weights = weights;
    report_.currency = std::move(currency);
    // Copied from the member, because the parameter of nearly the same name has already been moved
    // from.
    report_.decimalSeparator = decimalSeparator_;
    auto* layout = new QVBoxLayout(this);
    BuildTable();
    layout->addWidget(Table, 1);
    BuildWeights();
    BuildButtons();
    // Sized only now, since FittingSize asks for the minimum size hint and that depends on the
    // controls being in the layout.
    resize(FittingSize(QSize(820, 460)));
    ShowReport();
}

AnalysisWindow::~AnalysisWindow() = default;

QSize AnalysisWindow::FittingSize(QSize wanted) const {
    // A small screen, or a large scale, leaves less room than the size the window would take:
    // it then takes the room there is beside the window it opens from, and never less than its
    // controls need.
    const QWidget& owner =
        parentWidget() != nullptr ? *parentWidget() : static_cast<const QWidget&>(*this);
    const QRect room = ClientRoom(owner);
    if (room.isEmpty())
        return wanted;
    // The minimum is applied last and so wins over the room. A wanted 820 x 460 in a room of 700 x
    // 500 becomes 700 x 460; if the controls need a width of 740, it becomes 740 x 460.
    return wanted.boundedTo(room.size()).expandedTo(minimumSizeHint());
}

void AnalysisWindow::BuildTable() {
    Table = new QTableWidget(this);
    Table->setObjectName(QStringLiteral("Table"));
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->verticalHeader()->hide();
    // The columns must exist before a resize mode can be set for section 0 below.
    Table->setColumnCount(static_cast<int>(quillet::kAnalysisReportColumns));
    // The figures are what the window is for: they keep the width of their text, and the file
    // column takes what is left, its long paths cut in the middle with the whole path as a tip.
    Table->setTextElideMode(Qt::ElideMiddle);
    Table->setWordWrap(false);
    QHeaderView* header = Table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow the call for all sections, which would otherwise set column 0 back to the
    // width of its contents.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setMinimumSectionSize(40);
}

void AnalysisWindow::BuildWeights() {
    auto* box = new QGridLayout;
    box->addWidget(new QLabel(QStringLiteral("Weights (% of the word price):"), this), 0, 0, 1, 6);
    // kBandLabels is read with the same index as kAnalysisColumns, so a column added or moved
    // there needs its label added or moved too.
    for (std::size_t i = 0; i < std::size(quillet::kAnalysisColumns); ++i) {
        auto* label = new QLabel(QString::fromLatin1(kBandLabels[i]), this);
        auto* field = new QSpinBox(this);
        field->setObjectName(QStringLiteral("Weight") +
                             QString::fromLatin1(quillet::kAnalysisColumns[i].key));
        // The range comes before the value: a spin box starts with a maximum of 99, and a weight
        // of 100 set first would be cut to that.
        field->setRange(0, quillet::kMaxWeight);
        field->setSuffix(QStringLiteral("%"));
        field->setValue(report_.weights[quillet::kAnalysisColumns[i].band]);
        label->setBuddy(field);
        box->addWidget(label, 1, static_cast<int>(i));
        box->addWidget(field, 2, static_cast<int>(i));
        // Connected after setValue, so that the starting value does not trigger the handler. At
        // that point WeightFields is still incomplete, so Weights would drop the weights not yet
        // read, and ShowReport would use Budget before it is made.
        connect(field, &QSpinBox::valueChanged, this, [this] {
            report_.weights = Weights();
            ShowReport();
            emit weightsChanged(report_.weights);
        });
        // Kept in the order of kAnalysisColumns, which Weights relies on to match a field to its
        // band.
        WeightFields.push_back(field);
    }
    Budget = new QLabel(this);
    Budget->setObjectName(QStringLiteral("Budget"));
    box->addWidget(Budget, 3, 0, 1, 6);
    static_cast<QVBoxLayout*>(layout())->addLayout(box);
}

void AnalysisWindow::BuildButtons() {
    auto* row = new QHBoxLayout;
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setRange(0, 100);
    Progress->hide();
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->hide();
    // The click only sets the flag. Analyse notices it between sources, and a folder run learns of
    // it through abortRequested.
    connect(Cancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    ExportXlsxButton = new QPushButton(QStringLiteral("Export &XLSX..."), this);
    ExportXlsxButton->setObjectName(QStringLiteral("ExportXlsx"));
    connect(ExportXlsxButton, &QPushButton::clicked, this, &AnalysisWindow::ExportXlsx);
    ExportHtmlButton = new QPushButton(QStringLiteral("Export &HTML..."), this);
    ExportHtmlButton->setObjectName(QStringLiteral("ExportHtml"));
    connect(ExportHtmlButton, &QPushButton::clicked, this, &AnalysisWindow::ExportHtml);
    CloseButton = new QPushButton(QStringLiteral("&Close"), this);
    CloseButton->setObjectName(QStringLiteral("Close"));
    // Close goes through reject, which also stops an analysis that is still running.
    connect(CloseButton, &QPushButton::clicked, this, &AnalysisWindow::reject);
    row->addWidget(Progress, 1);
    row->addWidget(Cancel);
    row->addStretch();
    row->addWidget(ExportXlsxButton);
    row->addWidget(ExportHtmlButton);
    row->addWidget(CloseButton);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

quillet::BandWeights AnalysisWindow::Weights() const {
    quillet::BandWeights weights;
    // The position in WeightFields gives the column and the column gives the band, so the columns
    // need not stand in the order of the bands.
    for (std::size_t i = 0; i < WeightFields.size(); ++i)
        weights[quillet::kAnalysisColumns[i].band] = WeightFields[i]->value();
    return weights;
}

void AnalysisWindow::ShowReport() {
    // Cleared first, so that when the calculation throws, the table and the exports do not carry
    // the budget of earlier weights.
    report_.budget.reset();
    QString budget;
    try {
        report_.budget =
            quillet::AnalysisBudget(report_.totals, report_.weights, wordPrice_, decimalSeparator_);
        // All three texts go in with one arg call, which does not look for place markers in the
        // texts it inserts.
        budget = QStringLiteral("Weighted words: %1    Budget in %2: %3")
                     .arg(FromUtf8(quillet::WeightedText(
                              quillet::WeightedWords(report_.totals, report_.weights),
                              decimalSeparator_)),
                          FromUtf8(report_.currency), FromUtf8(*report_.budget));
    } catch (const quillet::Error& error) {
        // Without a budget the weighted words are still shown, with the reason in place of the
        // amount.
        budget = QStringLiteral("Weighted words: %1    No budget: %2")
                     .arg(FromUtf8(quillet::WeightedText(
                              quillet::WeightedWords(report_.totals, report_.weights),
                              decimalSeparator_)),
                          QString::fromUtf8(error.what()));
    }
    Budget->setText(budget);
    const std::vector<std::vector<std::string>> rows = quillet::AnalysisReportRows(report_);
    QStringList heading;
    for (const std::string& cell : rows.front())
        heading << FromUtf8(cell);
    Table->setHorizontalHeaderLabels(heading);
    // The first row is the heading and is not counted, which is why row r of the report lands in
    // table row r - 1.
    Table->setRowCount(static_cast<int>(rows.size() - 1));
    for (std::size_t r = 1; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < quillet::kAnalysisReportColumns; ++c) {
            // A row with fewer cells than the table has columns is filled up with empty ones.
            const QString text = c < rows[r].size() ? FromUtf8(rows[r][c]) : QString();
            auto* item = new QTableWidgetItem(text);
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            else
                item->setToolTip(text);
            // The totals, the weights and the budget after the files.
            if (r > report_.files.size()) {
                // With three files, rows 1 to 3 are the files and row 4 is the first bold one.
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // calls do not pile up items.
            Table->setItem(static_cast<int>(r - 1), static_cast<int>(c), item);
        }
    }
}

// Escape and the window's close button end here as well. When this happens during an analysis,
// Analyse is still on the call stack and goes on using the members, so the window object must
// outlive that call.
void AnalysisWindow::reject() {
    cancelled_ = true;
    QDialog::reject();
}

// Returns false when cancelled, but even then report_ keeps the files finished so far, with their
// totals, and can be exported. The list is the call's own copy, so handlers that run during the
// work cannot change it under the loop.
bool AnalysisWindow::Analyse(const std::vector<AnalysisSource> sources) {
    // The test for an empty list must come first, since front() may not be called on one.
    const std::string delimiterText =
        sources.empty() || !sources.front().folderRun
            ? std::string()
            : quillet::BuildDelimiterSet(sources.front().folderRun->delimiters);
    const quillet::DelimiterSet delimiters(delimiterText);
    // One object takes the files of all the sources and gives the totals at the end. It is made
    // anew for each call, just as the file list is cleared, so a second analysis does not add to
    // the first.
    quillet::RepetitionAnalysis analysis(delimiters);
    report_.files.clear();
    cancelled_ = false;
    Progress->setValue(0);
    Progress->show();
    Cancel->show();
    // Events are handled while report_ is half filled, so the exports stay disabled until the
    // totals are in.
    ExportXlsxButton->setEnabled(false);
    ExportHtmlButton->setEnabled(false);
    auto add = [&](const std::string& file, const quillet::FileSegments& segments) {
        report_.files.push_back({file, analysis.AddFile(segments)});
    };
    // A folder may have changed since it was counted. Only the files the summary counted are
    // analysed, so that the bands add up to its words, and those that are gone or can no longer
    // be read are named once the analysis ends.
    std::vector<std::string> missing;
    std::vector<std::string> added;
    for (std::size_t i = 0; i < sources.size() && !cancelled_; ++i) {
        const AnalysisSource& source = sources[i];
        // Each source gets an equal share of the bar. With four sources the second runs from 25 to
        // 50, and a gauge of 50 percent within it shows 25 + 25 * 50 / 100 = 37.
        const int before = static_cast<int>(i * 100 / sources.size());
        const int after = static_cast<int>((i + 1) * 100 / sources.size());
        // A source without a folder run brings its segments with it and needs no reading.
        if (!source.folderRun) {
            add(source.file, source.segments);
            Progress->setValue(after);
            QApplication::processEvents();
            continue;
        }
        quillet::BatchOptions options = *source.folderRun;
        options.analysis = true;
        // The callbacks below change report_, the lists and the progress bar without a lock, so
        // they must not run side by side.
        options.jobs = 1;
        // Each counted file is taken out as its segments arrive, and what is left after the run is
        // missing. If A, B and C were counted and the run delivers A, C and D, then D goes to
        // added and B to missing.
        std::unordered_set<std::string> notYetAnalysed(source.countedFiles.begin(),
                                                       source.countedFiles.end());
        quillet::BatchCallbacks callbacks;
        callbacks.segmented = [&](const std::string& file, const quillet::FileSegments& segments) {
            // erase also returns 0 for a file that was already taken out, so a counted file is not
            // analysed twice within one source.
            if (notYetAnalysed.erase(file) == 0) {
                added.push_back(file);
                return;
            }
            add(file, segments);
        };
        callbacks.abortRequested = [this] { return cancelled_; };
        // Without this a click on Cancel would not be handled during the run, nor the progress bar
        // repainted.
        callbacks.breathe = [] { QApplication::processEvents(); };
        callbacks.gauge = [&](int percent) {
            Progress->setValue(before + (after - before) * percent / 100);
        };
        // The run's own rows go to a table of its own: the summary keeps the rows it has.
        quillet::SummaryTable scratch;
        quillet::SummaryWorkingFile counting = quillet::SummaryWorkingFile::CountingOnly();
        try {
            quillet::RunBatch(scratch, counting, options, callbacks);
        } catch (const quillet::Error& error) {
            UserDialogs::Get().Message(this, QString::fromUtf8(error.what()),
                                       UserDialogs::Icon::Error);
            // Goes on with the next source. Files added before the error stay in the report, and
            // the rest of this source is not listed as missing.
            continue;
        }
        // After a cancelled run the files not yet reached are still in the set and would wrongly
        // be named as missing.
        if (cancelled_)
            break;
        // Walks the counted list rather than the set, which has no defined order, so the names
        // appear in the order they were counted.
        for (const std::string& file : source.countedFiles) {
            if (notYetAnalysed.contains(file))
                missing.push_back(file);
        }
    }
    report_.totals = analysis.Totals();
    Progress->hide();
    Cancel->hide();
    ExportXlsxButton->setEnabled(true);
    ExportHtmlButton->setEnabled(true);
    ShowReport();
    if (!cancelled_ && (!missing.empty() || !added.empty()))
        UserDialogs::Get().Message(this, ChangedFilesMessage(missing, added),
                                   UserDialogs::Icon::Warning);
    return !cancelled_;
}

void AnalysisWindow::ExportXlsx() {
    int filter = 1;
    const QString name = UserDialogs::Get().SaveFileName(
        this, FileKind::Export, kWorkbookFilter, filter, QStringLiteral("analysis.xlsx"), {}, true);
    if (name.isEmpty())
        return;
    try {
        // Writes report_ as ShowReport last left it, so the file carries the weights and budget
        // now on show. encodeName turns the name into the form the file system calls expect.
        quillet::WriteSummarySpreadsheet(quillet::AnalysisReportTable(report_),
                                         QFile::encodeName(name).toStdString());
    } catch (const quillet::Error& error) {
        UserDialogs::Get().Message(this, QString::fromUtf8(error.what()), UserDialogs::Icon::Error);
    }
}

void AnalysisWindow::ExportHtml() {
    int filter = 1;
    const QString name = UserDialogs::Get().SaveFileName(
        this, FileKind::Export, kHtmlFilter, filter, QStringLiteral("analysis.htm"), {}, true);
    if (name.isEmpty())
        return;
    try {
        quillet::WriteSummaryHtml(quillet::AnalysisReportTable(report_),
                                  QFile::encodeName(name).toStdString());
    } catch (const quillet::Error& error) {
        // A failed export is reported and the window stays open, with report_ unchanged for
        // another try.
        UserDialogs::Get().Message(this, QString::fromUtf8(error.what()), UserDialogs::Icon::Error);
    }
}
