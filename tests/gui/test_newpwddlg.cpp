// SPDX-License-Identifier: GPL-3.0-or-later
// The password dialog driven through its real fields: confirmation, minimum length, the toggle,
// the byte-string forms and what stays behind after closing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/gui/NewPwdDlg.h"
#include "app/gui/PaletteColors.h"
#include "app/PasswordGenerator.h"
#include "GuiTestSupport.h"

namespace quarzel::test {
namespace {

// Opens a TNewPwdDialog modally and works its child widgets by object name, then checks what
// Execute returned and what it wrote to the caller's variable. Execute blocks while the dialog is
// open, so a test queues its steps with PushModalHook beforehand. They are used up in the order
// queued: one for the dialog, one for a message box it raises, and another for the dialog once
// that box has closed. The hooks copy widget state into locals of the test, because visibility and
// typed text are gone after closing. Those locals are captured by reference and must outlive the
// Execute call.
class PasswordDialog : public TGuiTest {
  protected:
    // gtest builds a new fixture for each test, so the dialog is shared by the Execute calls
    // within one test but not between tests. Tests rely on that reuse to see whether an earlier
    // call leaves anything behind, such as a pressed toggle.
    TNewPwdDialog Dlg;
};

// The name must be the object name of a line edit inside d. findChild gives null for anything
// else, and the callers dereference the result directly.
QLineEdit* Field(QDialog& d, const char* name) {
    return d.findChild<QLineEdit*>(QString::fromLatin1(name));
}

// Replaces the field's content instead of adding to it, so it works on a preset or already typed
// field. It also leaves the focus in that field, which matters to tests that check the focus
// later.
void Type(QDialog& d, const char* name, const QString& text) {
    QLineEdit* f = Field(d, name);
    f->setFocus();
    f->selectAll();
    // Deletes the selection explicitly. With an empty text no key follows that would overwrite it,
    // and the old content would stay.
    QTest::keyClick(f, Qt::Key_Backspace);
    // Key by key as a keyboard sends them; characters without a key of their own come as text.
    for (const char32_t c : text.toUcs4()) {
        // toUcs4 gives whole code points, so 😀, which is two UTF-16 units, arrives as one key
        // event and not as two broken halves.
        if (c < 0x80)
            QTest::keyClick(f, static_cast<char>(c));
        else
            QTest::sendKeyEvent(QTest::Click, f, Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
    }
}

// Looks up the common button base class, so it serves push buttons and tool buttons alike. click()
// does not move the keyboard focus, so a focus change seen afterwards comes from the dialog.
void Press(QDialog& d, const char* name) {
    d.findChild<QAbstractButton*>(QString::fromLatin1(name))->click();
}

// An empty string means that no widget in the dialog holds the focus, which then fails a
// comparison with a field name instead of crashing.
QString FocusOf(QDialog& d) {
    return d.focusWidget() ? d.focusWidget()->objectName() : QString();
}

// Answers the next message box with OK and keeps its text.
void AnswerError(QString& text) {
    // The reference to text is kept until the box appears, so the caller's string has to live
    // until Execute returns. A failed ASSERT_NE leaves just this lambda, before the null pointer
    // would be used.
    PushModalHook([&text](QDialog& dlg) {
        auto* box = qobject_cast<QMessageBox*>(&dlg);
        ASSERT_NE(box, nullptr) << "expected a message box";
        text = box->text();
        // Ends the box's own modal loop, which hands control back to the dialog underneath and to
        // the next queued hook.
        box->button(QMessageBox::Ok)->click();
    });
}

// One row of the confirmation table. The entries are UTF-8 and are decoded with fromUtf8, which
// lets rows hold umlauts and emoji. Focus is compared only when Error is not empty.
struct TConfirmCase {
    const char* Name;
    const char* First;
    const char* Repeat;
    const char* Error; // "" when OK closes the dialog
    const char* Focus; // field with the focus after the error box
};

// All rows use a minimum of 8. The length is checked before the match: "abc" with "abd" breaks
// both rules and must report the length. The emoji row tells apart ways of counting: 😀😀😀😀 is 4
// code points but 8 UTF-16 units, so a check on QString::size() would let it through.
TEST_F(PasswordDialog, ConfirmationRules) {
    const TConfirmCase cases[] = {
        {"equal and long enough", "abcdefgh", "abcdefgh", "", ""},
        {"longer than the minimum", "correct horse battery", "correct horse battery", "", ""},
        {"short, entered twice", "abc", "abc", "Minimum length of password is 8 characters", "edtPwd"},
        {"long enough, last character differs", "abcdefgh", "abcdefgX", "Passwords do not match!",
         "edtRepPwd"},
        {"short and different reports the length", "abc", "abd", "Minimum length of password is 8 characters",
         "edtPwd"},
        {"same letters, other case", "Abcdefgh", "abcdefgh", "Passwords do not match!", "edtRepPwd"},
        // A container under an empty password protects nothing: refused like a short one.
        {"empty twice", "", "", "Minimum length of password is 8 characters", "edtPwd"},
        {"seven characters", "abcdefg", "abcdefg", "Minimum length of password is 8 characters", "edtPwd"},
        // Counted in characters, not bytes: eight umlauts are long enough.
        {"eight umlauts", "äöüäöüäö", "äöüäöüäö", "", ""},
        {"four emoji are four characters", "😀😀😀😀", "😀😀😀😀", "Minimum length of password is 8 characters",
         "edtPwd"},
    };
    for (const TConfirmCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Tests the first character of the message: a terminating zero there means an empty
        // string, so the row expects OK to close the dialog.
        const bool refused = *c.Error != 0;
        QString error, focus;
        bool stillOpen = false;
        PushModalHook([&c](QDialog& d) {
            Type(d, "edtPwd", QString::fromUtf8(c.First));
            Type(d, "edtRepPwd", QString::fromUtf8(c.Repeat));
            Press(d, "OKBtn");
        });
        // A refusal needs two more hooks: one for the error box, and one for the dialog that is
        // still open behind it and has to be cancelled for Execute to return. An accepted row must
        // not queue them, as nothing would use them up.
        if (refused) {
            AnswerError(error);
            PushModalHook([&](QDialog& d) {
                stillOpen = d.isVisible();
                // Type left the focus in edtRepPwd, so a row expecting edtPwd proves that the
                // dialog moved it after the error.
                focus = FocusOf(d);
                Press(d, "CancelBtn");
            });
        }
        // The arguments after pwd are confirmation, Show and minimum length. The preset makes an
        // untouched variable recognisable after a refusal; with Show it is also what the fields
        // start with, and Type clears it first.
        QString pwd = QStringLiteral("unchanged");
        const bool ok = Dlg.Execute(QStringLiteral("Encryption password"), pwd, true, true, 8);
        EXPECT_EQ(ok, !refused);
        if (refused) {
            EXPECT_EQ(error, QString::fromUtf8(c.Error));
            EXPECT_TRUE(stillOpen);
            EXPECT_EQ(focus, QString::fromLatin1(c.Focus));
            EXPECT_EQ(pwd, QStringLiteral("unchanged"));
        } else {
            EXPECT_EQ(pwd, QString::fromUtf8(c.First));
        }
    }
}

// With confirmation a minimum of 0 acts as 1: OK on empty fields is refused with a message naming
// 1, and a single "x" then passes. The three hooks follow that course: dialog, error box, dialog
// again.
TEST_F(PasswordDialog, MinimumLengthZeroStillRefusesEmpty) {
    QString error;
    PushModalHook([](QDialog& d) { Press(d, "OKBtn"); });
    AnswerError(error);
    PushModalHook([](QDialog& d) {
        Type(d, "edtPwd", QStringLiteral("x"));
        Type(d, "edtRepPwd", QStringLiteral("x"));
        Press(d, "OKBtn");
    });
    QString pwd;
    EXPECT_TRUE(Dlg.Execute(QStringLiteral("T"), pwd, true, false, 0));
    EXPECT_EQ(error, QStringLiteral("Minimum length of password is 1 characters"));
    EXPECT_EQ(pwd, QStringLiteral("x"));
}

// Without confirmation the minimum is not applied: 8 is passed, yet "", "a" and "short" are all
// accepted, as an existing password has to be taken as it is.
TEST_F(PasswordDialog, WithoutConfirmationOneFieldAcceptsAnything) {
    const char* entries[] = {"", "a", "short"};
    for (const char* entry : entries) {
        SCOPED_TRACE(entry);
        // These start as true so that a hook that did not run would fail the EXPECT_FALSE checks
        // below.
        bool repeatVisible = true, toggleVisible = true, hintVisible = true;
        int height = 0, panels = 0;
        PushModalHook([&](QDialog& d) {
            repeatVisible = Field(d, "edtRepPwd")->isVisible();
            toggleVisible = d.findChild<QToolButton*>(QStringLiteral("btnShow"))->isVisible();
            hintVisible = d.findChild<QLabel*>(QStringLiteral("lblStrength"))->isVisible();
            height = d.height();
            // Adds up just the two panels that remain in this form. The dialog's height must equal
            // the sum, so the hidden confirmation panel may leave no gap.
            panels = d.findChild<QWidget*>(QStringLiteral("paPwd"))->height() +
                     d.findChild<QWidget*>(QStringLiteral("paBottom"))->height();
            Type(d, "edtPwd", QString::fromLatin1(entry));
            // Tab from the field goes past the hidden repeat field.
            QTest::keyClick(Field(d, "edtPwd"), Qt::Key_Tab);
            EXPECT_NE(FocusOf(d), QStringLiteral("edtRepPwd"));
            Press(d, "OKBtn");
        });
        // A value different from the entries shows that even an empty entry is written back and
        // not mistaken for "no change".
        QString pwd = QStringLiteral("old");
        EXPECT_TRUE(Dlg.Execute(QStringLiteral("Decryption password"), pwd, false, false, 8));
        EXPECT_EQ(pwd, QString::fromLatin1(entry));
        EXPECT_FALSE(repeatVisible);
        EXPECT_FALSE(toggleVisible);
        EXPECT_FALSE(hintVisible);
        EXPECT_EQ(height, panels);
    }
}

// Each way of closing is tried on both forms: the text form with confirmation and wrong entries,
// then the byte form with nothing typed. In both, Execute must return false and leave the argument
// alone.
TEST_F(PasswordDialog, CancelAndEscapeLeaveTheCallersValue) {
    const struct {
        const char* Name;
        // Runs inside a hook while the dialog is open. The Esc row sends the key to a line edit,
        // which has no use for it, so it travels up to the dialog, where Escape means reject.
        std::function<void(QDialog&)> Close;
    } cases[] = {
        {"Cancel button", [](QDialog& d) { Press(d, "CancelBtn"); }},
        {"Esc", [](QDialog& d) { QTest::keyClick(Field(d, "edtRepPwd"), Qt::Key_Escape); }},
        {"close box", [](QDialog& d) { d.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Mismatching and short entries: closing this way must not show any box (strict mode
        // would count it).
        PushModalHook([&c](QDialog& d) {
            Type(d, "edtPwd", QStringLiteral("ab"));
            Type(d, "edtRepPwd", QStringLiteral("cd"));
            c.Close(d);
        });
        QString pwd = QStringLiteral("keep me");
        EXPECT_FALSE(Dlg.Execute(QStringLiteral("T"), pwd, true, true, 8));
        EXPECT_EQ(pwd, QStringLiteral("keep me"));
        SecureBytes bytes = ToSecureBytes("keep");
        // One hook suffices again, because closing this way raises no message box.
        PushModalHook([&c](QDialog& d) { c.Close(d); });
        EXPECT_FALSE(Dlg.Execute(QStringLiteral("T"), bytes, false, false, 0));
        EXPECT_EQ(bytes, ToSecureBytes("keep"));
    }
}

// Return is sent to the field and not to the button, so the dialog closes only if it passes the
// key on to its default button.
TEST_F(PasswordDialog, EnterConfirmsThroughTheDefaultButton) {
    bool isDefault = false;
    PushModalHook([&](QDialog& d) {
        isDefault = d.findChild<QPushButton*>(QStringLiteral("OKBtn"))->isDefault();
        Type(d, "edtPwd", QStringLiteral("typed"));
        QTest::keyClick(Field(d, "edtPwd"), Qt::Key_Return);
    });
    QString pwd;
    EXPECT_TRUE(Dlg.Execute(QStringLiteral("T"), pwd, false, false, 0));
    EXPECT_TRUE(isDefault);
    EXPECT_EQ(pwd, QStringLiteral("typed"));
}

// Text form with Show: both fields start with the caller's value, hidden, and one toggle switches
// them together. The second call checks that neither the pressed toggle nor the value carries over
// when Show is false.
TEST_F(PasswordDialog, ShowToggleAndStartValues) {
    struct {
        QString First, Repeat, Focus, Title;
        // The initial values are the opposite of what is expected further down, so a reading that
        // was not taken fails the test.
        QLineEdit::EchoMode Initial = QLineEdit::Normal, Shown = QLineEdit::Password,
                            Hidden = QLineEdit::Normal;
        QLineEdit::EchoMode RepeatShown = QLineEdit::Password;
    } seen;
    PushModalHook([&](QDialog& d) {
        seen.First = Field(d, "edtPwd")->text();
        seen.Repeat = Field(d, "edtRepPwd")->text();
        seen.Focus = FocusOf(d);
        seen.Title = d.windowTitle();
        seen.Initial = Field(d, "edtPwd")->echoMode();
        auto* toggle = d.findChild<QToolButton*>(QStringLiteral("btnShow"));
        // Three clicks in all: the first shows the text, the second hides it, the third shows it
        // again for the second half of the test.
        QTest::mouseClick(toggle, Qt::LeftButton);
        seen.Shown = Field(d, "edtPwd")->echoMode();
        seen.RepeatShown = Field(d, "edtRepPwd")->echoMode();
        QTest::mouseClick(toggle, Qt::LeftButton);
        seen.Hidden = Field(d, "edtPwd")->echoMode();
        QTest::mouseClick(toggle, Qt::LeftButton); // left down: the next call must start hidden
        Press(d, "OKBtn");
    });
    QString pwd = QStringLiteral("preset-password");
    EXPECT_TRUE(Dlg.Execute(QStringLiteral("Encryption password"), pwd, true, true, 8));
    EXPECT_EQ(seen.First, QStringLiteral("preset-password"));
    EXPECT_EQ(seen.Repeat, QStringLiteral("preset-password"));
    EXPECT_EQ(seen.Focus, QStringLiteral("edtPwd"));
    EXPECT_EQ(seen.Title, QStringLiteral("Encryption password"));
    EXPECT_EQ(seen.Initial, QLineEdit::Password);
    EXPECT_EQ(seen.Shown, QLineEdit::Normal);
    EXPECT_EQ(seen.RepeatShown, QLineEdit::Normal);
    EXPECT_EQ(seen.Hidden, QLineEdit::Password);

    // Without Show, the text form starts empty too.
    QLineEdit::EchoMode mode = QLineEdit::Normal;
    // pwd still holds "preset-password" at the next call, so an empty start text shows that the
    // value was held back and not merely absent.
    QString start = QStringLiteral("x");
    bool toggleDown = true;
    PushModalHook([&](QDialog& d) {
        mode = Field(d, "edtPwd")->echoMode();
        start = Field(d, "edtPwd")->text();
        toggleDown = d.findChild<QToolButton*>(QStringLiteral("btnShow"))->isChecked();
        Press(d, "CancelBtn");
    });
    EXPECT_FALSE(Dlg.Execute(QStringLiteral("T"), pwd, true, false, 8));
    EXPECT_EQ(mode, QLineEdit::Password);
    EXPECT_TRUE(start.isEmpty());
    EXPECT_FALSE(toggleDown);
}

// The byte forms differ from the text form in two ways: what the caller passes in is not shown,
// even with Show, and the typed text is converted to the dialog's code page on the way out.
TEST_F(PasswordDialog, ByteStringFormsStartEmptyAndNarrowToWindows1252) {
    PushModalHook([](QDialog& d) {
        Type(d, "edtPwd", QStringLiteral("Grüße€12"));
        Type(d, "edtRepPwd", QStringLiteral("Grüße€12"));
        Press(d, "OKBtn");
    });
    SecureBytes pwd;
    // Uses the overload that takes a position first. The entry has exactly 8 characters, so it
    // just meets the minimum.
    ASSERT_TRUE(Dlg.Execute(DefaultDialogPos, QStringLiteral("T"), pwd, true, true, 8));
    // ü becomes 0xFC and ß 0xDF, as in Latin-1. The € at 0x80 is what tells Windows-1252 apart,
    // since Latin-1 has no euro sign.
    const SecureBytes expected = {'G', 'r', 0xFC, 0xDF, 'e', 0x80, '1', '2'};
    EXPECT_EQ(pwd, expected);

    // A second call starts with empty fields, also with Show.
    QString first = QStringLiteral("x"), repeat = QStringLiteral("x");
    PushModalHook([&](QDialog& d) {
        first = Field(d, "edtPwd")->text();
        repeat = Field(d, "edtRepPwd")->text();
        Press(d, "CancelBtn");
    });
    // pwd goes in with the 8 bytes from the first call. The fields must not show them, and Cancel
    // must leave them in place.
    EXPECT_FALSE(Dlg.Execute(QStringLiteral("T"), pwd, true, true, 8));
    EXPECT_TRUE(first.isEmpty());
    EXPECT_TRUE(repeat.isEmpty());
    EXPECT_EQ(pwd, expected);

    // UTF-8 keeps the bytes as typed.
    Dlg.SetCodePage(TPasswordCodePage::cpUtf8);
    PushModalHook([](QDialog& d) {
        Type(d, "edtPwd", QStringLiteral("Ω"));
        Press(d, "OKBtn");
    });
    ASSERT_TRUE(Dlg.Execute(QStringLiteral("T"), pwd, false, false, 0));
    // Ω is U+03A9, which UTF-8 splits into 110-01110 and 10-101001, that is 0xCE 0xA9.
    EXPECT_EQ(pwd, (SecureBytes{0xCE, 0xA9}));
    Dlg.SetCodePage(TPasswordCodePage::cp1252);
}

// ✓ has no place in Windows-1252. Putting a substitute in its stead would yield a password the
// user did not type, so the dialog has to raise a box and stay open for another try.
TEST_F(PasswordDialog, CharacterOutsideTheCodePageIsRefusedNotReplaced) {
    QString error;
    bool stillOpen = false;
    PushModalHook([](QDialog& d) {
        Type(d, "edtPwd", QStringLiteral("pass✓word"));
        Press(d, "OKBtn");
    });
    AnswerError(error);
    PushModalHook([&](QDialog& d) {
        stillOpen = d.isVisible();
        // Type clears the field first, so the second attempt does not depend on what the refusal
        // left there.
        Type(d, "edtPwd", QStringLiteral("password"));
        Press(d, "OKBtn");
    });
    SecureBytes pwd;
    ASSERT_TRUE(Dlg.Execute(QStringLiteral("Decryption password"), pwd, false, false, 0));
    EXPECT_TRUE(stillOpen);
    // Checks only that some message was shown; its wording is not fixed here.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(pwd, ToSecureBytes("password"));
}

// The dialog object outlives Execute as a fixture member, so its fields can be read after closing.
// pwd has the password by then, and the widgets must not keep a copy.
TEST_F(PasswordDialog, FieldsAreEmptyOnceClosed) {
    PushModalHook([](QDialog& d) {
        Type(d, "edtPwd", QStringLiteral("secret-secret"));
        Type(d, "edtRepPwd", QStringLiteral("secret-secret"));
        Press(d, "OKBtn");
    });
    QString pwd;
    ASSERT_TRUE(Dlg.Execute(QStringLiteral("T"), pwd, true, true, 8));
    EXPECT_TRUE(Field(Dlg, "edtPwd")->text().isEmpty());
    EXPECT_TRUE(Field(Dlg, "edtRepPwd")->text().isEmpty());
    // Nothing to bring back by undo either.
    Field(Dlg, "edtPwd")->undo();
    EXPECT_TRUE(Field(Dlg, "edtPwd")->text().isEmpty());
}

// What the estimate line says while the user types, for the method the dialog was set to.
struct TEstimateSeen {
    // Description is the label's accessible description, the form a screen reader gets.
    QString Text, Description;
    QColor Colour;
};

// Returns copies, so a reading taken before typing stays as it was while the label changes. The
// colour comes from the label's own palette, where the dialog sets the tone.
TEstimateSeen EstimateOf(QDialog& d) {
    auto* hint = d.findChild<QLabel*>(QStringLiteral("lblStrength"));
    return {hint->text(), hint->accessibleDescription(), hint->palette().color(QPalette::WindowText)};
}

// Each row sets the method, types a password and reads the estimate before cancelling. The method
// decides both the upper length limit and the guessing time. The last part shows that the estimate
// has no say in whether OK is accepted.
TEST_F(PasswordDialog, LiveEstimateInformsAndNeverBlocks) {
    const QString weakPwd = QStringLiteral("password"), strongPwd = QStringLiteral("7g55GrhGNLI4heC7bqxcot");
    const struct {
        // Index passed to SetMethod. By the expected texts, 0 is AES 256 with at most 32
        // characters and 2 is Triple-DES with at most 24.
        int Method;
        QString Pwd;
        // Empty where only the tone is checked; the text comparison is then skipped.
        QString Text;
        TStatusTone Tone;
    } cases[] = {
        {0, weakPwd,
         QStringLiteral(
             "Estimate: could be guessed instantly\n8 characters (at least 8, at most 32 for AES 256)"),
         TStatusTone::Failure},
        {0, strongPwd,
         QStringLiteral(
             "Estimate: would take centuries to guess\n22 characters (at least 8, at most 32 for AES 256)"),
         TStatusTone::Success},
        // Strong by the estimate, but shorter than the minimum: shown as a failure.
        {0, QStringLiteral("xK#9q"), QString(), TStatusTone::Failure},
        {0, QString(33, QLatin1Char('a')),
         QStringLiteral("Too long for AES 256: at most 32 characters\n"
                        "33 characters (at least 8, at most 32 for AES 256)"),
         TStatusTone::Failure},
        {1, QString(33, QLatin1Char('a')), QString(), TStatusTone::Failure}, // Blowfish holds 56, but weak
        // Days against AES, years against Blowfish's dearer key setup: the method's own rate.
        {0, QStringLiteral("qhxzmvtkrwp"),
         QStringLiteral("Estimate: could be guessed in about 17 days\n11 characters (at least 8, at most 32 "
                        "for AES 256)"),
         TStatusTone::Failure},
        {1, QStringLiteral("qhxzmvtkrwp"), QString(), TStatusTone::Normal},
        {2, strongPwd,
         QStringLiteral("Estimate: would take centuries to guess\n22 characters (at least 8, at most 24 for "
                        "Triple-DES)"),
         TStatusTone::Success},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pwd.toStdString());
        TEstimateSeen empty, seen;
        bool visible = false;
        QString fieldDescription;
        PushModalHook([&](QDialog& d) {
            visible = d.findChild<QLabel*>(QStringLiteral("lblStrength"))->isVisible();
            // Read before any key is sent: with empty fields the line is visible but says nothing.
            empty = EstimateOf(d);
            Type(d, "edtPwd", c.Pwd);
            seen = EstimateOf(d);
            fieldDescription = Field(d, "edtPwd")->accessibleDescription();
            Type(d, "edtRepPwd", c.Pwd);
            // Cancel ends the row without a message box, also for entries that OK would refuse,
            // such as the 5 characters of "xK#9q".
            Press(d, "CancelBtn");
        });
        // Has to come before Execute, because the hook reads the estimate during that call.
        Dlg.SetMethod(c.Method);
        QString pwd;
        Dlg.Execute(QStringLiteral("T"), pwd, true, true, 8);
        EXPECT_TRUE(visible);
        EXPECT_TRUE(empty.Text.isEmpty());
        if (!c.Text.isEmpty()) EXPECT_EQ(seen.Text, c.Text);
        EXPECT_EQ(seen.Colour, StatusColor(Dlg.palette(), c.Tone));
        // The same content on one line: "Estimate: could be guessed instantly; 8 characters (at
        // least 8, …)".
        EXPECT_EQ(seen.Description, QString(seen.Text).replace(QLatin1Char('\n'), QStringLiteral("; ")));
        // The field carries the estimate as well, so it is available where the typing happens and
        // not just on the label.
        EXPECT_EQ(fieldDescription, seen.Description);
    }
    // Back to the first method for the run below, as the loop ended on another one.
    Dlg.SetMethod(0);

    // A weak password is told, not refused.
    PushModalHook([&](QDialog& d) {
        // "password" has exactly 8 characters, so it meets the minimum and only the estimate finds
        // it weak.
        Type(d, "edtPwd", weakPwd);
        Type(d, "edtRepPwd", weakPwd);
        Press(d, "OKBtn");
    });
    QString pwd;
    EXPECT_TRUE(Dlg.Execute(QStringLiteral("T"), pwd, true, true, 8));
    EXPECT_EQ(pwd, weakPwd);
}

// Changes the palette while the dialog is open. The estimate's colour must be worked out anew at
// once, without another keystroke.
TEST_F(PasswordDialog, LiveEstimateFollowsTheTheme) {
    QColor light, dark;
    PushModalHook([&](QDialog& d) {
        Type(d, "edtPwd", QStringLiteral("password"));
        light = EstimateOf(d).Colour;
        QPalette pal = d.palette();
        pal.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        pal.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
        // setPalette delivers the palette change before it returns, so the next line can already
        // read the new colour.
        d.setPalette(pal);
        dark = EstimateOf(d).Colour;
        EXPECT_GE(ContrastRatio(dark, pal.color(QPalette::Window)), 4.5);
        Press(d, "CancelBtn");
    });
    QString pwd;
    Dlg.Execute(QStringLiteral("T"), pwd, true, true, 8);
    // A single colour that happened to be readable on both backgrounds would pass the contrast
    // check, but not this one.
    EXPECT_NE(light, dark);
}

// Nothing is typed here: OK can succeed only if Generate filled both fields with the same text. It
// must also switch to visible text, so the user can see what was made.
TEST_F(PasswordDialog, GenerateFillsBothFieldsAndShowsThem) {
    QString first, repeat, again;
    bool shownDown = false, echoNormal = false, generateVisible = false;
    QString estimate;
    PushModalHook([&](QDialog& d) {
        generateVisible = d.findChild<QPushButton*>(QStringLiteral("btnGenerate"))->isVisible();
        Press(d, "btnGenerate");
        first = Field(d, "edtPwd")->text();
        repeat = Field(d, "edtRepPwd")->text();
        shownDown = d.findChild<QToolButton*>(QStringLiteral("btnShow"))->isChecked();
        echoNormal = Field(d, "edtPwd")->echoMode() == QLineEdit::Normal &&
                     Field(d, "edtRepPwd")->echoMode() == QLineEdit::Normal;
        estimate = EstimateOf(d).Text;
        // The second press must replace the first password in both fields; otherwise the OK below
        // would be refused as a mismatch.
        Press(d, "btnGenerate");
        again = Field(d, "edtPwd")->text();
        Press(d, "OKBtn");
    });
    QString pwd;
    EXPECT_TRUE(Dlg.Execute(QStringLiteral("T"), pwd, true, true, 8));
    EXPECT_TRUE(generateVisible);
    EXPECT_EQ(first.size(), kDefaultGeneratedLength);
    EXPECT_EQ(first, repeat);
    EXPECT_NE(first, again); // a new one each time
    EXPECT_EQ(pwd, again);
    EXPECT_TRUE(shownDown);
    EXPECT_TRUE(echoNormal);
    // Compares just the beginning, since the second line of the estimate gives the length.
    EXPECT_TRUE(estimate.startsWith(QStringLiteral("Estimate: would take centuries")))
        << estimate.toStdString();
    for (const QChar c : first)
        EXPECT_TRUE(kPasswordAlphabet.find(static_cast<char>(c.unicode())) != std::string_view::npos);

    // Decrypting asks for an existing password: nothing to generate.
    PushModalHook([&](QDialog& d) {
        generateVisible = d.findChild<QPushButton*>(QStringLiteral("btnGenerate"))->isVisible();
        Press(d, "CancelBtn");
    });
    // The false after pwd turns confirmation off, and the Generate button goes with it.
    Dlg.Execute(QStringLiteral("T"), pwd, false, false, 8);
    EXPECT_FALSE(generateVisible);
}

// Asks for a position so near the corner that the dialog would run off the work area, and checks
// where it is moved to.
TEST_F(PasswordDialog, SizeAndPlacement) {
    UseWorkArea({0, 0, 1920, 1040});
    QPoint pos;
    QSize size;
    int panels = 0;
    PushModalHook([&](QDialog& d) {
        pos = d.pos();
        size = d.size();
        // With confirmation all three panels count towards the height, unlike the two of the
        // single-field form.
        panels = d.findChild<QWidget*>(QStringLiteral("paPwd"))->height() +
                 d.findChild<QWidget*>(QStringLiteral("paConfirm"))->height() +
                 d.findChild<QWidget*>(QStringLiteral("paBottom"))->height();
        Press(d, "CancelBtn");
    });
    QString pwd;
    Dlg.Execute({1900, 1030}, QStringLiteral("T"), pwd, true, true, 8);
    // A lower bound only, as the width may grow with the texts.
    EXPECT_GE(size.width(), 271);
    EXPECT_EQ(size.height(), panels);
    // The far edges end up 20 and 30 pixels inside the work area: a dialog of 300 by 200 would sit
    // at (1600, 810), with its right edge at 1900 and its bottom at 1010.
    EXPECT_EQ(pos, QPoint(1920 - size.width() - 20, 1040 - size.height() - 30));
}

// Runs through five modal stages: the dialog with a short password, the length error, the dialog
// again, the mismatch error, and the dialog once more to cancel. The hooks below are queued in
// exactly that order.
TEST_F(PasswordDialog, GermanTexts) {
    TLanguage german("de");
    TNewPwdDialog dlg; // translated when created, so made after the language is set
    QString error;
    // Reading a missing key gives an empty string, so a text that was not collected shows up as a
    // failed comparison.
    std::map<std::string, QString> seen;
    PushModalHook([&](QDialog& d) {
        seen["lblPwd"] = d.findChild<QLabel*>(QStringLiteral("lblPwd"))->text();
        seen["lblRepPwd"] = d.findChild<QLabel*>(QStringLiteral("lblRepPwd"))->text();
        seen["edtPwd"] = Field(d, "edtPwd")->placeholderText();
        seen["edtRepPwd"] = Field(d, "edtRepPwd")->placeholderText();
        seen["btnShow"] = d.findChild<QToolButton*>(QStringLiteral("btnShow"))->toolTip();
        seen["OKBtn"] = d.findChild<QPushButton*>(QStringLiteral("OKBtn"))->text();
        seen["CancelBtn"] = d.findChild<QPushButton*>(QStringLiteral("CancelBtn"))->text();
        Type(d, "edtPwd", QStringLiteral("abc"));
        // Has to follow the typing of "abc", because the line is empty before that; the expected
        // text counts 3 characters.
        seen["lblStrength"] = d.findChild<QLabel*>(QStringLiteral("lblStrength"))->text();
        seen["btnGenerate"] = d.findChild<QPushButton*>(QStringLiteral("btnGenerate"))->text();
        Type(d, "edtRepPwd", QStringLiteral("abc"));
        Press(d, "OKBtn");
    });
    AnswerError(error);
    PushModalHook([&](QDialog& d) {
        // Only the first field is typed again. Its 8 characters pass the length check, and the
        // repeat field no longer matches, which leads to the other message.
        Type(d, "edtPwd", QStringLiteral("abcdefgh"));
        Press(d, "OKBtn");
    });
    AnswerError(error);
    PushModalHook([](QDialog& d) { Press(d, "CancelBtn"); });
    QString pwd;
    dlg.Execute(QStringLiteral("T"), pwd, true, true, 8);
    EXPECT_EQ(seen["lblPwd"], QStringLiteral("&Kennwort eingeben:"));
    EXPECT_EQ(seen["lblRepPwd"], QStringLiteral("Kennwort &wiederholen:"));
    EXPECT_EQ(seen["edtPwd"], QStringLiteral("Kennwort"));
    EXPECT_EQ(seen["edtRepPwd"], QStringLiteral("Kennwort bestätigen"));
    EXPECT_EQ(seen["btnShow"], QStringLiteral("Kennwort anzeigen"));
    EXPECT_EQ(seen["OKBtn"], QStringLiteral("&OK"));
    EXPECT_EQ(seen["CancelBtn"], QStringLiteral("&Abbrechen"));
    EXPECT_EQ(seen["lblStrength"], QStringLiteral("Schätzung: könnte sofort erraten werden\n"
                                                  "3 Zeichen (mindestens 8, höchstens 32 für AES 256)"));
    EXPECT_EQ(seen["btnGenerate"], QStringLiteral("&Generieren"));
    // The last box: the mismatch after the first one reported the length.
    EXPECT_EQ(error, QStringLiteral("Die Kennwortangaben stimmen nicht überein!"));
}

// Uses the fixture's dialog, which was created before the language was set. The message is still
// expected in German, so it has to be translated when shown and not when the dialog is made.
TEST_F(PasswordDialog, GermanMinimumLengthMessage) {
    TLanguage german("de");
    QString error;
    PushModalHook([](QDialog& d) {
        Type(d, "edtPwd", QStringLiteral("abc"));
        Type(d, "edtRepPwd", QStringLiteral("abc"));
        Press(d, "OKBtn");
    });
    AnswerError(error);
    PushModalHook([](QDialog& d) { Press(d, "CancelBtn"); });
    QString pwd;
    Dlg.Execute(QStringLiteral("T"), pwd, true, true, 8);
    EXPECT_EQ(error, QStringLiteral("Das Kennwort muss mindestens 8 Zeichen lang sein"));
}

} // namespace
} // namespace quarzel::test
