/*
 * Builds a small notice window that stands between the command for the site mapper and the mapper
 * itself. TForm9::OpenFromDocumentWindow asks Wanted and, if it is true, shows this dialog and
 * returns; aceptaClick later resumes that opening through ArrangeAndShow. The tick in ShowM is the
 * only state: ApplySettings fills it, StoreSettings reads it back and Wanted tests it.
 */
#include "gui/online/form11.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "gui/app/app_state.h"
#include "gui/online/form9.h"
#include "gui/widgets/fonts.h"

namespace {

// The notice's lines, each kept as written (some end in a space).
constexpr const char* kNoticeLines[] = {
    "Note: Please check the corresponding Help section before ",
    "using Map a site.",
    "Remember that the web content you retrieve using this add-on ",
    "or any other standalone spider application may not reflect the",
    "whole translation/localization job. It is always a better approach ",
    "to contact the owner of the remote site and require FTP ",
    "access or ask him/her to send you the necessary material.",
};

}  // namespace

TForm11::TForm11(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("Form11"));
    setWindowTitle(QStringLiteral("About Map a site"));
    setFont(NamedFont(QStringLiteral("MS Sans Serif"), 8, FontKind::kSans));

    auto* layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    // Without wrapping, the notice keeps the line breaks of kNoticeLines whatever the dialog's
    // width.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QStringList lines;
    for (const char* line : kNoticeLines)
        lines << QString::fromLatin1(line);
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    // The memo shows on the dialog's own background, as a printed note would.
    Memo1->viewport()->setAutoFillBackground(false);
    Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    layout->addWidget(Memo1);

    ShowM = new QCheckBox(QStringLiteral("Do not show this message again"), this);
    ShowM->setObjectName(QStringLiteral("ShowM"));
    layout->addWidget(ShowM);

    acepta = new QPushButton(QStringLiteral("OK"), this);
    acepta->setObjectName(QStringLiteral("acepta"));
    acepta->setDefault(true);
    layout->addWidget(acepta, 0, Qt::AlignHCenter);
    connect(acepta, &QPushButton::clicked, this, &TForm11::aceptaClick);

    resize(420, 220);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Needs the size set above: on a 1920 by 1080 area at the origin the centres are (959,
        // 539) and (209, 109), so the dialog goes to (750, 430).
        move(area.center() - rect().center());
    }
}

void TForm11::ApplySettings(const quillet::Settings& settings) {
    // A true noticeShown means the notice is to stay away, so it ticks the box.
    ShowM->setChecked(settings.noticeShown);
}

void TForm11::StoreSettings(quillet::Settings& settings) const {
    settings.noticeShown = ShowM->isChecked();
}

bool TForm11::Wanted() const {
    // Reads the live box, so a new tick counts at the next opening, before any StoreSettings.
    return !ShowM->isChecked();
}

void TForm11::aceptaClick() {
    hide();
    // Without a mapper window, OK just hides the notice.
    if (TForm9* mapper = App().form9)
        mapper->ArrangeAndShow();
}
