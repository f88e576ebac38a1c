// SPDX-License-Identifier: GPL-3.0-or-later
// Status colours: the contrast formula against known values, every tone readable on light, dark
// and awkward palettes, and the status line following a change of theme.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

#include "app/gui/PaletteColors.h"
#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

TEST(ContrastRatio, MatchesKnownValues) {
    struct TCase {
        QColor A, B;
        double Ratio;
    };
    // Reference figures of the WCAG 2 formula (the grey pair is the well-known AA boundary).
    const TCase cases[] = {
        {QColor(0, 0, 0), QColor(255, 255, 255), 21.0},
        {QColor(255, 255, 255), QColor(0, 0, 0), 21.0}, // order does not matter
        {QColor(0x76, 0x76, 0x76), QColor(255, 255, 255), 4.54},
        {QColor(0x77, 0x77, 0x77), QColor(255, 255, 255), 4.48},
        {QColor(0, 0, 255), QColor(255, 255, 255), 8.59},
        {QColor(255, 0, 0), QColor(255, 255, 255), 4.00},
        {QColor(0x35, 0x35, 0x35), QColor(0x35, 0x35, 0x35), 1.0},
        {QColor(0, 0, 0, 0), QColor(255, 255, 255), 21.0}, // alpha is ignored
    };
    for (const TCase& c : cases)
        EXPECT_NEAR(ContrastRatio(c.A, c.B), c.Ratio, 0.01)
            << qPrintable(c.A.name()) << " on " << qPrintable(c.B.name());
}

QPalette Palette(QColor Window, QColor WindowText, QColor Base, QColor Text) {
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, Window);
        p.setColor(group, QPalette::WindowText, WindowText);
        p.setColor(group, QPalette::Base, Base);
        p.setColor(group, QPalette::Text, Text);
    }
    return p;
}

QPalette FusionLight() {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

QPalette Dark() {
    return Palette(QColor(0x35, 0x35, 0x35), QColor(0xee, 0xee, 0xee), QColor(0x2a, 0x2a, 0x2a), Qt::white);
}

TEST(StatusColor, EveryToneIsReadableOnEveryBackground) {
    struct TCase {
        const char* Name;
        QPalette Pal;
    };
    const TCase palettes[] = {
        {"Fusion light", FusionLight()},
        {"dark", Dark()},
        {"black", Palette(Qt::black, Qt::white, Qt::black, Qt::white)},
        // A theme whose own text is too faint, and a background where neither black nor white
        // gets far above 4.5.
        {"faint text",
         Palette(QColor(0xf0, 0xf0, 0xf0), QColor(0xb0, 0xb0, 0xb0), Qt::white, QColor(0xc0, 0xc0, 0xc0))},
        {"mid grey", Palette(QColor(0x76, 0x76, 0x76), QColor(0x80, 0x80, 0x80), QColor(0x70, 0x70, 0x70),
                             QColor(0x90, 0x90, 0x90))},
        {"dark blue", Palette(QColor(0, 0, 0x60), Qt::white, QColor(0, 0, 0x40), Qt::white)},
        {"dark red", Palette(QColor(0x60, 0, 0), Qt::white, QColor(0x40, 0, 0), Qt::white)},
    };
    for (const TCase& c : palettes)
        for (auto role : {QPalette::Window, QPalette::Base})
            for (auto tone :
                 {TStatusTone::Normal, TStatusTone::Progress, TStatusTone::Success, TStatusTone::Failure}) {
                const QColor ink = StatusColor(c.Pal, tone, role);
                EXPECT_GE(ContrastRatio(ink, c.Pal.color(role)), 4.5)
                    << c.Name << ", role " << role << ", tone " << static_cast<int>(tone) << ": "
                    << qPrintable(ink.name()) << " on " << qPrintable(c.Pal.color(role).name());
            }
}

TEST(StatusColor, KeepsItsHueAndThePalettesOwnText) {
    for (const QPalette& pal : {FusionLight(), Dark()}) {
        const QColor success = StatusColor(pal, TStatusTone::Success);
        const QColor failure = StatusColor(pal, TStatusTone::Failure);
        // Blue stays blue and red stays red, however light or dark they had to become.
        EXPECT_GT(success.blue(), success.red()) << qPrintable(success.name());
        EXPECT_GT(success.blue(), success.green()) << qPrintable(success.name());
        EXPECT_GT(failure.red(), failure.green()) << qPrintable(failure.name());
        EXPECT_GT(failure.red(), failure.blue()) << qPrintable(failure.name());
        // Readable text of the theme is taken as it is.
        EXPECT_EQ(StatusColor(pal, TStatusTone::Normal), pal.color(QPalette::WindowText));
        EXPECT_EQ(StatusColor(pal, TStatusTone::Progress, QPalette::Base), pal.color(QPalette::Text));
    }
    // On white the blue needs no change; the red is darkened only as far as it must be.
    const QPalette white = Palette(Qt::white, Qt::black, Qt::white, Qt::black);
    EXPECT_EQ(StatusColor(white, TStatusTone::Success), QColor(0, 0, 255));
    const QColor red = StatusColor(white, TStatusTone::Failure);
    EXPECT_GE(red.red(), 0xe0) << qPrintable(red.name());
    EXPECT_LT(ContrastRatio(red, Qt::white), 4.7) << qPrintable(red.name());
}

TEST_F(MainFormTest, StatusLineFollowsTheThemeItIsShownIn) {
    auto f = Make();
    Show(*f);
    auto* line = Child<TStatusLine>(*f, "StatusBar");
    struct TCase {
        TStatusColor Color;
        TStatusTone Tone;
    };
    const TCase cases[] = {{TStatusColor::scBlack, TStatusTone::Progress},
                           {TStatusColor::scBlue, TStatusTone::Success},
                           {TStatusColor::scRed, TStatusTone::Failure}};
    for (const TCase& c : cases) {
        f->SetStatusColor(c.Color);
        EXPECT_EQ(line->Tone(), c.Tone);
        // The colour is taken from the palette the line has now, not the one it had when the run
        // set the tone.
        for (const QPalette& pal : {FusionLight(), Dark()}) {
            f->setPalette(pal);
            const QColor ink = line->TextColor();
            EXPECT_EQ(ink, StatusColor(pal, c.Tone));
            EXPECT_GE(ContrastRatio(ink, line->palette().color(line->backgroundRole())), 4.5);
        }
    }
}

} // namespace
} // namespace quarzel::test
