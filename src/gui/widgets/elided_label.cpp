/*
 * Works out the cut text afresh from the full text, the font and the present width whenever the
 * label paints, answers a tooltip or is asked, so a resize leaves no stale copy behind. Painting
 * and the cut test share one text rectangle and so agree.
 */
#include "gui/widgets/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for a few characters and the ellipsis; the text's own width does not count.
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(QStringLiteral("xxxxxx\u2026xxxxxx"));
    // Adds back the margins that TextRect() takes off, so the sample width stays free for text.
    return QSize(width + margins.left() + margins.right() + 2 * margin(),
                 QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::sizeHint() const {
    return minimumSizeHint();
}

QRect ElidedLabel::TextRect() const {
    QRect area = contentsRect();
    area.adjust(margin(), margin(), -margin(), -margin());
    return area;
}

QString ElidedLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextRect().width());
}

bool ElidedLabel::IsElided() const {
    return ShownText() != text();
}

bool ElidedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (IsElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // Handled even when nothing is cut, so QLabel never shows a tooltip set with setToolTip().
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    // Without a mnemonic flag an ampersand is drawn as itself.
    style()->drawItemText(&painter, TextRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}
