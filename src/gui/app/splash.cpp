/*
 * Paints the program's picture and gives it to the splash window and the About box. The splash
 * draws it afresh with the title on each paint; the About box draws it once, without the title,
 * and keeps it in a label. The splash depends on Timer1: the constructor starts it, showing works
 * only while it runs, and Cerrar stops it, so a splash once closed does not come back. The About
 * box passes its mail link to UserDialogs and is only hidden by its button.
 */
#include "gui/app/splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/app/user_dialogs.h"
#include "gui/widgets/fonts.h"

// The drawing is measured from the height; the width matters only to the sky and the title. The
// title's box starts at about 1.06 times the height, so a picture with a title must be clearly
// wider than it is high.
QPixmap QuilletPicture(const QSize& size, bool withTitle) {
    QPixmap pixmap(size);
    const qreal w = size.width();
    const qreal h = size.height();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, QColor(0x10, 0x2a, 0x5c));
    sky.setColorAt(1, QColor(0x2e, 0x6d, 0xb4));
    // A new pixmap's contents are undefined, so the sky must cover all of it before anything else
    // is drawn.
    p.fillRect(pixmap.rect(), sky);

    // A page with a few lines of text, the thing a translator quotes.
    const qreal pageH = h * 0.72;
    const qreal pageW = pageH * 0.75;
    // The page is as far from the left edge as from the top: at height 184 it is 132 high and 99
    // wide, with both margins about 26.
    const QRectF page(h * 0.14, (h - pageH) / 2, pageW, pageH);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRect(page.translated(4, 4));
    p.setBrush(QColor(0xfd, 0xfb, 0xf3));
    p.drawRect(page);
    p.setPen(QPen(QColor(0x80, 0x80, 0x90), std::max(1.0, h / 120)));
    // Six lines run from 18% to 78% of the page's height; the third and the sixth are shorter,
    // like the ends of paragraphs.
    for (int i = 0; i < 6; ++i) {
        const qreal y = page.top() + pageH * (0.18 + 0.12 * i);
        const qreal len = (i % 3 == 2) ? 0.5 : 0.78;
        p.drawLine(QPointF(page.left() + pageW * 0.12, y),
                   QPointF(page.left() + pageW * (0.12 + len), y));
    }

    // The quill: a feather drawn across the page's corner.
    QPainterPath feather;
    const QPointF tip(page.right() - pageW * 0.2, page.bottom() - pageH * 0.1);
    const QPointF top(page.right() + pageW * 0.55, page.top() - pageH * 0.05);
    // One curve goes up to the top and the other returns to the tip, which closes the outline for
    // the fill.
    feather.moveTo(tip);
    feather.cubicTo(QPointF(tip.x() + pageW * 0.1, tip.y() - pageH * 0.5),
                    QPointF(top.x() - pageW * 0.5, top.y() + pageH * 0.15), top);
    feather.cubicTo(QPointF(top.x() - pageW * 0.05, top.y() + pageH * 0.45),
                    QPointF(tip.x() + pageW * 0.45, tip.y() - pageH * 0.15), tip);
    p.setPen(QPen(QColor(0x7a, 0x4b, 0x12), 1));
    p.setBrush(QColor(0xf2, 0xc1, 0x4e));
    p.drawPath(feather);
    p.setPen(QPen(QColor(0x7a, 0x4b, 0x12), std::max(1.0, h / 90)));
    p.drawLine(tip, QPointF(top.x() - pageW * 0.12, top.y() + pageH * 0.1));

    if (withTitle) {
        QFont title = NamedFont(QStringLiteral("Arial"), 10, FontKind::kSans);
        title.setBold(true);
        // The pixel size replaces the font's earlier size, so the text grows with the picture: 36
        // pixels at height 184.
        title.setPixelSize(static_cast<int>(h * 0.2));
        p.setFont(title);
        p.setPen(Qt::white);
        // The text starts at 0.7 page widths past the page, clear of the feather, which ends at
        // 0.55. The title sits on the bottom of its box at 0.62 of the height, and the smaller
        // text hangs from 0.64, so they do not meet.
        const QRectF text(page.right() + pageW * 0.7, 0, w - page.right() - pageW * 0.7, h * 0.62);
        p.drawText(text, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Quillet 2.2"));
        QFont sub = title;
        sub.setBold(false);
        sub.setPixelSize(static_cast<int>(h * 0.085));
        p.setFont(sub);
        p.setPen(QColor(0xd8, 0xe6, 0xf7));
        p.drawText(QRectF(text.left(), h * 0.64, text.width(), h * 0.3),
                   Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("Word counts and quotes\nfor web translation"));
    }
    return pixmap;
}

TBienvenida::TBienvenida(int closeAfterMs, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Bienvenida"));
    setFixedSize(399, 184);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // rect() must already have its final size here, or the splash would be off centre.
        move(screen->geometry().center() - rect().center());
    }
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TBienvenida::Cerrar);
    // The time counts from creation, not from showing: with 5000 and a show one second later, the
    // splash is visible for about four seconds.
    Timer1->start(closeAfterMs);
}

void TBienvenida::MostrarBienvenida() {
    // The timer may already have fired when the start took long; then the splash stays hidden.
    if (Timer1->isActive())
        show();
}

void TBienvenida::Cerrar() {
    // When called before the timeout, this also keeps a later MostrarBienvenida from showing the
    // splash.
    Timer1->stop();
    hide();
}

void TBienvenida::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(rect(), QuilletPicture(size(), true));
}

TAbout::TAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About Quillet"));
    setFixedSize(259, 319);
    setModal(false);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QuilletPicture(QSize(200, 92), false));
    Image1->setAlignment(Qt::AlignCenter);

    Label1 = new QLabel(QStringLiteral("Morvane Quillet 2.2d"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignCenter);

    auto* memo = new QTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    // Lets the dialog's own background show through, so the text does not look like an input
    // field.
    memo->viewport()->setAutoFillBackground(false);
    memo->setPlainText(
        QStringLiteral("Professional tools for \ntranslation industry\n\n"
                       "Written by the Quillet developers\n"
                       "For further information or suggestions,\n"
                       "please click and write to:"));
    // Alignment belongs to the paragraphs, so it is merged into all of them, after setPlainText
    // has put them there.
    QTextCursor all(memo->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignCenter);
    all.mergeBlockFormat(centred);

    // The click handler runs long after this constructor has returned, so it captures its own copy
    // of this string.
    const QString address = QString::fromLatin1(kFeedbackAddress);
    HurlMail1 = new QLabel(this);
    HurlMail1->setObjectName(QStringLiteral("HurlMail1"));
    HurlMail1->setText(QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(address));
    HurlMail1->setAlignment(Qt::AlignCenter);
    HurlMail1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    HurlMail1->setCursor(Qt::PointingHandCursor);
    // The link goes through the dialogs seam so that a test sees the new mail being started.
    connect(HurlMail1, &QLabel::linkActivated, this, [this, address](const QString& link) {
        UserDialogs::Get().OpenUrlOrSay(
            this, QUrl(link),
            QStringLiteral("No e-mail program could be started to write to %1.").arg(address));
    });

    cerrar = new QPushButton(QStringLiteral("&Cancel"), this);
    cerrar->setObjectName(QStringLiteral("cerrar"));
    connect(cerrar, &QPushButton::clicked, this, &TAbout::cerrarClick);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Image1);
    layout->addWidget(Label1);
    // The memo alone stretches, so it takes the height the other rows leave.
    layout->addWidget(memo, 1);
    layout->addWidget(HurlMail1);
    layout->addWidget(cerrar, 0, Qt::AlignHCenter);
}

void TAbout::cerrarClick() {
    // The dialog is not destroyed, so it can be shown again.
    hide();
}
