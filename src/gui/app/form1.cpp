#include "gui/app/form1.h"

#include "analysis/asian_segments.h"
#include "analysis/segments.h"

#include "gui/batch/form5.h"
#include "gui/summary/print_summary.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/decimal_separator.h"
#include "app/error.h"
#include "batch/batch_run.h"
#include "batch/read_file.h"
#include "count/counting_engine.h"
#include "extract/sections.h"
#include "gui/app/app_state.h"
#include "gui/app/find_replace.h"
#include "gui/app/form2.h"
#include "gui/app/user_dialogs.h"
#include "gui/colour/colorear.h"
#include "gui/count/form3.h"
#include "gui/count/price_edit.h"
#include "gui/online/form11.h"
#include "gui/online/form8.h"
#include "gui/online/form9.h"
#include "gui/summary/form4.h"
#include "gui/widgets/fonts.h"
#include "gui/widgets/rich_pane.h"
#include "gui/widgets/rtf_reader.h"
#include "gui/widgets/rtf_writer.h"
#include "text/charset.h"
#include "text/text_utils.h"

namespace fs = std::filesystem;

const QString TForm1::kOpenFilter = QStringLiteral(
    "HTML files (*.htm;*.html;*.shtml)|*.htm;*.html;*.shtml|HTML processed (*.asp)|*.asp|SGML, "
    "XML (*.sgm;*.sgml;*.xml)|*.sgm;*.xml;*.sgml|Text files (*.txt)|*.txt|All files (*.*)|*.*");
const QString TForm1::kSaveSourceFilter = QStringLiteral(
    "HTML files (*.htm;*.html;*.shtml)|*.htm;*.html;*.shtml|HTML processed (*.asp)|*.asp|SGML, "
    "XML (*.sgm;*.sgml;*.xml)|*.sgm;*.xml;*.sgml|Text files (*.txt)|*.txt|RTF files "
    "(*.rtf)|*.rtf");
const QString TForm1::kSaveProcessedFilter = QStringLiteral("Text file |*.txt");
const QString TForm1::kCaption = QStringLiteral("Morvane Quillet 2.2d");

namespace {

const QColor kNavy(0x00, 0x00, 0x80);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kOlive(0x80, 0x80, 0x00);
const QColor kPurple(0x80, 0x00, 0x80);
const QColor kMaroon(0x80, 0x00, 0x00);

const QString kWorkingCopyName = QStringLiteral("sourcequillet.htm");

QColor ColourOf(quillet::TextColour colour) {
    switch (colour) {
        case quillet::TextColour::Navy:
            return kNavy;
        case quillet::TextColour::Green:
            return kGreen;
        case quillet::TextColour::Olive:
            return kOlive;
        case quillet::TextColour::Purple:
            return kPurple;
        case quillet::TextColour::Maroon:
            return kMaroon;
        case quillet::TextColour::Black:
            break;
    }
    return Qt::black;
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::ButtonText, colour);
    colours.setColor(QPalette::Text, colour);
    widget->setPalette(colours);
}

// The hourglass for the length of a command, restored on every way out of it.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Reads the whole file, as it is read to be counted; false when it cannot be opened or read (a
// folder included), or when it could not be counted in the memory there is, which a file too
// large or a device without end such as /dev/zero would otherwise take from the whole system.
// lack tells the last case.
bool ReadWholeFile(const QString& name, std::string& bytes, bool& lack) {
    lack = false;
    try {
        bytes = quillet::ReadFileToCount(QFile::encodeName(name).toStdString());
        return true;
    } catch (const quillet::Error& e) {
        lack = std::string_view(e.what()) == quillet::kNoMemoryText;
        return false;
    } catch (const std::bad_alloc&) {
        lack = true;
        return false;
    }
}

// The message of a file that ReadWholeFile could not read.
QString CannotOpenText(const QString& name, bool lack) {
    QString text = QStringLiteral("Cannot open file ") + name;
    if (lack)
        text += QStringLiteral(": ") + QString::fromUtf8(quillet::kNoMemoryText);
    return text;
}

// Writes bytes to name, replacing it only once the new file is complete; throws the system's
// message when the file cannot be written.
void WriteWholeFile(const QString& name, const QByteArray& bytes) {
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        // The message names the file, as the Summary window's exports do: the system's reason
        // alone ("No such file or directory") does not say which file it was.
        throw quillet::Error((QStringLiteral("Cannot create file ") + name + QStringLiteral(": ") +
                              file.errorString())
                                 .toStdString());
    }
}

QByteArray ToBytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QAction* MakeAction(QObject* parent, const char* name, const QString& caption,
                    const QKeySequence& shortcut = {}) {
    auto* action = new QAction(caption, parent);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    return action;
}

// The marker lines of the sections built, in the order Process writes them.
std::vector<QString> ExpectedMarkers(const quillet::SectionSwitches& on) {
    std::vector<QString> expected;
    for (const quillet::SectionMarkers& markers : quillet::kSectionMarkers) {
        const bool built = markers.section == quillet::Section::kText ||
                           (markers.section == quillet::Section::kMeta && on.meta) ||
                           (markers.section == quillet::Section::kAlt && on.alt) ||
                           (markers.section == quillet::Section::kButtons && on.buttons) ||
                           (markers.section == quillet::Section::kJava && on.java);
        if (built) {
            expected.push_back(QString::fromLatin1(markers.begin.data(),
                                                   static_cast<qsizetype>(markers.begin.size())));
            expected.push_back(QString::fromLatin1(markers.end.data(),
                                                   static_cast<qsizetype>(markers.end.size())));
        }
    }
    return expected;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), printer_(std::make_unique<QPrinter>()) {
    setObjectName(QStringLiteral("Form1"));
    resize(632, 434);
    BuildControls();
    BuildMenus();
    Maximizar();
}

TForm1::~TForm1() {
    // A colouring run still at work is stopped and waited for before the panes go, and so is
    // a thread still decoding or processing a page, whose result nobody takes any more.
    TColorear::StopCurrent();
    CancelWork();
    for (const QPointer<QThread>& worker : workers_) {
        if (worker)
            worker->wait();
    }
}

void TForm1::BuildProcessingGroup(QWidget* central) {
    // Processing, budget options.
    GroupBox1 = new QGroupBox(QStringLiteral("Processing, budget options"), central);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    CheckBox1 = MakeCheckBox(GroupBox1, "CheckBox1", QStringLiteral("&META tags"));
    CheckBox2 = MakeCheckBox(GroupBox1, "CheckBox2", QStringLiteral("AL&T + W.Status"));
    CheckBox3 = MakeCheckBox(GroupBox1, "CheckBox3", QStringLiteral("&Button tags"));
    CheckBox4 = MakeCheckBox(GroupBox1, "CheckBox4", QStringLiteral("&JAVA SCRIPT"));
    CheckBox4->setToolTip(QStringLiteral("Include MsgBox and Alerts"));
    SetTextColour(CheckBox1, kNavy);
    SetTextColour(CheckBox2, kGreen);
    SetTextColour(CheckBox3, kPurple);
    SetTextColour(CheckBox4, kMaroon);
    Entities = MakeCheckBox(GroupBox1, "Entities", QStringLiteral("Translate entities"));
    Label2 = MakeLabel(GroupBox1, "Label2", QStringLiteral("Word price"));
    Label3 = MakeLabel(GroupBox1, "Label3", QStringLiteral("Line price"));
    Label4 = MakeLabel(GroupBox1, "Label4", QStringLiteral("Char price"));
    Label5 = MakeLabel(GroupBox1, "Label5", QStringLiteral("Currrency"));
    auto makePrice = [this](const char* name) {
        auto* edit = new PriceEdit(GroupBox1);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        SetTextColour(edit, kMaroon);
        edit->setFixedWidth(72);
        return edit;
    };
    WordPrice = makePrice("WordPrice");
    LinePrice = makePrice("LinePrice");
    CharPrice = makePrice("CharPrice");
    Label2->setBuddy(WordPrice);
    Label3->setBuddy(LinePrice);
    Label4->setBuddy(CharPrice);
    Currency = new QLineEdit(GroupBox1);
    Currency->setObjectName(QStringLiteral("Currency"));
    SetTextColour(Currency, kNavy);
    Currency->setFixedWidth(80);
    Label5->setBuddy(Currency);
    Label6 = MakeLabel(GroupBox1, "Label6", QStringLiteral("&Rules"));
    Rules = new QComboBox(GroupBox1);
    Rules->setObjectName(QStringLiteral("Rules"));
    // The items in the order of RuleSet, so that an item's index is its rule set.
    Rules->addItem(QStringLiteral("classic"));
    Rules->addItem(QStringLiteral("web"));
    Rules->setToolTip(
        QStringLiteral("classic: the rules of old; web: leaves out code and what a page marks "
                       "as not to translate, counts tooltips and labels, and joins words that "
                       "inline tags split"));
    Rules->setFixedWidth(80);
    Label6->setBuddy(Rules);
    // A page already coloured is coloured again by the rules just chosen.
    connect(Rules, &QComboBox::currentIndexChanged, this, [this] { RulesChanged(); });
    Procesar = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay),
                               QStringLiteral("&Process"), GroupBox1);
    Procesar->setObjectName(QStringLiteral("Procesar"));
    Procesar->setEnabled(false);
    Procesar->setMinimumWidth(96);

    // The captions stand in one column and the prices, the currency and the rules with their
    // captions in two more, so that the group keeps every caption whole in half of the window's
    // design width; Process closes the last row at the group's right edge.
    auto* grid1 = new QGridLayout(GroupBox1);
    grid1->setContentsMargins(8, 4, 8, 6);
    grid1->setHorizontalSpacing(10);
    grid1->setVerticalSpacing(2);
    grid1->addWidget(CheckBox1, 0, 0);
    grid1->addWidget(CheckBox2, 1, 0);
    grid1->addWidget(CheckBox3, 2, 0);
    grid1->addWidget(CheckBox4, 3, 0);
    grid1->addWidget(Entities, 4, 0);
    grid1->addWidget(Label2, 0, 1, Qt::AlignRight);
    grid1->addWidget(WordPrice, 0, 2);
    grid1->addWidget(Label3, 1, 1, Qt::AlignRight);
    grid1->addWidget(LinePrice, 1, 2);
    grid1->addWidget(Label4, 2, 1, Qt::AlignRight);
    grid1->addWidget(CharPrice, 2, 2);
    grid1->addWidget(Label5, 3, 1, Qt::AlignRight);
    grid1->addWidget(Currency, 3, 2);
    grid1->addWidget(Label6, 4, 1, Qt::AlignRight);
    grid1->addWidget(Rules, 4, 2);
    grid1->addWidget(Procesar, 5, 0, 1, 3, Qt::AlignRight);
    grid1->setColumnStretch(0, 1);
}

void TForm1::BuildCountingGroup(QWidget* central) {
    // Counting options - delimiters.
    GroupBox2 = new QGroupBox(QStringLiteral("Counting options - delimiters"), central);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    CheckBox5 = MakeCheckBox(GroupBox2, "CheckBox5", QStringLiteral("Inverted comma '"));
    CheckBox6 = MakeCheckBox(GroupBox2, "CheckBox6", QStringLiteral("Hyphen -"));
    CheckBox7 = MakeCheckBox(GroupBox2, "CheckBox7", QStringLiteral("Vertical stroke |"));
    CheckBox9 = MakeCheckBox(GroupBox2, "CheckBox9", QStringLiteral("Slash /"));
    CheckBox10 = MakeCheckBox(GroupBox2, "CheckBox10", QStringLiteral("Equal to ="));
    CheckBox8 = MakeCheckBox(GroupBox2, "CheckBox8", QStringLiteral("User-defined"));
    Edit1 = new QLineEdit(GroupBox2);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    GroupBox3 = new QGroupBox(QStringLiteral("#Char per Line"), GroupBox2);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    Edit2 = new QLineEdit(GroupBox3);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setMaxLength(2);
    QFont bold = Edit2->font();
    bold.setBold(true);
    Edit2->setFont(bold);
    Edit2->setFixedWidth(40);
    Edit2->setAlignment(Qt::AlignCenter);
    auto* box3 = new QVBoxLayout(GroupBox3);
    box3->setContentsMargins(8, 4, 8, 4);
    box3->addWidget(Edit2, 0, Qt::AlignHCenter);
    Contar = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                             QStringLiteral("&Count"), GroupBox2);
    Contar->setObjectName(QStringLiteral("Contar"));
    Contar->setEnabled(false);
    Contar->setMinimumWidth(96);
    // The rule for the words of Chinese, Japanese, Thai and the other scripts written without
    // blanks between words, one item per rule in the order and spelling of the settings file.
    AsianLabel = MakeLabel(GroupBox2, "AsianLabel", QStringLiteral("&Asian scripts"));
    AsianScripts = new QComboBox(GroupBox2);
    AsianScripts->setObjectName(QStringLiteral("AsianScripts"));
    for (quillet::AsianRule rule : quillet::kAsianRules)
        AsianScripts->addItem(
            QString::fromUtf8(quillet::AsianRuleName(rule).data(),
                              static_cast<qsizetype>(quillet::AsianRuleName(rule).size())));
    AsianScripts->setToolTip(
        QStringLiteral("How words of Chinese, Japanese, Thai and other scripts without blanks "
                       "are counted"));
    AsianLabel->setBuddy(AsianScripts);

    // The delimiters in one column; the characters per line, the user's delimiters and Count
    // in the other, Count at the group's lower right corner.
    auto* grid2 = new QGridLayout(GroupBox2);
    grid2->setContentsMargins(8, 4, 8, 6);
    grid2->setHorizontalSpacing(10);
    grid2->setVerticalSpacing(2);
    grid2->addWidget(CheckBox5, 0, 0);
    grid2->addWidget(CheckBox6, 1, 0);
    grid2->addWidget(CheckBox7, 2, 0);
    grid2->addWidget(CheckBox9, 3, 0);
    grid2->addWidget(CheckBox10, 4, 0);
    grid2->addWidget(GroupBox3, 0, 1, 2, 1, Qt::AlignLeft);
    grid2->addWidget(CheckBox8, 2, 1);
    grid2->addWidget(Edit1, 3, 1);
    grid2->addWidget(Contar, 4, 1, Qt::AlignRight);
    grid2->addWidget(AsianLabel, 5, 0);
    grid2->addWidget(AsianScripts, 5, 1, Qt::AlignLeft);
    grid2->setColumnStretch(1, 1);
}

void TForm1::BuildControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Client"));
    setCentralWidget(central);
    BuildProcessingGroup(central);
    BuildCountingGroup(central);

    // The panes.
    RichEdit1 = new RichPane(central);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setFont(SourcePaneFont());
    RichEdit2 = new RichPane(central);
    RichEdit2->setObjectName(QStringLiteral("RichEdit2"));
    RichEdit2->setFont(ProcessedPaneFont());
    for (RichPane* pane : {RichEdit1, RichEdit2}) {
        pane->setContextMenuPolicy(Qt::CustomContextMenu);
        // File drops are the window's; the panes would insert the file's name as text.
        pane->viewport()->installEventFilter(this);
        // The panes take what the option groups leave; the groups set the window's least size.
        pane->setMinimumSize(60, 60);
    }

    // The two groups over the two panes, each pair splitting the width in halves as long as
    // both groups fit their halves; a narrower window gives each group its least width.
    clientGrid_ = new QGridLayout(central);
    clientGrid_->setContentsMargins(2, 0, 2, 2);
    clientGrid_->setHorizontalSpacing(2);
    clientGrid_->setVerticalSpacing(2);
    clientGrid_->addWidget(GroupBox1, 0, 0);
    clientGrid_->addWidget(GroupBox2, 0, 1);
    clientGrid_->addWidget(RichEdit1, 1, 0);
    clientGrid_->addWidget(RichEdit2, 1, 1);
    clientGrid_->setColumnStretch(0, 1);
    clientGrid_->setColumnStretch(1, 1);
    clientGrid_->setRowStretch(1, 1);

    BuildHiddenCommands(central);
    ConnectControls();
}

void TForm1::BuildHiddenCommands(QWidget* central) {
    // Commands that code runs by name; never visible.
    auto hidden = [central](const char* name) {
        auto* button = new QPushButton(QString::fromLatin1(name), central);
        button->setObjectName(QString::fromLatin1(name));
        button->hide();
        return button;
    };
    Localizar = hidden("Localizar");
    ProtegerLineas = hidden("ProtegerLineas");
    Localizarseparadores = hidden("Localizarseparadores");
}

void TForm1::ConnectControls() {
    connect(Procesar, &QPushButton::clicked, this, &TForm1::ProcesarClick);
    connect(Contar, &QPushButton::clicked, this, &TForm1::ContarClick);
    connect(Localizar, &QPushButton::clicked, this, &TForm1::LocalizarClick);
    connect(ProtegerLineas, &QPushButton::clicked, this, &TForm1::ProtegerLineasClick);
    connect(Localizarseparadores, &QPushButton::clicked, this, &TForm1::LocalizarseparadoresClick);
    connect(CheckBox8, &QCheckBox::toggled, this, &TForm1::compedit);
    connect(RichEdit1, &QPlainTextEdit::textChanged, this, &TForm1::RichEdit1Change);
    // A long page goes into its pane in slices; the status line says how far it has come.
    connect(RichEdit1, &RichPane::fillProgressed, this, [this](int percent) {
        if (work_ == Work::kLoading)
            statusBar()->showMessage(QStringLiteral("Loading the page: %1%").arg(percent));
    });
    connect(RichEdit2, &RichPane::fillProgressed, this, [this](int percent) {
        if (work_ == Work::kProcessing)
            statusBar()->showMessage(QStringLiteral("Processing the page: %1%").arg(percent));
    });

    setTabOrder(CheckBox1, CheckBox2);
    setTabOrder(CheckBox2, CheckBox3);
    setTabOrder(CheckBox3, CheckBox4);
    setTabOrder(CheckBox4, Entities);
    setTabOrder(Entities, WordPrice);
    setTabOrder(WordPrice, LinePrice);
    setTabOrder(LinePrice, CharPrice);
    setTabOrder(CharPrice, Currency);
    setTabOrder(Currency, Rules);
    setTabOrder(Rules, Procesar);
    // The counting options from the top down, as they are read, with the Count button last:
    // the Asian-script rule is chosen before the count, as the Process button ends the options
    // on the left.
    setTabOrder(Procesar, CheckBox5);
    setTabOrder(CheckBox5, CheckBox6);
    setTabOrder(CheckBox6, CheckBox7);
    setTabOrder(CheckBox7, CheckBox9);
    setTabOrder(CheckBox9, CheckBox10);
    setTabOrder(CheckBox10, Edit2);
    setTabOrder(Edit2, CheckBox8);
    setTabOrder(CheckBox8, Edit1);
    setTabOrder(Edit1, AsianScripts);
    setTabOrder(AsianScripts, Contar);
}

void TForm1::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    BuildFileMenu(bar);
    BuildEditMenu(bar);
    BuildOtherMenus(bar);
    ConnectMenuItems();
    // Find and replace work on both panes in step.
    Find = new FindReplace(RichEdit1, RichEdit2, this,
                           [this] { return RichEdit2->SelectionTouchesProtected(); });
    connect(Buscar1, &QAction::triggered, Find, &FindReplace::ShowFind);
    connect(BuscarDeNuevo1, &QAction::triggered, Find, &FindReplace::FindAgain);
    connect(BuscarYReemplazar1, &QAction::triggered, Find, &FindReplace::ShowReplace);

    BuildPopupMenus();
}

void TForm1::BuildFileMenu(QMenuBar* bar) {
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("Archivo1"));
    // Ctrl+O and Ctrl+Q, as every program of the desktop opens and quits.
    Abrir1 =
        MakeAction(this, "Abrir1", QStringLiteral("&Open"), QKeySequence(Qt::CTRL | Qt::Key_O));
    AbrirEnBrowser1 =
        MakeAction(this, "AbrirEnBrowser1", QStringLiteral("Open source in &browser"));
    GuardararchivoInternetcomo1 =
        MakeAction(this, "GuardararchivoInternetcomo1", QStringLiteral("&Save source file as..."));
    Guardararchivoprocesadocomo1 = MakeAction(this, "Guardararchivoprocesadocomo1",
                                              QStringLiteral("Save pro&cessed file as..."));
    // "&Save source file as..." has the S of this menu, so the printer set-up underlines its U.
    ConfigurarImpresora1 =
        MakeAction(this, "ConfigurarImpresora1", QStringLiteral("Printer set&up"));
    ImprimirFuente1 = MakeAction(this, "ImprimirFuente1", QStringLiteral("&Print source file"));
    ImprimirProcesado1 =
        MakeAction(this, "ImprimirProcesado1", QStringLiteral("Print processe&d file"));
    Salir1 =
        MakeAction(this, "Salir1", QStringLiteral("&Exit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    file->addAction(Abrir1);
    file->addAction(AbrirEnBrowser1);
    file->addSeparator();
    file->addAction(GuardararchivoInternetcomo1);
    file->addAction(Guardararchivoprocesadocomo1);
    file->addSeparator();
    file->addAction(ConfigurarImpresora1);
    file->addAction(ImprimirFuente1);
    file->addAction(ImprimirProcesado1);
    file->addSeparator();
    file->addAction(Salir1);
    for (QAction* a : {AbrirEnBrowser1, GuardararchivoInternetcomo1, Guardararchivoprocesadocomo1,
                       ImprimirFuente1, ImprimirProcesado1}) {
        a->setEnabled(false);
    }
}

void TForm1::BuildEditMenu(QMenuBar* bar) {
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Edicion1"));
    Cortar1 =
        MakeAction(this, "Cortar1", QStringLiteral("Cut "), QKeySequence(Qt::CTRL | Qt::Key_X));
    Copiar1 =
        MakeAction(this, "Copiar1", QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    Pegar1 =
        MakeAction(this, "Pegar1", QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    SeleccionarTodo1 = MakeAction(this, "SeleccionarTodo1", QStringLiteral("Select All"),
                                  QKeySequence(Qt::CTRL | Qt::Key_A));
    Buscar1 =
        MakeAction(this, "Buscar1", QStringLiteral("Find..."), QKeySequence(Qt::CTRL | Qt::Key_F));
    BuscarDeNuevo1 = MakeAction(this, "BuscarDeNuevo1", QStringLiteral("Find again..."),
                                QKeySequence(Qt::Key_F3));
    BuscarYReemplazar1 = MakeAction(this, "BuscarYReemplazar1",
                                    QStringLiteral("Search and replace"), QKeySequence(Qt::Key_F4));
    edit->addAction(Cortar1);
    edit->addAction(Copiar1);
    edit->addAction(Pegar1);
    edit->addSeparator();
    edit->addAction(SeleccionarTodo1);
    edit->addAction(Buscar1);
    edit->addAction(BuscarDeNuevo1);
    edit->addAction(BuscarYReemplazar1);
}

void TForm1::BuildOtherMenus(QMenuBar* bar) {
    Summary1 = MakeAction(this, "Summary1", QStringLiteral("&Summary"));
    bar->addAction(Summary1);
    // One mnemonic only: a second "&" before the F gave Alt+F to this item as well as to File.
    Directorios1 = MakeAction(this, "Directorios1", QStringLiteral("Fol&ders"));
    bar->addAction(Directorios1);

    QMenu* online = bar->addMenu(QStringLiteral("&Online"));
    online->setObjectName(QStringLiteral("Online1"));
    DownloadURL1 = MakeAction(this, "DownloadURL1", QStringLiteral("&Download URL"));
    MapASite1 = MakeAction(this, "MapASite1", QStringLiteral("&Map a site"));
    online->addAction(DownloadURL1);
    online->addAction(MapASite1);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    // F1 opens the help, as in every program of the desktop.
    Indice1 = MakeAction(this, "Indice1", QStringLiteral("&Index"), QKeySequence(Qt::Key_F1));
    About1 = MakeAction(this, "About1", QStringLiteral("&About"));
    help->addAction(Indice1);
    help->addAction(About1);
}

void TForm1::ConnectMenuItems() {
    connect(Abrir1, &QAction::triggered, this, &TForm1::Abrir1Click);
    connect(AbrirEnBrowser1, &QAction::triggered, this, &TForm1::AbrirEnBrowserClick);
    connect(GuardararchivoInternetcomo1, &QAction::triggered, this,
            &TForm1::GuardararchivoInternetcomo1Click);
    connect(Guardararchivoprocesadocomo1, &QAction::triggered, this,
            &TForm1::Guardararchivoprocesadocomo1Click);
    connect(ConfigurarImpresora1, &QAction::triggered, this, &TForm1::ConfigurarImpresora1Click);
    connect(ImprimirFuente1, &QAction::triggered, this, &TForm1::ImprimirFuente1Click);
    connect(ImprimirProcesado1, &QAction::triggered, this, &TForm1::ImprimirProcesado1Click);
    connect(Salir1, &QAction::triggered, this, &QWidget::close);
    connect(Cortar1, &QAction::triggered, this, &TForm1::Cortar1Click);
    connect(Copiar1, &QAction::triggered, this, &TForm1::Copiar1Click);
    connect(Pegar1, &QAction::triggered, this, &TForm1::Pegar1Click);
    connect(SeleccionarTodo1, &QAction::triggered, this, &TForm1::SeleccionarTodo1Click);
    connect(Summary1, &QAction::triggered, this, &TForm1::Summary1Click);
    connect(Directorios1, &QAction::triggered, this, &TForm1::Directorios1Click);
    connect(DownloadURL1, &QAction::triggered, this, &TForm1::DownloadURL2Click);
    connect(MapASite1, &QAction::triggered, this, &TForm1::MapASite1Click);
    connect(Indice1, &QAction::triggered, this, &TForm1::Indice1Click);
    connect(About1, &QAction::triggered, this, &TForm1::About1Click);
}

void TForm1::BuildPopupMenus() {
    // The pop-up menus.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(QStringLiteral("Locate text"), Find, &FindReplace::LocateText);
    PopupMenu1->addAction(QStringLiteral("Find text"), Find, &FindReplace::ShowFind);
    PopupMenu1->addAction(QStringLiteral("Search and replace"), Find, &FindReplace::ShowReplace);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("Cut"), this, &TForm1::Cortar1Click);
    PopupMenu1->addAction(QStringLiteral("Copy"), this, &TForm1::Copiar1Click);
    PopupMenu1->addAction(QStringLiteral("Paste"), this, &TForm1::Pegar1Click);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->addAction(QStringLiteral("Open in browser"), this, &TForm1::AbrirEnBrowserClick);
    PopupMenu2->addAction(QStringLiteral("Download URL"), this, &TForm1::DownloadURL1Click);
    PopupMenu2->addAction(QStringLiteral("Map a Site"), this, &TForm1::MapASite1Click);
    PopupMenu2->addSeparator();
    PopupMenu2->addAction(QStringLiteral("Find text"), Find, &FindReplace::ShowFind);
    PopupMenu2->addAction(QStringLiteral("Search and replace"), Find, &FindReplace::ShowReplace);
    PopupMenu2->addSeparator();
    PopupMenu2->addAction(QStringLiteral("Cut"), this, &TForm1::Cortar1Click);
    PopupMenu2->addAction(QStringLiteral("Copy"), this, &TForm1::Copiar1Click);
    PopupMenu2->addAction(QStringLiteral("Paste"), this, &TForm1::Pegar1Click);

    connect(RichEdit2, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1->popup(RichEdit2->viewport()->mapToGlobal(at));
    });
    connect(RichEdit1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu2->popup(RichEdit1->viewport()->mapToGlobal(at));
    });
}

void TForm1::Maximizar() {
    // The decimal separator comes first: the price defaults are built from it.
    AppState& state = App().state;
    state.decimalSeparator = quillet::SystemDecimalSeparator();
    const QString separator = QString::fromStdString(state.decimalSeparator);
    startSettings_ = quillet::ReadSettings(quillet::SettingsFilePath(), state.decimalSeparator);
    const quillet::Settings& s = startSettings_.settings;
    for (PriceEdit* price : {WordPrice, LinePrice, CharPrice})
        price->SetDecimalSeparator(separator);
    WordPrice->setText(QString::fromStdString(s.wordPrice));
    LinePrice->setText(QString::fromStdString(s.linePrice));
    CharPrice->setText(QString::fromStdString(s.charPrice));
    Currency->setText(QString::fromStdString(s.currency));
    Edit2->setText(QString::fromStdString(s.charsPerLine));
    // The user's delimiters are in place before their option, so compedit sees them.
    Edit1->setText(QString::fromStdString(s.userDelimiters));
    CheckBox8->setChecked(s.userDelimitersOn);
    Entities->setChecked(s.translateEntities);
    Rules->setCurrentIndex(static_cast<int>(s.rules));
    AsianScripts->setCurrentIndex(static_cast<int>(s.asianRule));
    std::error_code noFolder;
    state.programFolder = fs::current_path(noFolder);
    state.dialogFolders = {s.documentsFolder, s.processedFolder, s.summariesFolder,
                           s.exportsFolder};

    setWindowState(windowState() | Qt::WindowMaximized);
    setAcceptDrops(true);
    std::error_code error;
    if (fs::exists("config.ql1", error)) {
        helpFile_ = QDir::current().absoluteFilePath(QStringLiteral("help/index.html"));
    }
    setWindowTitle(kCaption);
    CheckBox1->setFocus();
}

quillet::Settings TForm1::SettingsFromControls() const {
    quillet::Settings s = startSettings_.settings;
    s.wordPrice = WordPrice->text().toStdString();
    s.linePrice = LinePrice->text().toStdString();
    s.charPrice = CharPrice->text().toStdString();
    s.currency = Currency->text().toStdString();
    s.charsPerLine = Edit2->text().toStdString();
    s.userDelimiters = Edit1->text().toStdString();
    s.userDelimitersOn = CheckBox8->isChecked();
    s.translateEntities = Entities->isChecked();
    s.rules = SelectedRules();
    s.asianRule = AsianRuleChosen();
    const AppState& state = App().state;
    s.documentsFolder = state.dialogFolders[static_cast<std::size_t>(FileKind::Document)];
    s.processedFolder = state.dialogFolders[static_cast<std::size_t>(FileKind::ProcessedText)];
    s.summariesFolder = state.dialogFolders[static_cast<std::size_t>(FileKind::Summary)];
    s.exportsFolder = state.dialogFolders[static_cast<std::size_t>(FileKind::Export)];
    // The print keys and the Folders window's keys come from the windows that hold them.
    if (const TPrintsummary* print = App().printSummary)
        print->WriteSettings(s);
    if (const TForm5* folders = App().form5)
        folders->StoreSettings(s);
    if (const TForm11* notice = App().form11)
        notice->StoreSettings(s);
    return s;
}

quillet::SectionSwitches TForm1::Switches() const {
    quillet::SectionSwitches s;
    s.meta = CheckBox1->isChecked();
    s.alt = CheckBox2->isChecked();
    s.buttons = CheckBox3->isChecked();
    s.java = CheckBox4->isChecked();
    return s;
}

quillet::DelimiterOptions TForm1::Delimiters() const {
    quillet::DelimiterOptions d;
    d.invertedComma = CheckBox5->isChecked();
    d.hyphen = CheckBox6->isChecked();
    d.verticalStroke = CheckBox7->isChecked();
    d.user = CheckBox8->isChecked();
    d.userText = Edit1->text().toStdString();
    d.slash = CheckBox9->isChecked();
    d.equal = CheckBox10->isChecked();
    return d;
}

quillet::RuleSet TForm1::SelectedRules() const {
    return Rules->currentIndex() == static_cast<int>(quillet::RuleSet::kWeb)
               ? quillet::RuleSet::kWeb
               : quillet::RuleSet::kClassic;
}

quillet::AsianRule TForm1::AsianRuleChosen() const {
    const int index = AsianScripts->currentIndex();
    return index > 0 && index < static_cast<int>(quillet::kAsianRules.size())
               ? quillet::kAsianRules[static_cast<std::size_t>(index)]
               : quillet::AsianRule::kAsWritten;
}

quillet::CountOptions TForm1::CountingOptions() const {
    quillet::CountOptions options;
    options.sections = Switches();
    options.entities = Entities->isChecked();
    options.rules = SelectedRules();
    options.asian = AsianRuleChosen();
    options.delimiters = Delimiters();
    options.charsPerLine = Edit2->text().toStdString();
    options.prices.word = WordPrice->text().toStdString();
    options.prices.character = CharPrice->text().toStdString();
    options.prices.line = LinePrice->text().toStdString();
    options.currency = Currency->text().toStdString();
    return options;
}

CharacterDelimiters TForm1::CharacterDelimiterBoxes() const {
    return {CheckBox5->isChecked(), CheckBox6->isChecked(), CheckBox7->isChecked(),
            CheckBox9->isChecked(), CheckBox10->isChecked()};
}

void TForm1::SetCharacterDelimiterBoxes(const CharacterDelimiters& boxes) {
    CheckBox5->setChecked(boxes.invertedComma);
    CheckBox6->setChecked(boxes.hyphen);
    CheckBox7->setChecked(boxes.verticalStroke);
    CheckBox9->setChecked(boxes.slash);
    CheckBox10->setChecked(boxes.equal);
}

void TForm1::ShowError(const QString& text) {
    UserDialogs::Get().Message(this, text, UserDialogs::Icon::Error);
}

// ---- Layout ---------------------------------------------------------------------------------

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    const bool paneViewport =
        RichEdit1 && RichEdit2 &&
        (watched == RichEdit1->viewport() || watched == RichEdit2->viewport());
    if (paneViewport) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (drop->mimeData()->hasUrls()) {
                dropEvent(drop);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Redimension();
}

void TForm1::Redimension() {
    // A text document spans the width while the processed pane has nothing to show beside it.
    const bool wide = App().state.filterIndex == 4 && RichEdit2->isHidden();
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    clientGrid_->getItemPosition(clientGrid_->indexOf(RichEdit1), &row, &column, &rowSpan,
                                 &columnSpan);
    if (columnSpan != (wide ? 2 : 1)) {
        clientGrid_->removeWidget(RichEdit1);
        clientGrid_->addWidget(RichEdit1, 1, 0, 1, wide ? 2 : 1);
    }
}

// ---- Loading --------------------------------------------------------------------------------

void TForm1::ClearSourcePane() {
    // Clearing is not new text: Process keeps the state it had.
    const QSignalBlocker quiet(RichEdit1);
    RichEdit1->hide();
    RichEdit1->clear();
    QTextCharFormat black;
    black.setForeground(QColor(Qt::black));
    QTextCharFormat source = black;
    source.setFont(SourcePaneFont());
    RichEdit1->setCurrentCharFormat(source);
    RichEdit1->show();
    RichEdit2->mergeCurrentCharFormat(black);
}

void TForm1::ClearProcessedPane() {
    const bool updates = RichEdit2->updatesEnabled();
    RichEdit2->setUpdatesEnabled(false);
    App().state.editPermission = true;
    desproteger();
    RichEdit2->clear();
    RichEdit2->moveCursor(QTextCursor::Start);
    RichEdit2->setUpdatesEnabled(updates);
}

void TForm1::SetStandardLayout(const SectionCaptions& captions) {
    Procesar->setVisible(true);
    CheckBox1->setText(captions.meta);
    CheckBox2->setText(captions.alt);
    CheckBox3->setText(captions.buttons);
    CheckBox4->setText(captions.java);
    if (!captions.javaHint.isEmpty())
        CheckBox4->setToolTip(captions.javaHint);
    if (App().form3) {
        App().form3->SetSectionCaptions(captions.wordsMeta, captions.wordsAlt,
                                        captions.wordsButtons, captions.wordsJava);
    }
    RichEdit2->show();
    RichEdit1->SetPlainMode(true);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setFont(SourcePaneFont());
    Redimension();
}

void TForm1::LoadFetchedText(const std::string& bytes, const std::string& httpCharset) {
    quillet::DecodedDocument decoded = quillet::DecodeDocument(bytes, httpCharset);
    sourceEncoding_ = decoded.encoding;
    RichEdit1->SetText(std::move(decoded.text));
}

// ---- Work on the panes ----------------------------------------------------------------------

void TForm1::RunJob(bool offThread, std::function<void()> job, std::function<void()> then) {
    if (!offThread) {
        job();
        then();
        return;
    }
    const std::uint64_t number = workNumber_;
    // The thread owns nothing of the window: job holds what it works on. Its end is heard on
    // the GUI thread, and not at all once the window has gone.
    QThread* worker = QThread::create(std::move(job));
    connect(worker, &QThread::finished, this, [this, number, then = std::move(then)] {
        if (number == workNumber_)
            then();
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    std::erase_if(workers_, [](const QPointer<QThread>& w) { return w.isNull(); });
    workers_.emplace_back(worker);
    worker->start();
}

void TForm1::BeginWork(Work work) {
    work_ = work;
    ++workNumber_;
    heldCommands_.clear();
    // What reads or writes a pane that is not yet whole waits for the work's end.
    for (QObject* command : std::initializer_list<QObject*>{
             Procesar, Contar, AbrirEnBrowser1, GuardararchivoInternetcomo1,
             Guardararchivoprocesadocomo1, ImprimirFuente1, ImprimirProcesado1}) {
        heldCommands_.emplace_back(command, command->property("enabled").toBool());
        command->setProperty("enabled", false);
    }
}

void TForm1::EndWork() {
    work_ = Work::kNone;
    for (const auto& [command, enabled] : heldCommands_) {
        if (command)
            command->setProperty("enabled", enabled);
    }
    heldCommands_.clear();
}

void TForm1::CancelWork() {
    if (work_ == Work::kNone)
        return;
    const Work cancelled = work_;
    ++workNumber_;
    processAndCountAfterLoad_ = false;
    EndWork();
    statusBar()->clearMessage();
    if (cancelled == Work::kLoading) {
        RichEdit1->CancelFill();
        RichEdit1->setReadOnly(false);
    } else {
        // Half a processed text is not shown: the pane is emptied, with what depends on it.
        RichEdit2->CancelFill();
        ClearProcessedPane();
        Contar->setEnabled(false);
        Guardararchivoprocesadocomo1->setEnabled(false);
        ImprimirProcesado1->setEnabled(false);
    }
}

// What a load works on and gives back.
struct TForm1::LoadJob {
    std::string bytes;
    std::string httpCharset;
    bool preset = false;
    std::string text;  // decoded, its line breaks made the pane's
    std::string encoding;
    quillet::SectionSwitches sections;
};

void TForm1::StartLoad(std::string bytes, const std::string& httpCharset, bool preset,
                       std::function<void()> loaded) {
    CancelWork();
    BeginWork(Work::kLoading);
    // Nothing is typed into the pane while the page is decoded: it would be lost.
    RichEdit1->setReadOnly(true);
    auto job = std::make_shared<LoadJob>();
    job->bytes = std::move(bytes);
    job->httpCharset = httpCharset;
    job->preset = preset;
    const bool offThread = job->bytes.size() > RichPane::kSliceBytes;
    if (offThread)
        statusBar()->showMessage(QStringLiteral("Loading the page: 0%"));
    RunJob(
        offThread,
        [job] {
            quillet::DecodedDocument decoded =
                quillet::DecodeDocument(job->bytes, job->httpCharset);
            std::string().swap(job->bytes);
            job->encoding = std::move(decoded.encoding);
            job->text = std::move(decoded.text);
            RichPane::MakeLineBreaksPaneLike(job->text);
            if (job->preset)
                job->sections = quillet::PresetSections(job->text);
        },
        [this, job, loaded = std::move(loaded)] {
            sourceEncoding_ = job->encoding;
            const std::uint64_t number = workNumber_;
            const bool hidden = RichEdit1->isHidden();
            // The filling holds the pane read-only itself, and gives it back editable.
            RichEdit1->setReadOnly(false);
            RichEdit1->FillInSlices(job, {{job->text, QColor(Qt::black)}}, true,
                                    [this, job, number, loaded] {
                                        if (number != workNumber_)
                                            return;
                                        RichEdit1->KeepLoadedText(std::move(job->text), true);
                                        EndWork();
                                        statusBar()->clearMessage();
                                        // What a text coming in does to Process, as a user's change
                                        // does.
                                        Procesar->setEnabled(true);
                                        if (job->preset)
                                            ApplyPresetSections(job->sections);
                                        if (loaded)
                                            loaded();
                                        emit workFinished();
                                        if (processAndCountAfterLoad_) {
                                            processAndCountAfterLoad_ = false;
                                            ProcessAndCount();
                                        }
                                    });
            // A page that takes more than one slice shows its top at once, in black; its
            // colouring starts once it is whole.
            if (hidden && RichEdit1->Filling())
                RichEdit1->show();
        });
}

void TForm1::ShowFetchedPage(const std::string& bytes, const std::string& httpCharset,
                             const std::string& name, const QString& captionNote) {
    CancelWork();
    // The pane stays hidden until the colouring run has painted it.
    RichEdit1->hide();
    App().state.currentFileName = name;
    App().state.editPermission = true;
    desproteger();
    RichEdit2->clear();
    colouredSource_.reset();
    setWindowTitle(kCaption + QStringLiteral(" -- ") + QString::fromStdString(name) + captionNote);
    Guardararchivoprocesadocomo1->setEnabled(false);
    ImprimirProcesado1->setEnabled(false);
    GuardararchivoInternetcomo1->setEnabled(true);
    ImprimirFuente1->setEnabled(true);
    StartLoad(bytes, httpCharset, true, [this] {
        RichEdit1->ensureCursorVisible();
        RichEdit1->moveCursor(QTextCursor::Start);
        // A fetched page shows its selection also while the panes have no focus.
        StartColouring(true);
    });
}

void TForm1::Abrir1Click() {
    int filterIndex = App().state.filterIndex;
    const QString name =
        UserDialogs::Get().OpenFileName(this, FileKind::Document, kOpenFilter, filterIndex);
    if (name.isEmpty())
        return;
    OpenDocument(name, filterIndex);
}

void TForm1::OpenDocument(const QString& name, int filterIndex) {
    CheckBox1->setFocus();
    // The file is read whole here, so a file that goes away later cannot leave the window
    // half loaded.
    std::string bytes;
    bool lack = false;
    if (!ReadWholeFile(name, bytes, lack)) {
        UserDialogs::Get().Message(this, CannotOpenText(name, lack));
        return;
    }
    // A load or Process still under way gives way to the new document.
    CancelWork();
    AppState& state = App().state;
    state.currentFileName = name.toStdString();
    state.filterIndex = filterIndex;

    for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6,
                           CheckBox7, CheckBox9, CheckBox10}) {
        box->setChecked(false);
    }
    Contar->setEnabled(false);
    Guardararchivoprocesadocomo1->setEnabled(false);
    ImprimirProcesado1->setEnabled(false);
    GuardararchivoInternetcomo1->setEnabled(true);
    ImprimirFuente1->setEnabled(true);
    AbrirEnBrowser1->setEnabled(true);

    WaitCursor wait;
    colouredSource_.reset();
    ClearSourcePane();
    ClearProcessedPane();
    if (App().form2)
        App().form2->SetPlainMode();

    const bool htmlFamily = filterIndex >= 1 && filterIndex <= 3;
    const bool rtf = filterIndex == 4 &&
                     IsRtf(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (filterIndex == 4) {
        // Rich-text mode: an RTF file shows formatted once the pane reads RTF; any other file
        // shows as plain text. The scratch editor holds the text for Process.
        RichEdit1->SetPlainMode(false);
        // The processed pane is empty until Process; the document takes the whole width.
        RichEdit2->hide();
    } else {
        SetStandardLayout({QStringLiteral("&META tags"), QStringLiteral("AL&T + W.Status"),
                           QStringLiteral("&Button tags"), QStringLiteral("&JAVA SCRIPT"),
                           QStringLiteral("Include MsgBox and Alerts"),
                           QStringLiteral("Words in META"), QStringLiteral("Words in ALT+W.Status"),
                           QStringLiteral("Words in Buttons"), QStringLiteral("Words in Java")});
        RichEdit1->clear();
    }
    if (htmlFamily)
        RichEdit1->hide();
    setWindowTitle(kCaption + QStringLiteral(" -- ") + QFileInfo(name).fileName());

    if (rtf) {
        // The text filter shows an RTF file formatted; Process then reads its plain text.
        ReadRtf(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                *RichEdit1->document());
        sourceEncoding_ = "UTF-8";
        if (App().form2)
            App().form2->RichEdit1->setPlainText(RichEdit1->RawText());
        Procesar->setEnabled(true);
        return;
    }
    StartLoad(std::move(bytes), {}, false, [this, htmlFamily, filterIndex] {
        if (filterIndex == 4 && App().form2) {
            // The scratch editor gets the text as the pane shows it.
            App().form2->RichEdit1->setPlainText(RichEdit1->RawText());
        }
        if (htmlFamily) {
            RichEdit1->moveCursor(QTextCursor::Start);
            Procesar->setFocus();
            StartColouring(false);
        }
    });
}

void TForm1::RulesChanged() {
    // A page still loading is coloured by the rules chosen once it is in.
    if (colouredSource_ && work_ != Work::kLoading)
        StartColouring(*colouredSource_, true);
}

void TForm1::ColouringFinished() {
    RichEdit1->show();
    RichEdit1->setUpdatesEnabled(true);
    RichEdit1->moveCursor(QTextCursor::Start);
}

TColorear* TForm1::StartColouring(bool showSelectionUnfocused, bool recolour) {
    TColorear::Options options;
    options.showSelectionUnfocused = showSelectionUnfocused;
    options.rules = SelectedRules();
    options.tickBoxes = !recolour;
    colouredSource_ = showSelectionUnfocused;
    // The status line that shows the run's progress is in place before the pane is shown.
    statusBar()->clearMessage();
    TColorear* run = TColorear::Start({RichEdit1,
                                       RichEdit2,
                                       {CheckBox1, CheckBox2, CheckBox3, CheckBox4},
                                       recolour ? nullptr : static_cast<QWidget*>(Procesar)},
                                      options, [this] { ColouringFinished(); });
    // A long page takes seconds to colour: the status line says how far the run has come, and
    // goes blank when no run is left.
    connect(run, &TColorear::progressed, this, [this](int percent) {
        statusBar()->showMessage(QStringLiteral("Colouring the page: %1%").arg(percent));
    });
    connect(run, &QObject::destroyed, this, [this] {
        if (TColorear::Current() == nullptr && work_ == Work::kNone)
            statusBar()->clearMessage();
    });
    return run;
}

void TForm1::RichEdit1Change() {
    // A page still going in makes Process wait for its end.
    if (work_ == Work::kLoading)
        return;
    Procesar->setEnabled(true);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    event->acceptProposedAction();
    // Only the first of the dropped files is taken.
    DropFile(urls.constFirst().toLocalFile());
}

bool TForm1::DropFile(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (fileName.isEmpty() ||
        (suffix != QStringLiteral("txt") && suffix != QStringLiteral("htm"))) {
        UserDialogs::Get().Message(this, QStringLiteral("Unknow file type"));
        return false;
    }
    std::string bytes;
    bool lack = false;
    if (!ReadWholeFile(fileName, bytes, lack)) {
        UserDialogs::Get().Message(this, CannotOpenText(fileName, lack));
        return false;
    }
    StartLoad(std::move(bytes), {}, false, {});
    return true;
}

void TForm1::ResetForWebDocument() {
    for (QCheckBox* box : {CheckBox5, CheckBox6, CheckBox7, CheckBox9, CheckBox10})
        box->setChecked(false);
    Contar->setEnabled(false);
    Guardararchivoprocesadocomo1->setEnabled(false);
    ImprimirProcesado1->setEnabled(false);
    GuardararchivoInternetcomo1->setEnabled(true);
    ImprimirFuente1->setEnabled(true);
    ClearSourcePane();
    if (App().form2)
        App().form2->SetPlainMode();
    // The standard layout with the captions of a web document, without clearing the processed
    // pane; the hint stays as it is.
    SetStandardLayout({QStringLiteral("&META tags"), QStringLiteral("AL&T tags"),
                       QStringLiteral("&Button tags"), QStringLiteral("&JAVA MsgBox"), QString(),
                       QStringLiteral("Words in META"), QStringLiteral("Words in ALT"),
                       QStringLiteral("Words in Buttons"), QStringLiteral("Words in MsgBox")});
}

void TForm1::AddLinesInChunks(QTextEdit* pane, const QString& text) {
    // One string and one insertion: the pane is not touched once per chunk.
    const QByteArray utf8 = text.toUtf8();
    const std::vector<std::string_view> chunks = quillet::SplitInChunks(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    QString lines;
    lines.reserve(text.size() + static_cast<qsizetype>(chunks.size()) + 1);
    QTextCursor cursor(pane->document());
    cursor.movePosition(QTextCursor::End);
    // A pane whose last line is unfinished gets its line break first, as adding a line does.
    if (!cursor.block().text().isEmpty())
        lines += QLatin1Char('\n');
    for (std::string_view chunk : chunks) {
        lines += QString::fromUtf8(chunk.data(), static_cast<qsizetype>(chunk.size()));
        lines += QLatin1Char('\n');
    }
    cursor.insertText(lines);
}

// ---- Saving, printing, browser --------------------------------------------------------------

void TForm1::GuardararchivoInternetcomo1Click() {
    int filterIndex = 1;
    const QString suffix = QFileInfo(QString::fromStdString(App().state.currentFileName)).suffix();
    const QString name =
        UserDialogs::Get().SaveFileName(this, FileKind::Document, kSaveSourceFilter, filterIndex,
                                        QStringLiteral("untitled"), suffix, true);
    if (name.isEmpty())
        return;
    const QString text = RichEdit1->RawText();
    if (filterIndex == 5) {
        // The pane's formatting goes into the RTF file with its text.
        std::unique_ptr<QTextDocument> copy;
        WriteWholeFile(name, WriteRtf(RichEdit1->WholeLines(copy), RichEdit1->LinesGrouped()));
    } else {
        WriteWholeFile(name, ToBytes(quillet::EncodeForSave(text.toStdString(), sourceEncoding_)));
    }
    RichEdit1->SetPlainMode(true);
}

void TForm1::Guardararchivoprocesadocomo1Click() {
    int filterIndex = 1;
    const QString name = UserDialogs::Get().SaveFileName(
        this, FileKind::ProcessedText, kSaveProcessedFilter, filterIndex, QStringLiteral("new.txt"),
        QStringLiteral("txt"), true);
    if (name.isEmpty())
        return;
    // The processed document is the program's own text, written as UTF-8.
    WriteWholeFile(name, RichEdit2->RawText().toUtf8());
}

void TForm1::ConfigurarImpresora1Click() {
    UserDialogs::Get().SetupPrinter(this, *printer_);
}

void TForm1::PrintPane(RichPane* pane, const QString& title) {
    if (!UserDialogs::Get().ChoosePrinter(this, *printer_))
        return;
    WaitCursor wait;
    printer_->setDocName(title);
    pane->Print(printer_.get());
}

void TForm1::ImprimirFuente1Click() {
    PrintPane(RichEdit1, QStringLiteral("Internet file") +
                             QString::fromStdString(App().state.currentFileName));
}

void TForm1::ImprimirProcesado1Click() {
    PrintPane(RichEdit2, QStringLiteral("Processed file ") +
                             QString::fromStdString(App().state.currentFileName));
}

void TForm1::AbrirEnBrowserClick() {
    // The working copy sits beside the summary working file (the current folder without one).
    fs::path folder;
    if (App().form4 && App().form4->HasWorkingFile())
        folder = App().form4->WorkingFile().Path().parent_path();
    App().state.workingFolder = folder;
    const fs::path copy = folder / kWorkingCopyName.toStdString();
    const QString copyName = QString::fromStdString(copy.string());
    WriteWholeFile(copyName, ToBytes(quillet::EncodeForSave(RichEdit1->RawText().toStdString(),
                                                            sourceEncoding_)));
    workingCopyWritten_ = true;
    const QString shown = QFileInfo(copyName).absoluteFilePath();
    UserDialogs::Get().OpenUrlOrSay(
        this, QUrl::fromLocalFile(shown),
        QStringLiteral("No web browser could be started to show %1.").arg(shown));
}

// ---- Clipboard ------------------------------------------------------------------------------

RichPane* TForm1::FocusedPane() const {
    const QWidget* focus = QApplication::focusWidget();
    if (focus == RichEdit1)
        return RichEdit1;
    if (focus == RichEdit2)
        return RichEdit2;
    return nullptr;
}

void TForm1::Cortar1Click() {
    if (RichPane* pane = FocusedPane())
        pane->Cut();
}

void TForm1::Copiar1Click() {
    if (RichPane* pane = FocusedPane())
        pane->copy();
}

void TForm1::Pegar1Click() {
    // The online windows' address boxes take the clipboard while their window is active.
    if (TForm8* download = App().form8; download && download->isActiveWindow()) {
        download->PasteAddress(QApplication::clipboard()->text());
        return;
    }
    if (TForm9* mapper = App().form9; mapper && mapper->isActiveWindow()) {
        mapper->PasteAddress(QApplication::clipboard()->text());
        return;
    }
    if (RichPane* pane = FocusedPane())
        pane->Paste();
}

void TForm1::SeleccionarTodo1Click() {
    if (RichPane* pane = FocusedPane())
        pane->selectAll();
}

// ---- Other windows --------------------------------------------------------------------------

void TForm1::Summary1Click() {
    if (App().form4)
        App().form4->ShowSummary();
}

void TForm1::Directorios1Click() {
    if (TForm5* folders = App().form5) {
        folders->SetCharsPerLineLabel(Edit2->text());
        folders->show();
        folders->raise();
    }
}

void TForm1::DownloadURL1Click() {
    TForm8* download = App().form8;
    if (download == nullptr)
        return;
    download->OfferLinks(RichEdit1->SelectedRawText(), RichEdit1->RawText());
    RichEdit1->moveCursor(QTextCursor::Start);
    download->show();
    download->raise();
    download->activateWindow();
}

void TForm1::DownloadURL2Click() {
    DownloadURL1Click();
}

void TForm1::MapASite1Click() {
    if (TForm9* mapper = App().form9)
        mapper->OpenFromDocumentWindow(RichEdit1->RawText());
}

void TForm1::Indice1Click() {
    const QString pages = QFileInfo(helpFile_).absoluteFilePath();
    UserDialogs::Get().OpenUrlOrSay(
        this, QUrl::fromLocalFile(pages),
        QStringLiteral("No web browser could be started to show the help pages (%1).").arg(pages));
}

void TForm1::About1Click() {
    if (QWidget* about = App().about) {
        about->show();
        about->raise();
    }
}

// ---- Process, protection, count -------------------------------------------------------------

void TForm1::desproteger() {
    if (App().state.editPermission) {
        RichEdit2->ClearProtection();
    } else {
        UserDialogs::Get().Message(this, QStringLiteral("This line is protected"),
                                   UserDialogs::Icon::Warning);
    }
}

// What Process works on and gives back. The thread fills in everything after the source; the
// runs are views of the processed document's text.
struct TForm1::ProcessJob {
    quillet::ProcessOptions options;
    std::vector<std::string> expected;  // the marker lines, in the order Process writes them
    std::string source;
    int nextBlock = 0;  // the next line of the source pane to read
    bool sourceWasReadOnly = false;
    std::function<void()> processed;
    quillet::ProcessedDocument doc;
    std::vector<RichPane::ColouredRun> runs;
    std::vector<MarkerLine> markers;
};

void TForm1::ProcesarClick() {
    StartProcess({});
}

void TForm1::StartProcess(std::function<void()> processed) {
    // One piece of work at a time: Process waits for the page to be in, and a second Process
    // for the first to end.
    if (work_ != Work::kNone)
        return;
    App().state.editPermission = true;
    desproteger();

    auto job = std::make_shared<ProcessJob>();
    job->options.sections = Switches();
    job->options.filterIndex = App().state.filterIndex;
    job->options.fileName = App().state.currentFileName;
    job->options.entities = Entities->isChecked();
    job->options.rules = SelectedRules();
    processedRules_ = job->options.rules;
    for (const QString& marker : ExpectedMarkers(job->options.sections))
        job->expected.push_back(marker.toStdString());
    job->processed = std::move(processed);

    BeginWork(Work::kProcessing);
    statusBar()->showMessage(QStringLiteral("Processing the page: 0%"));
    // The text a load left is taken whole; otherwise the pane's lines are read a slice at a
    // time, the pane read-only meanwhile so that what is read is one text.
    if (RichEdit1->HasLoadedText()) {
        job->source = RichEdit1->TakeUtf8Text();
        RunProcess(job);
        return;
    }
    job->sourceWasReadOnly = RichEdit1->isReadOnly();
    job->source.reserve(static_cast<std::size_t>(RichEdit1->document()->characterCount()));
    ReadSourceSlice(job, workNumber_);
}

void TForm1::ReadSourceSlice(std::shared_ptr<ProcessJob> job, std::uint64_t number) {
    if (number != workNumber_)
        return;
    // A colouring run that ends meanwhile gives the pane back its editing; the read holds it.
    RichEdit1->setReadOnly(true);
    const QTextDocument* doc = RichEdit1->document();
    std::size_t bytes = 0;
    std::size_t blocks = 0;
    QTextBlock block = doc->findBlockByNumber(job->nextBlock);
    for (; block.isValid() && bytes < RichPane::kSliceBytes && blocks < RichPane::kSliceLines;
         block = block.next()) {
        bytes += RichEdit1->AppendUtf8(job->source, block);
        ++blocks;
        ++job->nextBlock;
    }
    if (block.isValid()) {
        QTimer::singleShot(0, this, [this, job, number] { ReadSourceSlice(job, number); });
        return;
    }
    // Editable again unless a colouring run is still at work, which gives it back at its end.
    RichEdit1->setReadOnly(TColorear::Current() != nullptr || job->sourceWasReadOnly);
    RunProcess(job);
}

void TForm1::RunProcess(std::shared_ptr<ProcessJob> job) {
    const bool offThread = job->source.size() > RichPane::kSliceBytes;
    RunJob(
        offThread,
        [job] {
            // Process, then one run per stretch of lines in the same colour. Where each marker
            // line lands is noted on the way, in the pane's UTF-16 positions.
            job->doc = quillet::Process(job->source, job->options);
            std::string().swap(job->source);
            std::size_t nextMarker = 0;
            int position = 0;
            job->doc.ForEachLine([&](std::string_view line, quillet::TextColour lineColour) {
                const QColor colour = ColourOf(lineColour);
                // Each line is a view of the document's text, followed there by its line break,
                // so a run is a view that grows by the line and its line break.
                if (job->runs.empty() || job->runs.back().colour != colour)
                    job->runs.push_back({std::string_view(line.data(), 0), colour});
                job->runs.back().text = std::string_view(
                    job->runs.back().text.data(), job->runs.back().text.size() + line.size() + 1);
                // UTF-16 units: one per character, two for one outside the BMP (four UTF-8
                // bytes).
                int length = 0;
                for (const char c : line) {
                    const auto byte = static_cast<unsigned char>(c);
                    if ((byte & 0xC0) != 0x80)
                        length += byte >= 0xF0 ? 2 : 1;
                }
                if (nextMarker < job->expected.size() &&
                    quillet::EqualsIgnoreCase(line, job->expected[nextMarker])) {
                    job->markers.push_back({position, length});
                    ++nextMarker;
                }
                position += length + 1;
            });
        },
        [this, job] {
            if (RichEdit2->isHidden()) {
                RichEdit2->show();
                Redimension();
            }
            const std::uint64_t number = workNumber_;
            RichEdit2->FillInSlices(job, std::move(job->runs), false, [this, job, number] {
                if (number != workNumber_)
                    return;
                EndWork();
                statusBar()->clearMessage();
                detected_ = job->doc.detected;
                pendingMarkers_ = std::move(job->markers);
                LocalizarseparadoresClick();
                ProtegerLineasClick();

                Contar->setEnabled(true);
                Guardararchivoprocesadocomo1->setEnabled(true);
                ImprimirProcesado1->setEnabled(true);
                if (job->processed)
                    job->processed();
                emit workFinished();
            });
        });
}

void TForm1::LocalizarseparadoresClick() {
    // Only ticks: an option the user ticked stays ticked.
    if (detected_.invertedComma)
        CheckBox5->setChecked(true);
    if (detected_.hyphen)
        CheckBox6->setChecked(true);
    if (detected_.verticalStroke)
        CheckBox7->setChecked(true);
    if (detected_.slash)
        CheckBox9->setChecked(true);
    if (detected_.equal)
        CheckBox10->setChecked(true);
}

void TForm1::ProtegerLineasClick() {
    // Each marker is looked for below the previous one. Process hands in where it wrote them;
    // without that, one walk over the pane's lines finds them.
    if (pendingMarkers_.empty()) {
        const std::vector<QString> expected = ExpectedMarkers(Switches());
        std::size_t next = 0;
        for (QTextBlock block = RichEdit2->document()->begin();
             block.isValid() && next < expected.size(); block = block.next()) {
            const QString lines = RichEdit2->LinesOf(block);
            // A part of a long line that a soft break begins or ends is not a marker line.
            const bool softStart = RichEdit2->SoftBreakBefore(block);
            const bool softEnd = RichEdit2->SoftBreakBefore(block.next());
            for (qsizetype start = 0; start <= lines.size() && next < expected.size();) {
                qsizetype end = lines.indexOf(QLatin1Char('\n'), start);
                if (end < 0)
                    end = lines.size();
                const QStringView line = QStringView(lines).sliced(start, end - start);
                const bool whole = !(softStart && start == 0) && !(softEnd && end == lines.size());
                if (whole && line.compare(expected[next], Qt::CaseInsensitive) == 0) {
                    pendingMarkers_.push_back({block.position() + static_cast<int>(start),
                                               static_cast<int>(line.size())});
                    ++next;
                }
                start = end + 1;
            }
        }
    }
    for (const MarkerLine& marker : pendingMarkers_)
        RichEdit2->ProtectRange(marker.position, marker.length);
    pendingMarkers_.clear();
    // The caret goes to the start of the second line.
    const int firstEnd = RichEdit2->LineEnd(0);
    QTextCursor second(RichEdit2->document());
    if (firstEnd < RichEdit2->document()->characterCount() - 1)
        second.setPosition(firstEnd + 1);
    RichEdit2->setTextCursor(second);
    App().state.editPermission = false;
}

void TForm1::LocalizarClick() {
    ApplyPresetSections(quillet::PresetSections(RichEdit1->Utf8Text()));
}

void TForm1::ApplyPresetSections(const quillet::SectionSwitches& preset) {
    CheckBox1->setChecked(preset.meta);
    CheckBox2->setChecked(preset.alt);
    CheckBox3->setChecked(preset.buttons);
    CheckBox4->setChecked(preset.java);
    // Each search that finds its text leaves the caret back at the start.
    if (preset.meta || preset.alt || preset.buttons || preset.java)
        RichEdit1->moveCursor(QTextCursor::Start);
}

void TForm1::compedit() {
    if (CheckBox8->isChecked() && Edit1->text().isEmpty()) {
        UserDialogs::Get().Message(this, QStringLiteral("You have not defined any delimiter"));
        CheckBox8->setChecked(false);
    }
}

void TForm1::ContarClick() {
    // Count waits for Process to have filled its pane.
    if (work_ == Work::kProcessing)
        return;
    // The pane as the user left it.
    const std::string text = RichEdit2->Utf8Text();
    quillet::DocumentCounts count;
    AppState& state = App().state;
    const quillet::CountOptions options = CountingOptions();
    state.asianRule = options.asian;
    try {
        quillet::CountProcessedText(text, options, count);
    } catch (const quillet::Error& error) {
        // The counts reached stay the shared counts; the Results dialog keeps its values.
        state.delimiterSet = count.delimiterSet;
        state.countResult = count.counts;
        state.rules = processedRules_;
        state.asianChars = count.asianChars.Total();
        ShowError(QString::fromStdString(error.what()));
        return;
    }
    state.delimiterSet = count.delimiterSet;
    state.countResult = count.counts;
    state.rules = processedRules_;
    state.asianChars = count.asianChars.Total();
    if (App().form3)
        App().form3->ShowCounts(state.countResult, state.asianChars);
}

quillet::FileSegments TForm1::CountedSegments() const {
    // The pane's lines as a processed document; their colours do not matter to the segments,
    // which find the sections by their marker lines as Count does.
    const QByteArray text = RichEdit2->RawText().toUtf8();
    std::string_view rest(text.constData(), static_cast<std::size_t>(text.size()));
    quillet::ProcessedDocument document;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        document.AddLine(rest.substr(0, end), quillet::TextColour::Black);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    // The delimiters and the Asian-script rule of the latest count, which the summary's row
    // shows.
    const quillet::DelimiterSet delimiters(App().state.delimiterSet);
    const quillet::AsianRule rule = App().state.asianRule;
    quillet::Segmenter segmenter(delimiters, quillet::SegmentWordCounter(delimiters, rule));
    quillet::FileSegments segments;
    quillet::SegmentProcessed(document, CountingOptions().sections, segmenter, segments);
    quillet::FinishSegmentWords(segments, delimiters, rule);
    return segments;
}

void TForm1::ProcessAndCount() {
    if (work_ == Work::kLoading) {
        processAndCountAfterLoad_ = true;
        return;
    }
    if (RichEdit1->document()->isEmpty())
        return;
    StartProcess([this] { ContarClick(); });
}

// ---- Close ----------------------------------------------------------------------------------

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing ends the program and the summary with it: rows not yet saved are offered for
    // saving first, and Cancel keeps the program running.
    if (!closing_ && App().form4 && !App().form4->ConfirmDropRows(this)) {
        event->ignore();
        return;
    }
    CerrarAplicacion();
    event->accept();
    emit closed();
}

void TForm1::CerrarAplicacion() {
    if (!closing_) {
        closing_ = true;
        if (App().form4 && App().form4->HasWorkingFile()) {
            App().form4->FinishWorkingFile();
        }
        // Only a copy this run wrote is deleted: a file of that name the user keeps in the
        // folder is not the program's.
        if (workingCopyWritten_) {
            std::error_code ignored;
            fs::remove(App().state.workingFolder / kWorkingCopyName.toStdString(), ignored);
        }
        // The message says what is lost, since the step that failed may be the reading of the
        // file that was in the way, and "Cannot read" alone at the end reads as harmless.
        try {
            quillet::WriteSettings(quillet::SettingsFilePath(), SettingsFromControls());
        } catch (const quillet::Error& error) {
            ShowError(QStringLiteral("The settings could not be saved: ") +
                      QString::fromStdString(error.what()));
        }
    }
}
