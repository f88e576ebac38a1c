// SPDX-License-Identifier: GPL-3.0-or-later
// Status colours from the palette with a guaranteed contrast (WCAG 2, level AA for normal text).
#include "app/gui/PaletteColors.h"

#include <algorithm>
#include <cmath>

namespace quarzel {

namespace {

constexpr double kMinContrast = 4.5;

// Relative luminance of an sRGB colour (WCAG 2 / IEC 61966-2-1 linearisation).
double Luminance(const QColor& C) {
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = C.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QPalette::ColorRole TextRoleOn(QPalette::ColorRole Background) {
    switch (Background) {
    case QPalette::Base:
    case QPalette::AlternateBase:
        return QPalette::Text;
    case QPalette::Button:
        return QPalette::ButtonText;
    case QPalette::Highlight:
        return QPalette::HighlightedText;
    case QPalette::ToolTipBase:
        return QPalette::ToolTipText;
    default:
        return QPalette::WindowText;
    }
}

// The colour moved toward black or white, whichever contrasts more with the background, by the
// smallest step (of 255) that reaches the contrast. Pure black or white always does: against any
// background one of them has a ratio of at least 4.58.
QColor Readable(const QColor& Ink, const QColor& Background) {
    if (ContrastRatio(Ink, Background) >= kMinContrast) return Ink;
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor target =
        ContrastRatio(black, Background) >= ContrastRatio(white, Background) ? black : white;
    const QColor ink = Ink.toRgb();
    const auto mix = [](int from, int to, int step) { return from + (to - from) * step / 255; };
    for (int step = 1; step < 255; ++step) {
        const QColor c(mix(ink.red(), target.red(), step), mix(ink.green(), target.green(), step),
                       mix(ink.blue(), target.blue(), step));
        if (ContrastRatio(c, Background) >= kMinContrast) return c;
    }
    return target;
}

} // namespace

double ContrastRatio(const QColor& A, const QColor& B) {
    const double a = Luminance(A);
    const double b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor StatusColor(const QPalette& Palette, TStatusTone Tone, QPalette::ColorRole Background) {
    const QColor background = Palette.color(Background);
    switch (Tone) {
    case TStatusTone::Success:
        return Readable(QColor(0, 0, 255), background);
    case TStatusTone::Failure:
        return Readable(QColor(255, 0, 0), background);
    case TStatusTone::Normal:
    case TStatusTone::Progress:
        break;
    }
    return Readable(Palette.color(TextRoleOn(Background)), background);
}

} // namespace quarzel
