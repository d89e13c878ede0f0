#pragma once

// The Print summary dialog and the printing of the summary grid. The dialog's controls hold the
// user's print choices for the whole run; the grid's print settings (SummaryPrintSettings) take
// them only when "&Print" is pressed, or "&Font" for the font. Printing itself is a free
// function over a quillet::SummaryTable and a QPrinter, and the page layout is computed by pure
// functions in device units, so both can be tested without a window.

#include <QDateTime>
#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <vector>

#include "app/settings_file.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QSpinBox;
class QTimer;
class TForm4;
class TForm5;

namespace quillet {
class SummaryTable;
}

// ---- The grid's print settings ---------------------------------------------------------------

// The seven places a header or footer text can take, in the order of the dialog's items.
enum class PrintPosition {
    BottomLeft = 0,
    BottomCenter = 1,
    BottomRight = 2,
    None = 3,
    TopLeft = 4,
    TopCenter = 5,
    TopRight = 6
};

enum class PrintBorders { None = 0, Single = 1, Double = 2 };

// Everything the summary print uses. The members the dialog does not set keep the values below
// for the whole run.
struct SummaryPrintSettings {
    PrintPosition titlePos = PrintPosition::TopCenter;
    PrintPosition datePos = PrintPosition::TopLeft;
    PrintPosition timePos = PrintPosition::None;
    PrintPosition pageNumPos = PrintPosition::BottomCenter;
    QString titleText = QStringLiteral("Report created with Quillet 2.2");
    int headerSize = 15;  // height of the band above the grid, in millimetres
    int footerSize = 15;  // height of the band below the grid, in millimetres
    bool centered = true;
    bool fitToPage = true;
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    PrintBorders borders = PrintBorders::Single;
    QFont font;  // the print font; MS Sans Serif 10 unless the settings say otherwise

    // Fixed for the whole run.
    QString dateFormat = QStringLiteral("dd/MM/yyyy");  // shown as dd/mm/yyyy
    QString pageNumPrefix = QStringLiteral("page");
    QString pageNumSeparator = QStringLiteral("/");
    QString jobName = QStringLiteral("Quillet summary");
    QFont headerFont;  // Arial 16 pixels bold
    QFont footerFont;  // MS Sans Serif 11 pixels bold

    SummaryPrintSettings();
};

// The page number text of page `page` (1-based) of `pageCount`: "page 1/3".
QString PageNumberText(const SummaryPrintSettings& settings, int page, int pageCount);

// ---- Page layout -------------------------------------------------------------------------------

// What the layout needs to know, all lengths in the printer's device units.
struct PrintMetrics {
    QSizeF page;                       // the printable area
    std::vector<double> columnWidths;  // each column's natural width
    double rowHeight = 0;              // one grid row
    double headerHeight = 0;           // the band above the grid
    double footerHeight = 0;           // the band below the grid
};

// A run of columns printed side by side on one page: [first, last).
struct ColumnBand {
    std::size_t first = 0;
    std::size_t last = 0;
    double width = 0;  // natural width of the band, before scaling
};

struct PageLayout {
    // Factor applied to the column widths and row heights: page width over grid width when
    // fitted to the page, 1 otherwise.
    double scale = 1;
    int rowsPerPage = 1;
    int rowPages = 1;
    // Without fitting, a grid wider than the page is cut into bands of whole columns; each band
    // gets its own pages, so no column is ever cut off.
    std::vector<ColumnBand> bands;
    int pageCount = 1;
    double tableTop = 0;  // top of the grid on every page

    // Page `page` (0-based) prints these rows and this band. Pages run band after band for each
    // run of rows, so the first pages read as the grid's top rows.
    std::size_t FirstRow(int page) const;
    std::size_t BandOf(int page) const;
    // Left edge of a band's grid on the page: centred when asked, else at the left margin.
    double BandLeft(std::size_t band, double pageWidth, bool centered) const;
};

// Computes how rowCount rows of the grid fall on pages. Every page holds at least one row and
// the print has at least one page, even for an empty grid or a page too small for a row.
PageLayout ComputePageLayout(const PrintMetrics& metrics, std::size_t rowCount, bool fitToPage);

// One header or footer text and where it goes.
struct PlacedText {
    QString text;
    QRectF rect;
    Qt::Alignment alignment;
    bool top = true;
};

// Places the texts (paired with their positions) in the header and footer bands of a page.
// Texts at the same position stand one under the other in the order given; "None" texts are
// left out. lineHeightTop and lineHeightBottom are the line heights of the header and footer
// fonts.
std::vector<PlacedText> PlaceTexts(const std::vector<std::pair<PrintPosition, QString>>& texts,
                                   const QSizeF& page, double headerHeight, double footerHeight,
                                   double lineHeightTop, double lineHeightBottom);

// The height of a band: its size in millimetres at the given resolution, and never less than
// the lines the band must hold, so a text never runs into the grid.
double BandHeight(int sizeMm, int dpi, int lines, double lineHeight);

// ---- Printing ----------------------------------------------------------------------------------

// Prints every row and column of table as one print job on printer, with the settings given and
// `when` as the date and time. No colours: the print is black lines and text. Returns false
// when the job could not be started (the printer refused it).
bool PrintSummaryTable(const quillet::SummaryTable& table, QPrinter& printer,
                       const SummaryPrintSettings& settings, const QDateTime& when);

// True when printing on printer needs a PDF file name first: no printer is installed and no
// file was chosen in the printer set-up.
bool NeedsPdfName(const QPrinter& printer);

// ---- The dialog --------------------------------------------------------------------------------

// A group of radio buttons with an item index, like the dialog's position groups.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
  public:
    TRadioGroup(const QString& name, const QString& caption, const QStringList& items,
                QWidget* parent = nullptr);

    int ItemIndex() const;
    // An index outside the items leaves no button checked, as an unknown index shows nothing.
    void SetItemIndex(int index);
    int Count() const;

  private:
    QButtonGroup* buttons_;
};

class TPrintsummary : public QDialog {
    Q_OBJECT
  public:
    // The seven position items, in order.
    static const QStringList kPositionItems;

    // Builds the controls with their design values and starts Timer1.
    explicit TPrintsummary(QWidget* parent = nullptr);

    // The creation step at program start: the print settings into the controls (and into the
    // grid's print font), the report of a print key that held no whole number, the six filters
    // into the Folders window's check boxes (folders may be null), the print font shown, and the
    // template check. Returns false when the template is missing: the message has been shown
    // and the program must end.
    bool Crear(const quillet::SettingsReadResult& read, TForm5* folders, bool templateMissing,
               const QString& templateProblem);
    // The same with the Summary window's template flag and message.
    bool Crear(const quillet::SettingsReadResult& read, TForm5* folders, const TForm4* summary);

    // Writes the print keys as the controls (and the grid's print font) hold them now, for the
    // settings file at exit. Other keys are left as they are.
    void WriteSettings(quillet::Settings& settings) const;

    // The grid's print settings as "&Print" and "&Font" last set them.
    const SummaryPrintSettings& PrintSettings() const { return printSettings_; }

    // What "&Print" prints on: when not set, the Summary window's table and printer.
    void SetPrintTarget(const quillet::SummaryTable* table, QPrinter* printer);
    // The date and time the print shows; the current moment when not set.
    void SetPrintTime(const QDateTime& when) { printTime_ = when; }

  public slots:
    void PrintClick();
    void FontClick();
    void CambiaSizeFuente();
    void CancelClick();
    void MostrarBienvenida();

  public:
    // The program's start sets when the splash comes up: Timer1 fires once after milliseconds.
    void StartSplashTimer(int milliseconds);

  signals:
    // Sent after each copy's print job has ended, with the copy's number from 1.
    void jobPrinted(int copy);

  private:
    // The window's tests read and drive the controls directly, as a user would; no other
    // window does: they use the typed methods above.
    friend class TestPrintSummary;
    friend class TestSummaryCommands;

    TRadioGroup* TitlePos = nullptr;
    TRadioGroup* DatePos = nullptr;
    TRadioGroup* TimePos = nullptr;
    TRadioGroup* PageNumPos = nullptr;
    QCheckBox* Printcentered = nullptr;
    QCheckBox* Fittopage1 = nullptr;
    QSpinBox* Headersize = nullptr;
    QSpinBox* Footersize = nullptr;
    QSpinBox* SpinEdit1 = nullptr;  // copies
    TRadioGroup* Borders = nullptr;
    QLineEdit* Edit1 = nullptr;  // title text
    TRadioGroup* Orientation = nullptr;
    QGroupBox* GroupBox1 = nullptr;  // "Actual print font"
    QLabel* Label4 = nullptr;        // the print font's name, drawn in it
    QLabel* Label5 = nullptr;        // "Size:", drawn in the print font
    QSpinBox* SpinEdit2 = nullptr;   // the print font size
    QPushButton* Font = nullptr;
    QPushButton* Print = nullptr;
    QPushButton* Cancel = nullptr;
    QTimer* Timer1 = nullptr;

  private:
    void ShowPrintFont();

    SummaryPrintSettings printSettings_;
    QFont fontDialogFont_;  // the font chosen last in the font dialog
    const quillet::SummaryTable* table_ = nullptr;
    QPrinter* printer_ = nullptr;
    QDateTime printTime_;
    QString lastPdfName_;  // the PDF file last printed to without a printer
};
