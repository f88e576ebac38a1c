// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's input rules: choosing the direction already chosen changes nothing, and Enter
// in any field starts the run while a focused button does its own job.
#include <QLineEdit>

#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

// What the direction switch would change: the file field, the folders shown and remembered for
// the other direction, the password.
struct TDirectionState {
    TDirection Direction;
    QString Files, Source, Dest, LSrc, LDest;
    bool HasPwd;
    bool operator==(const TDirectionState&) const = default;
};

QString FieldText(THauptForm& F, const char* Name) {
    return F.findChild<QComboBox*>(QString::fromLatin1(Name))->currentText();
}

TDirectionState StateOf(THauptForm& F) {
    return {F.Direction(),
            FieldText(F, "FileEdit"),
            FieldText(F, "SourceDirEdit"),
            FieldText(F, "DestDirEdit"),
            F.LSrc(),
            F.LDest(),
            !F.Pwd().empty()};
}

// After a switch there and back, both directions hold folders, so a second run of the handler
// would swap them while the radio still shows the same direction.
TEST_F(MainFormTest, ChoosingTheChosenDirectionAgainChangesNothing) {
    struct TCase {
        const char* Name;
        TDirection Chosen;
        bool ByAccelerator;
    };
    const TCase cases[] = {{"click on Encrypt", TDirection::Encrypt, false},
                           {"Alt+E", TDirection::Encrypt, true},
                           {"click on Decrypt", TDirection::Decrypt, false},
                           {"Alt+D", TDirection::Decrypt, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto f = Make();
        Show(*f);
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
        SetText(*f, "SourceDirEdit", "/plain/in/");
        SetText(*f, "DestDirEdit", "/plain/out/");
        Child<QRadioButton>(*f, "rbDecrypt")->click();
        SetText(*f, "SourceDirEdit", "/sealed/in/");
        SetText(*f, "DestDirEdit", "/sealed/out/");
        if (c.Chosen == TDirection::Encrypt) Child<QRadioButton>(*f, "rbEncrypt")->click();
        // A run holds the password again (its folder does not exist: nothing else happens).
        SetText(*f, "FileEdit", "report.txt");
        AnswerPassword(QStringLiteral("password1"));
        Child<QPushButton>(*f, "btnProcess")->click();
        ASSERT_FALSE(f->Pwd().empty()) << Status(*f).toStdString();
        const TDirectionState before = StateOf(*f);
        ASSERT_EQ(before.Direction, c.Chosen);

        auto* radio = Child<QRadioButton>(*f, c.Chosen == TDirection::Encrypt ? "rbEncrypt" : "rbDecrypt");
        if (c.ByAccelerator) {
            f->activateWindow(); // the password dialog had the focus
            ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
            QTest::keyClick(f.get(), c.Chosen == TDirection::Encrypt ? Qt::Key_E : Qt::Key_D,
                            Qt::AltModifier);
            ASSERT_TRUE(QTest::qWaitFor([&radio] { return radio->hasFocus(); }))
                << "the accelerator did not act";
        } else {
            radio->click();
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(StateOf(*f) == before)
            << "files " << Text(*f, "FileEdit").toStdString() << ", source "
            << Text(*f, "SourceDirEdit").toStdString() << ", LSrc " << f->LSrc().toStdString();
    }
}

// Enter in a field presses Start (here the password prompt opens and is cancelled); on a focused
// button it presses that button instead.
TEST_F(MainFormTest, EnterInAnyFieldStarts) {
    Tmp.Write("src/a.txt", "alpha\n");
    struct TCase {
        const char* Focus;
        bool Starts;
    };
    const TCase cases[] = {{"SourceDirEdit", true}, {"FileEdit", true},   {"DestDirEdit", true},
                           {"cbxCipher", true},     {"cbInfo", true},     {"cbSubDir", true},
                           {"rbEncrypt", true},     {"btnProcess", true}, {"EndeBtn", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Focus);
        auto f = Make();
        Show(*f);
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
        SetText(*f, "SourceDirEdit", Tmp / "src");
        SetText(*f, "DestDirEdit", Tmp / "enc");
        SetText(*f, "FileEdit", "a.txt");
        bool asked = false;
        if (c.Starts)
            PushModalHook([&asked](QDialog& d) {
                asked = d.objectName() == QLatin1String("NewPwdDialog");
                d.reject();
            });
        auto* w = Child<QWidget>(*f, c.Focus);
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([w] { return w->hasFocus(); }));
        auto* combo = qobject_cast<QComboBox*>(w);
        QWidget* target = combo && combo->lineEdit() ? combo->lineEdit() : w;
        QTest::keyClick(target, Qt::Key_Return);
        if (c.Starts) {
            EXPECT_TRUE(asked) << "no password prompt";
            EXPECT_EQ(Status(*f), QStringLiteral("Nothing to do!"));
            EXPECT_TRUE(f->isVisible());
            // What the field held is still there: Enter did not take it into a list.
            EXPECT_EQ(Text(*f, "FileEdit"), QStringLiteral("a.txt"));
        } else {
            EXPECT_FALSE(f->isVisible()) << "Quit did not quit";
        }
    }
}

} // namespace
} // namespace quarzel::test
