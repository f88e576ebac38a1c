// SPDX-License-Identifier: GPL-3.0-or-later
// Icons on dark themes: the window's symbols stay visible against their buttons under a light and
// a dark palette, and the adaptation leaves colour and light strokes alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>

#include "app/gui/PaletteColors.h"
#include "app/gui/ReadableIcon.h"
#include "app/gui/ShellDirDlg.h"
#include "app/gui/WindowPlacement.h"
#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

// Window and Button share the grey 0x35 while the text roles share 0xee, so contrast against a
// button is also contrast against the window. Disabled is filled as well, so a lookup in that
// group cannot fall back to a light default.
QPalette DarkPalette() {
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, QColor(0x35, 0x35, 0x35));
        p.setColor(group, QPalette::Button, QColor(0x35, 0x35, 0x35));
        p.setColor(group, QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
        p.setColor(group, QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        p.setColor(group, QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
        p.setColor(group, QPalette::Text, QColor(0xee, 0xee, 0xee));
    }
    return p;
}

// The application's palette for the life of the object.
class TAppPalette {
  public:
    // The current palette is copied in the initialiser, before the body replaces it; the other way
    // round the destructor would put the new palette back. Copying is deleted because a second
    // object would restore the palette a second time, at the wrong moment.
    explicit TAppPalette(const QPalette& P) : FOld(QApplication::palette()) { QApplication::setPalette(P); }
    ~TAppPalette() { QApplication::setPalette(FOld); }
    TAppPalette(const TAppPalette&) = delete;
    TAppPalette& operator=(const TAppPalette&) = delete;

  private:
    QPalette FOld;
};

// The share of an icon's visible pixels that stand out from the button by 3:1, the contrast
// asked of graphics that carry meaning.
double VisibleShare(const QIcon& Icon, const QColor& Button) {
    const QImage img = Icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0, visible = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // ContrastRatio ignores alpha, so a faint edge pixel would count as fully painted.
            // Pixels less than half covered are left out of both counts.
            if (c.alpha() < 128) continue;
            ++opaque;
            visible += ContrastRatio(c, Button) >= 3.0;
        }
    // An empty or fully transparent icon yields 0.0 rather than a division by zero, and so fails
    // the test below.
    return opaque ? static_cast<double>(visible) / opaque : 0.0;
}

TEST_F(MainFormTest, WindowSymbolsStandOutFromTheirButtonsOnLightAndDarkThemes) {
    auto f = Make();
    TShellDirDialog picker;
    struct TIcon {
        const char* Name;
        QIcon Icon;
    };
    // The icons are fetched once, before a palette is set, and the same QIcon objects are then
    // drawn under both themes.
    const TIcon icons[] = {
        {"Start", Child<QPushButton>(*f, "btnProcess")->icon()},
        {"Stop", ThemeIcon("media-playback-stop", QStyle::SP_MediaStop, f.get())},
        {"Quit", Child<QPushButton>(*f, "EndeBtn")->icon()},
        {"folder", Child<QToolButton>(*f, "SourceSelectBtn")->icon()},
        {"files", Child<QToolButton>(*f, "FileBtn")->icon()},
        {"about", Child<QToolButton>(*f, "InfoBtn")->icon()},
        {"picker OK", Child<QPushButton>(picker, "btbOK")->icon()},
        {"picker Cancel", Child<QPushButton>(picker, "btbCancel")->icon()},
        {"picker up", Child<QToolButton>(picker, "spbUp")->icon()},
        {"picker new folder", Child<QToolButton>(picker, "spbNew")->icon()},
        {"picker computer", Child<QToolButton>(picker, "spbComputer")->icon()},
    };
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const QPalette& pal : {fusion->standardPalette(), DarkPalette()}) {
        // The palette must be in place before VisibleShare asks for the pixmap; it is put back at
        // the end of each pass.
        const TAppPalette use(pal);
        for (const TIcon& i : icons)
            // A filled symbol (a folder) shows by its outline: a sixth of it is enough; a dark
            // symbol on a dark button has none.
            EXPECT_GE(VisibleShare(i.Icon, pal.color(QPalette::Button)), 0.15)
                << i.Name << " on " << qPrintable(pal.color(QPalette::Button).name());
    }
}

TEST(ReadableIcon, OnDarkThemesStrokesTakeTheInkAndColoursGetLighter) {
    enum TWay { Kept, Ink, Lighter };
    struct TCase {
        const char* What;
        QColor Pixel;
        TWay Way;
    };
    const TCase cases[] = {
        {"black stroke", QColor(0, 0, 0), Ink},
        {"dark grey stroke", QColor(0x40, 0x40, 0x40), Ink},
        {"half-covered edge", QColor(0x20, 0x20, 0x20, 100), Ink},
        {"dark red cross", QColor(0xb3, 0x50, 0x59), Lighter},
        {"blue circle", QColor(0x20, 0x40, 0xc0), Lighter},
        {"half-covered red edge", QColor(0xcc, 0, 0, 90), Lighter},
        {"bright red that stands out already", QColor(0xff, 0x40, 0x40), Kept},
        {"white highlight", QColor(0xff, 0xff, 0xff), Kept},
        {"light grey", QColor(0xc0, 0xc0, 0xc0), Kept},
        {"transparent", QColor(0, 0, 0, 0), Kept},
    };
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    // The grey 0x35 has a relative luminance of about 0.036, so a pixel needs about 0.21 to reach
    // 3:1. The bright red case has about 0.25, a ratio near 3.5, and is therefore expected
    // unchanged.
    const QColor button = DarkPalette().color(QPalette::Button);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // The image has one uniform colour, so the single pixel read back stands for the whole of
        // it.
        QImage img(2, 2, QImage::Format_ARGB32);
        img.fill(c.Pixel);
        EXPECT_EQ(AdaptToPalette(img, fusion->standardPalette()).pixelColor(1, 1), c.Pixel) << "light theme";
        const QColor dark = AdaptToPalette(img, DarkPalette()).pixelColor(1, 1);
        // An edge pixel with alpha 100 must come back with 100, or smooth edges would turn jagged.
        EXPECT_EQ(dark.alpha(), c.Pixel.alpha()) << "coverage is kept";
        switch (c.Way) {
        case Kept:
            EXPECT_EQ(dark, c.Pixel);
            break;
        case Ink:
            EXPECT_GE(ContrastRatio(dark, button), 3.0) << qPrintable(dark.name());
            // Ink is recognised by its low saturation, not by an exact colour, which leaves room
            // for a slight tint.
            EXPECT_LE(dark.hslSaturation(), 80) << qPrintable(dark.name());
            break;
        case Lighter:
            EXPECT_GE(ContrastRatio(dark, button), 3.0) << qPrintable(dark.name());
            // Three degrees of hue are allowed for because the channels are rounded to whole
            // numbers.
            EXPECT_NEAR(dark.hsvHue(), c.Pixel.hsvHue(), 3) << "the hue stays: " << qPrintable(dark.name());
            EXPECT_GT(dark.lightness(), c.Pixel.lightness());
            // No lighter than it must be: one step less would not stand out.
            EXPECT_LT(ContrastRatio(dark, button), 3.6) << qPrintable(dark.name());
            break;
        }
    }
}

} // namespace
} // namespace quarzel::test
