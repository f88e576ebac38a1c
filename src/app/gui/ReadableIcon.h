// SPDX-License-Identifier: GPL-3.0-or-later
// Icons that stay visible on dark themes: dark, colourless strokes are drawn in the theme's text
// colour when the palette is dark.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPalette>

class QWidget;

namespace quarzel {

// The icon, drawn as it is on a light palette; on a dark one (button text lighter than the
// button) its dark grey pixels take the button text colour, keeping their coverage. Coloured
// pixels and light ones stay. Decided each time the icon is drawn, so a change of theme shows.
QIcon ReadableIcon(const QIcon& Icon);

// Every button of a built window shows its symbol so.
void MakeIconsReadable(QWidget* Window);

// The adaptation itself, on one image under a palette.
QImage AdaptToPalette(const QImage& Image, const QPalette& Palette);

} // namespace quarzel
