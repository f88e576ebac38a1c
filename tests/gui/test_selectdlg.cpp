// SPDX-License-Identifier: GPL-3.0-or-later
// The program's choice dialog: rows of buttons, results, the check box, focus and tab order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/gui/SelectDlg.h"
#include "GuiTestSupport.h"

namespace quarzel::test {
namespace {

// Runs the choice dialog through RunSelectDialog and checks its layout, its keyboard order and the
// number it returns. Each run is prepared by a modal hook that finds the widgets by object name,
// records geometry or state and then closes the dialog with a button or reject(). The result is
// the index of the pressed command, plus 256 if the box is ticked, or -1 when the dialog is
// cancelled. The forced screen reader state is shared through the class, so the fixture resets it
// after each test.
class SelectDialog : public TGuiTest {
  protected:
    void TearDown() override {
        // Without this reset the state forced by one test would carry over to the tests after it,
        // changing their tab order and focus.
        TSelectDialog::ForceScreenReader(std::nullopt);
        TGuiTest::TearDown();
    }
};

QStringList Commands(int n) {
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << QStringLiteral("Command %1").arg(i);
    return list;
}

// The dialog's buttons in creation order (commands, then Cancel).
QList<QPushButton*> ButtonsOf(QDialog& dlg) {
    QList<QPushButton*> list;
    // Counts up until a name is not found, so the command buttons must be numbered from 0 without
    // gaps. A command's position in the list equals its result value, and Cancel comes last.
    for (int i = 0;; ++i) {
        auto* b = dlg.findChild<QPushButton*>(QStringLiteral("btnSelect%1").arg(i));
        if (!b) break;
        list << b;
    }
    list << dlg.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    return list;
}

QString FocusName(QDialog& dlg) {
    return dlg.focusWidget() ? dlg.focusWidget()->objectName() : QString();
}

TEST_F(SelectDialog, TwoCommandsMakeOneRowWithCancelOnTheRight) {
    QList<QRect> geometry;
    QString focus, cancelText;
    QSize size;
    PushModalHook([&](QDialog& dlg) {
        for (QPushButton* b : ButtonsOf(dlg))
            geometry << b->geometry();
        focus = FocusName(dlg);
        cancelText = dlg.findChild<QPushButton*>(QStringLiteral("btnCancel"))->text();
        size = dlg.size();
        dlg.findChild<QPushButton*>(QStringLiteral("btnSelect1"))->click();
    });
    // The second command is pressed, so the expected result is its index, 1.
    EXPECT_EQ(RunSelectDialog(QStringLiteral("Delete folder"), QStringLiteral("Delete \"x\"?"),
                              mtConfirmation, fsBold,
                              {QStringLiteral("To recycle bin"), QStringLiteral("Definitely")}),
              1);
    ASSERT_EQ(geometry.size(), 3);
    EXPECT_EQ(geometry[0].y(), geometry[1].y());
    EXPECT_EQ(geometry[1].y(), geometry[2].y());
    EXPECT_LT(geometry[0].x(), geometry[1].x());
    EXPECT_LT(geometry[1].x(), geometry[2].x());
    // Neighbouring buttons are 5 pixels apart, so the step from one to the next is the button
    // width plus 5.
    EXPECT_EQ(geometry[2].x() - geometry[1].x(), geometry[0].width() + 5);
    EXPECT_EQ(focus, QStringLiteral("btnCancel"));
    EXPECT_EQ(cancelText, QStringLiteral("&Cancel"));
    QWidget probe;
    // The fixed pixel sizes hold only at the reference density, while the checks above compare
    // buttons with each other. The 385 consists of 50 on the left, three steps of 105 + 5 and 5 at
    // the right edge.
    if (WindowPixelsPerInch(&probe) == ReferencePixelsPerInch) {
        // A short question keeps the width of three buttons and the base: the designed 385.
        EXPECT_EQ(size.width(), 385);
        EXPECT_EQ(geometry[0].width(), 105);
    }
}

TEST_F(SelectDialog, CancelEscAndCloseBoxGiveMinusOne) {
    const struct {
        const char* Name;
        std::function<void(QDialog&)> Action;
    } cases[] = {
        {"cancel button",
         [](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click(); }},
        {"escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](QDialog& d) { d.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        PushModalHook([&c](QDialog& dlg) {
            // Tick the box first: it must not turn -1 into 255.
            dlg.findChild<QCheckBox*>(QStringLiteral("cbOption"))->setChecked(true);
            c.Action(dlg);
        });
        EXPECT_EQ(RunSelectDialog(QStringLiteral("T"), QStringLiteral("Q"), mtWarning, 0, Commands(2),
                                  QStringLiteral("Remember")),
                  -1);
    }
}

TEST_F(SelectDialog, RowsOfThreeWithTheLastRowRightAligned) {
    // Cancel counts as one more button and always ends up in column 2 of the last row. With 4
    // commands there are 5 buttons: three fill the first row and the other two move to columns 1
    // and 2 of the second.
    const struct {
        int Commands;
        std::vector<std::pair<int, int>> RowCol; // per button, commands then Cancel
    } cases[] = {
        {1, {{0, 1}, {0, 2}}},
        {3, {{0, 0}, {0, 1}, {0, 2}, {1, 2}}},
        {4, {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}}},
        {5, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}},
        {7, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Commands);
        QList<QRect> g;
        QSize size;
        PushModalHook([&](QDialog& dlg) {
            for (QPushButton* b : ButtonsOf(dlg))
                g << b->geometry();
            size = dlg.size();
            dlg.reject();
        });
        RunSelectDialog(QStringLiteral("T"), QStringLiteral("Q"), mtInformation, 0, Commands(c.Commands));
        // Stops here if a button is missing or extra, because the code below uses the same index
        // for both lists.
        ASSERT_EQ(g.size(), static_cast<qsizetype>(c.RowCol.size()));
        const int w = g[0].width(), h = g[0].height();
        // Left edge of column 0, worked out from the right: three steps of button width plus 5 and
        // a margin of 5. For a width of 385 and buttons of 105 this gives 385 - 330 - 5 = 50.
        const int x0 = size.width() - 3 * (w + 5) - 5;
        // Rows keep the ratio of 30 to 26 between step and button height, so the gap grows with
        // the buttons: a height of 26 gives a step of 30.
        const int rowStep = MulDiv(h, 30, 26);
        const int y0 = g[0].y() - c.RowCol[0].first * rowStep;
        for (qsizetype i = 0; i < g.size(); ++i) {
            const auto [row, col] = c.RowCol[static_cast<std::size_t>(i)];
            EXPECT_EQ(g[i].x(), x0 + col * (w + 5)) << "button " << i;
            EXPECT_EQ(g[i].y(), y0 + row * rowStep) << "button " << i;
        }
        EXPECT_EQ(size.height(), g.last().y() + rowStep + 5);
    }
}

TEST_F(SelectDialog, CheckBoxAddsBitEight) {
    // PreSelection carries the index to focus in its low part and the pre-check in bit 8, so 0x101
    // ticks the box and focuses btnSelect1. The result has the same form: command 1 with a ticked
    // box gives 1 + 256 = 257. An index outside the commands falls back to Cancel, and -256 has
    // bit 8 set in two's complement but must not tick the box.
    const struct {
        const char* Name;
        int PreSelection;
        bool Tick;
        const char* Press;
        bool ExpChecked;
        const char* ExpFocus;
        int Exp;
    } cases[] = {
        {"ticked by the user", -1, true, "btnSelect0", false, "btnCancel", 256},
        {"pre-checked, focus on the second", 0x101, false, "btnSelect1", true, "btnSelect1", 257},
        {"pre-checked, unticked by the user", 0x100, false, "btnSelect2", true, "btnSelect0", 2},
        {"bit 8 of a negative value is no pre-check", -256, true, "btnSelect1", false, "btnCancel", 257},
        {"index past the commands focuses Cancel", 9, false, "btnSelect0", false, "btnCancel", 0},
        {"index of the cancel button", 3, false, "btnSelect0", false, "btnCancel", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        bool checked = false;
        QString focus;
        PushModalHook([&](QDialog& dlg) {
            auto* box = dlg.findChild<QCheckBox*>(QStringLiteral("cbOption"));
            // The start state has to be read before the box is changed and the button pressed.
            checked = box->isChecked();
            focus = FocusName(dlg);
            if (c.Tick) box->setChecked(true);
            // The row with 0x100 is recognised by its value, so another row with the same
            // PreSelection would be unticked here too.
            if (c.PreSelection == 0x100) box->setChecked(false);
            dlg.findChild<QPushButton*>(QString::fromLatin1(c.Press))->click();
        });
        EXPECT_EQ(RunSelectDialog(QStringLiteral("T"), QStringLiteral("Q"), mtConfirmation, 0, Commands(3),
                                  QStringLiteral("Apply to all"), 0, c.PreSelection),
                  c.Exp);
        EXPECT_EQ(checked, c.ExpChecked);
        EXPECT_EQ(focus, QString::fromLatin1(c.ExpFocus));
    }
}

TEST_F(SelectDialog, LongOptionTextWrapsAndPushesTheButtonsDown) {
    const QString option = QStringLiteral("Apply the same answer to every further folder of this run without "
                                          "asking again, including folders that are not empty");
    QString shown;
    int boxWidth = 0, boxHeight = 0, lineHeight = 0, maxLine = 0, buttonTop = 0, boxBottom = 0;
    PushModalHook([&](QDialog& dlg) {
        auto* box = dlg.findChild<QCheckBox*>(QStringLiteral("cbOption"));
        shown = box->text();
        boxWidth = box->width();
        boxHeight = box->height();
        lineHeight = box->fontMetrics().height();
        // A QCheckBox does not wrap its text, so the dialog has to insert the line breaks itself.
        // Each resulting line is measured, since the longest one must fit into the width of the
        // box.
        for (const QString& line : shown.split(QLatin1Char('\n')))
            maxLine = qMax(maxLine, box->fontMetrics().horizontalAdvance(line));
        boxBottom = box->geometry().bottom();
        buttonTop = dlg.findChild<QPushButton*>(QStringLiteral("btnSelect0"))->y();
        dlg.reject();
    });
    RunSelectDialog(QStringLiteral("T"), QStringLiteral("Q"), mtConfirmation, 0, Commands(2), option);
    EXPECT_GT(shown.count(QLatin1Char('\n')), 0);
    // Each break takes the place of one space, so turning the breaks back into spaces must give
    // the original text.
    EXPECT_EQ(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')), option); // no word lost
    EXPECT_LT(maxLine, boxWidth);
    EXPECT_GE(boxHeight, 2 * lineHeight);
    EXPECT_GT(buttonTop, boxBottom - 5);
}

// The check box still exists but stays hidden. The 0x100 passed as preselection must then have no
// effect on the result, which is 0 and not 256.
TEST_F(SelectDialog, WithoutOptionTextThereIsNoCheckBox) {
    bool visible = true;
    PushModalHook([&](QDialog& dlg) {
        visible = dlg.findChild<QCheckBox*>(QStringLiteral("cbOption"))->isVisible();
        dlg.findChild<QPushButton*>(QStringLiteral("btnSelect0"))->click();
    });
    EXPECT_EQ(RunSelectDialog(QStringLiteral("T"), QStringLiteral("Q"), mtConfirmation, 0, Commands(2),
                              QString(), 0, 0x100),
              0);
    EXPECT_FALSE(visible);
}

TEST_F(SelectDialog, TabOrderAndFocusFollowTheScreenReader) {
    // Each list starts and ends with the same widget, which proves that the tab chain closes into
    // a ring. With a screen reader the question itself becomes the first stop and the check box
    // comes before the buttons.
    const struct {
        bool Reader;
        std::vector<const char*> Order;
    } cases[] = {
        {false, {"btnSelect0", "btnSelect1", "btnCancel", "cbOption", "btnSelect0"}},
        {true, {"stCaption", "cbOption", "btnSelect0", "btnSelect1", "btnCancel", "stCaption"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reader);
        TSelectDialog::ForceScreenReader(c.Reader);
        std::vector<QString> order;
        Qt::FocusPolicy captionPolicy = Qt::NoFocus;
        PushModalHook([&](QDialog& dlg) {
            captionPolicy = dlg.findChild<QLabel*>(QStringLiteral("stCaption"))->focusPolicy();
            QWidget* w = dlg.findChild<QWidget*>(QString::fromLatin1(c.Order[0]));
            for (std::size_t i = 0; i < c.Order.size(); ++i) {
                order.push_back(w->objectName());
                w = w->nextInFocusChain();
                // Qt's focus chain also contains widgets that Tab does not stop at, such as plain
                // labels and hidden ones, so these are skipped.
                while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible())
                    w = w->nextInFocusChain();
            }
            dlg.reject();
        });
        RunSelectDialog(QStringLiteral("T"), QStringLiteral("Question"), mtConfirmation, 0, Commands(2),
                        QStringLiteral("Option"));
        std::vector<QString> expected;
        for (const char* n : c.Order)
            expected.push_back(QString::fromLatin1(n));
        EXPECT_EQ(order, expected);
        // The caption may take the focus only when a screen reader is reported; otherwise it must
        // stay out of keyboard navigation.
        EXPECT_EQ(captionPolicy == Qt::NoFocus, !c.Reader);
    }
}

// Two runs with the same buttons, so the difference in width can only come from the question and
// its bold style.
TEST_F(SelectDialog, LongQuestionWidensTheDialog) {
    QSize shortSize, longSize;
    int captionWidth = 0;
    const QString question = QStringLiteral("Do you really want to delete the folder with everything in it, "
                                            "including all its subfolders and files?");
    PushModalHook([&](QDialog& dlg) {
        shortSize = dlg.size();
        dlg.reject();
    });
    RunSelectDialog(QStringLiteral("T"), QStringLiteral("Short?"), mtConfirmation, 0, Commands(2));
    PushModalHook([&](QDialog& dlg) {
        longSize = dlg.size();
        auto* label = dlg.findChild<QLabel*>(QStringLiteral("stCaption"));
        captionWidth = label->width();
        // The bold question gets a quarter more than its plain width.
        EXPECT_GE(captionWidth, QFontMetrics(dlg.font()).horizontalAdvance(question) * 5 / 4);
        EXPECT_GE(captionWidth, QFontMetrics(label->font()).horizontalAdvance(question));
        dlg.reject();
    });
    RunSelectDialog(QStringLiteral("T"), question, mtConfirmation, fsBold, Commands(2));
    EXPECT_GT(longSize.width(), shortSize.width());
    // The dialog is as wide as the caption plus 50 on the left and 10 on the right, both scaled
    // from 96 pixels per inch. At 144 they become 75 and 15, so a caption of 600 would need 690.
    EXPECT_EQ(longSize.width(), MulDiv(50, WindowPixelsPerInch(nullptr), 96) + captionWidth +
                                    MulDiv(10, WindowPixelsPerInch(nullptr), 96));
}

// The first run passes its own caption for Cancel, which must appear unchanged. The second leaves
// it out after the language has switched to German, so the default has to be looked up for that
// run. With mtCustom no icon is shown.
TEST_F(SelectDialog, CustomCancelCaptionAndGermanDefault) {
    QString text;
    PushModalHook([&](QDialog& dlg) {
        text = dlg.findChild<QPushButton*>(QStringLiteral("btnCancel"))->text();
        dlg.reject();
    });
    RunSelectDialog(QStringLiteral("T"), QStringLiteral("Q"), mtCustom, 0, Commands(1), QString(), 0, -1,
                    QStringLiteral("Keep"));
    EXPECT_EQ(text, QStringLiteral("Keep"));

    TLanguage german("de");
    bool iconVisible = true;
    PushModalHook([&](QDialog& dlg) {
        text = dlg.findChild<QPushButton*>(QStringLiteral("btnCancel"))->text();
        iconVisible = dlg.findChild<QLabel*>(QStringLiteral("imgIcon"))->isVisible();
        dlg.reject();
    });
    RunSelectDialog(QStringLiteral("T"), QStringLiteral("Q"), mtCustom, 0, Commands(1));
    EXPECT_EQ(text, QStringLiteral("&Abbrechen"));
    EXPECT_FALSE(iconVisible);
}

} // namespace
} // namespace quarzel::test
