#include "gui/count/form3.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <ctime>

#include "app/error.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/user_dialogs.h"
#include "gui/summary/form4.h"
#include "summary/dbf_file.h"
#include "summary/summary_table.h"

namespace {

// The dialog's font: the classic dialog face where it is installed, the desktop's sans-serif
// otherwise.
QFont DialogFont(int pointSize = 8) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    return font;
}

void SetTextColour(QLabel* label, const QColor& colour) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
}

QLabel* ValueLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(QStringLiteral("0"), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLabel* CaptionLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Results"));
    // A fixed dialog with a system menu only: no minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);
    setFont(DialogFont());

    auto* words = new QGroupBox(this);
    words->setObjectName(QStringLiteral("GroupBox1"));
    auto* wordsGrid = new QGridLayout(words);
    wordsGrid->setContentsMargins(8, 6, 8, 6);
    wordsGrid->setVerticalSpacing(2);

    auto* textCaption = CaptionLabel(words, "Label1", QStringLiteral("Words in Text body"));
    auto* metaCaption = CaptionLabel(words, "Label2", QStringLiteral("Words in META"));
    auto* altCaption = CaptionLabel(words, "Label3", QStringLiteral("Words in ALT+W.Status"));
    auto* buttonCaption = CaptionLabel(words, "Label4", QStringLiteral("Words in Buttons"));
    auto* javaCaption = CaptionLabel(words, "Label5", QStringLiteral("Words in Java"));
    auto* totalCaption = CaptionLabel(words, "Label6", QStringLiteral("TOTAL"));
    QFont bold = DialogFont();
    bold.setBold(true);
    totalCaption->setFont(bold);

    Label7 = ValueLabel(words, "Label7");
    Label7->setFont(bold);
    Label8 = ValueLabel(words, "Label8");
    SetTextColour(Label8, QColor(0, 0, 128));
    Label9 = ValueLabel(words, "Label9");
    SetTextColour(Label9, QColor(0, 128, 0));
    Label10 = ValueLabel(words, "Label10");
    SetTextColour(Label10, QColor(128, 0, 128));
    Label11 = ValueLabel(words, "Label11");
    SetTextColour(Label11, QColor(128, 0, 0));
    Label12 = ValueLabel(words, "Label12");
    QFont total = bold;
    total.setPixelSize(13);
    Label12->setFont(total);

    const std::pair<QLabel*, QLabel*> wordRows[] = {
        {textCaption, Label7},    {metaCaption, Label8},  {altCaption, Label9},
        {buttonCaption, Label10}, {javaCaption, Label11}, {totalCaption, Label12}};
    int row = 0;
    for (const auto& [caption, value] : wordRows) {
        wordsGrid->addWidget(caption, row, 0);
        wordsGrid->addWidget(value, row, 1);
        ++row;
    }
    // The Asian-script characters stand under the words they were counted in, and only after a
    // count that met any.
    Label21 = CaptionLabel(words, "Label21", QStringLiteral("Asian-script characters"));
    Label22 = ValueLabel(words, "Label22");
    wordsGrid->addWidget(Label21, row, 0);
    wordsGrid->addWidget(Label22, row, 1);
    Label21->hide();
    Label22->hide();
    wordsGrid->setColumnStretch(0, 1);
    metaCaption_ = metaCaption;
    altCaption_ = altCaption;
    buttonCaption_ = buttonCaption;
    javaCaption_ = javaCaption;

    auto* characters = new QGroupBox(this);
    characters->setObjectName(QStringLiteral("GroupBox2"));
    auto* charactersGrid = new QGridLayout(characters);
    charactersGrid->setContentsMargins(8, 6, 8, 6);
    charactersGrid->setVerticalSpacing(2);
    Label14 = ValueLabel(characters, "Label14");
    Label16 = ValueLabel(characters, "Label16");
    Label18 = ValueLabel(characters, "Label18");
    Label20 = ValueLabel(characters, "Label20");
    const std::pair<QLabel*, QLabel*> characterRows[] = {
        {CaptionLabel(characters, "Label13", QStringLiteral("# Characters with spaces")), Label14},
        {CaptionLabel(characters, "Label15", QStringLiteral("# Characters without spaces")),
         Label16},
        {CaptionLabel(characters, "Label17", QStringLiteral("# Lines with spaces")), Label18},
        {CaptionLabel(characters, "Label19", QStringLiteral("# Lines without spaces")), Label20}};
    row = 0;
    for (const auto& [caption, value] : characterRows) {
        charactersGrid->addWidget(caption, row, 0);
        charactersGrid->addWidget(value, row, 1);
        ++row;
    }
    charactersGrid->setColumnStretch(0, 1);

    Add = new QPushButton(QStringLiteral("&Add results to summary and close"), this);
    Add->setObjectName(QStringLiteral("Add"));
    Cerrar = new QPushButton(QStringLiteral("&Close"), this);
    Cerrar->setObjectName(QStringLiteral("Cerrar"));
    connect(Add, &QPushButton::clicked, this, &TForm3::AddClick);
    connect(Cerrar, &QPushButton::clicked, this, &TForm3::CerrarClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(words);
    layout->addWidget(characters);
    layout->addWidget(Add);
    layout->addWidget(Cerrar);

    // Each value keeps room for the widest count there is, so that the dialog keeps its size
    // from one count to the next and no caption beside a long value is cut.
    for (QLabel* value : {Label7, Label8, Label9, Label10, Label11, Label12, Label14, Label16,
                          Label18, Label20, Label22}) {
        value->setMinimumWidth(
            value->fontMetrics().horizontalAdvance(QStringLiteral("2147483647")));
    }
    FitSize();
}

void TForm3::FitSize() {
    // The design size, or more where the captions and values need it. A row shown or hidden
    // while the dialog is hidden has not yet reached the layouts' size hints, so each is asked
    // afresh.
    for (QLayout* inner : findChildren<QLayout*>())
        inner->invalidate();
    layout()->invalidate();
    setFixedSize(layout()->sizeHint().expandedTo(QSize(249, 273)));
}

void TForm3::ShowCounts(const quillet::CountResult& counts, std::int64_t asianChars) {
    const std::pair<QLabel*, std::int64_t> values[] = {
        {Label7, counts.textWords},        {Label8, counts.metaWords},
        {Label9, counts.altWords},         {Label10, counts.buttonWords},
        {Label11, counts.javaWords},       {Label12, counts.TotalWords()},
        {Label14, counts.charsWithSpaces}, {Label16, counts.charsWithoutSpaces},
        {Label18, counts.linesWithSpaces}, {Label20, counts.linesWithoutSpaces}};
    for (const auto& [label, value] : values) {
        label->setText(QString::number(value));
    }
    Label22->setText(QString::number(asianChars));
    const bool rowChanges = Label22->isHidden() != (asianChars == 0);
    Label21->setVisible(asianChars != 0);
    Label22->setVisible(asianChars != 0);
    if (!isVisible()) {
        // Centred on the screen each time it comes up, as a dialog of its own.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    show();
    // The dialog fits the Asian-script row, or no longer holds room for it, once it is shown
    // and its fonts are settled.
    if (rowChanges)
        FitSize();
    raise();
    activateWindow();
}

void TForm3::SetSectionCaptions(const QString& meta, const QString& alt, const QString& buttons,
                                const QString& java) {
    metaCaption_->setText(meta);
    altCaption_->setText(alt);
    buttonCaption_->setText(buttons);
    javaCaption_->setText(java);
    FitSize();
}

void TForm3::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Enter then adds the results.
    Add->setFocus(Qt::OtherFocusReason);
}

void TForm3::CerrarClick() {
    hide();
}

void TForm3::AddClick() {
    TForm4* summary = App().form4;
    if (summary == nullptr || !summary->HasWorkingFile()) {
        // The program does not run without the working file; this only guards a window that
        // was built without one.
        UserDialogs::Get().Message(this, QString::fromUtf8(quillet::kMissingTemplateMessage),
                                   UserDialogs::Icon::Error);
        return;
    }
    const AppState& state = App().state;

    // Everything is read now, at the click: the prices may have changed since the count.
    const quillet::CountOptions options =
        App().form1 ? App().form1->CountingOptions() : quillet::CountOptions{};
    quillet::SingleFileResults results;
    results.counts = state.countResult;
    results.prices = options.prices;
    results.currency = options.currency;
    // The record's delimiter letters show the options as they stand at the click; they equal
    // those of the count unless the user changed a delimiter box in between.
    results.delimiters = options.delimiters;
    // The stamp row shows the set of the latest count, not the boxes as they are now.
    results.delimiterSet = state.delimiterSet;
    // The stamp row names the rules of the Process whose pane was counted.
    results.rules = state.rules;
    results.asian = state.asianRule;
    results.currentFileName = state.currentFileName;
    results.decimalSeparator = state.decimalSeparator;
    const std::time_t now = std::time(nullptr);
    results.stamp = quillet::LocalStampTexts(now);
    results.date = quillet::LocalDate(now);

    try {
        quillet::AddSingleFileResults(summary->Table(), summary->WorkingFile(), results);
    } catch (const quillet::Error& error) {
        // The rows appended before the bad price stay in the grid; the dialog stays open so
        // that the user can correct the price and add again.
        summary->RowsAppended();
        summary->ScrollToEnd();
        UserDialogs::Get().Message(this, QString::fromUtf8(error.what()), UserDialogs::Icon::Error);
        return;
    }
    // The file's segments as it was counted, for the Analysis window.
    if (App().form1) {
        AnalysisSource source;
        source.file = state.currentFileName;
        source.segments = App().form1->CountedSegments();
        summary->AddAnalysisSource(std::move(source));
    }
    summary->RowsAppended();
    summary->ScrollToEnd();
    hide();
}
