// SPDX-License-Identifier: GPL-3.0-or-later
// The program's message dialog: buttons and results per kind, the self-closing note, keys, size.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/gui/ShowMessageDlg.h"
#include "GuiTestSupport.h"

namespace quarzel::test {
namespace {

// The calls that show a dialog return once it has closed, so each test queues its hooks
// beforehand. A hook runs while the dialog is open, records what it shows and then closes it or
// lets it close.
class ShowMessageDialog : public TGuiTest {};

// Holds copies of the button's properties, so they can be compared after the dialog has closed.
struct TButtonSeen {
    QString Name, Text;
    bool Default;
};

// What the dialog showed, read by a hook before it answers.
struct TSeen {
    QString Title;
    bool IconVisible = false;
    QList<TButtonSeen> Buttons; // visible buttons, left to right
    QSize Size;
    QString Focus;
    int TimerInterval = 0;
    bool TimerActive = false;
};

// Has to run while the dialog is on screen, because isVisible is false for a child of a hidden
// window. The children are found by object name and used without a null check, so renaming one in
// the dialog breaks this helper.
void Read(QDialog& dlg, TSeen& seen) {
    seen.Title = dlg.windowTitle();
    seen.IconVisible = dlg.findChild<QLabel*>(QStringLiteral("imgIcon"))->isVisible();
    // This order decides the order of seen.Buttons, which the tests compare by index. Positions on
    // the screen are not looked at.
    for (const char* name : {"btLeft", "btCenter", "btClose"}) {
        auto* b = dlg.findChild<QPushButton*>(QString::fromLatin1(name));
        if (b->isVisible()) seen.Buttons.append({b->objectName(), b->text(), b->isDefault()});
    }
    seen.Size = dlg.size();
    // Without a focused widget the name stays empty, which a test then reports as a mismatch
    // instead of crashing.
    seen.Focus = dlg.focusWidget() ? dlg.focusWidget()->objectName() : QString();
    auto* timer = dlg.findChild<QTimer*>(QStringLiteral("Timer"));
    seen.TimerInterval = timer->interval();
    seen.TimerActive = timer->isActive();
}

// Kind and Default are passed to the dialog, the other fields are what it must show and return.
// Default is given for notices too, although their single button is the default button either way.
struct TKindCase {
    const char* Name;
    TMsgDialogType Kind;
    QMessageBox::StandardButton Default;
    const char* Title;
    bool Icon;
    // name:text:result, in visible order; "*" marks the default button
    std::vector<std::tuple<const char*, const char*, int, bool>> Buttons;
};

TEST_F(ShowMessageDialog, ButtonSetsAndResultsPerKind) {
    const TKindCase cases[] = {
        {"information",
         mdtInformation,
         QMessageBox::Yes,
         "Information",
         true,
         {{"btClose", "&Close", mrCancel, true}}},
        {"warning", mdtWarning, QMessageBox::Yes, "Warning", true, {{"btClose", "&Close", mrCancel, true}}},
        {"error", mdtError, QMessageBox::Yes, "Error", true, {{"btClose", "&Close", mrCancel, true}}},
        {"confirm, yes default",
         mdtConfirm,
         QMessageBox::Yes,
         "Confirm",
         true,
         {{"btCenter", "&Yes", mrYes, true}, {"btClose", "&No", mrNo, false}}},
        {"confirm, no default",
         mdtConfirm,
         QMessageBox::No,
         "Confirm",
         true,
         {{"btCenter", "&Yes", mrYes, false}, {"btClose", "&No", mrNo, true}}},
        {"confirm or cancel",
         mdtConfirmCancel,
         QMessageBox::Yes,
         "Confirm",
         true,
         {{"btCenter", "&Yes", mrYes, true}, {"btClose", "Cancel", mrCancel, false}}},
        {"yes, no or cancel",
         mdtConfirmYesNo,
         QMessageBox::No,
         "Confirm",
         true,
         {{"btLeft", "&Yes", mrYes, false},
          {"btCenter", "&No", mrNo, true},
          {"btClose", "Cancel", mrCancel, false}}},
        {"confirm an error",
         mdtConfirmError,
         QMessageBox::Yes,
         "Error",
         true,
         {{"btCenter", "&Yes", mrYes, true}, {"btClose", "&No", mrNo, false}}},
        {"retry",
         mdtConfirmRetry,
         QMessageBox::Yes,
         "Confirm",
         true,
         {{"btCenter", "&Retry", mrRetry, true}, {"btClose", "Cancel", mrCancel, false}}},
    };
    for (const TKindCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A click ends the dialog, so it is opened anew for each button: three times for yes, no
        // or cancel. All visible buttons are compared each time, not just the clicked one.
        for (const auto& [name, text, result, isDefault] : c.Buttons) {
            SCOPED_TRACE(name);
            TSeen seen;
            const QString buttonName = QString::fromLatin1(name);
            PushModalHook([&seen, buttonName](QDialog& dlg) {
                Read(dlg, seen);
                dlg.findChild<QPushButton*>(buttonName)->click();
            });
            const int r = RunShowMsgDialog(DefaultDialogPos, QStringLiteral("Proceed?"), 0, c.Kind, c.Default,
                                           dmActiveForm);
            EXPECT_EQ(r, result);
            EXPECT_EQ(seen.Title, QString::fromLatin1(c.Title));
            EXPECT_EQ(seen.IconVisible, c.Icon);
            // With a delay of 0 these kinds wait for an answer, so the closing timer must not run.
            EXPECT_FALSE(seen.TimerActive);
            // The text has the focus, not a button, which is why the key tests below send their
            // keys to stInfo.
            EXPECT_EQ(seen.Focus, QStringLiteral("stInfo"));
            // Must stop the test on a mismatch, because the loop below indexes seen.Buttons by the
            // expected count.
            ASSERT_EQ(seen.Buttons.size(), static_cast<qsizetype>(c.Buttons.size()));
            for (std::size_t i = 0; i < c.Buttons.size(); ++i) {
                EXPECT_EQ(seen.Buttons[static_cast<qsizetype>(i)].Name,
                          QString::fromLatin1(std::get<0>(c.Buttons[i])));
                EXPECT_EQ(seen.Buttons[static_cast<qsizetype>(i)].Text,
                          QString::fromLatin1(std::get<1>(c.Buttons[i])));
                EXPECT_EQ(seen.Buttons[static_cast<qsizetype>(i)].Default, std::get<3>(c.Buttons[i]));
            }
        }
    }
}

TEST_F(ShowMessageDialog, EmptyTextShowsNothing) {
    AnswerNextDialog(mrOk); // must stay queued: no dialog may open
    // mrNone tells the caller that nothing was asked, unlike mrCancel, which means a dialog was
    // dismissed.
    EXPECT_EQ(ShowMsgInfo(QString()), mrNone);
    EXPECT_EQ(ShowMsgError(QString()), mrNone);
    // The answer queued above is still waiting, which proves that no dialog used it up.
    EXPECT_EQ(PendingModalHooks(), 1);
    // Otherwise the unused answer would go to the next dialog that opens.
    ClearModalHooks();
}

TEST_F(ShowMessageDialog, KeysThatClose) {
    // F11 and Esc differ for a question: F11 gives mrCancel, while Esc gives the result of
    // btClose, which is mrNo for mdtConfirm and mrCancel for mdtConfirmYesNo. A letter key closes
    // only the mdtCustom note among the kinds tried here.
    const struct {
        const char* Name;
        TMsgDialogType Kind;
        Qt::Key Key;
        int Exp;
    } cases[] = {
        {"F11 closes an error", mdtError, Qt::Key_F11, mrCancel},
        {"F11 closes a notice", mdtInformation, Qt::Key_F11, mrCancel},
        {"F11 closes a question", mdtConfirm, Qt::Key_F11, mrCancel},
        {"Esc closes a notice", mdtInformation, Qt::Key_Escape, mrCancel},
        // Esc is the cancel button, and in a question that button says "No".
        {"Esc answers a question with no", mdtConfirm, Qt::Key_Escape, mrNo},
        {"Esc cancels yes/no/cancel", mdtConfirmYesNo, Qt::Key_Escape, mrCancel},
        {"any key closes a note", mdtCustom, Qt::Key_A, mrCancel},
        {"Esc closes a note", mdtCustom, Qt::Key_Escape, mrCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        PushModalHook([key = c.Key](QDialog& dlg) {
            QTest::keyClick(dlg.findChild<QLabel*>(QStringLiteral("stInfo")), key);
        });
        EXPECT_EQ(RunShowMsgDialog(DefaultDialogPos, QStringLiteral("Text"), 0, c.Kind, QMessageBox::Yes,
                                   dmActiveForm),
                  c.Exp);
    }
    // The close box is no button: it cancels.
    PushModalHook([](QDialog& dlg) { dlg.close(); });
    // The same question answers mrNo to Esc, so a caller can tell a closed window from a "No" and
    // has to handle both.
    EXPECT_EQ(ShowMsgOfType(QStringLiteral("Sure?"), mdtConfirm), mrCancel);
}

TEST_F(ShowMessageDialog, OrdinaryKeysLeaveAMessageOpen) {
    bool stillOpen = false;
    // Both hooks serve the same dialog, in the order queued. If the letter closed it, the second
    // would not find it open and stillOpen would remain false.
    PushModalHook(
        [](QDialog& dlg) { QTest::keyClick(dlg.findChild<QLabel*>(QStringLiteral("stInfo")), Qt::Key_A); });
    PushModalHook([&stillOpen](QDialog& dlg) {
        stillOpen = dlg.isVisible();
        // Enter presses the default button.
        QTest::keyClick(dlg.findChild<QLabel*>(QStringLiteral("stInfo")), Qt::Key_Return);
    });
    // mrYes shows two things: Enter reaches the default button although the text has the focus,
    // and that button is "Yes" when the caller names no default.
    EXPECT_EQ(ShowMsgOfType(QStringLiteral("Delete it?"), mdtConfirm), mrYes);
    EXPECT_TRUE(stillOpen);
}

TEST_F(ShowMessageDialog, NoteClosesByItselfAfterItsDelay) {
    // A delay of 0 derives the time from the text, here 8000 ms for 50 characters. A positive
    // delay is in seconds and overrides it, so 3 gives 3000 ms even for two characters.
    EXPECT_EQ(TShowMsgDialog::NoteInterval(QString(50, QLatin1Char('x')), 0), 8000);
    EXPECT_EQ(TShowMsgDialog::NoteInterval(QStringLiteral("ab"), 3), 3000);

    TSeen seen;
    PushModalHook([&seen](QDialog& dlg) {
        // The order matters: Read must record the original interval before the line below replaces
        // it. Changing the interval of a running QTimer restarts it, so the note closes about 20
        // ms later.
        Read(dlg, seen);
        // Shorten the wait; the dialog must then close on its own, without any input.
        dlg.findChild<QTimer*>(QStringLiteral("Timer"))->setInterval(20);
    });
    const QString hint(50, QLatin1Char('n'));
    // Running out of time returns the same result as a dismissal, so the caller cannot tell the
    // two apart.
    EXPECT_EQ(ShowMsgOfType(hint, mdtCustom), mrCancel);
    EXPECT_EQ(seen.TimerInterval, 8000);
    EXPECT_TRUE(seen.TimerActive);
    EXPECT_FALSE(seen.IconVisible);
    EXPECT_TRUE(seen.Buttons.isEmpty());
    EXPECT_EQ(seen.Title, QStringLiteral("Information"));

    // A positive delay makes any kind a self-closing note.
    TSeen delayed;
    PushModalHook([&delayed](QDialog& dlg) {
        Read(dlg, delayed);
        dlg.findChild<QTimer*>(QStringLiteral("Timer"))->setInterval(20);
    });
    // The delay also overrides the look of the kind: an error shown for 2 seconds gets a 2000 ms
    // timer and the title "Information", not "Error".
    EXPECT_EQ(ShowMsgError(QStringLiteral("Gone soon"), 2), mrCancel);
    EXPECT_EQ(delayed.TimerInterval, 2000);
    EXPECT_EQ(delayed.Title, QStringLiteral("Information"));
}

TEST_F(ShowMessageDialog, SizeFollowsTextAndButtonRow) {
    QWidget probe;
    // The expected sizes are plain pixel sums that hold at the reference density, so at another
    // one the test is skipped, not failed.
    if (WindowPixelsPerInch(&probe) != ReferencePixelsPerInch) GTEST_SKIP() << "sizes are checked at 96 dpi";
    UseWorkArea(QRect(0, 0, 1920, 1080)); // room for the widest box (a smaller screen shrinks it)
    TSeen small;
    PushModalHook([&small](QDialog& dlg) {
        Read(dlg, small);
        dlg.reject();
    });
    ShowMsgInfo(QStringLiteral("Done."));
    // Text area = the button row (87 + 112), plus the text's left (45) and twice its top (15).
    EXPECT_EQ(small.Size.width(), 87 + 112 + 45 + 30);
    // Minimum text height 15 + 32, three margins, the button.
    EXPECT_EQ(small.Size.height(), 15 + 32 + 30 + 32);

    TSeen yesNo;
    PushModalHook([&yesNo](QDialog& dlg) {
        Read(dlg, yesNo);
        dlg.reject();
    });
    ShowMsgOfType(QStringLiteral("Ok?"), mdtConfirmYesNo);
    // The third button adds one more 87, giving 361 pixels. The short text has no influence on the
    // width.
    EXPECT_EQ(yesNo.Size.width(), 87 + 87 + 112 + 45 + 30);

    const QString longLine(120, QLatin1Char('M'));
    // The two long lines make the text wider than the button row, so the text now sets the width.
    // The four lines, split by carriage return and line feed, test the height.
    const QString text = longLine + QStringLiteral("\r\n") + longLine + QStringLiteral("\r\nthird\r\nfourth");
    TSeen big;
    QSize textSize;
    PushModalHook([&](QDialog& dlg) {
        Read(dlg, big);
        // Measured inside the hook because the label's own font is needed, and the label exists
        // only as long as the dialog.
        textSize = MultiLineTextSize(text, dlg.findChild<QLabel*>(QStringLiteral("stInfo"))->font());
        dlg.reject();
    });
    ShowMsgError(text);
    EXPECT_GT(big.Size.width(), 545);
    EXPECT_EQ(big.Size.width(), textSize.width() + 45 + 30);
    // The larger of text height and 47 counts, plus 30 for margins and 32 for the button. A text
    // 60 high would give 122.
    EXPECT_EQ(big.Size.height(), qMax(textSize.height(), 47) + 30 + 32);
}

TEST_F(ShowMessageDialog, GermanTexts) {
    // Has to be set before the dialogs open and stay in scope until the last one, since their
    // texts are compared in German.
    TLanguage german("de");
    TSeen confirm;
    PushModalHook([&confirm](QDialog& dlg) {
        Read(dlg, confirm);
        dlg.reject();
    });
    ShowMsgOfType(QStringLiteral("?"), mdtConfirmYesNo);
    EXPECT_EQ(confirm.Title, QStringLiteral("Bestätigen"));
    ASSERT_EQ(confirm.Buttons.size(), 3);
    EXPECT_EQ(confirm.Buttons[0].Text, QStringLiteral("&Ja"));
    EXPECT_EQ(confirm.Buttons[1].Text, QStringLiteral("&Nein"));
    EXPECT_EQ(confirm.Buttons[2].Text, QStringLiteral("Abbrechen"));

    TSeen error;
    PushModalHook([&error](QDialog& dlg) {
        Read(dlg, error);
        dlg.reject();
    });
    ShowMsgError(QStringLiteral("!"));
    EXPECT_EQ(error.Title, QStringLiteral("Fehler"));
    ASSERT_EQ(error.Buttons.size(), 1);
    // The mnemonic mark is removed first, so the check holds wherever the translation places it.
    EXPECT_EQ(error.Buttons[0].Text.remove(QLatin1Char('&')), QStringLiteral("Schließen"));
}

} // namespace
} // namespace quarzel::test
