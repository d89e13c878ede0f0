#pragma once

// The Summary window: the grid of every file counted since start (or the last clear), drawn with
// the core's colour and alignment rules, and the summary working file beside it.

#include <QMainWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "gui/analysis/analysis_window.h"
#include "summary/dbf_file.h"
#include "summary/summary_table.h"

class QAction;
class QLabel;
class QPrinter;
class QTableView;
class QToolButton;
class SummaryGridModel;

class TForm4 : public QMainWindow {
    Q_OBJECT
  public:
    // Creates the working file from config.ql1 in the current folder; when the template is
    // missing, TemplateMissing() is true and the program's start ends it.
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    bool TemplateMissing() const { return templateMissing_; }
    // What is wrong with the template when TemplateMissing() is true: the missing-template
    // message, or what the template check found in a damaged one.
    const QString& TemplateProblem() const { return templateProblem_; }
    quillet::SummaryTable& Table() { return table_; }
    quillet::SummaryWorkingFile& WorkingFile() { return *workingFile_; }
    bool HasWorkingFile() const { return workingFile_ != nullptr; }

    // Producers append through the table and then call RowsAppended() so the grid shows them;
    // the columns are sized to their texts again, so no number is ever shown cut.
    void RowsAppended();
    void ScrollToEnd();
    // Column widths to the widest text plus 2 pixels.
    void AutoSizeColumns();

    // True while the table holds rows appended since it was last saved, exported, opened or
    // cleared.
    bool HasUnsavedRows() const;
    // Before a command drops the table: when rows are unsaved, asks whether to save them
    // (asker is the window the question stands over). True when the command may go on: the
    // user saved them or chose to discard them; false on Cancel or when the save did not
    // happen.
    bool ConfirmDropRows(QWidget* asker);
    // At program end: writes the end-of-file mark, closes and deletes the working file.
    void FinishWorkingFile();

    // What the rows appended since the last clear came from, in their order, for the Analysis
    // window: the producers add each Folders run and each single file as they append its rows.
    // Clearing the summary or opening a saved one forgets them.
    void AddAnalysisSource(AnalysisSource source);
    const std::vector<AnalysisSource>& AnalysisSources() const { return analysisSources_; }

    // The printer that "Printer Setup" sets up and the summary print uses.
    QPrinter& Printer();
    SummaryGridModel* Model() const { return model_; }

  public slots:
    // The Document window's "&Summary": shows this window without blocking.
    void ShowSummary();
    // The handlers clear and open at once. The menu items and toolbar buttons that run them ask
    // about unsaved rows first (ConfirmDropRows).
    void Limpiar1Click();      // "Clear &window": working file first, then the grid
    void SpeedButton1Click();  // "Clear summary window": the grid first, then the working file
    void Imprimir1Click();
    void Printersetup1Click();
    void OpenSummary1Click();
    void XLS1Click();
    void DBF1Click();
    void TXT1Click();
    void QLS1Click();
    void HTML1Click();
    void Cerrar1Click();
    // "&Analysis...": the Analysis window for the files the summary holds.
    void Analysis1Click();
    // Ctrl+C: the selected cells as tab-separated text on the clipboard.
    void CopySelection();

  private:
    // The window's tests read and drive the controls directly, as a user would; no other
    // window does: they use the typed methods above.
    friend class TestFileDialogs;
    friend class TestResultsSummary;
    friend class TestSummaryCommands;
    friend class TestSummaryExports;

    QTableView* Grid1 = nullptr;
    // Menu items and toolbar buttons by their names.
    QAction* Limpiar1 = nullptr;
    QAction* Imprimir1 = nullptr;
    QAction* Printersetup1 = nullptr;
    QAction* Exportsummary1 = nullptr;
    QAction* XLS1 = nullptr;
    QAction* DBF1 = nullptr;
    QAction* TXT1 = nullptr;
    QAction* QLS1 = nullptr;
    QAction* HTML1 = nullptr;
    QAction* OpenSummary1 = nullptr;
    QAction* Cerrar1 = nullptr;
    QAction* Analysis1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QToolButton* SpeedButton7 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QLabel* Label1 = nullptr;  // "Export to:"
    QToolButton* XLS = nullptr;
    QToolButton* DBF = nullptr;
    QToolButton* TXT = nullptr;
    QToolButton* QLS = nullptr;
    QToolButton* HTML = nullptr;
    QToolButton* Analysis = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BuildMenu();
    void BuildToolBar();
    void ClearGrid();
    bool ResetWorkingFile();
    // The save dialog with the filter and proposed name of one export, over parent (this
    // window when null); empty when cancelled.
    QString AskExportName(const QString& filter, const QString& proposedName, int filterIndex = 1,
                          QWidget* parent = nullptr);
    // Runs a file command and shows the core's message when it fails; false then.
    bool RunFileCommand(const std::function<void()>& command);
    // Runs an export of the table; when it wrote its file, the rows count as saved.
    void RunExport(const std::function<void()>& command);
    // The saved summary: asks for the .qls name over the window `asker` and writes it; true
    // when it was written.
    bool SaveSummary(QWidget* asker);
    // The width each column needs for its widest text, as AutoSizeColumns gives it.
    std::vector<int> ContentWidths() const;

    std::unique_ptr<QPrinter> printer_;
    QString templateProblem_;
    quillet::SummaryTable table_;
    std::unique_ptr<quillet::SummaryWorkingFile> workingFile_;
    SummaryGridModel* model_ = nullptr;
    // The table's row count when it was last saved, exported, opened or cleared; rows past it
    // are unsaved.
    std::size_t savedRows_ = 0;
    bool templateMissing_ = false;
    std::vector<AnalysisSource> analysisSources_;
    // Whether the rows came from a saved summary that was opened, which names its files but not
    // how they were counted.
    bool openedSavedSummary_ = false;
    AnalysisWindow* analysisWindow_ = nullptr;
};
