#pragma once

// The Document window: the source pane on the left, the processed pane on the right, and above
// them the processing and budget options and the counting delimiters. Its handlers read the
// controls, call the core (decoding, Process, CountDocument, the settings file) and show what
// comes back; the windows it talks to are reached through App().

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/segments.h"
#include "app/settings_file.h"
#include "count/document_count.h"
#include "extract/extraction.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class QPushButton;
class QThread;
class FindReplace;
class PriceEdit;
class RichPane;
class TColorear;

// The Document window's five delimiter boxes of single characters, which the Folders window's
// "All" and "None" set for the length of its showing; "User-defined" is not among them.
struct CharacterDelimiters {
    bool invertedComma = false;   // CheckBox5 "Inverted comma '"
    bool hyphen = false;          // CheckBox6 "Hyphen -"
    bool verticalStroke = false;  // CheckBox7 "Vertical stroke |"
    bool slash = false;           // CheckBox9 "Slash /"
    bool equal = false;           // CheckBox10 "Equal to ="
    bool operator==(const CharacterDelimiters&) const = default;
};

class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    // The filters of the open and save dialogs, in the "Name|patterns|…" form.
    static const QString kOpenFilter;
    static const QString kSaveSourceFilter;
    static const QString kSaveProcessedFilter;
    static const QString kCaption;  // "Morvane Quillet 2.2d"

    // Builds the window and runs Maximizar: reads the settings into the controls.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The settings as the file held them at start; the keys of windows that the Document window
    // does not hold are written back from here unless those windows hand in their own values.
    const quillet::SettingsReadResult& StartSettings() const { return startSettings_; }
    // Every key as the controls show it now.
    quillet::Settings SettingsFromControls() const;

    // What the other windows ask of the Document window. They never look up its controls: the
    // options of a count come whole from CountingOptions, and a fetched page is shown by
    // ShowFetchedPage.

    // The counting and budget options as the controls show them now: the section boxes,
    // "Translate entities", the rules, the delimiters, the characters per line, the prices and
    // currency. The Count command, the Folders window's run and the Results dialog's addition read
    // them here.
    quillet::CountOptions CountingOptions() const;
    // The weights of the analysis bands, kept in the settings file when the program ends.
    quillet::BandWeights AnalysisWeights() const { return startSettings_.settings.analysisWeights; }
    void SetAnalysisWeights(const quillet::BandWeights& weights) {
        startSettings_.settings.analysisWeights = weights;
    }
    // The segments of the processed pane as the user left it, cut as Count counts it, for the
    // Analysis window.
    quillet::FileSegments CountedSegments() const;
    CharacterDelimiters CharacterDelimiterBoxes() const;
    void SetCharacterDelimiterBoxes(const CharacterDelimiters& boxes);

    // Operations that the online windows call before a fetched page arrives.
    void ResetForWebDocument();
    // Appends text to pane as lines cut at the first blank after 256 characters.
    static void AddLinesInChunks(class QTextEdit* pane, const QString& text);
    // Shows a fetched document in the source pane, decoded with the charset the server named
    // when the page names none; saving writes it back in the encoding it came in.
    void LoadFetchedText(const std::string& bytes, const std::string& httpCharset);
    // Shows a page that the Download URL dialog fetched or the site mapper crawled, as if it
    // had been opened: the source pane gets its text, the processed pane is emptied, the
    // caption names it (followed by captionNote), the save and print commands follow, the
    // sections are preset from what the page contains and a colouring run starts, whose end
    // shows the source pane again.
    void ShowFetchedPage(const std::string& bytes, const std::string& httpCharset,
                         const std::string& name, const QString& captionNote = {});
    // The site mapper's "Process and count selected file": Process and Count of the source
    // pane, unless it is empty. While a page is still loading, both follow once it is in.
    void ProcessAndCount();

    // Whether a page is still being loaded into the source pane or Process is still at work.
    // A long page is read and processed on a thread of its own and goes into its pane a slice
    // at a time, so the window answers meanwhile; a short one is done before the command
    // returns. workFinished is sent when the work ends (not when it is given up for other
    // work).
    bool Busy() const { return work_ != Work::kNone; }

    // Opens the file name as Open does after its dialog, read as the open filter filterIndex
    // (1 to 5) says; a file that cannot be read gives "Cannot open file " and changes nothing.
    // A file named on the command line comes in here.
    void OpenDocument(const QString& name, int filterIndex);

    // Loads a file into the source pane as a drop does; false (after the message) when its kind
    // is not one a drop takes.
    bool DropFile(const QString& fileName);

    // The close handler: finishes and deletes the summary working file, deletes the working
    // copy and writes every settings key. Runs once; closing the window runs it.
    void CerrarAplicacion();

    // Lets the source pane span the window while a text document has no processed pane beside
    // it, and gives it its half again when the processed pane is back. The layout does the rest
    // on every size change.
    void Redimension();

    // The commands, callable directly.
  public slots:
    void Abrir1Click();
    void AbrirEnBrowserClick();
    void GuardararchivoInternetcomo1Click();
    void Guardararchivoprocesadocomo1Click();
    void ConfigurarImpresora1Click();
    void ImprimirFuente1Click();
    void ImprimirProcesado1Click();
    void Cortar1Click();
    void Copiar1Click();
    void Pegar1Click();
    void SeleccionarTodo1Click();
    void Summary1Click();
    void Directorios1Click();
    // The source pane's pop-up "Download URL" and the Online menu's "&Download URL": offer the
    // links of the source pane and show the Download URL dialog.
    void DownloadURL1Click();
    void DownloadURL2Click();
    void MapASite1Click();
    void Indice1Click();
    void About1Click();

    void ProcesarClick();
    void ContarClick();
    void ProtegerLineasClick();
    void LocalizarseparadoresClick();
    void LocalizarClick();
    // The processed pane's protect-change handler: lifts all protection while the edit
    // permission is set, refuses the change with "This line is protected" otherwise.
    void desproteger();
    void compedit();
    void RichEdit1Change();
    // The end step of loading an HTML-family document: the source pane is shown again.
    void ColouringFinished();
    // Starts a colouring run on the source pane whose end step is ColouringFinished; afterwards
    // both panes show their selection while unfocused when showSelectionUnfocused is set. The
    // run colours by the chosen rules. A recolouring (after the rules were changed) leaves the
    // category boxes and the focus as they are.
    TColorear* StartColouring(bool showSelectionUnfocused, bool recolour = false);
    // Colours the source pane again by the rules just chosen, when it holds a coloured page.
    void RulesChanged();

  signals:
    // Sent once the window has closed and written the settings: the program ends.
    void closed();
    // A load or Process has ended: its text is whole in its pane.
    void workFinished();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The window's tests and its benchmark read and drive the controls directly, as a user
    // would; no other window does.
    friend class TestColouring;
    friend class TestDocumentWindow;
    friend class TestDownloadDialog;
    friend class TestFileDialogs;
    friend class TestInstalledStart;
    friend class TestMapperWindow;
    friend class TestMarkerDrag;
    friend class TestNoBrowser;
    friend class TestPaneLoading;
    friend class TestSiteMapper;
    friend class TestStart;
    friend class TestSummaryCommands;
    friend struct GuiBench;

    // Controls, named as their object names. No other window reaches them: they ask through
    // the typed methods above.
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* Entities = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    PriceEdit* WordPrice = nullptr;
    PriceEdit* LinePrice = nullptr;
    PriceEdit* CharPrice = nullptr;
    QLineEdit* Currency = nullptr;
    // "Rules": the rules by which Process finds the translatable text, classic or web.
    QLabel* Label6 = nullptr;
    QComboBox* Rules = nullptr;
    QPushButton* Procesar = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QPushButton* Contar = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    QCheckBox* CheckBox9 = nullptr;
    QCheckBox* CheckBox10 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* AsianLabel = nullptr;
    QComboBox* AsianScripts = nullptr;  // the rule for the words of Asian scripts
    RichPane* RichEdit1 = nullptr;
    RichPane* RichEdit2 = nullptr;
    QPushButton* Localizar = nullptr;
    QPushButton* ProtegerLineas = nullptr;
    QPushButton* Localizarseparadores = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;

    // Menu items.
    QAction* Abrir1 = nullptr;
    QAction* AbrirEnBrowser1 = nullptr;
    QAction* GuardararchivoInternetcomo1 = nullptr;
    QAction* Guardararchivoprocesadocomo1 = nullptr;
    QAction* ConfigurarImpresora1 = nullptr;
    QAction* ImprimirFuente1 = nullptr;
    QAction* ImprimirProcesado1 = nullptr;
    QAction* Salir1 = nullptr;
    QAction* Cortar1 = nullptr;
    QAction* Copiar1 = nullptr;
    QAction* Pegar1 = nullptr;
    QAction* SeleccionarTodo1 = nullptr;
    QAction* Buscar1 = nullptr;
    QAction* BuscarDeNuevo1 = nullptr;
    QAction* BuscarYReemplazar1 = nullptr;
    QAction* Summary1 = nullptr;
    QAction* Directorios1 = nullptr;
    QAction* DownloadURL1 = nullptr;
    QAction* MapASite1 = nullptr;
    QAction* Indice1 = nullptr;
    QAction* About1 = nullptr;

    FindReplace* Find = nullptr;

  private:
    // The steps of building the window, in their order. The controls of each group stand in
    // the order of the window's design.
    void BuildControls();
    // "Processing, budget options": the section boxes, "Translate entities", the prices and
    // currency, the rules, and Process.
    void BuildProcessingGroup(QWidget* central);
    // "Counting options - delimiters": the delimiter boxes, the characters per line, the user's
    // delimiters and Count.
    void BuildCountingGroup(QWidget* central);
    // Localizar, ProtegerLineas and Localizarseparadores: never visible, run by code.
    void BuildHiddenCommands(QWidget* central);
    void ConnectControls();
    void BuildMenus();
    // The File menu, whose commands on a document start disabled until there is one.
    void BuildFileMenu(class QMenuBar* bar);
    void BuildEditMenu(class QMenuBar* bar);
    // "&Summary" and "Fol&ders" as items of the bar itself, the Online and Help menus.
    void BuildOtherMenus(class QMenuBar* bar);
    void ConnectMenuItems();
    // The pop-up menus of the processed pane (PopupMenu1) and the source pane (PopupMenu2).
    void BuildPopupMenus();
    void Maximizar();
    void ClearSourcePane();
    void ClearProcessedPane();
    // The captions of the section boxes and of the Results dialog's rows; an empty hint leaves
    // CheckBox4's hint as it is.
    struct SectionCaptions {
        QString meta, alt, buttons, java, javaHint;
        QString wordsMeta, wordsAlt, wordsButtons, wordsJava;
    };
    // The standard layout: Process visible, the captions, the processed pane shown and the source
    // pane half the window wide, in plain-text mode without word wrap.
    void SetStandardLayout(const SectionCaptions& captions);

    // The work that may be under way on the panes.
    enum class Work { kNone, kLoading, kProcessing };
    struct LoadJob;
    struct ProcessJob;
    // Runs job on a thread of its own when offThread is set, otherwise at once, and then
    // runs then on the GUI thread, unless other work has been started since.
    void RunJob(bool offThread, std::function<void()> job, std::function<void()> then);
    // Marks the start of work: the commands that would read or write a pane in the middle of
    // it are disabled until EndWork gives them back their state.
    void BeginWork(Work work);
    void EndWork();
    // Gives up the load or Process under way: a thread still at work is left to end and its
    // result is dropped, the filling of a pane stops, and a processed pane half filled is
    // emptied.
    void CancelWork();
    // Decodes bytes (off the GUI thread when they are long), puts the text into the source
    // pane a slice at a time and then runs loaded. With preset, the sections that the page
    // calls for are found on the way and ticked before loaded runs.
    void StartLoad(std::string bytes, const std::string& httpCharset, bool preset,
                   std::function<void()> loaded);
    // Process of the source pane, with processed run after it has ended and filled its pane.
    void StartProcess(std::function<void()> processed);
    // Reads the source pane's text for Process a number of lines at a time.
    void ReadSourceSlice(std::shared_ptr<ProcessJob> job, std::uint64_t number);
    void RunProcess(std::shared_ptr<ProcessJob> job);
    void ApplyPresetSections(const quillet::SectionSwitches& preset);
    void PrintPane(RichPane* pane, const QString& title);
    RichPane* FocusedPane() const;
    quillet::SectionSwitches Switches() const;
    quillet::DelimiterOptions Delimiters() const;
    quillet::RuleSet SelectedRules() const;
    // The rule of the "Asian scripts" choice.
    quillet::AsianRule AsianRuleChosen() const;
    void ShowError(const QString& text);

    quillet::SettingsReadResult startSettings_;
    std::unique_ptr<QPrinter> printer_;
    // The encoding the source text came in; saving writes it back in the same one.
    std::string sourceEncoding_ = "UTF-8";
    quillet::DetectedDelimiters detected_;
    // The rules of the latest Process, which the counts of its pane were found by.
    quillet::RuleSet processedRules_ = quillet::RuleSet::kClassic;
    // Whether the source pane holds a page that was coloured, and with which selection display;
    // nothing after a text that is not coloured was loaded.
    std::optional<bool> colouredSource_;
    // The marker lines the latest Process wrote, for ProtegerLineasClick.
    struct MarkerLine {
        int position = 0;
        int length = 0;
    };
    std::vector<MarkerLine> pendingMarkers_;
    class QGridLayout* clientGrid_ = nullptr;
    QString helpFile_ = QStringLiteral("help/index.html");
    bool closing_ = false;
    bool workingCopyWritten_ = false;

    Work work_ = Work::kNone;
    // Counts the loads and Process runs started; a result of an older one is dropped.
    std::uint64_t workNumber_ = 0;
    // The threads still at work, waited for when the window goes.
    std::vector<QPointer<QThread>> workers_;
    // The commands that BeginWork disabled, with the state each had.
    std::vector<std::pair<QPointer<QObject>, bool>> heldCommands_;
    // Process and Count asked for while a page was loading.
    bool processAndCountAfterLoad_ = false;
};
