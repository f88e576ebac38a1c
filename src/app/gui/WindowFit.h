// SPDX-License-Identifier: GPL-3.0-or-later
// How much of a screen a window may take: the frame a window manager puts around it (known once
// it is shown, estimated before), the room left for its content, and the width its caption needs.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace quarzel {

// The frame around a top-level window: what the window system reported once the window had one,
// else an estimate of a window manager's title bar and borders in the window's logical pixels
// (none on the offscreen platform until it reports one).
QMargins FrameMarginsOf(const QWidget* Window);

// What is left of Area for the window's content beyond Chrome (its margins and the controls
// around that content), once its frame is taken off; never below 1 x 1.
QSize RoomFor(const QWidget* Window, const QRect& Area, QSize Chrome);

// The client width a window needs so that a title bar shows its whole caption: the caption in a
// bold window font, plus the frame's icon and buttons.
int CaptionWidth(const QWidget* Window);

} // namespace quarzel
