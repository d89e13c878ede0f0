#pragma once

// The Folders window: a folder tree and a filtered file list, the file kinds, the delimiter
// choice, and "&Count", which runs the core's batch run over the chosen folder on the GUI thread.
// The run reports through callbacks; the window only shows what they hand it and lets pending
// events through at the run's breathing points, at most once every few milliseconds, so that
// the cancel button works while the run stays close to the speed of the core alone.

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <array>
#include <string>

#include "app/settings_file.h"
#include "batch/folder_scanner.h"
#include "gui/app/form1.h"

class QCheckBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStatusBar;
class QTreeView;

class TForm5 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm5(QWidget* parent = nullptr);
    ~TForm5() override;

    // The creation step of the program's start: "Include subfolders" from the settings, the
    // window-ready flag, and the process's current directory selected in the folder tree.
    void crear5(const quillet::Settings& settings);

    // The Document window's "Fol&ders" sets the label beside "&Count" before it shows us.
    void SetCharsPerLineLabel(const QString& charsPerLine);
    // The site mapper's "Process and count all files": the file list shows folder and the
    // window opens with that folder offered, whether or not it is the current directory.
    void ShowForFolder(const QString& folder);

    // The filter boxes, as the Print summary dialog sets them from the settings at start.
    void SetFilters(const quillet::FileKinds& kinds);
    // The file kinds and "Include subfolders", to and from the settings.
    void ApplySettings(const quillet::Settings& settings);
    void StoreSettings(quillet::Settings& settings) const;

    // The folder the file list shows, which a run counts.
    QString ListFolder() const;
    // The file list's mask as CambiaFiltro builds it ("*.htm;*.html;*.asp;" …).
    const QString& Mask() const { return mask_; }
    quillet::FileKinds Kinds() const;
    bool Running() const { return running_; }
    // The least time between two rounds of pending events during a run; 0 lets events through
    // at every breathing point of the run.
    void SetBreatheInterval(int milliseconds) { breatheIntervalMs_ = milliseconds; }

  public slots:
    void memoria();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton1Click();
    void CerrarClick();
    void TreebatchChange();
    void Cambiadir();
    void CambiaFiltro();
    void BitBtn1Click();
    void ContarClick();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    // The window's tests read and drive the controls directly, as a user would; no other
    // window does: they use the typed methods above.
    friend class TestFoldersWindow;
    friend class TestNoBrowser;
    friend class TestSiteMapper;

    // Controls, named as their object names.
    QSplitter* Splitter1 = nullptr;
    QTreeView* Treebatch = nullptr;
    QTreeView* FileListViewLite1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;  // "Filters"
    QCheckBox* HTML = nullptr;
    QCheckBox* SHTML = nullptr;
    QCheckBox* ASP = nullptr;
    QCheckBox* SGM = nullptr;
    QCheckBox* XML = nullptr;
    QCheckBox* TXT = nullptr;
    QGroupBox* GroupBox2 = nullptr;  // "Delimiters"
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Contar = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* Cerrar = nullptr;
    QLabel* Panel4 = nullptr;
    QStatusBar* DFSStatusBar1 = nullptr;
    QProgressBar* Gauge = nullptr;  // panel 1
    QLabel* Panel2 = nullptr;       // panel 2
    QLabel* Panel3 = nullptr;       // panel 3

  private:
    // Sets the Document window's five delimiter boxes of single characters, which the radio
    // buttons drive.
    void SetDelimiterBoxes(const CharacterDelimiters& states);

    // The steps of building the window, in their order.
    // The file-system models of the tree (folders only) and of the list (the files of one
    // folder that match the mask).
    void BuildModels();
    // The folder tree, with the rules that keep it on the list's folder while its model settles,
    // and beside it the filters and the file list.
    void BuildFolderViews();
    // "All", "None" and "User", which drive the Document window's delimiter boxes.
    void BuildDelimiterChoice();
    // The characters-per-line label, "&Count", "Include subfolders", the cancel button, "Close".
    void BuildCommands();
    // The status line and the status bar with its three panels.
    void BuildStatusBar();
    void LayOutControls();
    void RestoreDelimiterBoxes();
    // Lets the tree and the list watch their folders again, each listed afresh.
    void WakeModels();
    void SelectFolder(const QString& folder);
    void OpenListedFile(const QModelIndex& index);
    void RunBatch();
    // Writes the texts the run has reported into the status controls and lets pending events
    // through, unless that was done less than the breathe interval ago.
    void Breathe(bool force = false);
    void FlushStatus();

    QFileSystemModel* treeModel_ = nullptr;
    QFileSystemModel* listModel_ = nullptr;
    QString mask_;
    QString offeredFolder_;  // a folder handed in by ShowForFolder for the next showing
    CharacterDelimiters savedDelimiters_;
    bool ready_ = false;
    bool treeRowsRemoving_ = false;
    // Set while the list's model lists its folder again on showing, when its root moves away
    // for a moment: that move is not a choice of folder.
    bool relisting_ = false;
    bool running_ = false;
    bool abortRequested_ = false;

    // What the run has reported since the status controls were last written.
    QElapsedTimer sinceBreath_;
    int breatheIntervalMs_ = 20;
    int gauge_ = 0;
    std::string panel2_;
    std::string panel3_;
    std::string statusLine_;
    bool statusDirty_ = false;
};
