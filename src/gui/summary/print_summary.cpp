#include "gui/summary/print_summary.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/app/app_state.h"
#include "gui/app/splash.h"
#include "gui/app/user_dialogs.h"
#include "gui/batch/form5.h"
#include "gui/summary/form4.h"
#include "gui/widgets/fonts.h"
#include "summary/summary_table.h"

namespace {

// Screen lengths (column widths, the header and footer fonts) are given in pixels of a 96 dpi
// screen; on paper they keep their size on the screen.
constexpr double kScreenDpi = 96.0;
// Space between a cell's text and its lines, in screen pixels.
constexpr double kCellPadding = 3.0;

QFont PrintFontNamed(const QString& family, int pointSize) {
    // A size below 1 point has no meaning for a font; such a setting prints at 1 point.
    return NamedFont(family, std::max(1, pointSize), FontKind::kSans);
}

// A font given in screen pixels, turned into points so that it keeps its size on paper.
QFont ForPaper(QFont font) {
    if (font.pixelSize() > 0)
        font.setPointSizeF(font.pixelSize() * 72.0 / kScreenDpi);
    return font;
}

PrintPosition PositionOf(int item) {
    // An item index outside the seven items (a hand-edited settings file) prints nothing there.
    if (item < 0 || item > 6)
        return PrintPosition::None;
    return static_cast<PrintPosition>(item);
}

bool IsTop(PrintPosition position) {
    return position == PrintPosition::TopLeft || position == PrintPosition::TopCenter ||
           position == PrintPosition::TopRight;
}

Qt::Alignment HorizontalAlignment(PrintPosition position) {
    switch (position) {
        case PrintPosition::BottomLeft:
        case PrintPosition::TopLeft:
            return Qt::AlignLeft;
        case PrintPosition::BottomRight:
        case PrintPosition::TopRight:
            return Qt::AlignRight;
        default:
            return Qt::AlignHCenter;
    }
}

// How many texts stand at the busiest position of the top (or bottom) band.
int LinesInBand(const std::vector<std::pair<PrintPosition, QString>>& texts, bool top) {
    int most = 0;
    for (int p = 0; p <= 6; ++p) {
        const auto position = static_cast<PrintPosition>(p);
        if (position == PrintPosition::None || IsTop(position) != top)
            continue;
        const auto n = std::count_if(texts.begin(), texts.end(),
                                     [position](const auto& t) { return t.first == position; });
        most = std::max(most, static_cast<int>(n));
    }
    return most;
}

}  // namespace

// ---- The grid's print settings ---------------------------------------------------------------

SummaryPrintSettings::SummaryPrintSettings() {
    font = PrintFontNamed(QStringLiteral("MS Sans Serif"), 10);
    headerFont = NamedFont(QStringLiteral("Arial"), 12, FontKind::kSans);
    headerFont.setPixelSize(16);
    headerFont.setBold(true);
    footerFont = NamedFont(QStringLiteral("MS Sans Serif"), 8, FontKind::kSans);
    footerFont.setPixelSize(11);
    footerFont.setBold(true);
}

QString PageNumberText(const SummaryPrintSettings& settings, int page, int pageCount) {
    return settings.pageNumPrefix + QLatin1Char(' ') + QString::number(page) +
           settings.pageNumSeparator + QString::number(pageCount);
}

// ---- Page layout -------------------------------------------------------------------------------

std::size_t PageLayout::FirstRow(int page) const {
    return static_cast<std::size_t>(page) / bands.size() * static_cast<std::size_t>(rowsPerPage);
}

std::size_t PageLayout::BandOf(int page) const {
    return static_cast<std::size_t>(page) % bands.size();
}

double PageLayout::BandLeft(std::size_t band, double pageWidth, bool centered) const {
    const double width = bands.at(band).width * scale;
    if (!centered || width >= pageWidth)
        return 0;
    return (pageWidth - width) / 2;
}

PageLayout ComputePageLayout(const PrintMetrics& metrics, std::size_t rowCount, bool fitToPage) {
    PageLayout layout;
    const double pageWidth = metrics.page.width();
    double total = 0;
    for (double w : metrics.columnWidths)
        total += w;

    if (fitToPage || metrics.columnWidths.empty()) {
        // Fitting grows a narrow grid as well as shrinking a wide one: it always spans the page.
        if (fitToPage && total > 0 && pageWidth > 0)
            layout.scale = pageWidth / total;
        layout.bands.push_back({0, metrics.columnWidths.size(), total});
    } else {
        ColumnBand band;
        for (std::size_t c = 0; c < metrics.columnWidths.size(); ++c) {
            const double w = metrics.columnWidths[c];
            // A column wider than the page on its own still gets a band of its own.
            if (band.last > band.first && band.width + w > pageWidth) {
                layout.bands.push_back(band);
                band = {c, c, 0};
            }
            band.last = c + 1;
            band.width += w;
        }
        layout.bands.push_back(band);
    }

    const double available = metrics.page.height() - metrics.headerHeight - metrics.footerHeight;
    const double rowHeight = metrics.rowHeight * layout.scale;
    if (rowHeight > 0 && available > 0) {
        // The small allowance keeps a row that fits exactly from being lost to rounding.
        const double fit = std::floor(available / rowHeight + 1e-9);
        layout.rowsPerPage = static_cast<int>(std::clamp(fit, 1.0, 1e9));
    } else {
        layout.rowsPerPage = 1;
    }
    const auto perPage = static_cast<std::size_t>(layout.rowsPerPage);
    layout.rowPages =
        static_cast<int>(std::max<std::size_t>(1, (rowCount + perPage - 1) / perPage));
    layout.pageCount = layout.rowPages * static_cast<int>(layout.bands.size());
    layout.tableTop = metrics.headerHeight;
    return layout;
}

std::vector<PlacedText> PlaceTexts(const std::vector<std::pair<PrintPosition, QString>>& texts,
                                   const QSizeF& page, double headerHeight, double footerHeight,
                                   double lineHeightTop, double lineHeightBottom) {
    std::vector<PlacedText> placed;
    for (int p = 0; p <= 6; ++p) {
        const auto position = static_cast<PrintPosition>(p);
        if (position == PrintPosition::None)
            continue;
        std::vector<QString> here;
        for (const auto& [where, text] : texts) {
            if (where == position)
                here.push_back(text);
        }
        if (here.empty())
            continue;
        const bool top = IsTop(position);
        const double lineHeight = top ? lineHeightTop : lineHeightBottom;
        const double bandTop = top ? 0 : page.height() - footerHeight;
        const double bandHeight = top ? headerHeight : footerHeight;
        // The lines of one position stand together in the middle of their band.
        const double firstTop =
            bandTop + (bandHeight - lineHeight * static_cast<double>(here.size())) / 2;
        for (std::size_t i = 0; i < here.size(); ++i) {
            const QRectF rect(0, firstTop + lineHeight * static_cast<double>(i), page.width(),
                              lineHeight);
            placed.push_back(
                {here[i], rect, HorizontalAlignment(position) | Qt::AlignVCenter, top});
        }
    }
    return placed;
}

double BandHeight(int sizeMm, int dpi, int lines, double lineHeight) {
    const double size = std::max(0, sizeMm) * dpi / 25.4;
    return std::max(size, lines * lineHeight);
}

// ---- Printing ----------------------------------------------------------------------------------

bool PrintSummaryTable(const quillet::SummaryTable& table, QPrinter& printer,
                       const SummaryPrintSettings& settings, const QDateTime& when) {
    printer.setDocName(settings.jobName);
    printer.setPageOrientation(settings.orientation);
    // Copies are separate jobs of their own, so the printer makes one of each.
    printer.setCopyCount(1);

    QPainter painter;
    if (!painter.begin(&printer))
        return false;

    const int dpi = printer.resolution();
    const double screenPixel = dpi / kScreenDpi;
    const double padding = kCellPadding * screenPixel;
    const QFont font = settings.font;
    const QFont headerFont = ForPaper(settings.headerFont);
    const QFont footerFont = ForPaper(settings.footerFont);
    const QFontMetricsF cellMetrics(font, &printer);
    const QFontMetricsF headerMetrics(headerFont, &printer);
    const QFontMetricsF footerMetrics(footerFont, &printer);

    const QString dateText = when.date().toString(settings.dateFormat);
    const QString timeText = QLocale().toString(when.time(), QLocale::ShortFormat);
    // The page number's text is the only one that changes from page to page; its longest form
    // decides nothing about the bands, which hold one line per text.
    std::vector<std::pair<PrintPosition, QString>> texts = {{settings.titlePos, settings.titleText},
                                                            {settings.datePos, dateText},
                                                            {settings.timePos, timeText},
                                                            {settings.pageNumPos, QString()}};

    // Each column is as wide as the user made it on the screen, and at least as wide as its
    // widest text in the print font, so that no text is cut.
    PrintMetrics metrics;
    metrics.page = printer.pageRect(QPrinter::DevicePixel).size();
    metrics.rowHeight = cellMetrics.height() + 2 * padding;
    const std::size_t columns = table.ColumnCount();
    const std::size_t rows = table.RowCount();
    metrics.columnWidths.resize(columns);
    for (std::size_t c = 0; c < columns; ++c)
        metrics.columnWidths[c] = table.ColumnWidth(c) * screenPixel;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            const std::string& cell = table.Cell(c, r);
            if (cell.empty())
                continue;
            const double w = cellMetrics.horizontalAdvance(QString::fromUtf8(
                                 cell.data(), static_cast<qsizetype>(cell.size()))) +
                             2 * padding;
            metrics.columnWidths[c] = std::max(metrics.columnWidths[c], w);
        }
    }
    metrics.headerHeight =
        BandHeight(settings.headerSize, dpi, LinesInBand(texts, true), headerMetrics.height());
    metrics.footerHeight =
        BandHeight(settings.footerSize, dpi, LinesInBand(texts, false), footerMetrics.height());
    const PageLayout layout = ComputePageLayout(metrics, rows, settings.fitToPage);

    // Lines keep the width of one screen pixel whatever the scale of the grid.
    QPen line(Qt::black);
    line.setWidthF(screenPixel / layout.scale);
    const double doubleGap = 2 * screenPixel / layout.scale;

    for (int page = 0; page < layout.pageCount; ++page) {
        if (page > 0)
            printer.newPage();

        texts.back().second = PageNumberText(settings, page + 1, layout.pageCount);
        painter.setPen(Qt::black);
        for (const PlacedText& t :
             PlaceTexts(texts, metrics.page, metrics.headerHeight, metrics.footerHeight,
                        headerMetrics.height(), footerMetrics.height())) {
            painter.setFont(t.top ? headerFont : footerFont);
            painter.drawText(t.rect, static_cast<int>(t.alignment), t.text);
        }

        const std::size_t bandIndex = layout.BandOf(page);
        const ColumnBand& band = layout.bands[bandIndex];
        const std::size_t firstRow = layout.FirstRow(page);
        const std::size_t lastRow =
            std::min(rows, firstRow + static_cast<std::size_t>(layout.rowsPerPage));
        if (firstRow >= lastRow || band.first >= band.last)
            continue;

        painter.save();
        painter.translate(layout.BandLeft(bandIndex, metrics.page.width(), settings.centered),
                          layout.tableTop);
        painter.scale(layout.scale, layout.scale);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const double height = static_cast<double>(lastRow - firstRow) * metrics.rowHeight;
        double x = 0;
        for (std::size_t c = band.first; c < band.last; ++c) {
            const double w = metrics.columnWidths[c];
            for (std::size_t r = firstRow; r < lastRow; ++r) {
                const std::string& cell = table.Cell(c, r);
                if (cell.empty())
                    continue;
                const double y = static_cast<double>(r - firstRow) * metrics.rowHeight;
                const QRectF box(x + padding, y, w - 2 * padding, metrics.rowHeight);
                const bool right = quillet::SummaryCellAlignment(table, r, c, false) ==
                                   quillet::CellAlignment::Right;
                painter.drawText(
                    box, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                    QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size())));
            }
            x += w;
        }

        if (settings.borders != PrintBorders::None) {
            painter.setPen(line);
            painter.setBrush(Qt::NoBrush);
            const double width = band.width;
            double edge = 0;
            for (std::size_t c = band.first; c + 1 < band.last; ++c) {
                edge += metrics.columnWidths[c];
                painter.drawLine(QPointF(edge, 0), QPointF(edge, height));
            }
            for (std::size_t r = firstRow + 1; r < lastRow; ++r) {
                const double y = static_cast<double>(r - firstRow) * metrics.rowHeight;
                painter.drawLine(QPointF(0, y), QPointF(width, y));
            }
            painter.drawRect(QRectF(0, 0, width, height));
            // Double borders draw a second frame just outside the first; the lines between
            // cells stay single so that narrow cells keep their text readable.
            if (settings.borders == PrintBorders::Double) {
                painter.drawRect(
                    QRectF(-doubleGap, -doubleGap, width + 2 * doubleGap, height + 2 * doubleGap));
            }
        }
        painter.restore();
    }
    return painter.end();
}

bool NeedsPdfName(const QPrinter& printer) {
    // A printer with a file name writes to it; one without writes to the printer it names,
    // unless there is none: then Qt gives it the PDF format and nowhere to write.
    return printer.outputFileName().isEmpty() &&
           (printer.outputFormat() == QPrinter::PdfFormat || printer.printerName().isEmpty());
}

// ---- The dialog --------------------------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& name, const QString& caption, const QStringList& items,
                         QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
    setObjectName(name);
    auto* box = new QVBoxLayout(this);
    box->setSpacing(0);
    box->setContentsMargins(6, 2, 6, 4);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setObjectName(name + QLatin1Char('_') + QString::number(i));
        buttons_->addButton(button, i);
        box->addWidget(button);
    }
}

int TRadioGroup::ItemIndex() const {
    return buttons_->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* button = buttons_->button(index)) {
        button->setChecked(true);
        return;
    }
    // Unchecking needs the group's exclusivity lifted for a moment.
    if (QAbstractButton* checked = buttons_->checkedButton()) {
        buttons_->setExclusive(false);
        checked->setChecked(false);
        buttons_->setExclusive(true);
    }
}

int TRadioGroup::Count() const {
    return static_cast<int>(buttons_->buttons().size());
}

const QStringList TPrintsummary::kPositionItems = {
    QStringLiteral("Bottom left"),  QStringLiteral("Bottom centered"),
    QStringLiteral("Bottom right"), QStringLiteral("None"),
    QStringLiteral("Top left"),     QStringLiteral("Top centered"),
    QStringLiteral("Top right")};

TPrintsummary::TPrintsummary(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Printsummary"));
    setWindowTitle(QStringLiteral("Print summary"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);
    setFont(NamedFont(QStringLiteral("MS Sans Serif"), 8, FontKind::kSans));
    fontDialogFont_ = font();

    TitlePos =
        new TRadioGroup(QStringLiteral("TitlePos"), QStringLiteral("Title"), kPositionItems, this);
    DatePos =
        new TRadioGroup(QStringLiteral("DatePos"), QStringLiteral("Date"), kPositionItems, this);
    TimePos =
        new TRadioGroup(QStringLiteral("TimePos"), QStringLiteral("Time"), kPositionItems, this);
    PageNumPos = new TRadioGroup(QStringLiteral("PageNumPos"), QStringLiteral("Page number"),
                                 kPositionItems, this);
    Borders = new TRadioGroup(
        QStringLiteral("Borders"), QStringLiteral("Borders"),
        {QStringLiteral("None"), QStringLiteral("Single"), QStringLiteral("Double")}, this);
    Orientation = new TRadioGroup(QStringLiteral("Orientation"), QStringLiteral("Orientation"),
                                  {QStringLiteral("Portrait"), QStringLiteral("Landscape")}, this);

    Printcentered = new QCheckBox(QStringLiteral("Print centered"), this);
    Printcentered->setObjectName(QStringLiteral("Printcentered"));
    Fittopage1 = new QCheckBox(QStringLiteral("Fit to page"), this);
    Fittopage1->setObjectName(QStringLiteral("Fittopage1"));

    auto spin = [this](const char* name, int low, int high) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(low, high);
        return box;
    };
    Headersize = spin("Headersize", 0, 50);
    Footersize = spin("Footersize", 0, 50);
    SpinEdit1 = spin("SpinEdit1", 1, 100);
    // Font sizes have no upper bound in the layout; below 1 point a font has no meaning.
    SpinEdit2 = spin("SpinEdit2", 1, 9999);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));

    GroupBox1 = new QGroupBox(QStringLiteral("Actual print font"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label4 = new QLabel(GroupBox1);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label5 = new QLabel(QStringLiteral("Size:"), GroupBox1);
    Label5->setObjectName(QStringLiteral("Label5"));
    SpinEdit2->setParent(GroupBox1);

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    Font = button("Font", QStringLiteral("&Font"));
    Print = button("Print", QStringLiteral("&Print"));
    Cancel = button("Cancel", QStringLiteral("&Cancel"));

    // Design values; Crear replaces them with the settings.
    TitlePos->SetItemIndex(5);
    DatePos->SetItemIndex(4);
    TimePos->SetItemIndex(3);
    PageNumPos->SetItemIndex(1);
    Borders->SetItemIndex(1);
    Orientation->SetItemIndex(1);
    Printcentered->setChecked(true);
    Fittopage1->setChecked(true);
    Headersize->setValue(15);
    Footersize->setValue(15);
    SpinEdit1->setValue(1);
    SpinEdit2->setValue(10);
    Edit1->setText(printSettings_.titleText);

    // The layout: the four position groups across the top; below them borders, orientation,
    // the switches and sizes, and the print font; the title text and the buttons at the foot.
    auto* top = new QHBoxLayout;
    top->addWidget(TitlePos);
    top->addWidget(DatePos);
    top->addWidget(TimePos);
    top->addWidget(PageNumPos);

    auto* sizes = new QGridLayout;
    sizes->addWidget(Printcentered, 0, 0, 1, 2);
    sizes->addWidget(Fittopage1, 1, 0, 1, 2);
    auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    sizes->addWidget(label(QStringLiteral("Header size"), Headersize), 0, 2);
    sizes->addWidget(Headersize, 0, 3);
    sizes->addWidget(label(QStringLiteral("Footer size"), Footersize), 1, 2);
    sizes->addWidget(Footersize, 1, 3);
    sizes->addWidget(label(QStringLiteral("Copies"), SpinEdit1), 2, 2);
    sizes->addWidget(SpinEdit1, 2, 3);

    auto* fontBox = new QGridLayout(GroupBox1);
    fontBox->addWidget(Label4, 0, 0, 1, 2);
    fontBox->addWidget(Label5, 1, 0);
    fontBox->addWidget(SpinEdit2, 1, 1);

    auto* middle = new QHBoxLayout;
    middle->addWidget(Borders);
    middle->addWidget(Orientation);
    middle->addLayout(sizes);
    middle->addWidget(GroupBox1, 1);

    auto* foot = new QHBoxLayout;
    foot->addWidget(label(QStringLiteral("Title text"), Edit1));
    foot->addWidget(Edit1, 1);
    foot->addWidget(Font);
    foot->addWidget(Print);
    foot->addWidget(Cancel);

    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(6, 6, 6, 6);
    all->setSpacing(4);
    all->addLayout(top);
    all->addLayout(middle);
    all->addLayout(foot);

    ShowPrintFont();

    connect(Print, &QPushButton::clicked, this, &TPrintsummary::PrintClick);
    connect(Font, &QPushButton::clicked, this, &TPrintsummary::FontClick);
    connect(Cancel, &QPushButton::clicked, this, &TPrintsummary::CancelClick);
    connect(SpinEdit2, &QSpinBox::valueChanged, this, &TPrintsummary::CambiaSizeFuente);

    // A fixed size: the design's client area, or more where this desktop's fonts need it.
    const QSize hint = sizeHint().expandedTo(QSize(489, 246));
    setFixedSize(hint);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TPrintsummary::MostrarBienvenida);
    Timer1->start();
}

void TPrintsummary::StartSplashTimer(int milliseconds) {
    Timer1->start(milliseconds);
}

bool TPrintsummary::Crear(const quillet::SettingsReadResult& read, TForm5* folders,
                          bool templateMissing, const QString& templateProblem) {
    // The reader has already stopped at a print key that held no whole number: that key and
    // the later print keys carry their defaults, which are the controls' design values.
    const quillet::Settings& s = read.settings;
    Printcentered->setChecked(s.printCentered);
    Fittopage1->setChecked(s.fitToPage);
    Footersize->setValue(s.footerSize);
    Headersize->setValue(s.headerSize);
    TitlePos->SetItemIndex(s.titlePos);
    DatePos->SetItemIndex(s.datePos);
    TimePos->SetItemIndex(s.timePos);
    PageNumPos->SetItemIndex(s.pageNumPos);
    Borders->SetItemIndex(s.borders);
    Edit1->setText(QString::fromStdString(s.titleText));
    Orientation->SetItemIndex(s.orientation);
    printSettings_.font = PrintFontNamed(QString::fromStdString(s.printFont), s.printFontSize);
    if (read.printError)
        UserDialogs::Get().Message(this, QString::fromStdString(*read.printError),
                                   UserDialogs::Icon::Error);

    if (folders) {
        quillet::FileKinds kinds;
        kinds.html = s.filterHtml;
        kinds.asp = s.filterAsp;
        kinds.sgm = s.filterSgm;
        kinds.xml = s.filterXml;
        kinds.txt = s.filterTxt;
        kinds.shtml = s.filterShtml;
        folders->SetFilters(kinds);
    }

    ShowPrintFont();

    // The template check is made whatever the settings held, so a broken settings file never
    // lets the program run without its template.
    if (templateMissing) {
        UserDialogs::Get().Message(this, templateProblem, UserDialogs::Icon::Error);
        return false;
    }
    return true;
}

bool TPrintsummary::Crear(const quillet::SettingsReadResult& read, TForm5* folders,
                          const TForm4* summary) {
    const bool missing = summary && summary->TemplateMissing();
    return Crear(read, folders, missing, missing ? summary->TemplateProblem() : QString());
}

void TPrintsummary::ShowPrintFont() {
    const QFont& f = printSettings_.font;
    Label4->setFont(f);
    Label4->setText(f.family());
    Label5->setFont(f);
    SpinEdit2->setValue(f.pointSize() > 0 ? f.pointSize() : SpinEdit2->value());
}

void TPrintsummary::WriteSettings(quillet::Settings& settings) const {
    settings.printCentered = Printcentered->isChecked();
    settings.fitToPage = Fittopage1->isChecked();
    settings.footerSize = Footersize->value();
    settings.headerSize = Headersize->value();
    settings.titlePos = TitlePos->ItemIndex();
    settings.datePos = DatePos->ItemIndex();
    settings.timePos = TimePos->ItemIndex();
    settings.pageNumPos = PageNumPos->ItemIndex();
    settings.borders = Borders->ItemIndex();
    settings.titleText = Edit1->text().toStdString();
    settings.orientation = Orientation->ItemIndex();
    settings.printFont = printSettings_.font.family().toStdString();
    // The size the user sees beside "Size:", even when nothing was printed with it yet.
    settings.printFontSize = Label5->font().pointSize();
}

void TPrintsummary::SetPrintTarget(const quillet::SummaryTable* table, QPrinter* printer) {
    table_ = table;
    printer_ = printer;
}

void TPrintsummary::CambiaSizeFuente() {
    for (QLabel* label : {Label4, Label5}) {
        QFont f = label->font();
        f.setPointSize(SpinEdit2->value());
        label->setFont(f);
    }
}

void TPrintsummary::FontClick() {
    QFont chosen = fontDialogFont_;
    if (!UserDialogs::Get().ChooseFont(this, chosen))
        return;
    fontDialogFont_ = chosen;
    // The print font takes the chosen name, size and style; the fallbacks stay behind the name
    // so a font missing on another desktop still prints in a sans-serif one.
    QFont f = PrintFontNamed(chosen.family(),
                             chosen.pointSize() > 0 ? chosen.pointSize() : SpinEdit2->value());
    f.setBold(chosen.bold());
    f.setWeight(chosen.weight());
    f.setItalic(chosen.italic());
    f.setUnderline(chosen.underline());
    f.setStrikeOut(chosen.strikeOut());
    printSettings_.font = f;
    ShowPrintFont();
}

void TPrintsummary::PrintClick() {
    SummaryPrintSettings& s = printSettings_;
    QFont f = s.font;
    f.setFamilies(PrintFontNamed(Label4->text(), 10).families());
    f.setPointSize(SpinEdit2->value());
    s.font = f;
    s.titleText = Edit1->text();
    s.centered = Printcentered->isChecked();
    s.fitToPage = Fittopage1->isChecked();
    s.footerSize = Footersize->value();
    s.headerSize = Headersize->value();
    s.titlePos = PositionOf(TitlePos->ItemIndex());
    s.datePos = PositionOf(DatePos->ItemIndex());
    s.timePos = PositionOf(TimePos->ItemIndex());
    s.pageNumPos = PositionOf(PageNumPos->ItemIndex());
    // Only item 0 is portrait; no item checked keeps the design's landscape.
    s.orientation = Orientation->ItemIndex() == 0 ? QPageLayout::Portrait : QPageLayout::Landscape;
    switch (Borders->ItemIndex()) {
        case 0:
            s.borders = PrintBorders::None;
            break;
        case 2:
            s.borders = PrintBorders::Double;
            break;
        default:
            s.borders = PrintBorders::Single;
            break;
    }

    const quillet::SummaryTable* table = table_;
    QPrinter* printer = printer_;
    TForm4* summary = App().form4;
    if (!table && summary)
        table = &summary->Table();
    if (!printer && summary)
        printer = &summary->Printer();

    if (table && printer) {
        // Without an installed printer Qt's printer writes PDF but has no file to write it to;
        // the user names the file, for this print only, so that a quote can still be printed.
        const bool toNamedPdf = NeedsPdfName(*printer);
        if (toNamedPdf) {
            int filterIndex = 1;
            const QString name = UserDialogs::Get().SaveFileName(
                this, FileKind::Export, QStringLiteral("PDF file (*.pdf)|*.pdf"), filterIndex,
                lastPdfName_.isEmpty() ? QStringLiteral("summary.pdf") : lastPdfName_,
                QStringLiteral("pdf"), true);
            if (name.isEmpty()) {
                // Nothing printed: the dialog stays open for another choice.
                return;
            }
            lastPdfName_ = name;
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(name);
        }
        const QDateTime when = printTime_.isValid() ? printTime_ : QDateTime::currentDateTime();
        const int copies = SpinEdit1->value();
        for (int copy = 1; copy <= copies; ++copy) {
            if (!PrintSummaryTable(*table, *printer, s, when)) {
                const QString where = printer->outputFileName().isEmpty()
                                          ? printer->printerName()
                                          : printer->outputFileName();
                UserDialogs::Get().Message(
                    this, QStringLiteral("The print job could not be started on %1.").arg(where),
                    UserDialogs::Icon::Error);
                break;
            }
            emit jobPrinted(copy);
        }
        if (toNamedPdf) {
            printer->setOutputFileName(QString());
        }
    }
    hide();
}

void TPrintsummary::CancelClick() {
    hide();
}

void TPrintsummary::MostrarBienvenida() {
    Timer1->stop();
    if (auto* splash = qobject_cast<TBienvenida*>(App().splash))
        splash->MostrarBienvenida();
    else if (App().splash)
        App().splash->show();
}
