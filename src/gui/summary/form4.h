#pragma once

// The Summary window: the grid of every file counted since start (or the last clear), drawn with
// the core's colour and alignment rules, and the summary working file beside it.

#include <QMainWindow>
#include <filesystem>
#include <memory>

#include "summary/dbf_file.h"
#include "summary/summary_table.h"

class QTableView;
class SummaryGridModel;

class TForm4 : public QMainWindow {
    Q_OBJECT
  public:
    // Creates the working file from config.ql1 in the current folder; when the template is
    // missing, TemplateMissing() is true and the program's start ends it.
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    bool TemplateMissing() const { return templateMissing_; }
    quillet::SummaryTable& Table() { return table_; }
    quillet::SummaryWorkingFile& WorkingFile() { return *workingFile_; }
    bool HasWorkingFile() const { return workingFile_ != nullptr; }

    // Producers append through the table and then call RowsAppended() so the grid shows them.
    void RowsAppended();
    void ScrollToEnd();
    // Column widths to the widest text plus 2 pixels.
    void AutoSizeColumns();
    // At program end: writes the end-of-file mark, closes and deletes the working file.
    void FinishWorkingFile();

    QTableView* Grid1 = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    quillet::SummaryTable table_;
    std::unique_ptr<quillet::SummaryWorkingFile> workingFile_;
    SummaryGridModel* model_ = nullptr;
    bool templateMissing_ = false;
};
