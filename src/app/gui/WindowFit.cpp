// SPDX-License-Identifier: GPL-3.0-or-later
// Frame estimates and the room left for a window's content (see WindowFit.h).
#include "app/gui/WindowFit.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QWidget>

namespace quarzel {

QMargins FrameMarginsOf(const QWidget* Window) {
    if (!Window) return {};
    const QRect frame = Window->frameGeometry(), inner = Window->geometry();
    // At a fractional scale the frame's device pixels round to logical ones either way: one more
    // keeps the rounding from pushing it a pixel out of the screen.
    const qreal dpr = Window->devicePixelRatioF();
    const int slack = dpr != static_cast<int>(dpr) ? 1 : 0;
    if (frame != inner)
        return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right() + slack,
                frame.bottom() - inner.bottom() + slack};
    // The offscreen platform has no window manager; it reports its own frame once shown.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return {};
    // A window manager's title bar is about two lines of its font high, with thin borders; it
    // tells its real size only after the window is shown.
    const int line = QFontMetrics(Window->font()).height();
    const int border = qMax(2, line / 4);
    return {border, 2 * line + border, border, border};
}

QSize RoomFor(const QWidget* Window, const QRect& Area, QSize Chrome) {
    const QMargins f = FrameMarginsOf(Window);
    return QSize(Area.width() - f.left() - f.right() - Chrome.width(),
                 Area.height() - f.top() - f.bottom() - Chrome.height())
        .expandedTo(QSize(1, 1));
}

int CaptionWidth(const QWidget* Window) {
    if (!Window || Window->windowTitle().isEmpty()) return 0;
    QFont bold = Window->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The window icon on the left, close (and maybe more) buttons on the right.
    return fm.horizontalAdvance(Window->windowTitle()) + 6 * fm.height();
}

} // namespace quarzel
