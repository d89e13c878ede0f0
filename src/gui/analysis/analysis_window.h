#pragma once

// The Analysis window: the repetition analysis of the files a summary holds, in the order of its
// rows. The window only shows what the core computes: each Folders run of the summary is run
// again by the batch rules with its segments handed on, and each single file brings the segments
// it was added with. The weights are edited here and kept in the settings file; the table, its
// totals and the weighted budget follow them at once, and the report exports to XLSX and HTML.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis_report.h"
#include "analysis/segments.h"
#include "batch/batch_run.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

// What the summary holds, for the analysis: a Folders run (its options and the files it counted,
// in its order) or a single file (its name and segments).
struct AnalysisSource {
    std::optional<quillet::BatchOptions> folderRun;
    std::string file;
    quillet::FileSegments segments;
    std::vector<std::string> countedFiles;
};

class AnalysisWindow : public QDialog {
    Q_OBJECT
  public:
    // The weights shown first; wordPrice, currency and decimalSeparator price the budget.
    AnalysisWindow(const quillet::BandWeights& weights, std::string wordPrice, std::string currency,
                   std::string decimalSeparator, QWidget* parent = nullptr);
    ~AnalysisWindow() override;

    // Analyses the sources in order, showing the progress with Cancel; false when cancelled
    // (the table then holds the files analysed before). The sources are the window's own copy,
    // since the summary may be cleared while the window analyses.
    bool Analyse(const std::vector<AnalysisSource> sources);
    const quillet::AnalysisReport& Report() const { return report_; }
    quillet::BandWeights Weights() const;

    // Closing the window (Close, Escape) also ends an analysis under way.
    void reject() override;

  signals:
    // The user changed a weight.
    void weightsChanged(const quillet::BandWeights& weights);

  private:
    friend class TestAnalysisWindow;

    void BuildWeights();
    void BuildTable();
    void BuildButtons();
    // The size the window opens at: wanted, within the screen it opens on.
    QSize FittingSize(QSize wanted) const;
    // Shows the report with the weights of the fields.
    void ShowReport();
    void ExportXlsx();
    void ExportHtml();

    quillet::AnalysisReport report_;
    std::string wordPrice_;
    std::string decimalSeparator_;
    bool cancelled_ = false;

    QTableWidget* Table = nullptr;
    std::vector<QSpinBox*> WeightFields;  // in the order of kAnalysisColumns
    QLabel* Budget = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* Cancel = nullptr;
    QPushButton* ExportXlsxButton = nullptr;
    QPushButton* ExportHtmlButton = nullptr;
    QPushButton* CloseButton = nullptr;
};
