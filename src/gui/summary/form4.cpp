#include "gui/summary/form4.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "app/error.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/user_dialogs.h"
#include "gui/summary/print_summary.h"
#include "gui/summary/summary_grid_model.h"
#include "summary/summary_files.h"

namespace {

constexpr int kRowHeight = 18;
constexpr int kToolBarHeight = 29;
constexpr int kClientWidth = 665;
constexpr int kClientHeight = 393;

QFont GridFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

// The grid: a table view whose copy shortcut takes the whole selected range, not only the
// current cell as the view's own copy would.
class SummaryGrid : public QTableView {
  public:
    SummaryGrid(TForm4* owner, QWidget* parent) : QTableView(parent), owner_(owner) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) {
            owner_->CopySelection();
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }

  private:
    TForm4* owner_;
};

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback, const QStyle* style) {
    return QIcon::fromTheme(QString::fromLatin1(name), style->standardIcon(fallback));
}

// The save and open dialogs' filters.
const QString kSpreadsheetFilter =
    QStringLiteral("XLS file format (*.xls)|*.xls|Excel workbook (*.xlsx)|*.xlsx");
const QString kDbfFilter = QStringLiteral("dBase file format (*.dbf)|*.dbf");
const QString kTextFilter = QStringLiteral("Text file format (*.txt)|*.txt");
const QString kSummaryFilter = QStringLiteral("Quillet summary (*.qls)|*.qls");
const QString kHtmlFilter = QStringLiteral("HTML file format (*.htm)|*.htm");

// A file name from a dialog as the file system takes it.
std::filesystem::path PathOf(const QString& name) {
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

quillet::Rgb ToRgb(const QColor& colour) {
    return {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
            static_cast<std::uint8_t>(colour.blue())};
}

// The theme colours as the grid draws them (the menu's background and the frame colour of an
// active window), so an HTML export looks like the window it came from.
quillet::SystemColourValues HtmlSystemColours() {
    quillet::SystemColourValues colours;
    colours.menu = ToRgb(QApplication::palette("QMenu").color(QPalette::Active, QPalette::Window));
    colours.activeBorder = ToRgb(QApplication::palette().color(QPalette::Active, QPalette::Mid));
    return colours;
}

// The busy pointer while a long export runs.
class WaitCursor {
  public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

TForm4::TForm4(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Summary"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint);

    // The working file is created first, as the window's creation does; the grid shows the
    // heading and title rows that the fresh table holds.
    try {
        const std::filesystem::path folder = std::filesystem::current_path();
        const quillet::StampTexts now = quillet::LocalStampTexts(std::time(nullptr));
        workingFile_ =
            std::make_unique<quillet::SummaryWorkingFile>(quillet::SummaryWorkingFile::Create(
                folder / quillet::kSummaryTemplateName, folder, now.time));
    } catch (const quillet::Error& error) {
        // A missing or damaged template: the program's start shows the message and ends.
        templateMissing_ = true;
        templateProblem_ = QString::fromUtf8(error.what());
    } catch (const std::filesystem::filesystem_error& error) {
        templateMissing_ = true;
        templateProblem_ = QString::fromLocal8Bit(error.what());
    }

    model_ = new SummaryGridModel(table_, this);
    auto* grid = new SummaryGrid(this, this);
    Grid1 = grid;
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setFont(GridFont());
    model_->SetBaseFont(Grid1->font());
    Grid1->setModel(model_);
    Grid1->setShowGrid(false);
    Grid1->setWordWrap(false);
    // A column made narrower than its text by hand shows where the text is cut, so that a
    // number is never read without its first digits.
    Grid1->setTextElideMode(Qt::ElideRight);
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    Grid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    Grid1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Fixed row heights let the view place 10,000 rows without measuring any of them.
    QHeaderView* rows = Grid1->verticalHeader();
    rows->setVisible(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(kRowHeight);
    rows->setDefaultSectionSize(kRowHeight);
    QHeaderView* heading = Grid1->horizontalHeader();
    heading->setFixedHeight(kRowHeight);
    heading->setFont(Grid1->font());
    heading->setSectionResizeMode(QHeaderView::Interactive);
    heading->setSectionsMovable(false);
    heading->setHighlightSections(false);
    heading->setStretchLastSection(false);
    heading->setDefaultSectionSize(quillet::kDefaultColumnWidth);
    // The table keeps the widths the user gives the columns, for saving and printing.
    connect(heading, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (column >= 0 && static_cast<std::size_t>(column) < table_.ColumnCount()) {
            table_.SetColumnWidth(static_cast<std::size_t>(column), width);
        }
    });
    setCentralWidget(Grid1);

    savedRows_ = table_.RowCount();

    BuildMenu();
    BuildToolBar();
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

TForm4::~TForm4() {
    FinishWorkingFile();
    // The grid and its model read the table, which dies with the members, before the base
    // class would delete them; a window still shown is closed there and would be repainted
    // from a destroyed table. They go first.
    delete Grid1;
    Grid1 = nullptr;
    delete model_;
    model_ = nullptr;
}

void TForm4::BuildMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    auto item = [this](QMenu* menu, const char* name, const QString& text, auto handler) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    Limpiar1 = item(file, "Limpiar1", QStringLiteral("Clear &window"), [this] {
        if (ConfirmDropRows(this)) {
            Limpiar1Click();
        }
    });
    file->addSeparator();
    Imprimir1 = item(file, "Imprimir1", QStringLiteral("&Print summary"), &TForm4::Imprimir1Click);
    Printersetup1 =
        item(file, "Printersetup1", QStringLiteral("Printer &Setup"), &TForm4::Printersetup1Click);
    file->addSeparator();
    QMenu* exports = file->addMenu(QStringLiteral("&Export summary"));
    exports->setObjectName(QStringLiteral("Exportsummary1Menu"));
    Exportsummary1 = exports->menuAction();
    Exportsummary1->setObjectName(QStringLiteral("Exportsummary1"));
    XLS1 = item(exports, "XLS1", QStringLiteral("&XLS"), &TForm4::XLS1Click);
    DBF1 = item(exports, "DBF1", QStringLiteral("&DBF"), &TForm4::DBF1Click);
    TXT1 = item(exports, "TXT1", QStringLiteral("&TXT"), &TForm4::TXT1Click);
    QLS1 = item(exports, "QLS1", QStringLiteral("&QLS"), &TForm4::QLS1Click);
    HTML1 = item(exports, "HTML1", QStringLiteral("&HTML"), &TForm4::HTML1Click);
    OpenSummary1 = item(file, "OpenSummary1", QStringLiteral("&Open saved summary"), [this] {
        if (ConfirmDropRows(this)) {
            OpenSummary1Click();
        }
    });
    Analysis1 = item(file, "Analysis1", QStringLiteral("&Analysis..."), &TForm4::Analysis1Click);
    file->addSeparator();
    Cerrar1 = item(file, "Cerrar1", QStringLiteral("&Close"), &TForm4::Cerrar1Click);
    // Ctrl+W closes the window, as it closes a window of any program of the desktop.
    Cerrar1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
}

void TForm4::BuildToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Summary tools"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setFixedHeight(kToolBarHeight);
    bar->setIconSize(QSize(20, 20));
    bar->setContextMenuPolicy(Qt::PreventContextMenu);

    auto button = [this, bar](const char* name, const QString& hint, const QIcon& icon,
                              const QString& text, auto handler) {
        auto* tool = new QToolButton(bar);
        tool->setObjectName(QString::fromLatin1(name));
        tool->setToolTip(hint);
        tool->setStatusTip(hint);
        tool->setAutoRaise(true);
        if (icon.isNull()) {
            tool->setText(text);
            tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
        } else {
            tool->setIcon(icon);
            tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
        connect(tool, &QToolButton::clicked, this, handler);
        bar->addWidget(tool);
        return tool;
    };
    const QStyle* look = style();
    SpeedButton1 = button("SpeedButton1", QStringLiteral("Clear summary window"),
                          ThemeIcon("edit-clear", QStyle::SP_DialogResetButton, look), {}, [this] {
                              if (ConfirmDropRows(this)) {
                                  SpeedButton1Click();
                              }
                          });
    SpeedButton2 = button("SpeedButton2", QStringLiteral("Print summary"),
                          ThemeIcon("document-print", QStyle::SP_FileDialogDetailedView, look), {},
                          &TForm4::Imprimir1Click);
    SpeedButton6 = button("SpeedButton6", QStringLiteral("Printer setup"),
                          ThemeIcon("document-properties", QStyle::SP_FileDialogInfoView, look), {},
                          &TForm4::Printersetup1Click);
    SpeedButton7 =
        button("SpeedButton7", QStringLiteral("Open saved summary"),
               ThemeIcon("document-open", QStyle::SP_DialogOpenButton, look), {}, [this] {
                   if (ConfirmDropRows(this)) {
                       OpenSummary1Click();
                   }
               });
    SpeedButton4 = button("SpeedButton4", QStringLiteral("Close summary"),
                          ThemeIcon("window-close", QStyle::SP_DialogCloseButton, look), {},
                          &TForm4::Cerrar1Click);
    bar->addSeparator();

    Label1 = new QLabel(QStringLiteral("Export to:"), bar);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont labelFont = GridFont();
    labelFont.setPixelSize(16);
    labelFont.setUnderline(true);
    Label1->setFont(labelFont);
    QPalette labelColours = Label1->palette();
    labelColours.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label1->setPalette(labelColours);
    Label1->setContentsMargins(4, 0, 6, 0);
    bar->addWidget(Label1);

    // The export buttons call their menu twins.
    XLS = button("XLS", QStringLiteral("Export to XLS format"), {}, QStringLiteral("&XLS"),
                 &TForm4::XLS1Click);
    DBF = button("DBF", QStringLiteral("Export to Data Base File format"), {},
                 QStringLiteral("&DBF"), &TForm4::DBF1Click);
    TXT = button("TXT", QStringLiteral("Export to Text file"), {}, QStringLiteral("&TXT"),
                 &TForm4::TXT1Click);
    QLS = button("QLS", QStringLiteral("Export to Quillet Summary format"), {},
                 QStringLiteral("&QLS"), &TForm4::QLS1Click);
    HTML = button("HTML", QStringLiteral("Export to HTML format"), {}, QStringLiteral("&HTML"),
                  &TForm4::HTML1Click);
    bar->addSeparator();
    Analysis = button("Analysis", QStringLiteral("Analyse the repetitions of the summary's files"),
                      {}, QStringLiteral("&Analysis"), &TForm4::Analysis1Click);
    // The bar is as high as its buttons need where the style draws them taller.
    bar->setFixedHeight(std::max(kToolBarHeight, bar->sizeHint().height()));
}

void TForm4::AddAnalysisSource(AnalysisSource source) {
    analysisSources_.push_back(std::move(source));
}

void TForm4::Analysis1Click() {
    if (analysisSources_.empty()) {
        // The rows of an opened summary are on view, so saying it holds no files would mislead.
        UserDialogs::Get().Message(
            this, openedSavedSummary_
                      ? QStringLiteral("A saved summary names its files but not how they were "
                                       "counted, so it cannot be analysed. Count the files or "
                                       "folders again and add them to the summary.")
                      : QStringLiteral("The summary holds no counted files to analyse. Count files "
                                       "or folders and add them to the summary first."));
        return;
    }
    const quillet::CountOptions options =
        App().form1 ? App().form1->CountingOptions() : quillet::CountOptions{};
    const quillet::BandWeights weights =
        App().form1 ? App().form1->AnalysisWeights() : quillet::BandWeights{};
    delete analysisWindow_;
    analysisWindow_ = new AnalysisWindow(weights, options.prices.word, options.currency,
                                         App().state.decimalSeparator, this);
    connect(analysisWindow_, &AnalysisWindow::weightsChanged, this,
            [](const quillet::BandWeights& changed) {
                if (App().form1)
                    App().form1->SetAnalysisWeights(changed);
            });
    analysisWindow_->show();
    analysisWindow_->Analyse(analysisSources_);
}

QPrinter& TForm4::Printer() {
    // Made on first use: asking the printing system for its printers takes time at start.
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>();
        // The print dialog proposes a PDF file named after the document.
        printer_->setDocName(QStringLiteral("Quillet summary"));
    }
    return *printer_;
}

void TForm4::RowsAppended() {
    model_->Refresh();
    // Sizing only on show would leave a column as narrow as it was while new, wider numbers
    // arrive in an open window.
    AutoSizeColumns();
}

void TForm4::ScrollToEnd() {
    Grid1->scrollToBottom();
}

void TForm4::AutoSizeColumns() {
    const std::vector<int> widths = ContentWidths();
    for (std::size_t column = 0; column < widths.size(); ++column) {
        Grid1->horizontalHeader()->resizeSection(static_cast<int>(column), widths[column]);
    }
}

std::vector<int> TForm4::ContentWidths() const {
    // Each cell is measured in the font its colour rule gives it. The view draws a cell's text
    // inside a margin on each side, which the measure adds so that the 2 spare pixels remain
    // between the widest text and the column's edge.
    const int cellMargin =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Grid1) + 1);
    const int headerMargin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, Grid1);
    std::map<int, QFontMetrics> metrics;  // by bold, italic and underline
    auto measure = [&metrics](const QFont& font, const QString& text) {
        const int key =
            (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0);
        auto found = metrics.find(key);
        if (found == metrics.end()) {
            found = metrics.emplace(key, QFontMetrics(font)).first;
        }
        return found->second.horizontalAdvance(text);
    };
    const QFont headingFont = Grid1->horizontalHeader()->font();
    const QFontMetrics headingMetrics(headingFont);
    std::vector<int> widths(table_.ColumnCount());
    for (std::size_t column = 0; column < table_.ColumnCount(); ++column) {
        int width =
            headingMetrics.horizontalAdvance(QString::fromStdString(table_.Cell(column, 0))) +
            headerMargin;
        for (std::size_t row = 1; row < table_.RowCount(); ++row) {
            const std::string& text = table_.Cell(column, row);
            if (text.empty()) {
                continue;
            }
            const int textWidth =
                measure(model_->CellFont(row, column),
                        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            width = std::max(width, textWidth + cellMargin);
        }
        widths[column] = width + 2;
    }
    return widths;
}

bool TForm4::HasUnsavedRows() const {
    return table_.RowCount() > savedRows_;
}

bool TForm4::ConfirmDropRows(QWidget* asker) {
    if (!HasUnsavedRows()) {
        return true;
    }
    switch (UserDialogs::Get().AskToSave(
        asker, QStringLiteral("The summary has rows that have not been saved. Save them first?"))) {
        case UserDialogs::SaveChoice::Save:
            // A cancelled or failed save keeps the rows and stops the command.
            return SaveSummary(asker);
        case UserDialogs::SaveChoice::Discard:
            return true;
        case UserDialogs::SaveChoice::Cancel:
            break;
    }
    return false;
}

void TForm4::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    AutoSizeColumns();
}

void TForm4::ShowSummary() {
    if (!isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), frameGeometry().size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    show();
    raise();
    activateWindow();
}

void TForm4::ClearGrid() {
    analysisSources_.clear();
    openedSavedSummary_ = false;
    table_.Clear();
    model_->Refresh();
    AutoSizeColumns();
    savedRows_ = table_.RowCount();
}

bool TForm4::ResetWorkingFile() {
    if (!workingFile_) {
        return true;
    }
    try {
        workingFile_->Reset();
    } catch (const quillet::Error& error) {
        // The copy's message; the working file keeps its records and the count its value.
        UserDialogs::Get().Message(this, QString::fromUtf8(error.what()), UserDialogs::Icon::Error);
        return false;
    }
    return true;
}

void TForm4::Limpiar1Click() {
    // The working file first: when its reset fails the rows stay, so grid and file agree.
    if (ResetWorkingFile()) {
        ClearGrid();
    }
}

void TForm4::SpeedButton1Click() {
    // The rows go first, in one repaint; then the working file.
    Grid1->setUpdatesEnabled(false);
    ClearGrid();
    Grid1->setUpdatesEnabled(true);
    ResetWorkingFile();
}

void TForm4::Imprimir1Click() {
    // The Print summary dialog, created at start, shown without blocking.
    if (TPrintsummary* dialog = App().printSummary) {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
}

void TForm4::Printersetup1Click() {
    UserDialogs::Get().SetupPrinter(this, Printer());
}

// ---- Saved summaries and exports ------------------------------------------------------------

QString TForm4::AskExportName(const QString& filter, const QString& proposedName, int filterIndex,
                              QWidget* parent) {
    // No default suffix: the name is used exactly as typed. The dialog asks before overwriting.
    // A saved summary is reopened from where it was saved; the exports have a folder of their
    // own.
    const FileKind kind = filter == kSummaryFilter ? FileKind::Summary : FileKind::Export;
    return UserDialogs::Get().SaveFileName(parent ? parent : this, kind, filter, filterIndex,
                                           proposedName, QString(), true);
}

bool TForm4::RunFileCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const quillet::Error& error) {
        UserDialogs::Get().Message(this, QString::fromUtf8(error.what()), UserDialogs::Icon::Error);
        return false;
    } catch (const std::filesystem::filesystem_error& error) {
        UserDialogs::Get().Message(this, QString::fromLocal8Bit(error.what()),
                                   UserDialogs::Icon::Error);
        return false;
    }
    return true;
}

void TForm4::RunExport(const std::function<void()>& command) {
    if (RunFileCommand(command)) {
        savedRows_ = table_.RowCount();
    }
}

void TForm4::OpenSummary1Click() {
    int filterIndex = 1;
    const QString name =
        UserDialogs::Get().OpenFileName(this, FileKind::Summary, kSummaryFilter, filterIndex);
    if (name.isEmpty()) {
        return;
    }
    // The file is read into a table of its own first, so a file that cannot be read leaves the
    // grid as it was; a good one replaces the whole table, and no cell of the earlier table
    // shows through where the file has none. The working file and its count are not touched.
    std::optional<quillet::SummaryTable> loaded;
    if (!RunFileCommand([&] { loaded = quillet::ReadSavedSummary(PathOf(name)); })) {
        return;
    }
    const bool suspended = table_.PaintingSuspended();
    // A saved summary names its files but not how they were counted.
    analysisSources_.clear();
    openedSavedSummary_ = true;
    table_ = std::move(*loaded);
    table_.SetPaintingSuspended(suspended);
    model_->Refresh();
    savedRows_ = table_.RowCount();
    // The widths the file gives, but never narrower than a column's widest text: a width made
    // by hand or by another program must not cut the numbers of a quote. The header's resize
    // signal writes them back.
    std::vector<int> widths = ContentWidths();
    for (std::size_t column = 0; column < widths.size(); ++column) {
        widths[column] = std::max(widths[column], table_.ColumnWidth(column));
    }
    QHeaderView* heading = Grid1->horizontalHeader();
    for (std::size_t column = 0; column < widths.size(); ++column) {
        heading->resizeSection(static_cast<int>(column), widths[column]);
    }
    Grid1->scrollToTop();
}

void TForm4::XLS1Click() {
    // The workbook is Office Open XML whatever the name, so the workbook filter and its name
    // are proposed; the older pattern stays on the list for those who look for it.
    const QString name = AskExportName(kSpreadsheetFilter, QStringLiteral("untitled.xlsx"), 2);
    if (name.isEmpty()) {
        return;
    }
    // The busy pointer ends with the writing, before any message is shown.
    RunExport([&] {
        const WaitCursor wait;
        quillet::WriteSummarySpreadsheet(table_, PathOf(name));
    });
}

void TForm4::DBF1Click() {
    const QString name = AskExportName(kDbfFilter, QStringLiteral("untitled.dbf"));
    if (name.isEmpty()) {
        return;
    }
    if (!workingFile_) {
        UserDialogs::Get().Message(
            this,
            QString::fromUtf8(quillet::kMissingTemplateMessage.data(),
                              static_cast<qsizetype>(quillet::kMissingTemplateMessage.size())),
            UserDialogs::Icon::Error);
        return;
    }
    // The copy is built beside the target; the working file stays open and unchanged, also
    // when the copy fails.
    RunExport([&] { workingFile_->ExportDbf(PathOf(name)); });
}

void TForm4::TXT1Click() {
    const QString name = AskExportName(kTextFilter, QStringLiteral("untitled.txt"));
    if (name.isEmpty()) {
        return;
    }
    // The grid's text goes to the clipboard, where it stays, and the same bytes to the file.
    const std::string text = quillet::SummaryAsText(table_);
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    RunExport([&] { quillet::WriteSummaryText(table_, PathOf(name)); });
}

void TForm4::QLS1Click() {
    SaveSummary(this);
}

bool TForm4::SaveSummary(QWidget* asker) {
    const QString name = AskExportName(kSummaryFilter, QStringLiteral("untitled.qls"), 1, asker);
    if (name.isEmpty()) {
        return false;
    }
    if (!RunFileCommand([&] { quillet::WriteSavedSummary(table_, PathOf(name)); })) {
        return false;
    }
    savedRows_ = table_.RowCount();
    return true;
}

void TForm4::HTML1Click() {
    const QString name = AskExportName(kHtmlFilter, QStringLiteral("untitled.htm"));
    if (name.isEmpty()) {
        return;
    }
    RunExport([&] { quillet::WriteSummaryHtml(table_, PathOf(name), HtmlSystemColours()); });
}

void TForm4::Cerrar1Click() {
    hide();
}

void TForm4::CopySelection() {
    const QItemSelection selection = Grid1->selectionModel()->selection();
    if (selection.isEmpty()) {
        return;
    }
    // One range in contiguous selection mode; its cells row by row, tab between cells and a
    // line break between rows, as spreadsheets paste them.
    const QItemSelectionRange& range = selection.first();
    QString text;
    for (int row = range.top(); row <= range.bottom(); ++row) {
        if (row > range.top()) {
            text += QLatin1Char('\n');
        }
        for (int column = range.left(); column <= range.right(); ++column) {
            if (column > range.left()) {
                text += QLatin1Char('\t');
            }
            text += model_->index(row, column).data(Qt::DisplayRole).toString();
        }
    }
    QGuiApplication::clipboard()->setText(text);
}

void TForm4::FinishWorkingFile() {
    if (!workingFile_) {
        return;
    }
    const std::filesystem::path path = workingFile_->Path();
    try {
        workingFile_->Finish();
    } catch (const quillet::Error&) {
        // The file is deleted next in any case; a failed last byte loses nothing the user keeps.
    }
    workingFile_.reset();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}
