#include "gui/online/form9.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/error.h"
#include "gui/app/app_state.h"
#include "gui/app/folder_watch.h"
#include "gui/app/form1.h"
#include "gui/app/user_dialogs.h"
#include "gui/batch/form5.h"
#include "gui/online/form11.h"
#include "gui/widgets/elided_label.h"
#include "gui/widgets/fonts.h"
#include "gui/widgets/rich_pane.h"
#include "gui/widgets/screen_room.h"
#include "online/http_client.h"
#include "online/link_candidates.h"
#include "text/charset.h"

namespace fs = std::filesystem;

const QString TForm9::kNoFolderText = QStringLiteral(" SELECT A FOLDER IN THE RIGHT PANEL");

namespace {

constexpr int kImageRole = Qt::UserRole;

TForm1* DocumentWindow() {
    return App().form1;
}

QString ToQ(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string ToStd(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// The pictures of the node states, drawn here so that the program needs no image files: a
// globe for the start node, a blank page for a page found, a page with a green tick for a page
// fetched and one with a red cross for a page that failed.
QIcon DrawImage(int image) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (image == quillet::kCrawlImageStart) {
        p.setPen(QPen(QColor(0, 70, 160), 1.2));
        p.setBrush(QColor(120, 180, 250));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        p.drawEllipse(QRectF(5, 1.5, 6, 13));
        return QIcon(pixmap);
    }
    QPainterPath page;
    page.moveTo(3, 1.5);
    page.lineTo(10, 1.5);
    page.lineTo(13, 4.5);
    page.lineTo(13, 14.5);
    page.lineTo(3, 14.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawLine(QPointF(10, 1.5), QPointF(10, 4.5));
    p.drawLine(QPointF(10, 4.5), QPointF(13, 4.5));
    if (image == quillet::kCrawlImageFetched) {
        p.setPen(QPen(QColor(0, 140, 0), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 9), QPointF(7.5, 12));
        p.drawLine(QPointF(7.5, 12), QPointF(12, 6));
    } else if (image == quillet::kCrawlImageFailed) {
        p.setPen(QPen(QColor(210, 0, 0), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 6.5), QPointF(11, 12.5));
        p.drawLine(QPointF(11, 6.5), QPointF(5, 12.5));
    } else {
        p.setPen(QPen(QColor(150, 150, 150), 1));
        for (int y = 7; y <= 12; y += 2)
            p.drawLine(QPointF(5, y), QPointF(11, y));
    }
    return QIcon(pixmap);
}

const QIcon& ImageIcon(int image) {
    static const std::array<QIcon, 6> icons = {DrawImage(0), DrawImage(1), DrawImage(1),
                                               DrawImage(1), DrawImage(4), DrawImage(5)};
    return icons[static_cast<std::size_t>(image >= 0 && image < 6 ? image : 1)];
}

QAction* MakeAction(QObject* owner, const char* name, const QString& text) {
    auto* action = new QAction(text, owner);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

TForm9::TForm9(QWidget* parent) : QMainWindow(parent), Http1(new quillet::HttpClient) {
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("Map a site"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(NamedFont(QStringLiteral("MS Sans Serif"), 8, FontKind::kSans));
    BuildControls();
    BuildMenus();

    // Each page of a crawl gets the deadline of one download from the settings file.
    if (const TForm1* form1 = App().form1) {
        Http1->Deadline = std::chrono::seconds(form1->StartSettings().settings.downloadTimeout);
    }
    Http1->OnDocBegin = [this] { DocBegin(); };
    Http1->OnDocData = [this] { DocData(); };
    Http1->OnDocEnd = [this] { DocEnd(); };

    AskText = [](QWidget* owner, const QString& title, const QString& prompt,
                 const QString& answer) -> std::optional<QString> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(owner, title, prompt, QLineEdit::Normal, answer, &ok);
        if (!ok)
            return std::nullopt;
        return text;
    };

    resize(641, 367 + menuBar()->sizeHint().height() + StatusBar1->sizeHint().height());
    Mostrar();
    // The panel shows "0 of 0" only after creation; "&New" says "0 of 0 bytes".
    StatusPanel0->setText(QStringLiteral("0 of 0"));
}

TForm9::~TForm9() {
    if (Http1->Busy())
        Http1->Abort();
    ReleaseStream(false);
}

void TForm9::BuildControls() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The top rows: the address with the three buttons at the right edge, the chosen folder
    // with the hint for the folder tree below them. The address box takes the width the rest
    // leave.
    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    column->addWidget(Panel1);

    Label1 = new QLabel(QStringLiteral("HTTP://"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // The box lists the links of the Document window's page, some of them thousands of
    // characters long: its width comes from the row it stands in, never from what it lists,
    // which would make the window wider than the screen.
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBox1->setMinimumContentsLength(20);
    connect(ComboBox1, &QComboBox::editTextChanged, this, &TForm9::Editar);

    Label2 = new QLabel(QStringLiteral("Save in"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);

    Edit1 = new QLineEdit(kNoFolderText, Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    Edit1->setFrame(false);
    Edit1->setFocusPolicy(Qt::NoFocus);
    // Read-only, borderless, on the menu colour, in blue.
    QPalette edit = Edit1->palette();
    edit.setColor(QPalette::Base, palette().color(QPalette::Window));
    edit.setColor(QPalette::Text, QColor(0, 0, 255));
    Edit1->setPalette(edit);

    Label3 = new QLabel(QStringLiteral("Press INSERT key or right-click to add folder"), Panel1);
    Label3->setObjectName(QStringLiteral("Label3"));

    Download = new QPushButton(QStringLiteral("&Map it"), Panel1);
    Download->setObjectName(QStringLiteral("Download"));
    Cancel = new QPushButton(QStringLiteral("&Cancel"), Panel1);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    New = new QPushButton(QStringLiteral("&New"), Panel1);
    New->setObjectName(QStringLiteral("New"));
    Download->setEnabled(false);
    Cancel->setEnabled(false);
    connect(Download, &QPushButton::clicked, this, &TForm9::DownloadClick);
    connect(Cancel, &QPushButton::clicked, this, &TForm9::CancelClick);
    connect(New, &QPushButton::clicked, this, &TForm9::NewClick);

    auto* top = new QGridLayout(Panel1);
    top->setContentsMargins(4, 5, 10, 4);
    top->setHorizontalSpacing(5);
    top->setVerticalSpacing(4);
    top->addWidget(Label1, 0, 0);
    top->addWidget(ComboBox1, 0, 1, 1, 2);
    top->addWidget(Download, 0, 3);
    top->addWidget(Cancel, 0, 4);
    top->addWidget(New, 0, 5);
    top->addWidget(Label2, 1, 0, Qt::AlignRight);
    top->addWidget(Edit1, 1, 1);
    top->addWidget(Label3, 1, 2, 1, 4);
    top->setColumnStretch(1, 1);

    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    column->addWidget(Splitter1, 1);

    Panel2 = new QWidget(Splitter1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setMinimumWidth(1);
    auto* left = new QVBoxLayout(Panel2);
    left->setContentsMargins(0, 0, 0, 0);
    Mapa = new QTreeWidget(Panel2);
    Mapa->setObjectName(QStringLiteral("Mapa"));
    Mapa->setHeaderHidden(true);
    Mapa->setIndentation(19);
    Mapa->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Mapa->setContextMenuPolicy(Qt::CustomContextMenu);
    Mapa->setUniformRowHeights(true);
    left->addWidget(Mapa);
    connect(Mapa, &QTreeWidget::itemClicked, this, &TForm9::Seleccionarnodo);
    connect(Mapa, &QTreeWidget::itemDoubleClicked, this, &TForm9::Cargar);
    connect(Mapa, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QTreeWidgetItem* item = Mapa->itemAt(at)) {
            Mapa->setCurrentItem(item);
            Seleccionarnodo();
        }
        PopupMenu1->popup(Mapa->viewport()->mapToGlobal(at));
    });

    Panel3 = new QWidget(Splitter1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setMinimumWidth(1);
    auto* right = new QVBoxLayout(Panel3);
    right->setContentsMargins(0, 0, 0, 0);
    DirTree1 = new QTreeView(Panel3);
    DirTree1->setObjectName(QStringLiteral("DirTree1"));
    DirTree1->setHeaderHidden(true);
    DirTree1->setToolTip(Label3->text());
    DirTree1->setContextMenuPolicy(Qt::CustomContextMenu);
    DirTree1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DirTree1->installEventFilter(this);
    DirTree1->viewport()->installEventFilter(this);
    connect(DirTree1->verticalScrollBar(), &QScrollBar::sliderPressed, this,
            [this] { followChosenFolder_ = false; });
    right->addWidget(DirTree1);
    // The folder that is current without being chosen (where the keyboard started) is chosen
    // by Enter or a click, which change no current folder.
    auto chooseCurrent = [this] {
        if (ChosenFolder().isEmpty())
            Cambiadir();
    };
    connect(DirTree1, &QAbstractItemView::activated, this, chooseCurrent);
    connect(DirTree1, &QAbstractItemView::clicked, this, chooseCurrent);
    connect(DirTree1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu2->popup(DirTree1->viewport()->mapToGlobal(at)); });
    ReloadDirTree();

    Splitter1->setSizes({385, 256});
    setCentralWidget(central);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // The byte counter keeps its width for counts of up to eight digits; the activity text,
    // which names addresses of any length, is cut in its middle instead of widening the window.
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StatusPanel0->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    StatusPanel0->setFixedWidth(std::max(150, StatusPanel0->fontMetrics().horizontalAdvance(
                                                  QStringLiteral("99999999 of 99999999 bytes")) +
                                                  8));
    StatusPanel1 = new ElidedLabel(StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1, 1);
    setStatusBar(StatusBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kPacingMs);
    connect(Timer1, &QTimer::timeout, this, &TForm9::Tiempo);
}

void TForm9::BuildMenus() {
    MainMenu1File = menuBar()->addMenu(QStringLiteral("&File"));
    MainMenu1File->setObjectName(QStringLiteral("File1"));
    Openineditmode2 = MakeAction(this, "Openineditmode2", QStringLiteral("Open in &edit mode"));
    OpeninBrowser2 = MakeAction(this, "OpeninBrowser2", QStringLiteral("Open in &browser"));
    Processandcount2 =
        MakeAction(this, "Processandcount2", QStringLiteral("&Process and count selected file"));
    Countall2 = MakeAction(this, "Countall2", QStringLiteral("Process and count &all files"));
    Close1 = MakeAction(this, "Close1", QStringLiteral("&Close"));
    // Ctrl+W closes the window, as it closes a window of any program of the desktop.
    Close1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    MainMenu1File->addAction(Openineditmode2);
    MainMenu1File->addAction(OpeninBrowser2);
    MainMenu1File->addSeparator();
    MainMenu1File->addAction(Processandcount2);
    MainMenu1File->addAction(Countall2);
    MainMenu1File->addSeparator();
    MainMenu1File->addAction(Close1);
    connect(Openineditmode2, &QAction::triggered, this, &TForm9::Openineditmode2Click);
    connect(OpeninBrowser2, &QAction::triggered, this, &TForm9::OpeninBrowser2Click);
    connect(Processandcount2, &QAction::triggered, this, &TForm9::Processandcount2Click);
    connect(Countall2, &QAction::triggered, this, &TForm9::Countall2Click);
    connect(Close1, &QAction::triggered, this, &TForm9::Close1Click);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Openineditmode1 = MakeAction(this, "Openineditmode1", QStringLiteral("Open in edit mode"));
    Openinbrowser1 = MakeAction(this, "Openinbrowser1", QStringLiteral("Open in browser"));
    Processandcount1 =
        MakeAction(this, "Processandcount1", QStringLiteral("Process and count selected file"));
    Countall1 = MakeAction(this, "Countall1", QStringLiteral("Process and count all files"));
    PopupMenu1->addAction(Openineditmode1);
    PopupMenu1->addAction(Openinbrowser1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(Processandcount1);
    PopupMenu1->addAction(Countall1);
    connect(Openineditmode1, &QAction::triggered, this, &TForm9::Openineditmode1Click);
    connect(Openinbrowser1, &QAction::triggered, this, &TForm9::Openinbrowser1Click);
    connect(Processandcount1, &QAction::triggered, this, &TForm9::Processandcount1Click);
    connect(Countall1, &QAction::triggered, this, &TForm9::Countall1Click);

    // The Insert key itself is handled on its release by Pulsatecla; the shortcut is shown in
    // the pop-up only, so that one key stroke cannot add two folders.
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Addfolder1 = MakeAction(this, "Addfolder1", QStringLiteral("Add folder"));
    Addfolder1->setShortcut(QKeySequence(Qt::Key_Insert));
    Addfolder1->setShortcutContext(Qt::WidgetShortcut);
    PopupMenu2->addAction(Addfolder1);
    connect(Addfolder1, &QAction::triggered, this, &TForm9::Addfolder1Click);
}

// ---- Opening and layout ---------------------------------------------------------------------

void TForm9::PasteAddress(const QString& text) {
    ComboBox1->setEditText(text);
}

void TForm9::OpenFromDocumentWindow(const QString& sourceText) {
    // The list is refilled; the text of the box stays as it is.
    {
        const QSignalBlocker quiet(ComboBox1);
        const QString text = ComboBox1->currentText();
        ComboBox1->clear();
        for (const std::string& link : quillet::CollectLinkCandidates(ToStd(sourceText)))
            ComboBox1->addItem(ToQ(link));
        ComboBox1->setEditText(text);
    }
    TForm11* notice = App().form11;
    if (notice != nullptr && notice->Wanted()) {
        // The notice's OK goes on with ArrangeAndShow.
        notice->show();
        notice->raise();
        return;
    }
    ArrangeAndShow();
}

namespace {

// The place of a window beside the Document window, moved (and cut, when larger) into the part
// of the Document window's screen that windows may take, so that none of it is out of reach:
// below a Document window that stands low on the screen there is no room for the mapper.
QRect OnScreen(QRect place, const QWidget& documentWindow) {
    const QRect room = ClientRoom(documentWindow);
    if (room.isEmpty())
        return place;
    place.setSize(place.size().boundedTo(room.size()));
    place.moveLeft(std::clamp(place.left(), room.left(), room.right() + 1 - place.width()));
    place.moveTop(std::clamp(place.top(), room.top(), room.bottom() + 1 - place.height()));
    return place;
}

}  // namespace

void TForm9::ArrangeAndShow() {
    if (TForm1* form1 = DocumentWindow()) {
        form1->ResetForWebDocument();
        const QRect before = form1->geometry();
        form1->setWindowState(form1->windowState() & ~Qt::WindowMaximized);
        form1->setGeometry(before.x(), before.y(), before.width(), before.height() / 2);
        // The Document window keeps the height its controls need when half is less.
        const int height = form1->height();
        setGeometry(OnScreen(QRect(before.x(), before.y() + height - 6, before.width() - 4, height),
                             *form1));
    }
    show();
    // The site tree is as wide as the address row up to the end of the address box, once the
    // layouts have placed the box in the window's new width.
    for (QLayout* layout : {this->layout(), centralWidget()->layout(), Panel1->layout()})
        layout->activate();
    const int leftWidth = ComboBox1->x() + ComboBox1->width();
    Splitter1->setSizes({leftWidth, std::max(1, Splitter1->width() - leftWidth)});
    raise();
    activateWindow();
}

void TForm9::closeEvent(QCloseEvent* event) {
    // Cerrar: the Document window takes the whole screen again.
    if (TForm1* form1 = DocumentWindow())
        form1->showMaximized();
    QMainWindow::closeEvent(event);
}

void TForm9::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The folder tree shows the folders as they are now, whatever changed while the window was
    // out of sight, and follows their changes while it is shown.
    if (dirModel_ != nullptr)
        WakeFolderWatch(*dirModel_);
}

void TForm9::hideEvent(QHideEvent* event) {
    // A hidden window has no use for the changes of the folders its tree has listed; following
    // them would keep the program busy whenever one of them is.
    if (dirModel_ != nullptr)
        PauseFolderWatch(*dirModel_);
    // cerrar2: the Document window gets its height back.
    if (TForm1* form1 = DocumentWindow()) {
        if (!(form1->windowState() & Qt::WindowMaximized))
            form1->resize(form1->width(), 2 * height());
    }
    QMainWindow::hideEvent(event);
}

void TForm9::Close1Click() {
    hide();
}

// ---- Reset and inputs -----------------------------------------------------------------------

void TForm9::Mostrar() {
    Reset(false);
}

void TForm9::NewClick() {
    Reset(true);
}

void TForm9::Reset(bool afterNew) {
    Download->setEnabled(false);
    {
        const QSignalBlocker quiet(ComboBox1);
        ComboBox1->setEditText(QString());
    }
    stopRequested_ = false;
    tree_.Reset({});
    Mapa->clear();
    items_.clear();
    AppendItems(0);
    Mapa->setCurrentItem(items_.front());
    ComboBox1->setFocus();
    pageDone_ = false;
    SetStatus(afterNew ? QStringLiteral("0 of 0 bytes") : QStringLiteral("0 of 0"),
              QStringLiteral("New site"));
    SetNodeCommandsEnabled(false);
}

void TForm9::Editar() {
    const std::string address = ToStd(ComboBox1->currentText());
    // A new start address is a new site: the tree keeps only its root, which names the site.
    tree_.Reset(address);
    while (items_.size() > 1) {
        delete items_.back();
        items_.pop_back();
    }
    ShowNode(0);
    Mapa->setCurrentItem(items_.front());
    // An empty address cannot be fetched, so it does not make "&Map it" available.
    if (Edit1->text() != kNoFolderText && !address.empty())
        Download->setEnabled(true);
}

QString TForm9::ChosenFolder() const {
    return Edit1->text() == kNoFolderText ? QString() : Edit1->text();
}

void TForm9::Cambiadir() {
    const QModelIndex current = DirTree1->currentIndex();
    if (!current.isValid())
        return;
    QString path = dirModel_->filePath(current);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    if (!ComboBox1->currentText().isEmpty())
        Download->setEnabled(true);
    // The path keeps its letter case: on this system names differ by case.
    Edit1->setText(path);
    if (!QDir::setCurrent(path)) {
        UserDialogs::Get().Message(this, QStringLiteral("Cannot change to folder ") + path,
                                   UserDialogs::Icon::Error);
    }
}

void TForm9::SelectFolder(const QString& folder) {
    const QModelIndex index = dirModel_->index(QDir::cleanPath(folder));
    if (!index.isValid())
        return;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        DirTree1->expand(up);
    DirTree1->setCurrentIndex(index);
    DirTree1->scrollTo(index);
    // Choosing the folder that is already current is still a choice (it resumes a crawl).
    Cambiadir();
}

void TForm9::ReloadDirTree() {
    auto* model = new QFileSystemModel(this);
    model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives |
                     QDir::System);
    model->setReadOnly(false);  // F2 renames in place
    // A tree made while the window is hidden watches nothing until the window is shown.
    if (!isVisible())
        PauseFolderWatch(*model);
    model->setRootPath(QStringLiteral("/"));
    QAbstractItemModel* old = DirTree1->model();
    DirTree1->setModel(model);
    for (int column = 1; column < model->columnCount(); ++column)
        DirTree1->hideColumn(column);
    dirModel_ = model;
    if (old != nullptr && old != model)
        old->deleteLater();
    connect(DirTree1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex&, const QModelIndex&) {
                if (!showingChosenFolder_)
                    Cambiadir();
            });
    // The new model lists the folders in the background, level after level and in batches,
    // and sorts them late; each change moves the rows, so the tree follows the chosen folder
    // (or, with none chosen, the home folder) until it has settled or the user takes it in hand.
    auto follow = [this, model] {
        if (model != dirModel_ || !followChosenFolder_ || chosenFolderPending_)
            return;
        chosenFolderPending_ = true;
        QTimer::singleShot(0, this, [this] {
            chosenFolderPending_ = false;
            if (followChosenFolder_)
                ShowChosenFolder();
        });
    };
    connect(model, &QFileSystemModel::directoryLoaded, this, follow);
    connect(model, &QAbstractItemModel::rowsInserted, this, follow);
    connect(model, &QAbstractItemModel::layoutChanged, this, follow);
    followChosenFolder_ = true;
    if (followTimer_ == nullptr) {
        followTimer_ = new QTimer(this);
        followTimer_->setSingleShot(true);
        followTimer_->setInterval(kFollowChosenFolderMs);
        connect(followTimer_, &QTimer::timeout, this, [this] { followChosenFolder_ = false; });
    }
    followTimer_->start();
    ShowChosenFolder();
}

void TForm9::ShowChosenFolder() {
    if (dirModel_ == nullptr)
        return;
    const QString chosen = ChosenFolder();
    if (chosen.isEmpty()) {
        // Nothing is chosen yet: the tree opens down to the user's home folder, as a file
        // chooser does, and leaves the choice to the user.
        const QModelIndex home = dirModel_->index(QDir::homePath());
        if (!home.isValid())
            return;
        for (QModelIndex up = home.parent(); up.isValid(); up = up.parent())
            DirTree1->expand(up);
        DirTree1->scrollTo(home);
        return;
    }
    const QModelIndex index = dirModel_->index(QDir::cleanPath(chosen));
    if (!index.isValid())
        return;
    showingChosenFolder_ = true;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        DirTree1->expand(up);
    DirTree1->setCurrentIndex(index);
    DirTree1->scrollTo(index);
    showingChosenFolder_ = false;
}

bool TForm9::eventFilter(QObject* watched, QEvent* event) {
    // A tree without a current folder makes its first row, the root folder, current when the
    // keyboard brings the focus in, which would choose it. With no folder chosen yet, the
    // keyboard starts from the home folder that the tree opens at, still leaving the choice to
    // the user.
    if (watched == DirTree1 && event->type() == QEvent::FocusIn && dirModel_ != nullptr &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason &&
        !DirTree1->currentIndex().isValid() && ChosenFolder().isEmpty()) {
        const QModelIndex home = dirModel_->index(QDir::homePath());
        if (home.isValid()) {
            showingChosenFolder_ = true;
            DirTree1->setCurrentIndex(home);
            showingChosenFolder_ = false;
        }
    }
    if (watched == DirTree1 && event->type() == QEvent::KeyRelease) {
        Pulsatecla(static_cast<QKeyEvent*>(event)->key());
    }
    // The user's own moves in the folder tree are not undone by a reload that settles.
    const QEvent::Type type = event->type();
    if (DirTree1 != nullptr && (watched == DirTree1 || watched == DirTree1->viewport()) &&
        (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::Wheel)) {
        followChosenFolder_ = false;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm9::Pulsatecla(int key) {
    if (key == Qt::Key_Insert) {
        AddFolder(false);
    } else if (key == Qt::Key_F2) {
        if (DirTree1->currentIndex().isValid())
            DirTree1->edit(DirTree1->currentIndex());
    } else if (key == Qt::Key_F5) {
        ReloadDirTree();
    }
}

void TForm9::Addfolder1Click() {
    AddFolder(true);
}

void TForm9::AddFolder(bool reportFailure) {
    const QModelIndex current = DirTree1->currentIndex();
    if (!current.isValid())
        return;
    QString parent = dirModel_->filePath(current);
    if (!parent.endsWith(QLatin1Char('/')))
        parent += QLatin1Char('/');
    const std::optional<QString> answer =
        AskText(this, QStringLiteral("New folder"), QStringLiteral("Current path : ") + parent,
                QStringLiteral("(UnTitled)"));
    if (!answer)
        return;
    // One new folder, right under the selected one: a name with a separator or made of dots
    // would create it somewhere else.
    const QString name = *answer;
    std::error_code error;
    bool made = false;
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String("..")) {
        error = std::make_error_code(std::errc::invalid_argument);
    } else {
        made = fs::create_directory(fs::path(ToStd(parent + name)), error);
        if (!made && !error)
            error = std::make_error_code(std::errc::file_exists);
    }
    if (!made) {
        if (reportFailure) {
            UserDialogs::Get().Message(this,
                                       QStringLiteral("Cannot create folder ") + parent + name +
                                           QStringLiteral(": ") +
                                           QString::fromStdString(error.message()),
                                       UserDialogs::Icon::Error);
        }
        return;
    }
    // The model watches the parent and shows the new folder; expanding shows it at once.
    DirTree1->expand(current);
    dirModel_->index(parent + name);
}

// ---- The crawl ------------------------------------------------------------------------------

std::string TForm9::StartAddress() const {
    return ToStd(ComboBox1->currentText());
}

void TForm9::SetPacingInterval(int milliseconds) {
    Timer1->setInterval(milliseconds);
}

void TForm9::DownloadClick() {
    // The scheme stands in front of the box and the site's links are read from the address
    // without it, so the "http://" that an address copied from a browser brings is dropped
    // before the first page is asked for.
    if (tree_.Position() < 0) {
        const QString typed = ComboBox1->currentText().trimmed();
        const QString scheme = QStringLiteral("http://");
        if (typed.startsWith(scheme, Qt::CaseInsensitive))
            ComboBox1->setEditText(typed.mid(scheme.size()));
    }
    stopRequested_ = false;
    Timer1->start();
    Cancel->setEnabled(true);
    New->setEnabled(false);
    Download->setEnabled(false);
    ComboBox1->setEnabled(false);
    // A failed page moves on to the next at once; a loop rather than a nested call keeps a
    // long run of failed pages from growing the stack.
    while (FetchNext()) {
    }
}

bool TForm9::FetchNext() {
    pageDone_ = false;
    fetchAborted_ = false;
    if (fetching_)
        return false;
    fetchId_ = tree_.Advance();
    if (fetchId_ == quillet::CrawlNode::kNoParent) {
        // Nothing is left to fetch (a finished crawl whose folder was picked again): the next
        // tick finishes at once.
        pageDone_ = true;
        return false;
    }
    const std::string address = tree_.Node(fetchId_).address;
    const int position = static_cast<int>(tree_.Position());
    SetStatus(QStringLiteral("0 of 0 bytes"), Progress(QStringLiteral("Requesting "), address));
    Mapa->setCurrentItem(ItemOf(fetchId_));

    // A page with no place below the chosen folder is not even asked for.
    const std::string folder = ToStd(ChosenFolder());
    const quillet::CrawlPath place = quillet::ResolveBelowRoot(
        folder, quillet::PageFolder(address, StartAddress(), folder), false);
    if (!place.ok()) {
        tree_.MarkFailed(fetchId_, quillet::CrawlPathErrorText(place.error));
        ShowNode(fetchId_);
        SetStatus(StatusPanel0->text(),
                  QStringLiteral("Error downloading ") + ToQ(tree_.Node(fetchId_).text));
        pageDone_ = true;
        return tree_.HasNext();
    }

    pathError_.clear();
    streamFile_.clear();
    Http1->SetReceiveStream(nullptr);
    Http1->SetAddress(address);
    fetching_ = true;
    emit fetchStarted(position, ToQ(address));
    bool next = false;
    try {
        Http1->Get([] { QCoreApplication::processEvents(); });
        fetching_ = false;
    } catch (const quillet::Error& error) {
        fetching_ = false;
        if (HayError()) {
            next = true;
        } else {
            FetchFailed(QString::fromUtf8(error.what()));
        }
    }
    emit fetchEnded(position);
    return next;
}

void TForm9::DocBegin() {
    pageDone_ = false;
    Mapa->setCurrentItem(ItemOf(fetchId_));
    const std::string folder = ToStd(ChosenFolder());
    const quillet::CrawlPath file = quillet::ResolvePageFile(
        tree_.Node(fetchId_).address, StartAddress(), folder, Http1->DocName());
    if (!file.ok()) {
        // No stream: the body is only counted, and the page is marked when it ends.
        pathError_ = std::string(quillet::CrawlPathErrorText(file.error));
        return;
    }
    pageFolder_ = file.path.substr(0, file.path.rfind('/') + 1);
    std::error_code error;
    fs::create_directories(fs::path(pageFolder_), error);
    if (error) {
        pathError_ = "Cannot create folder " + pageFolder_ + ": " + error.message();
        return;
    }
    stream_ =
        std::make_unique<std::ofstream>(fs::path(file.path), std::ios::binary | std::ios::trunc);
    if (!*stream_) {
        stream_.reset();
        pathError_ = "Cannot create file " + file.path;
        return;
    }
    streamFile_ = file.path;
    Http1->SetReceiveStream(stream_.get());
}

void TForm9::DocData() {
    StatusPanel1->setText(Progress(QStringLiteral("Downloading "), tree_.Node(fetchId_).address));
    StatusPanel0->setText(QString::number(Http1->RcvdCount()) + QStringLiteral(" of ") +
                          QString::number(Http1->ContentLength()) + QStringLiteral(" bytes"));
}

void TForm9::DocEnd() {
    if (fetchAborted_) {
        // The page is fetched again on resume; what arrived of it is dropped.
        ReleaseStream(true);
        return;
    }
    const std::size_t id = fetchId_;
    if (!pathError_.empty()) {
        ReleaseStream(true);
        tree_.MarkFailed(id, pathError_);
        ShowNode(id);
        StatusPanel1->setText(QStringLiteral("Error downloading ") + ToQ(tree_.Node(id).text));
        pageDone_ = true;
        return;
    }
    tree_.MarkFetched(id);
    ShowNode(id);
    StatusPanel1->setText(Progress(QStringLiteral("Analysing "), tree_.Node(id).address));
    ReleaseStream(false);
    std::string bytes;
    if (streamFile_.empty() || !ReadFileBytes(streamFile_, bytes)) {
        pageDone_ = true;
        return;
    }
    if (tree_.Position() == 0) {
        // A start page without an extension is kept as .htm so that it opens as a web page.
        const std::string name = Http1->DocName();
        const std::string kept = quillet::StartPageName(name);
        std::string target = pageFolder_ + kept;
        if (kept != name) {
            std::error_code error;
            fs::rename(fs::path(streamFile_), fs::path(target), error);
            if (error)
                target = streamFile_;
        }
        startPageFile_ = target;
    }
    const quillet::DecodedDocument page = quillet::DecodeDocument(bytes, Http1->Charset());
    const std::size_t before = tree_.Count();
    tree_.AnalysePage(page.text);
    AppendItems(before);
    // The analysis itself is one linear pass in the core; the window stays responsive between
    // pages, and here once more before the page counts as done.
    QCoreApplication::processEvents();
    pageDone_ = true;
}

bool TForm9::HayError() {
    const int status = Http1->StatusCode();
    const std::string& reason = Http1->ReasonPhrase();
    if (status <= 400 || !tree_.HasNext() || Http1->Busy() || reason == quillet::kHttpAbortedReason)
        return false;
    ReleaseStream(true);
    tree_.MarkFailed(fetchId_, reason);
    ShowNode(fetchId_);
    StatusPanel1->setText(QStringLiteral("Error downloading ") + ToQ(tree_.Node(fetchId_).text));
    return true;
}

void TForm9::FetchFailed(const QString& reason) {
    const QString text =
        fetchAborted_ ? ToQ(tree_.Node(fetchId_).address) : ToQ(tree_.Node(fetchId_).text);
    UserDialogs::Get().Message(
        this, QStringLiteral("Can not get file ") + text + QLatin1Char('\r') + reason);
    if (fetchAborted_) {
        // Cancel has moved the crawl back; the aborted page waits to be fetched again.
        ReleaseStream(true);
        pageDone_ = true;
        return;
    }
    // Whatever arrived of a failed page is not a copy of it, so nothing of it is kept, and the
    // node shows the failure instead of looking fetched.
    ReleaseStream(true);
    tree_.MarkFailed(fetchId_, ToStd(reason));
    ShowNode(fetchId_);
    pageDone_ = true;
}

void TForm9::ReleaseStream(bool removeFile) {
    Http1->SetReceiveStream(nullptr);
    if (stream_) {
        stream_->close();
        stream_.reset();
    }
    if (removeFile && !streamFile_.empty()) {
        std::error_code ignored;
        fs::remove(fs::path(streamFile_), ignored);
        streamFile_.clear();
    }
}

void TForm9::Tiempo() {
    if (tree_.HasNext() && pageDone_ && !stopRequested_ && !fetching_)
        DownloadClick();
    if (!tree_.HasNext() && pageDone_ && !fetching_)
        Finish();
}

void TForm9::Finish() {
    ComboBox1->setEnabled(true);
    SetNodeCommandsEnabled(true);
    Cancel->setEnabled(false);
    Timer1->stop();
    New->setEnabled(true);
    UserDialogs::Get().Message(this, QStringLiteral("Process finished"));
    Mapa->setCurrentItem(items_.front());
    SetStatus(QStringLiteral("0 of 0 bytes"), QStringLiteral("Finished"));
    ReloadDirTree();
    emit crawlFinished();
}

void TForm9::CancelClick() {
    stopRequested_ = true;
    ComboBox1->setEnabled(true);
    if (fetching_ && Http1->Busy()) {
        fetchAborted_ = true;
        Http1->Abort();
    }
    Cancel->setEnabled(false);
    New->setEnabled(true);
    SetNodeCommandsEnabled(true);
    SetStatus(QStringLiteral("0 of 0 bytes"), QStringLiteral("Process aborted"));
    ReloadDirTree();
    // The page in hand goes back to waiting, so resuming fetches it again; the links its
    // analysis added are dropped with it, since that analysis runs again.
    const std::size_t stepped = tree_.CurrentId();
    const std::size_t removed = tree_.StepBack();
    for (std::size_t k = 0; k < removed && items_.size() > 1; ++k) {
        delete items_.back();
        items_.pop_back();
    }
    if (stepped != quillet::CrawlNode::kNoParent)
        ShowNode(stepped);
}

// ---- The tree view --------------------------------------------------------------------------

QTreeWidgetItem* TForm9::ItemOf(std::size_t id) const {
    return id < items_.size() ? items_[id] : nullptr;
}

QTreeWidgetItem* TForm9::CurrentItem() const {
    return Mapa->currentItem();
}

int TForm9::ItemImage(std::size_t id) const {
    const QTreeWidgetItem* item = ItemOf(id);
    return item ? item->data(0, kImageRole).toInt() : -1;
}

void TForm9::ShowNode(std::size_t id) {
    QTreeWidgetItem* item = ItemOf(id);
    if (item == nullptr)
        return;
    const quillet::CrawlNode& node = tree_.Node(id);
    item->setText(0, ToQ(node.text));
    item->setData(0, kImageRole, node.image);
    item->setIcon(0, ImageIcon(node.image));
}

void TForm9::AppendItems(std::size_t fromId) {
    for (std::size_t id = fromId; id < tree_.Count(); ++id) {
        const quillet::CrawlNode& node = tree_.Node(id);
        QTreeWidgetItem* item = nullptr;
        if (node.parent == quillet::CrawlNode::kNoParent) {
            item = new QTreeWidgetItem(Mapa);
        } else {
            QTreeWidgetItem* parent = items_[node.parent];
            item = new QTreeWidgetItem(parent);
            // Every node is expanded as it gets its first child, so the whole tree stays open
            // without expanding it all again after every link.
            if (!parent->isExpanded())
                parent->setExpanded(true);
        }
        items_.push_back(item);
        ShowNode(id);
    }
}

void TForm9::SetStatus(const QString& bytes, const QString& activity) {
    StatusPanel0->setText(bytes);
    StatusPanel1->setText(activity);
}

QString TForm9::StatusText(int panel) const {
    return panel == 0 ? StatusPanel0->text() : StatusPanel1->text();
}

QString TForm9::Progress(const QString& verb, const std::string& address) const {
    return verb + ToQ(address) + QLatin1Char(' ') + QString::number(tree_.Position() + 1) +
           QStringLiteral(" of ") + QString::number(tree_.Count()) + QStringLiteral(" files");
}

void TForm9::SetNodeCommandsEnabled(bool on) {
    for (QAction* action : {Openineditmode1, Openinbrowser1, Processandcount1, Countall1,
                            Openineditmode2, OpeninBrowser2, Processandcount2, Countall2})
        action->setEnabled(on);
}

// ---- Node commands --------------------------------------------------------------------------

void TForm9::Seleccionarnodo() {
    const QTreeWidgetItem* item = CurrentItem();
    SetNodeCommandsEnabled(item == nullptr ||
                           item->data(0, kImageRole).toInt() != quillet::kCrawlImageFailed);
}

void TForm9::Cargar() {
    // A double click opens nothing: the node commands do that.
}

QString TForm9::SelectedNodeFile() const {
    const auto found = std::find(items_.begin(), items_.end(), CurrentItem());
    if (found == items_.end())
        return {};
    const auto id = static_cast<std::size_t>(found - items_.begin());
    if (id == 0)
        return ToQ(startPageFile_);
    const std::string folder = ToStd(ChosenFolder());
    const quillet::CrawlPath file =
        quillet::ResolveNodeFile(tree_.Node(id).address, StartAddress(), folder);
    if (file.ok())
        return ToQ(file.path);
    // The message names the place the node would have had.
    return ToQ(quillet::LocalPath(tree_.Node(id).address, StartAddress(), folder));
}

bool TForm9::OpenSelectedInEditMode() {
    TForm1* form1 = DocumentWindow();
    if (form1 == nullptr)
        return false;
    const QString path = SelectedNodeFile();
    std::string bytes;
    if (path.isEmpty() || !ReadFileBytes(ToStd(path), bytes)) {
        UserDialogs::Get().Message(this, QStringLiteral("Cannot open file ") + path);
        return false;
    }
    // The Document window was reset when the mapper was opened, so it is not reset again. The
    // page is shown as a fetched one, so its encoding is kept for saving.
    form1->ShowFetchedPage(bytes, {}, ToStd(QFileInfo(path).fileName()));
    return true;
}

void TForm9::Openineditmode1Click() {
    OpenSelectedInEditMode();
}

void TForm9::Openinbrowser1Click() {
    const QTreeWidgetItem* item = CurrentItem();
    if (item == nullptr)
        return;
    const auto found = std::find(items_.begin(), items_.end(), item);
    const std::string address =
        found == items_.end()
            ? ToStd(item->text(0))
            : tree_.Node(static_cast<std::size_t>(found - items_.begin())).address;
    const QUrl url(QStringLiteral("http://") + ToQ(address));
    UserDialogs::Get().OpenUrlOrSay(
        this, url,
        QStringLiteral("No web browser could be started to show %1.").arg(url.toString()));
}

void TForm9::Processandcount1Click() {
    if (!OpenSelectedInEditMode())
        return;
    if (TForm1* form1 = DocumentWindow())
        form1->ProcessAndCount();
}

void TForm9::Countall1Click() {
    if (TForm5* folders = App().form5)
        folders->ShowForFolder(ChosenFolder());
}
