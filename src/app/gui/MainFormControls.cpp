// SPDX-License-Identifier: GPL-3.0-or-later
// Small controls of the main window.
#include "app/gui/MainFormControls.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>

namespace quarzel {

TActivityIndicator::TActivityIndicator(QWidget* Parent) : QWidget(Parent), FTimer(new QTimer(this)) {
    FTimer->setInterval(100);
    connect(FTimer, &QTimer::timeout, this, [this] {
        FFrame = (FFrame + 1) % 12;
        update();
    });
    setFixedSize(31, 31);
}

void TActivityIndicator::SetAnimate(bool Value) {
    FAnimate = Value;
    if (Value)
        FTimer->start();
    else
        FTimer->stop();
    update();
}

void TActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    const QColor base = palette().color(QPalette::Mid);
    const QColor hot = palette().color(QPalette::Highlight);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        // The sector at the current frame is lit, the two behind it fade; still: all plain.
        const int age = (FFrame - i + 12) % 12;
        QColor c = base;
        if (FAnimate && age < 3) {
            c = hot;
            c.setAlpha(255 - age * 70);
        }
        p.setBrush(c);
        p.drawPie(r, (90 - i * 30) * 16 - 12 * 16, 24 * 16);
    }
    p.setBrush(palette().color(QPalette::Window));
    p.drawEllipse(r.center(), r.width() / 4, r.height() / 4);
}

QString TStatusLine::DisplayedText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle,
                                    qMax(0, contentsRect().width() - 2 * margin() - 2));
}

// As wide as a few letters at least, never as wide as its text: a long path must not widen the
// window.
QSize TStatusLine::sizeHint() const {
    return {fontMetrics().averageCharWidth() * 10, QLabel::sizeHint().height()};
}

QSize TStatusLine::minimumSizeHint() const {
    return sizeHint();
}

void TStatusLine::SetTone(TStatusTone Tone) {
    FTone = Tone;
    update();
}

QColor TStatusLine::TextColor() const {
    return StatusColor(palette(), FTone, backgroundRole());
}

void TStatusLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawFrame(&p);
    const QRect r = contentsRect().adjusted(margin() + 1, margin(), -margin() - 1, -margin());
    p.setPen(TextColor());
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, DisplayedText());
    if (hasFocus()) {
        // Reached by Tab (for screen readers): show where the keyboard is.
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = contentsRect();
        focus.backgroundColor = palette().color(backgroundRole());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void TCloseUpHistoryCombo::hidePopup() {
    const bool wasShown = view() && view()->isVisible();
    THistoryCombo::hidePopup();
    if (wasShown) emit closedUp();
}

} // namespace quarzel
