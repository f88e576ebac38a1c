// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard in every window, English and German: one accelerator per control and none twice,
// the focus on the default button visible from the start, and Tab going in the order the eye does.
#include <QGroupBox>
#include <QImage>
#include <QMenu>

#include <map>
#include <set>

#include "env/Translate.h"
#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

// The letter after a single "&" ("&&" is a literal ampersand), lower case; null without one.
QChar Mnemonic(const QString& Text) {
    for (qsizetype i = 0; i + 1 < Text.size(); ++i) {
        if (Text[i] != QLatin1Char('&')) continue;
        if (Text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return Text[i + 1].toLower();
    }
    return {};
}

// The captions of a window that can carry an accelerator, by object name: buttons, labels of a
// field and group titles that are shown.
std::map<QString, QString> Captions(QWidget& Window) {
    std::map<QString, QString> out;
    for (QWidget* w : Window.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || !w->isVisibleTo(&Window)) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            out[w->objectName()] = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy())
            out[w->objectName()] = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            out[w->objectName()] = g->title();
    }
    return out;
}

std::map<QString, QString> Captions(QMenu& Menu) {
    std::map<QString, QString> out;
    for (QAction* a : Menu.actions())
        if (!a->isSeparator()) out[a->objectName()] = a->text();
    return out;
}

// Each required control has an accelerator, and no letter serves two captions.
void ExpectUniqueAccelerators(const std::string& Window, const std::map<QString, QString>& Captions,
                              const std::vector<const char*>& Required) {
    SCOPED_TRACE(Window);
    for (const char* name : Required) {
        const auto it = Captions.find(QString::fromLatin1(name));
        ASSERT_NE(it, Captions.end()) << "no control " << name;
        EXPECT_FALSE(Mnemonic(it->second).isNull()) << name << ": " << it->second.toStdString();
    }
    std::map<QChar, QString> owner;
    for (const auto& [name, text] : Captions) {
        const QChar m = Mnemonic(text);
        if (m.isNull()) continue;
        const auto [it, fresh] = owner.emplace(m, name);
        EXPECT_TRUE(fresh) << "Alt+" << QString(m).toStdString() << " twice: " << it->second.toStdString()
                           << " and " << name.toStdString() << " (" << text.toStdString() << ")";
    }
}

class KeyboardTest : public MainFormTest {
  protected:
    static QString FocusName(QWidget& Window) {
        QWidget* w = Window.focusWidget();
        // The line edit of an editable combo box stands for its combo box.
        while (w && w->objectName().isEmpty())
            w = w->parentWidget();
        return w ? w->objectName() : QString();
    }
};

TEST_F(KeyboardTest, AcceleratorsAreUniquePerWindowInBothLanguages) {
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        TLanguage lang(language);
        Tmp.Write("pick/sub/a.txt", "a");
        auto f = Make();
        Show(*f);
        auto main = Captions(*f);
        ExpectUniqueAccelerators("main window", main,
                                 {"rbEncrypt", "rbDecrypt", "laMethod", "laSource", "laFiles", "laDest",
                                  "cbInfo", "cbComp", "cbSubDir", "btnProcess", "EndeBtn"});
        // The Start button's captions during a run take letters of their own as well.
        for (const char* caption : {"Sto&p", "Cancel &file"}) {
            main[QStringLiteral("btnProcess")] = QString::fromStdString(gettext(caption));
            ExpectUniqueAccelerators(std::string("main window, ") + caption, main, {"btnProcess"});
        }

        SetText(*f, "SourceDirEdit", Tmp / "pick");
        SetText(*f, "FileEdit", "a.txt");
        PushModalHook([](QDialog& d) {
            ExpectUniqueAccelerators("password dialog", Captions(d),
                                     {"lblPwd", "lblRepPwd", "OKBtn", "CancelBtn"});
            d.reject();
        });
        Child<QPushButton>(*f, "btnProcess")->click();

        // The picker, its context menu, and the delete question it asks.
        PushModalHook([](QDialog& d) {
            ExpectUniqueAccelerators("picker", Captions(d),
                                     {"spbDesktop", "spbMyFiles", "spbComputer", "spbNetwork", "laDir",
                                      "cbxFiles", "btbOK", "btbCancel"});
            auto* menu = d.findChild<QMenu*>(QStringLiteral("PopupMenu"));
            ASSERT_NE(menu, nullptr);
            ExpectUniqueAccelerators("picker menu", Captions(*menu),
                                     {"itmCreate", "itmDelete", "itmUpdate", "cancel1"});
            d.findChild<QAction*>(QStringLiteral("itmDelete"))->trigger();
            d.reject();
        });
        PushModalHook([](QDialog& d) {
            ExpectUniqueAccelerators("delete question", Captions(d),
                                     {"btnSelect0", "btnSelect1", "btnCancel"});
            d.reject();
        });
        Child<QToolButton>(*f, "SourceSelectBtn")->click();
        EXPECT_TRUE(std::filesystem::exists(Tmp / "pick/sub/a.txt"));
    }
}

// The accelerators act: Alt with a check box's letter ticks it, with a label's letter the field
// gets the focus, F1 opens the about box.
TEST_F(KeyboardTest, AcceleratorsAndF1Act) {
    auto f = Make();
    Show(*f);
    QTRY_VERIFY(f->isActiveWindow());
    auto* recurse = Child<QCheckBox>(*f, "cbSubDir");
    const bool before = recurse->isChecked();
    QTest::keyClick(f.get(), Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(recurse->isChecked() != before); // a shortcut clicks with a short animation
    QTest::keyClick(f.get(), Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(FocusName(*f), QStringLiteral("DestDirEdit"));
    QString about;
    PushModalHook([&about](QDialog& d) {
        about = static_cast<QMessageBox&>(d).text();
        d.done(0);
    });
    QTest::keyClick(f.get(), Qt::Key_F1);
    QTRY_COMPARE(about, THauptForm::AboutText());
}

// Tab visits the controls top to bottom and left to right, and comes back round.
TEST_F(KeyboardTest, TabFollowsTheVisualOrder) {
    auto f = Make();
    Show(*f);
    Child<QRadioButton>(*f, "rbEncrypt")->setFocus(Qt::TabFocusReason);
    QStringList seen{FocusName(*f)};
    for (int i = 0; i < 15; ++i) {
        QTest::keyClick(f->focusWidget(), Qt::Key_Tab);
        seen << FocusName(*f);
    }
    // The status line is the last stop, so that a screen reader can read it again.
    const QStringList expected = {"rbEncrypt", "cbxCipher", "SourceDirEdit", "SourceSelectBtn",
                                  "FileEdit",  "FileBtn",   "DestDirEdit",   "DestSelectBtn",
                                  "cbInfo",    "cbComp",    "cbSubDir",      "btnProcess",
                                  "InfoBtn",   "EndeBtn",   "StatusBar",     "rbEncrypt"};
    EXPECT_EQ(seen, expected) << seen.join(QLatin1Char(' ')).toStdString();
}

// Tab in the dialogs the window opens goes the same way: top to bottom, left to right, and round.
TEST_F(KeyboardTest, TabFollowsTheVisualOrderInTheDialogs) {
    Tmp.Write("pick/a.txt", "a");
    auto f = Make();
    Show(*f);
    SetText(*f, "SourceDirEdit", Tmp / "pick");
    SetText(*f, "FileEdit", "a.txt");
    struct TCase {
        const char* Window;
        const char* Opener; // the main window's button that opens it
        QStringList Expected;
    };
    // The picker's root buttons are one stop, as a radio group is (the arrows move inside it); its
    // home button is hidden without a home folder, its file pane without "Show files".
    const TCase cases[] = {
        {"password dialog",
         "btnProcess",
         {"edtPwd", "edtRepPwd", "btnGenerate", "btnShow", "OKBtn", "CancelBtn", "edtPwd"}},
        {"picker",
         "SourceSelectBtn",
         {"spbComputer", "ShellTreeView", "cbxFiles", "spbUp", "spbNew", "cbxSelectedDir", "btbOK",
          "btbCancel", "spbComputer"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Window);
        QStringList seen;
        PushModalHook([&c, &seen](QDialog& d) {
            auto* first = d.findChild<QWidget*>(c.Expected.first());
            ASSERT_NE(first, nullptr);
            first->setFocus(Qt::TabFocusReason);
            seen << FocusName(d);
            for (qsizetype i = 1; i < c.Expected.size(); ++i) {
                QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
                seen << FocusName(d);
            }
            d.reject();
        });
        Child<QAbstractButton>(*f, c.Opener)->click();
        EXPECT_EQ(seen, c.Expected) << seen.join(QLatin1Char(' ')).toStdString();
    }
}

// The window opens with the focus on Start, and that focus can be seen: the button looks different
// from the same button without the focus.
TEST_F(KeyboardTest, StartHasAVisibleFocusFromTheStart) {
    auto f = Make();
    Show(*f);
    auto* start = Child<QPushButton>(*f, "btnProcess");
    QTRY_VERIFY(start->hasFocus());
    const QImage focused = start->grab().toImage();
    Child<QPushButton>(*f, "EndeBtn")->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(!start->hasFocus());
    const QImage plain = start->grab().toImage();
    EXPECT_NE(focused, plain);
}

} // namespace
} // namespace quarzel::test
