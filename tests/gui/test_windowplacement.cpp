// SPDX-License-Identifier: GPL-3.0-or-later
// Placement, measuring and scaling routines, and the standard message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/gui/WindowPlacement.h"
#include "GuiTestSupport.h"

namespace quarzel::test {
namespace {

// The geometry tests replace the real screen by a work area of known size, through UseWorkArea or
// SetWorkAreaProvider, so that positions can be compared as exact numbers. Text sizes are compared
// with what the font metrics give, since they depend on the installed font. A message box blocks
// its caller, so AnswerBox must queue a hook beforehand; the hook copies what the box shows into a
// TSeenBox and then clicks the answer. Scaling is checked from a base of 96 ppi.
class WindowPlacement : public TGuiTest {};

// X and Y are the wanted position, ExpX and ExpY the corrected one. A window that fits is not
// moved, even when it touches the edge; one that sticks out is put back with a gap to that edge.
struct TClampCase {
    const char* Name;
    QRect Area;
    int X, Y, Width, Height;
    int ExpX, ExpY;
};

TEST_F(WindowPlacement, ClampKeepsWindowsInsideTheWorkArea) {
    // The gap is 20 pixels at the left, top and right and 30 at the bottom: 1800 + 500 passes
    // 1920, so x becomes 1920 - 500 - 20 = 1400, and 900 + 300 passes 1040, so y becomes 1040 -
    // 300 - 30 = 710. A window too large for the area keeps its left or top edge visible at 20.
    // For the area that starts at 1920, 40 the right edge is 3200, which gives 3200 - 500 - 20 =
    // 2680, and the top gives 40 + 20 = 60.
    const TClampCase cases[] = {
        {"inside stays", {0, 0, 1920, 1040}, 100, 100, 500, 300, 100, 100},
        {"past the right edge", {0, 0, 1920, 1040}, 1800, 100, 500, 300, 1400, 100},
        {"exactly at the right edge stays", {0, 0, 1920, 1040}, 1420, 100, 500, 300, 1420, 100},
        {"left of the left edge", {0, 0, 1920, 1040}, -50, 100, 500, 300, 20, 100},
        {"below the bottom edge", {0, 0, 1920, 1040}, 100, 900, 500, 300, 100, 710},
        {"above the top edge", {0, 0, 1920, 1040}, 100, -5, 500, 300, 100, 20},
        {"wider than the area", {0, 0, 1920, 1040}, 300, 100, 2500, 300, 20, 100},
        {"taller than the area", {0, 0, 1920, 1040}, 100, 100, 500, 1200, 100, 20},
        {"area not at the origin", {1920, 40, 1280, 984}, 3100, 0, 500, 300, 2680, 60},
    };
    for (const TClampCase& c : cases) {
        SCOPED_TRACE(c.Name);
        UseWorkArea(c.Area);
        // Both are changed in place by the call, so the constant table entry is copied first.
        int x = c.X, y = c.Y;
        // The height comes before the width. All four arguments are integers, so a swap would
        // compile unnoticed.
        ClampToWorkArea(x, y, c.Height, c.Width);
        EXPECT_EQ(x, c.ExpX);
        EXPECT_EQ(y, c.ExpY);
    }
}

TEST_F(WindowPlacement, ClampUsesTheScreenNearestThePoint) {
    // Two monitors side by side; the point picks the right-hand one.
    SetWorkAreaProvider(
        [](const QPoint& p) { return p.x() >= 1920 ? QRect(1920, 0, 1920, 1040) : QRect(0, 0, 1920, 1040); });
    // The right-hand monitor ends at 3840; 3700 + 500 passes that, so x becomes 3320.
    int x = 3700, y = 100;
    ClampToWorkArea(x, y, 300, 500);
    EXPECT_EQ(x, 1920 + 1920 - 500 - 20);
    // The window would reach from 1800 to 2300 and so onto the right-hand monitor, but its top
    // left corner lies on the left one, whose edge at 1920 therefore counts.
    x = 1800;
    ClampToWorkArea(x, y, 300, 500);
    EXPECT_EQ(x, 1400);
}

TEST_F(WindowPlacement, PlaceFormMovesOrCentres) {
    UseWorkArea({0, 0, 1920, 1040});
    QDialog dlg;
    // A fixed size makes the numbers below predictable before the dialog has ever been shown.
    dlg.setFixedSize(500, 300);

    PlaceForm(&dlg, {1800, 900});
    EXPECT_EQ(dlg.pos(), QPoint(1400, 710));

    // A negative coordinate centres the window when it is shown, whatever the other one says.
    PlaceForm(&dlg, {-1, 200});
    dlg.show();
    // Read only after showing, because the window system's frame is not known earlier.
    const QSize frame = dlg.frameGeometry().size();
    // Retries while events are processed, as the move may take effect only after show has
    // returned.
    QTRY_COMPARE(dlg.frameGeometry().topLeft(),
                 QPoint((1920 - frame.width()) / 2, (1040 - frame.height()) / 2));
    // Hidden so that the next show is a fresh one, on which a centring still in force would move
    // the dialog again.
    dlg.hide();

    // The next placement at a point replaces the centring.
    PlaceForm(&dlg, {100, 50});
    dlg.show();
    QTRY_VERIFY(dlg.isVisible());
    EXPECT_EQ(dlg.pos(), QPoint(100, 50));
    dlg.hide();

    // Sticks out at the right and at the top at once, so both coordinates have to be corrected.
    dlg.move(1700, -40);
    FitFormToWorkArea(&dlg);
    EXPECT_EQ(dlg.pos(), QPoint(1920 - dlg.frameGeometry().width() - 20, 20));
}

TEST_F(WindowPlacement, ButtonCornerPosIsTheBottomRightOnScreen) {
    QWidget window;
    window.setGeometry(100, 50, 400, 300);
    auto* button = new QPushButton(&window);
    button->setGeometry(10, 20, 30, 40);
    window.show();
    QTRY_VERIFY(window.isVisible());
    // The corner is position plus size, 10 + 30 and 20 + 40. That is one pixel beyond what
    // QRect::bottomRight returns. The optional second argument is added to it, so 5, -3 gives 45,
    // 57.
    EXPECT_EQ(ButtonCornerPos(button), window.mapToGlobal(QPoint(40, 60)));
    EXPECT_EQ(ButtonCornerPos(button, {5, -3}), window.mapToGlobal(QPoint(45, 57)));

    QPushButton alone;
    // Without a parent the button's own position is already a screen position: 7 + 20 + 1 = 28 and
    // 8 + 10 + 1 = 19.
    alone.setGeometry(7, 8, 20, 10);
    EXPECT_EQ(ButtonCornerPos(&alone, {1, 1}), QPoint(28, 19));
}

TEST_F(WindowPlacement, TextLinesAndWidths) {
    const struct {
        const char* Text;
        int Lines;
    } lineCases[] = {{"", 1}, {"a", 1}, {"a\r\nb", 2}, {"a\r\nb\r\n", 3}, {"a\nb\nc", 3}, {"\r\n", 2}};
    // The count is the number of line breaks plus one. An empty text is therefore one line, a
    // break at the end opens another empty line, and CR LF counts as a single break.
    for (const auto& c : lineCases)
        EXPECT_EQ(TextLineCount(QString::fromUtf8(c.Text)), c.Lines) << c.Text;

    const QFont font = QApplication::font();
    const QFontMetrics fm(font);
    EXPECT_EQ(MultiLineTextWidth(QString(), fm), 0);
    // The last line, a single wide character, is wider than the first one.
    const QString text = QStringLiteral("ii\r\nW");
    // Guards the next check: in a font where this did not hold, the widest line would be the first
    // one.
    ASSERT_GT(fm.horizontalAdvance(QStringLiteral("W")), fm.horizontalAdvance(QStringLiteral("ii")));
    EXPECT_EQ(MultiLineTextWidth(text, fm), fm.horizontalAdvance(QStringLiteral("W")));
    EXPECT_EQ(MultiLineTextWidth(QStringLiteral("a long first line\r\nb"), fm),
              fm.horizontalAdvance(QStringLiteral("a long first line")));

    const QSize size = MultiLineTextSize(QStringLiteral("one\r\ntwo\r\nthree"), font);
    // The height is the plain font height per line, with no extra spacing between lines.
    EXPECT_EQ(size.height(), 3 * fm.height());
    EXPECT_EQ(size.width(), fm.horizontalAdvance(QStringLiteral("three")));
}

TEST_F(WindowPlacement, MulDivRoundsToNearest) {
    const struct {
        int A, B, C, Exp;
    } cases[] = {{32, 120, 96, 40}, {16, 144, 96, 24}, {10, 120, 96, 13}, {5, 3, 2, 8},
                 {-5, 3, 2, -8},    {7, 1, 3, 2},      {8, 1, 3, 3},      {1, 1, 0, -1}};
    // Halves round away from zero: 10 * 120 / 96 = 12.5 gives 13, and -5 * 3 / 2 = -7.5 gives -8.
    // 7 / 3 goes down to 2 and 8 / 3 up to 3. A zero divisor yields -1 instead of a division
    // error.
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.A, c.B, c.C), c.Exp) << c.A << "*" << c.B << "/" << c.C;
}

QPixmap Filled(int w, int h) {
    QPixmap pm(w, h);
    // A new pixmap has undefined contents until it is filled.
    pm.fill(Qt::red);
    return pm;
}

TEST_F(WindowPlacement, ScalingThresholds) {
    // 125 %: image lists grow, button glyphs do not; 150 %: both do.
    const struct {
        int Ppi;
        // At 110 ppi the exact size would be about 37, yet the images stay at 32. From 120 on they
        // follow the ratio: 32 * 120 / 96 = 40.
        int ListSize;
        // At 120 ppi the ratio would give 20, but the glyph stays at 16; at 144 it becomes 16 *
        // 144 / 96 = 24.
        int GlyphSize;
    } cases[] = {{96, 32, 16}, {110, 32, 16}, {120, 40, 16}, {144, 48, 24}, {192, 64, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ppi);
        // Built anew for each density because scaling changes the list in place.
        TImageList list;
        list.ImageSize = {32, 32};
        list.Images = {Filled(32, 32), Filled(32, 32)};
        ScaleImageList(list, 96, c.Ppi);
        EXPECT_EQ(list.ImageSize, QSize(c.ListSize, c.ListSize));
        // Checked before the loop, which would pass without testing anything on an empty list.
        ASSERT_EQ(list.Count(), 2);
        for (const QPixmap& pm : list.Images)
            EXPECT_EQ(pm.size(), QSize(c.ListSize, c.ListSize));

        QWidget panel;
        auto* inner = new QWidget(&panel);
        auto* button = new QToolButton(inner); // nested: the recursion must reach it
        button->setIcon(QIcon(Filled(16, 16)));
        button->setIconSize({16, 16});
        auto* plain = new QPushButton(inner); // no glyph: left alone
        plain->setIconSize({16, 16});
        ScaleChildGlyphs(&panel, 96, c.Ppi);
        EXPECT_EQ(button->iconSize(), QSize(c.GlyphSize, c.GlyphSize));
        EXPECT_EQ(plain->iconSize(), QSize(16, 16));
        if (c.GlyphSize != 16) {
            // Looks at the picture itself, not just at the size asked for: QIcon does not enlarge
            // a pixmap, so an icon still holding 16 pixels would fail here.
            EXPECT_EQ(button->icon().pixmap(button->iconSize()).size(), QSize(c.GlyphSize, c.GlyphSize));
        }
    }
}

TEST_F(WindowPlacement, ScaleImageListDropsWhatCannotBeRebuilt) {
    TImageList list;
    list.ImageSize = {32, 32};
    // The null pixmap in the middle has nothing to scale. The count drops from 3 to 2, so an index
    // into the list taken before scaling may no longer fit.
    list.Images = {Filled(32, 32), QPixmap(), Filled(32, 32)};
    ScaleImageList(list, 96, 144);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ImageSize, QSize(48, 48));
}

TEST_F(WindowPlacement, PressSpeedButtonSetsItDownAndClicks) {
    QToolButton toggle;
    toggle.setCheckable(true);
    QSignalSpy toggleClicks(&toggle, &QAbstractButton::clicked);
    PressSpeedButton(&toggle);
    EXPECT_TRUE(toggle.isChecked());
    ASSERT_EQ(toggleClicks.count(), 1);
    // The argument of clicked is the checked state, so the button is already down when its
    // handlers run.
    EXPECT_TRUE(toggleClicks.at(0).at(0).toBool());
    // Pressing a button that is already down keeps it down.
    PressSpeedButton(&toggle);
    EXPECT_TRUE(toggle.isChecked());
    // An ordinary click would have released the toggle; here it stays down and the signal is still
    // sent.
    EXPECT_EQ(toggleClicks.count(), 2);

    QPushButton push;
    QSignalSpy pushClicks(&push, &QAbstractButton::clicked);
    PressSpeedButton(&push);
    EXPECT_EQ(pushClicks.count(), 1);
}

TEST_F(WindowPlacement, TryFormatNeverFails) {
    EXPECT_EQ(TryFormat(std::string_view("Minimum length of password is %u characters"), {std::uint64_t{8}}),
              "Minimum length of password is 8 characters");
    // A string does not fit %u, and in the next case an argument is missing. Both yield the prefix
    // and the raw format text instead of an exception.
    EXPECT_EQ(TryFormat(std::string_view("%u files"), {std::string("eight")}), "Format error: %u files");
    EXPECT_EQ(TryFormat(std::string_view("%s and %s"), {std::string("one")}), "Format error: %s and %s");
    // The QString form takes its string argument as UTF-8, so the umlaut survives.
    EXPECT_EQ(TryFormat(QStringLiteral("Größe %s"), {std::string("ü")}), QStringLiteral("Größe ü"));
}

// What a message box showed, read by the hook that answers it.
struct TSeenBox {
    QPoint Pos;
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> Buttons;
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
    // Starts as false, so that a hook that never ran cannot satisfy the check for true.
    bool OnTop = false;
};

// Only queues the hook and returns. The seen object is captured by reference and must outlive the
// box, and answer has to be one of the buttons the box offers, as button() returns null for
// others.
void AnswerBox(TSeenBox& seen, QMessageBox::StandardButton answer) {
    PushModalHook([&seen, answer](QDialog& dlg) {
        auto* box = qobject_cast<QMessageBox*>(&dlg);
        ASSERT_NE(box, nullptr);
        seen.Pos = box->frameGeometry().topLeft();
        seen.Title = box->windowTitle();
        seen.Text = box->text();
        seen.Icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            seen.Buttons.append(box->standardButton(b));
        if (box->defaultButton()) seen.Default = box->standardButton(box->defaultButton());
        seen.OnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        // Comes last, because the click ends the box.
        box->button(answer)->click();
    });
}

TEST_F(WindowPlacement, ShowMessageBoxPlacesByBothCoordinates) {
    UseWorkArea({0, 0, 1920, 1040});
    TSeenBox seen;
    AnswerBox(seen, QMessageBox::No);
    const int r = ShowMessageBox(QStringLiteral("Title"), QStringLiteral("Question?"), mtConfirmation,
                                 dmActiveForm, {-1, 200}, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(r, QMessageBox::No);
    // Unlike PlaceForm, one negative coordinate does not centre the box: it is clamped.
    EXPECT_EQ(seen.Pos, QPoint(20, 200));
    EXPECT_EQ(seen.Title, QStringLiteral("Title"));
    EXPECT_EQ(seen.Icon, QMessageBox::Question);
    // No default is passed. Yes is chosen from Yes and No, and in the second box Ok is chosen from
    // Ok and Yes.
    EXPECT_EQ(seen.Default, QMessageBox::Yes);
    EXPECT_TRUE(seen.OnTop);

    TSeenBox centred;
    AnswerBox(centred, QMessageBox::Ok);
    ShowMessageBox(QString(), QStringLiteral("Centred"), mtWarning, dmPrimary, DefaultDialogPos,
                   QMessageBox::Ok | QMessageBox::Yes);
    EXPECT_EQ(centred.Default, QMessageBox::Ok);
    // A box pushed to the edge would sit at exactly 20, so a larger value shows that it was
    // centred. The exact place depends on the font.
    EXPECT_GT(centred.Pos.x(), 20);
    EXPECT_GT(centred.Pos.y(), 20);
}

TEST_F(WindowPlacement, ShowMessageBoxIsAtLeastAsWideAsItsCaption) {
    const QString title = QStringLiteral("A rather long caption for a message box that says little");
    int width = 0, needed = 0;
    PushModalHook([&](QDialog& dlg) {
        width = dlg.width();
        // Measured inside the hook, with the box's own font, since the box exists only during the
        // call. The message is kept short so that the caption determines the width.
        needed = QFontMetrics(dlg.font()).horizontalAdvance(title) + 50;
        dlg.done(0);
    });
    ShowMessageBox(title, QStringLiteral("Ok."), mtInformation, dmActiveForm, DefaultDialogPos,
                   QMessageBox::Ok);
    EXPECT_GE(width, needed);
}

TEST_F(WindowPlacement, InfoAndErrorMessagesHaveOneOkButton) {
    const struct {
        bool Error;
        QMessageBox::Icon Icon;
        const char* Caption;
    } cases[] = {{false, QMessageBox::Information, "Information"}, {true, QMessageBox::Critical, "Error"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Caption);
        TSeenBox seen;
        AnswerBox(seen, QMessageBox::Ok);
        const QString msg = QStringLiteral("Something happened");
        const int r = c.Error ? ErrorMessage(msg) : InfoMessage(msg);
        EXPECT_EQ(r, QMessageBox::Ok);
        EXPECT_EQ(seen.Text, msg);
        EXPECT_EQ(seen.Icon, c.Icon);
        EXPECT_EQ(seen.Title, QString::fromUtf8(c.Caption));
        // Comparing the whole list also rules out additional buttons.
        EXPECT_EQ(seen.Buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    }
}

TEST_F(WindowPlacement, GermanCaptionsAndToolkitButtons) {
    TLanguage german("de");
    EXPECT_FALSE(InstallToolkitTranslation(*qApp, "fr"));
    // The button text checked below comes from this catalog, so the test stops here if it cannot
    // be loaded.
    ASSERT_TRUE(InstallToolkitTranslation(*qApp, "de"));
    QString title, cancelText;
    PushModalHook([&](QDialog& dlg) {
        auto* box = qobject_cast<QMessageBox*>(&dlg);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        cancelText = box->button(QMessageBox::Cancel)->text();
        box->button(QMessageBox::Ok)->click();
    });
    // The caption is left empty, so the title has to come from the message type.
    ShowMessageBox(QString(), QStringLiteral("x"), mtError, dmActiveForm, DefaultDialogPos,
                   QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(title, QStringLiteral("Fehler"));
    // Qt's own button text, from Qt's German catalog.
    EXPECT_EQ(cancelText, QStringLiteral("Abbrechen"));
}

} // namespace
} // namespace quarzel::test
