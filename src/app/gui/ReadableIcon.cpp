// SPDX-License-Identifier: GPL-3.0-or-later
// An icon engine that recolours dark symbolic strokes for dark palettes.
#include "app/gui/ReadableIcon.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include "app/gui/PaletteColors.h"

namespace quarzel {

namespace {

constexpr double kGraphicsContrast = 3.0;

bool IsDark(const QPalette& Palette) {
    return Palette.color(QPalette::ButtonText).lightness() > Palette.color(QPalette::Button).lightness();
}

class TReadableIconEngine : public QIconEngine {
  public:
    explicit TReadableIconEngine(QIcon Base) : FBase(std::move(Base)) {}

    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State State) override {
        const qreal ratio = Painter->device() ? Painter->device()->devicePixelRatioF() : 1.0;
        Painter->drawPixmap(Rect, scaledPixmap(Rect.size(), Mode, State, ratio));
    }
    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return scaledPixmap(Size, Mode, State, 1.0);
    }
    QPixmap scaledPixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State, qreal Scale) override {
        QPixmap base = FBase.pixmap(Size, Scale, Mode, State);
        if (base.isNull() || !IsDark(QGuiApplication::palette())) return base;
        QPixmap adapted = QPixmap::fromImage(AdaptToPalette(base.toImage(), QGuiApplication::palette()));
        adapted.setDevicePixelRatio(base.devicePixelRatio());
        return adapted;
    }
    QSize actualSize(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return FBase.actualSize(Size, Mode, State);
    }
    QList<QSize> availableSizes(QIcon::Mode Mode, QIcon::State State) override {
        return FBase.availableSizes(Mode, State);
    }
    QString iconName() override { return FBase.name(); }
    bool isNull() override { return FBase.isNull(); }
    QIconEngine* clone() const override { return new TReadableIconEngine(FBase); }
    QString key() const override { return QStringLiteral("quarzel-readable"); }

  private:
    QIcon FBase;
};

// The colour mixed toward white by the smallest part (of 64) that reaches the contrast; its hue
// stays.
QColor Lightened(const QColor& C, const QColor& Background, double Ratio) {
    int lo = 0, hi = 64; // hi always reaches it (white does on a dark background)
    const auto mix = [&C](int part) {
        const auto m = [part](int v) { return v + (255 - v) * part / 64; };
        return QColor(m(C.red()), m(C.green()), m(C.blue()), C.alpha());
    };
    if (ContrastRatio(C, Background) >= Ratio) return C;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        (ContrastRatio(mix(mid), Background) >= Ratio ? hi : lo) = mid;
    }
    return mix(hi);
}

} // namespace

QImage AdaptToPalette(const QImage& Image, const QPalette& Palette) {
    if (!IsDark(Palette)) return Image;
    const QColor ink = Palette.color(QPalette::ButtonText);
    const QColor button = Palette.color(QPalette::Button);
    QImage out = Image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QColor c = QColor::fromRgba(line[x]);
            if (c.alpha() == 0 || (c.lightness() >= 128 && c.hslSaturation() <= 80)) continue;
            if (c.hslSaturation() > 80) {
                // Colour carries meaning (a red cross, a blue circle): lighter, never another hue,
                // as far as graphics need to stand out (3:1).
                line[x] = Lightened(c, button, kGraphicsContrast).rgba();
                continue;
            }
            // Strokes of a symbol, dark and nearly grey: the darker, the closer to the ink, so that
            // anti-aliased edges stay soft.
            const double weight = 1.0 - c.lightness() / 128.0;
            const auto blend = [weight](int from, int to) {
                return static_cast<int>(from + (to - from) * weight);
            };
            line[x] = qRgba(blend(c.red(), ink.red()), blend(c.green(), ink.green()),
                            blend(c.blue(), ink.blue()), c.alpha());
        }
    }
    return out;
}

void MakeIconsReadable(QWidget* Window) {
    if (!Window) return;
    for (QAbstractButton* b : Window->findChildren<QAbstractButton*>())
        if (!b->icon().isNull()) b->setIcon(ReadableIcon(b->icon()));
}

QIcon ReadableIcon(const QIcon& Icon) {
    if (Icon.isNull()) return Icon;
    return QIcon(new TReadableIconEngine(Icon));
}

} // namespace quarzel
