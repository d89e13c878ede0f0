#include "gui/batch/form5.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <ctime>
#include <exception>

#include "app/error.h"
#include "batch/batch_run.h"
#include "count/counting_engine.h"
#include "gui/app/app_state.h"
#include "gui/app/folder_watch.h"
#include "gui/app/form1.h"
#include "gui/app/user_dialogs.h"
#include "gui/summary/form4.h"
#include "summary/summary_table.h"

namespace {

constexpr int kClientWidth = 601;
constexpr int kClientHeight = 388;

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
    return text.toStdString();
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& caption,
                        const QString& hint) {
    auto* radio = new QRadioButton(caption, parent);
    radio->setObjectName(QString::fromLatin1(name));
    radio->setToolTip(hint);
    return radio;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Folders"));
    setFixedSize(kClientWidth, kClientHeight);
    BuildModels();
    BuildFolderViews();
    BuildDelimiterChoice();
    BuildCommands();
    BuildStatusBar();
    LayOutControls();
    connect(Treebatch->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TForm5::TreebatchChange);
    connect(listModel_, &QFileSystemModel::rootPathChanged, this, &TForm5::Cambiadir);
    connect(FileListViewLite1, &QTreeView::doubleClicked, this, &TForm5::OpenListedFile);

    CambiaFiltro();
}

void TForm5::BuildModels() {
    // The tree lists folders only, hidden ones included, from the file system's root.
    treeModel_ = new QFileSystemModel(this);
    treeModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives);
    treeModel_->setReadOnly(true);
    // The window starts hidden, so its models watch nothing until it is shown.
    PauseFolderWatch(*treeModel_);
    treeModel_->setRootPath(QDir::rootPath());

    // The list shows the files of one folder that match the mask, hidden and system files
    // included, as the scanner of a run finds them.
    listModel_ = new QFileSystemModel(this);
    listModel_->setFilter(QDir::Files | QDir::Hidden | QDir::System);
    listModel_->setNameFilterDisables(false);
    listModel_->setReadOnly(true);
    PauseFolderWatch(*listModel_);
}

void TForm5::BuildFolderViews() {
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);

    Treebatch = new QTreeView(Splitter1);
    Treebatch->setObjectName(QStringLiteral("Treebatch"));
    // The model drops a folder it has just been asked for when a listing of its parent made
    // before the folder existed arrives late; the view then moves its selection to a
    // neighbour. Such a move is not the user's choice, so it changes nothing, and the tree
    // goes back to the list's folder once the model has settled.
    connect(treeModel_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this] { treeRowsRemoving_ = true; });
    connect(treeModel_, &QAbstractItemModel::rowsRemoved, this, [this] {
        treeRowsRemoving_ = false;
        QTimer::singleShot(0, this, &TForm5::Cambiadir);
    });
    // The dropped folder comes back with a later listing, possibly after the tree has gone
    // back; the tree then goes to it again.
    connect(treeModel_, &QAbstractItemModel::rowsInserted, this,
            [this] { QTimer::singleShot(0, this, &TForm5::Cambiadir); });
    Treebatch->setModel(treeModel_);
    // Folders are listed in the background; once a listing arrives the selected folder may sit
    // elsewhere, so it is brought into view again.
    connect(treeModel_, &QFileSystemModel::directoryLoaded, this, [this] {
        if (Treebatch->currentIndex().isValid())
            Treebatch->scrollTo(Treebatch->currentIndex());
    });
    Treebatch->setRootIndex(treeModel_->index(QDir::rootPath()));
    Treebatch->setHeaderHidden(true);
    for (int column = 1; column < treeModel_->columnCount(); ++column)
        Treebatch->hideColumn(column);
    Treebatch->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* right = new QWidget(Splitter1);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(2);

    GroupBox1 = new QGroupBox(QStringLiteral("Filters"), right);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* filters = new QHBoxLayout(GroupBox1);
    filters->setContentsMargins(6, 2, 6, 2);
    HTML = MakeCheckBox(GroupBox1, "HTML", QStringLiteral("HTML"));
    SHTML = MakeCheckBox(GroupBox1, "SHTML", QStringLiteral("SHTML"));
    ASP = MakeCheckBox(GroupBox1, "ASP", QStringLiteral("ASP"));
    SGM = MakeCheckBox(GroupBox1, "SGM", QStringLiteral("SGM"));
    XML = MakeCheckBox(GroupBox1, "XML", QStringLiteral("XML"));
    TXT = MakeCheckBox(GroupBox1, "TXT", QStringLiteral("TXT"));
    for (QCheckBox* box : {HTML, SHTML, ASP, SGM, XML, TXT}) {
        box->setChecked(true);
        filters->addWidget(box);
        connect(box, &QCheckBox::clicked, this, &TForm5::CambiaFiltro);
    }
    rightLayout->addWidget(GroupBox1);

    FileListViewLite1 = new QTreeView(right);
    FileListViewLite1->setObjectName(QStringLiteral("FileListViewLite1"));
    FileListViewLite1->setModel(listModel_);
    FileListViewLite1->setRootIsDecorated(false);
    FileListViewLite1->setItemsExpandable(false);
    FileListViewLite1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FileListViewLite1->setSortingEnabled(true);
    FileListViewLite1->sortByColumn(0, Qt::AscendingOrder);
    FileListViewLite1->header()->setStretchLastSection(false);
    FileListViewLite1->setColumnWidth(0, 170);
    rightLayout->addWidget(FileListViewLite1, 1);

    Splitter1->addWidget(Treebatch);
    Splitter1->addWidget(right);
    Splitter1->setSizes({200, 401});
}

void TForm5::BuildDelimiterChoice() {
    GroupBox2 = new QGroupBox(QStringLiteral("Delimiters"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* delimiters = new QHBoxLayout(GroupBox2);
    delimiters->setContentsMargins(6, 2, 6, 2);
    RadioButton2 = MakeRadio(GroupBox2, "RadioButton2", QStringLiteral("All"),
                             QStringLiteral("Counting with all delimiters enabled"));
    RadioButton3 = MakeRadio(GroupBox2, "RadioButton3", QStringLiteral("None"),
                             QStringLiteral("Counting with all delimiters disabled"));
    RadioButton1 = MakeRadio(
        GroupBox2, "RadioButton1", QStringLiteral("User"),
        QStringLiteral("Counting with delimiters defined by the user in Counting options panel"));
    RadioButton1->setChecked(true);
    delimiters->addWidget(RadioButton2);
    delimiters->addWidget(RadioButton3);
    delimiters->addWidget(RadioButton1);
    connect(RadioButton2, &QRadioButton::clicked, this, &TForm5::RadioButton2Click);
    connect(RadioButton3, &QRadioButton::clicked, this, &TForm5::RadioButton3Click);
    connect(RadioButton1, &QRadioButton::clicked, this, &TForm5::RadioButton1Click);
}

void TForm5::BuildCommands() {
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setToolTip(QStringLiteral(
        "To change this setting, press Cancel and edit it in the Counting options panel."));

    Contar = MakeButton(this, "Contar", QStringLiteral("&Count"));
    CheckBox1 = MakeCheckBox(this, "CheckBox1", QStringLiteral("Include subfolders"));
    CheckBox1->setChecked(true);
    BitBtn1 = MakeButton(this, "BitBtn1", QStringLiteral("Cancel"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    BitBtn1->setEnabled(false);
    Cerrar = MakeButton(this, "Cerrar", QStringLiteral("Close"));
    connect(Contar, &QPushButton::clicked, this, &TForm5::ContarClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm5::BitBtn1Click);
    connect(Cerrar, &QPushButton::clicked, this, &TForm5::CerrarClick);
}

void TForm5::BuildStatusBar() {
    Panel4 = new QLabel(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel4->setTextFormat(Qt::PlainText);

    DFSStatusBar1 = new QStatusBar(this);
    DFSStatusBar1->setObjectName(QStringLiteral("DFSStatusBar1"));
    DFSStatusBar1->setSizeGripEnabled(false);
    Gauge = new QProgressBar(DFSStatusBar1);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    // The gauge says its percentage only while a run is counting: an idle gauge is empty, and
    // a "0%" beside "Finished" would read as a run that counted nothing.
    Gauge->setTextVisible(false);
    Gauge->setFixedWidth(150);
    Panel2 = new QLabel(DFSStatusBar1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setTextFormat(Qt::PlainText);
    Panel2->setFixedWidth(300);
    // The last panel is 50 pixels at least and takes the rest of the bar, as the last panel of
    // a status bar does, so that "N files. M bytes." is not cut to a few letters.
    Panel3 = new QLabel(DFSStatusBar1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setTextFormat(Qt::PlainText);
    Panel3->setMinimumWidth(50);
    DFSStatusBar1->addWidget(Gauge);
    DFSStatusBar1->addWidget(Panel2);
    DFSStatusBar1->addWidget(Panel3, 1);
}

void TForm5::LayOutControls() {
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    bottom->addWidget(GroupBox2);
    bottom->addWidget(Label2, 1);
    auto* buttons = new QVBoxLayout;
    auto* firstRow = new QHBoxLayout;
    firstRow->addWidget(Contar);
    firstRow->addWidget(CheckBox1);
    auto* secondRow = new QHBoxLayout;
    secondRow->addWidget(BitBtn1);
    secondRow->addWidget(Cerrar);
    buttons->addLayout(firstRow);
    buttons->addLayout(secondRow);
    bottom->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(4);
    layout->addWidget(Splitter1, 1);
    layout->addLayout(bottom);
    layout->addWidget(Panel4);
    layout->addWidget(DFSStatusBar1);
}

TForm5::~TForm5() = default;

void TForm5::crear5(const quillet::Settings& settings) {
    CheckBox1->setChecked(settings.includeSubfolders);
    ready_ = true;
    SelectFolder(QDir::currentPath());
}

void TForm5::SetCharsPerLineLabel(const QString& charsPerLine) {
    Label2->setText(charsPerLine + QStringLiteral(" Chars per line"));
}

void TForm5::ShowForFolder(const QString& folder) {
    // The window is about to be shown: what its models list from here on is watched.
    WakeModels();
    listModel_->setRootPath(folder);
    FileListViewLite1->setRootIndex(listModel_->index(folder));
    // The showing that follows offers this folder instead of the current directory.
    offeredFolder_ = folder;
    if (isVisible())
        memoria();
    show();
    raise();
    activateWindow();
}

void TForm5::ApplySettings(const quillet::Settings& settings) {
    HTML->setChecked(settings.filterHtml);
    ASP->setChecked(settings.filterAsp);
    SGM->setChecked(settings.filterSgm);
    XML->setChecked(settings.filterXml);
    TXT->setChecked(settings.filterTxt);
    SHTML->setChecked(settings.filterShtml);
    CheckBox1->setChecked(settings.includeSubfolders);
    CambiaFiltro();
}

void TForm5::StoreSettings(quillet::Settings& settings) const {
    settings.filterHtml = HTML->isChecked();
    settings.filterAsp = ASP->isChecked();
    settings.filterSgm = SGM->isChecked();
    settings.filterXml = XML->isChecked();
    settings.filterTxt = TXT->isChecked();
    settings.filterShtml = SHTML->isChecked();
    settings.includeSubfolders = CheckBox1->isChecked();
}

void TForm5::SetFilters(const quillet::FileKinds& kinds) {
    HTML->setChecked(kinds.html);
    SHTML->setChecked(kinds.shtml);
    ASP->setChecked(kinds.asp);
    SGM->setChecked(kinds.sgm);
    XML->setChecked(kinds.xml);
    TXT->setChecked(kinds.txt);
}

QString TForm5::ListFolder() const {
    return listModel_->rootPath();
}

quillet::FileKinds TForm5::Kinds() const {
    quillet::FileKinds kinds;
    kinds.html = HTML->isChecked();
    kinds.shtml = SHTML->isChecked();
    kinds.asp = ASP->isChecked();
    kinds.sgm = SGM->isChecked();
    kinds.xml = XML->isChecked();
    kinds.txt = TXT->isChecked();
    return kinds;
}

// ---- Showing and closing --------------------------------------------------------------------

void TForm5::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    WakeModels();
    if (!event->spontaneous())
        memoria();
}

void TForm5::WakeModels() {
    // The tree and the list show the folders as they are now, whatever changed while the
    // window was out of sight, and follow their changes while it is shown.
    WakeFolderWatch(*treeModel_);
    relisting_ = true;
    WakeFolderWatch(*listModel_);
    relisting_ = false;
}

void TForm5::hideEvent(QHideEvent* event) {
    // A hidden window has no use for the changes of the folders it has listed; following them
    // would keep the program busy whenever one of them is.
    PauseFolderWatch(*treeModel_);
    PauseFolderWatch(*listModel_);
    QDialog::hideEvent(event);
}

void TForm5::memoria() {
    if (const TForm1* document = App().form1)
        savedDelimiters_ = document->CharacterDelimiterBoxes();
    RadioButton1->setChecked(true);
    const QString folder = offeredFolder_.isEmpty() ? QDir::currentPath() : offeredFolder_;
    offeredFolder_.clear();
    SelectFolder(folder);
    CambiaFiltro();
}

void TForm5::CerrarClick() {
    hide();
    RestoreDelimiterBoxes();
}

// Closing by the window frame or Escape ends the window's delimiter choice as Close does, so
// that "All" or "None" never stays on the Document window after the Folders window is gone;
// while a run goes on, only the cancel button acts, as "Close" is disabled then.
void TForm5::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (!running_)
        CerrarClick();
}

void TForm5::reject() {
    if (!running_)
        CerrarClick();
}

// ---- Delimiters -----------------------------------------------------------------------------

void TForm5::SetDelimiterBoxes(const CharacterDelimiters& states) {
    if (TForm1* document = App().form1)
        document->SetCharacterDelimiterBoxes(states);
}

void TForm5::RestoreDelimiterBoxes() {
    SetDelimiterBoxes(savedDelimiters_);
}

void TForm5::RadioButton2Click() {
    SetDelimiterBoxes({true, true, true, true, true});
}

void TForm5::RadioButton3Click() {
    SetDelimiterBoxes({false, false, false, false, false});
}

void TForm5::RadioButton1Click() {
    RestoreDelimiterBoxes();
}

// ---- Tree and list --------------------------------------------------------------------------

void TForm5::SelectFolder(const QString& folder) {
    const QModelIndex index = treeModel_->index(folder);
    if (!index.isValid())
        return;
    Treebatch->setCurrentIndex(index);
    Treebatch->scrollTo(index);
    // The selection may already have been there; the list follows it in any case.
    TreebatchChange();
}

void TForm5::TreebatchChange() {
    if (!ready_ || treeRowsRemoving_)
        return;
    const QModelIndex index = Treebatch->currentIndex();
    const QString path = index.isValid() ? treeModel_->filePath(index) : QString();
    if (path.isEmpty()) {
        Contar->setEnabled(false);
        Panel4->setText(QStringLiteral("This item is non-selectable."));
        return;
    }
    if (listModel_->rootPath() != path) {
        listModel_->setRootPath(path);
        FileListViewLite1->setRootIndex(listModel_->index(path));
    }
    Contar->setEnabled(!running_);
    Panel4->clear();
}

void TForm5::Cambiadir() {
    if (!ready_ || relisting_)
        return;
    const QModelIndex index = treeModel_->index(listModel_->rootPath());
    if (index.isValid() && Treebatch->currentIndex() != index) {
        Treebatch->setCurrentIndex(index);
        Treebatch->scrollTo(index);
    }
}

void TForm5::CambiaFiltro() {
    QString mask;
    if (HTML->isChecked())
        mask += QStringLiteral("*.htm;*.html;");
    if (ASP->isChecked())
        mask += QStringLiteral("*.asp;");
    if (SGM->isChecked())
        mask += QStringLiteral("*.sgm;*.sgml;");
    if (XML->isChecked())
        mask += QStringLiteral("*.xml;");
    if (TXT->isChecked())
        mask += QStringLiteral("*.txt;");
    if (SHTML->isChecked())
        mask += QStringLiteral("*.shtml");
    mask_ = mask;
    QStringList patterns = mask.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // An empty filter list would show every file; with no kind ticked the list shows none, as
    // a run would count none. No file name can be "/", so that pattern matches nothing.
    if (patterns.isEmpty())
        patterns << QStringLiteral("/");
    listModel_->setNameFilters(patterns);
}

void TForm5::OpenListedFile(const QModelIndex& index) {
    if (!index.isValid())
        return;
    const QString file = listModel_->filePath(index);
    UserDialogs::Get().OpenUrlOrSay(
        this, QUrl::fromLocalFile(file),
        QStringLiteral("No program could be started to open %1.").arg(file));
}

// ---- The run --------------------------------------------------------------------------------

void TForm5::BitBtn1Click() {
    abortRequested_ = true;
}

void TForm5::ContarClick() {
    if (running_)
        return;
    RunBatch();
}

void TForm5::FlushStatus() {
    if (!statusDirty_)
        return;
    statusDirty_ = false;
    Gauge->setValue(gauge_);
    Panel2->setText(FromUtf8(panel2_));
    Panel3->setText(FromUtf8(panel3_));
    Panel4->setText(FromUtf8(statusLine_));
}

void TForm5::Breathe(bool force) {
    if (!force && sinceBreath_.isValid() && sinceBreath_.elapsed() < breatheIntervalMs_)
        return;
    FlushStatus();
    QCoreApplication::processEvents();
    sinceBreath_.start();
}

void TForm5::RunBatch() {
    TForm4* summary = App().form4;
    if (!summary || !summary->HasWorkingFile())
        return;

    // The options are read once: a run counts with what the controls showed when it began.
    quillet::BatchOptions options;
    options.folder = ToUtf8(ListFolder());
    options.includeSubfolders = CheckBox1->isChecked();
    options.kinds = Kinds();
    const quillet::CountOptions counting =
        App().form1 ? App().form1->CountingOptions() : quillet::CountOptions{};
    options.delimiters = counting.delimiters;
    options.charsPerLine = counting.charsPerLine;
    options.entities = counting.entities;
    options.rules = counting.rules;
    options.asian = counting.asian;
    options.prices = counting.prices;
    options.currency = counting.currency;
    options.decimalSeparator = App().state.decimalSeparator;
    const std::time_t now = std::time(nullptr);
    options.stamp = quillet::LocalStampTexts(now);
    options.date = quillet::LocalDate(now);
    options.jobs = 1;

    quillet::SummaryTable& table = summary->Table();
    bool waitCursor = false;
    auto endWait = [&waitCursor] {
        if (waitCursor) {
            QApplication::restoreOverrideCursor();
            waitCursor = false;
        }
    };

    quillet::BatchCallbacks callbacks;
    callbacks.gauge = [this, &endWait](int percent) {
        // The first gauge step comes once the scan has listed the files.
        endWait();
        if (percent != gauge_) {
            gauge_ = percent;
            statusDirty_ = true;
        }
    };
    callbacks.panel2 = [this](std::string_view text) {
        panel2_.assign(text);
        statusDirty_ = true;
    };
    callbacks.panel3 = [this](std::string_view text) {
        panel3_.assign(text);
        statusDirty_ = true;
    };
    callbacks.statusLine = [this](std::string_view text) {
        statusLine_.assign(text);
        statusDirty_ = true;
    };
    callbacks.abortRequested = [this] { return abortRequested_; };
    callbacks.breathe = [this] { Breathe(); };
    callbacks.message = [this](std::string_view text) {
        FlushStatus();
        UserDialogs::Get().Message(this, FromUtf8(text));
    };
    // The shared counts hold those of the file counted last, as after a single count.
    // The Analysis window reads the run's files again and says which of them it could not.
    std::vector<std::string> countedFiles;
    callbacks.counted = [&countedFiles](const std::string& path,
                                        const quillet::CountResult& counts) {
        App().state.countResult = counts;
        countedFiles.push_back(path);
    };
    callbacks.failed = [](const std::string&) {
        App().state.countResult = {};
        App().state.asianChars = 0;
    };
    callbacks.asianCounted = [](const std::string&, const quillet::AsianCounts& chars) {
        App().state.asianChars = chars.Total();
    };

    running_ = true;
    abortRequested_ = false;
    Contar->setEnabled(false);
    Cerrar->setEnabled(false);
    BitBtn1->setEnabled(true);
    // The status controls change only as the run reports; a run refused before it starts
    // leaves them as they were.
    gauge_ = Gauge->value();
    panel2_ = ToUtf8(Panel2->text());
    panel3_ = ToUtf8(Panel3->text());
    statusLine_ = ToUtf8(Panel4->text());
    statusDirty_ = false;
    sinceBreath_.invalidate();
    Gauge->setTextVisible(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursor = true;

    bool finished = false;
    QString failure;
    try {
        // The outcome's status is already in panel 3, where the run reported it.
        const quillet::BatchOutcome outcome =
            quillet::RunBatch(table, summary->WorkingFile(), options, callbacks);
        App().state.delimiterSet = quillet::BuildDelimiterSet(options.delimiters);
        App().state.asianRule = options.asian;
        finished = true;
        // The Analysis window runs the same folder again, with the same options. A run that was
        // stopped half-way is not analysed: its rows are not those of the whole folder.
        if (!outcome.aborted)
            summary->AddAnalysisSource({options, {}, {}, std::move(countedFiles)});
    } catch (const quillet::ZeroCharsPerLine&) {
        // The field is not in this window, so the message says where it is and what it holds.
        failure = QStringLiteral(
                      "Division by zero: \"#Char per Line\" in the Counting options panel of "
                      "the Document window is %1. A line holds at least 1 character: change the "
                      "field and count again.")
                      .arg(FromUtf8(options.charsPerLine).trimmed());
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    endWait();
    // Whatever happened, the grid shows the rows the run appended and paints them again.
    table.SetPaintingSuspended(false);
    summary->RowsAppended();
    if (finished) {
        summary->ScrollToEnd();
        summary->AutoSizeColumns();
    }
    FlushStatus();
    Gauge->setTextVisible(false);
    Contar->setEnabled(true);
    Cerrar->setEnabled(true);
    BitBtn1->setEnabled(false);
    running_ = false;

    if (!finished) {
        UserDialogs::Get().Message(this, failure, UserDialogs::Icon::Warning);
        return;
    }
    if (UserDialogs::Get().Question(this, QStringLiteral("Finished. Go to Summary?")))
        summary->ShowSummary();
}
