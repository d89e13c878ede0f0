#pragma once

// The site mapper: crawls a web site into a chosen local folder, one page at a time, and shows
// the pages as a tree whose nodes can be opened, processed and counted. Everything runs on the
// GUI thread: the HTTP client keeps the event loop turning while it waits, and Timer1 paces the
// crawl, starting at most one fetch per tick and never one before the page in hand is done.
//
// The window holds no crawl rule of its own. The core's CrawlTree reads a page's links, keeps
// the nodes with their texts and images and the display order, and steps back when the user
// stops; the core's path functions decide where a page is stored and refuse any place outside
// the chosen folder. The window mirrors the CrawlTree in Mapa: item i of the view belongs to
// node id i, and a new node is always appended under the item of the page it was found on.

#include <QMainWindow>
#include <QString>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/crawl_rules.h"

class QAction;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace quillet {
class HttpClient;
}

class TForm9 : public QMainWindow {
    Q_OBJECT
  public:
    // The text Edit1 shows until a folder is chosen (with its leading space).
    static const QString kNoFolderText;
    static constexpr int kPacingMs = 1000;
    // How long a reloaded folder tree may take to settle on the chosen folder.
    static constexpr int kFollowChosenFolderMs = 10000;

    explicit TForm9(QWidget* parent = nullptr);
    ~TForm9() override;

    // The Document window's "Map a site": offers the absolute links of sourceText in the
    // address box's list, then shows the notice (unless it is not wanted) or the mapper.
    void OpenFromDocumentWindow(const QString& sourceText);
    // The Document window's Paste while the mapper is active: the address box takes text.
    void PasteAddress(const QString& text);
    // Resets the Document window, arranges the two windows one above the other, and shows the
    // mapper.
    void ArrangeAndShow();

    // The crawl's state, for the status and for tests.
    const quillet::CrawlTree& Tree() const { return tree_; }
    std::ptrdiff_t CrawlPosition() const { return tree_.Position(); }
    bool PageDone() const { return pageDone_; }
    bool StopRequested() const { return stopRequested_; }
    const std::string& PageFolder() const { return pageFolder_; }
    const std::string& StartPageFile() const { return startPageFile_; }
    // The chosen folder, ending with "/", or "" when none is chosen.
    QString ChosenFolder() const;
    quillet::HttpClient& Client() { return *Http1; }

    // The time between two ticks of Timer1; 1000 ms unless a test asks for another.
    void SetPacingInterval(int milliseconds);
    // Selects folder in the folder tree, as a click on it does (Cambiadir follows).
    void SelectFolder(const QString& folder);
    // The status panels' texts.
    QString StatusText(int panel) const;
    // The image index of the node with this id, as the view shows it.
    int ItemImage(std::size_t id) const;

    // The input box of "Add folder": title, prompt and default answer in; the answer, or none
    // when the user cancels. A test replaces it to answer without a human.
    std::function<std::optional<QString>(QWidget*, const QString&, const QString&, const QString&)>
        AskText;

  public slots:
    void Mostrar();
    void NewClick();
    void Editar();
    void Cambiadir();
    void DownloadClick();
    void Tiempo();
    void CancelClick();
    void Seleccionarnodo();
    void Cargar();
    void Openineditmode1Click();
    void Openinbrowser1Click();
    void Processandcount1Click();
    void Countall1Click();
    void Openineditmode2Click() { Openineditmode1Click(); }
    void OpeninBrowser2Click() { Openinbrowser1Click(); }
    void Processandcount2Click() { Processandcount1Click(); }
    void Countall2Click() { Countall1Click(); }
    void Close1Click();
    void Addfolder1Click();

  signals:
    // A GET for the node at position begins, and it has ended (in any way).
    void fetchStarted(int position, const QString& address);
    void fetchEnded(int position);
    // Step 8.2 has run: the crawl is over.
    void crawlFinished();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildControls();
    void BuildMenus();
    // The folder tree's key release: Insert, F2, F5.
    void Pulsatecla(int key);
    // Insert and "Add folder"; a failure is reported only when reportFailure is set.
    void AddFolder(bool reportFailure);
    void ReloadDirTree();
    // Opens the folder tree down to the chosen folder, selects it and scrolls it into sight,
    // without counting as a new choice; with no folder chosen, opens it down to the home folder
    // and selects nothing.
    void ShowChosenFolder();
    void Reset(bool afterNew);

    // One GET of the node at the next position and what follows it. Returns true when the
    // failed-page path asks for the next node at once.
    bool FetchNext();
    void DocBegin();
    void DocData();
    void DocEnd();
    // The failed-page path: true when it handled the failure of the GET just ended.
    bool HayError();
    void Finish();
    // The failure path of a GET (message, then the page counts as ended).
    void FetchFailed(const QString& reason);
    void ReleaseStream(bool removeFile);

    void SetNodeCommandsEnabled(bool on);
    QTreeWidgetItem* ItemOf(std::size_t id) const;
    QTreeWidgetItem* CurrentItem() const;
    void ShowNode(std::size_t id);
    void AppendItems(std::size_t fromId);
    void SetStatus(const QString& bytes, const QString& activity);
    QString Progress(const QString& verb, const std::string& address) const;
    std::string StartAddress() const;
    // The local file of the node now selected, as opening it reads.
    QString SelectedNodeFile() const;
    bool OpenSelectedInEditMode();

  private:
    // The window's tests read and drive the controls directly, as a user would; no other
    // window does: they use the typed methods above.
    friend class TestMapperWindow;
    friend class TestNoBrowser;
    friend class TestSiteMapper;

    // Controls, named as their object names.
    QWidget* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Download = nullptr;
    QPushButton* Cancel = nullptr;
    QPushButton* New = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* Panel2 = nullptr;
    QTreeWidget* Mapa = nullptr;
    QWidget* Panel3 = nullptr;
    QTreeView* DirTree1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QTimer* Timer1 = nullptr;
    QMenu* MainMenu1File = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;

    QAction* Openineditmode2 = nullptr;
    QAction* OpeninBrowser2 = nullptr;
    QAction* Processandcount2 = nullptr;
    QAction* Countall2 = nullptr;
    QAction* Close1 = nullptr;
    QAction* Openineditmode1 = nullptr;
    QAction* Openinbrowser1 = nullptr;
    QAction* Processandcount1 = nullptr;
    QAction* Countall1 = nullptr;
    QAction* Addfolder1 = nullptr;

  private:
    std::unique_ptr<quillet::HttpClient> Http1;
    QFileSystemModel* dirModel_ = nullptr;
    // Set while the program itself puts the folder tree back on the chosen folder.
    bool showingChosenFolder_ = false;
    // Set from a reload of the folder tree until the user takes the tree in hand or the
    // reloaded tree has had time to settle: while it is set, every change of the tree's rows
    // brings the chosen folder (or the home folder) back into sight.
    bool followChosenFolder_ = false;
    bool chosenFolderPending_ = false;
    QTimer* followTimer_ = nullptr;
    quillet::CrawlTree tree_;
    std::vector<QTreeWidgetItem*> items_;  // by node id
    bool pageDone_ = false;
    bool stopRequested_ = false;
    // Set by Cancel while a GET runs: the page of that GET is fetched again on resume, so
    // whatever of it arrived is neither stored nor read.
    bool fetchAborted_ = false;
    bool fetching_ = false;
    std::string pageFolder_;
    std::string startPageFile_;
    // The file the body of the page in hand is written into, once its document has begun.
    std::unique_ptr<std::ofstream> stream_;
    std::string streamFile_;
    // Why the page in hand cannot be stored, once its document has begun; "" when it can.
    std::string pathError_;
    std::size_t fetchId_ = quillet::CrawlNode::kNoParent;
};
