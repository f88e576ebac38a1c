// SPDX-License-Identifier: GPL-3.0-or-later
// Text colours for states (the status line, the strength note) derived from the current palette,
// so that they stay readable on light and dark themes alike.
#pragma once

#include <QColor>
#include <QPalette>

namespace quarzel {

enum class TStatusTone { Normal, Progress, Success, Failure };

// A text colour for the tone, derived from the palette, with a contrast of at least 4.5:1 against
// the palette's window background (Base for the text fields' role: pass the background role).
// Normal and Progress are the palette's own text colour; Success is blue and Failure red, each made
// lighter on a dark background and darker on a light one as far as the contrast needs.
QColor StatusColor(const QPalette& Palette, TStatusTone Tone,
                   QPalette::ColorRole Background = QPalette::Window);

// The WCAG 2 contrast ratio of two colours, from 1 (same luminance) to 21 (black on white); the
// order of the two does not matter, alpha is ignored.
double ContrastRatio(const QColor& A, const QColor& B);

} // namespace quarzel
