// SPDX-License-Identifier: GPL-3.0-or-later
// Window translation: which texts are translated, which are the user's and stay, and once only;
// the modal test hooks themselves; object names on every control of the dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/gui/HistoryCombo.h"
#include "app/gui/NewPwdDlg.h"
#include "app/gui/SelectDlg.h"
#include "app/gui/ShowMessageDlg.h"
#include "app/gui/TranslateComponent.h"
#include "GuiTestSupport.h"

namespace quarzel::test {
namespace {

// The first group of tests fills a dialog with English catalog texts, runs TranslateComponent over
// it and compares what each control shows afterwards. The language is chosen by a TLanguage object
// that has to exist before that call, because the lookup happens during it. The second group
// drives dialogs without a user: PushModalHook queues an answer, and ExecModal or a function that
// runs its own dialog uses it up. Answers must therefore be queued before the call that blocks.
// The naming checks use the same queue to look into dialogs that exist only while they run.
class TranslateWindow : public TGuiTest {};

// A window with one control of each kind, all carrying texts of the "dialogs" catalog.
struct TSampleWindow {
    // Owns everything below: the widgets become its children through the layouts and the action
    // through its parent argument. The raw pointers stay valid as long as this struct lives and
    // must not be deleted.
    QDialog Window;
    QLabel* Label;
    QPushButton* Button;
    QLineEdit* Edit;
    QComboBox* Fixed;
    QComboBox* Editable;
    THistoryCombo* History;
    QGroupBox* Group;
    QRadioButton* Radio;
    QCheckBox* Check;
    QTabWidget* Tabs;
    QLabel* Skipped;
    QAction* Action;

    TSampleWindow() {
        Window.setWindowTitle(QStringLiteral("Select directory"));
        auto* layout = new QVBoxLayout(&Window);
        Label = new QLabel(QStringLiteral("Directory:"));
        Label->setToolTip(QStringLiteral("Show files"));
        Button = new QPushButton(QStringLiteral("Cancel"));
        Button->setStatusTip(QStringLiteral("Update"));
        Edit = new QLineEdit(QStringLiteral("Password")); // the user's text
        // The same word as the text above, so a translated placeholder beside an unchanged text
        // shows that the two are told apart.
        Edit->setPlaceholderText(QStringLiteral("Password"));
        Fixed = new QComboBox;
        Fixed->addItems({QStringLiteral("Desktop"), QStringLiteral("Documents")});
        Editable = new QComboBox;
        // What sets this box apart from Fixed: its entries are expected to stay in English.
        Editable->setEditable(true);
        Editable->addItems({QStringLiteral("Network")});
        History = new THistoryCombo;
        History->AddItem(QStringLiteral("Computer"));
        Group = new QGroupBox(QStringLiteral("Directory"));
        auto* groupLayout = new QVBoxLayout(Group);
        Radio = new QRadioButton(QStringLiteral("&Yes"));
        // Sits one level deeper than the other controls, so translation has to descend into the
        // group box to reach it.
        groupLayout->addWidget(Radio);
        Check = new QCheckBox(QStringLiteral("Show password"));
        Tabs = new QTabWidget;
        Tabs->addTab(new QWidget, QStringLiteral("Network"));
        Tabs->setTabToolTip(0, QStringLiteral("Computer"));
        Skipped = new QLabel(QStringLiteral("Desktop"));
        Skipped->setProperty("noTranslate", true);
        Action = new QAction(QStringLiteral("Create folder"), &Window);
        // addAction lists the action on the window but takes no ownership, which is why the window
        // is also its parent.
        Window.addAction(Action);
        // Radio is left out because it already lies in the group's layout; adding it here would
        // move it out of the group. The element type is spelled out because the pointers have
        // different classes.
        for (QWidget* w : std::initializer_list<QWidget*>{Label, Button, Edit, Fixed, Editable, History,
                                                          Group, Check, Tabs, Skipped})
            layout->addWidget(w);
    }
};

TEST_F(TranslateWindow, TranslatesOurTextsAndLeavesTheUsers) {
    TLanguage german("de");
    TSampleWindow w;
    TranslateComponent(&w.Window, "dialogs");
    EXPECT_EQ(w.Window.windowTitle(), QStringLiteral("Verzeichnis auswählen"));
    EXPECT_EQ(w.Label->text(), QStringLiteral("Verzeichnis:"));
    EXPECT_EQ(w.Label->toolTip(), QStringLiteral("Dateien anzeigen"));
    EXPECT_EQ(w.Button->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(w.Button->statusTip(), QStringLiteral("Aktualisieren"));
    EXPECT_EQ(w.Edit->placeholderText(), QStringLiteral("Kennwort"));
    EXPECT_EQ(w.Edit->text(), QStringLiteral("Password"));
    EXPECT_EQ(w.Fixed->itemText(0), QStringLiteral("Desktop"));
    // This entry proves that the items of a fixed list are translated; "Desktop" reads the same in
    // German.
    EXPECT_EQ(w.Fixed->itemText(1), QStringLiteral("Dokumente"));
    // The tab below carries the same word and does become "Netzwerk", so the entry stays because
    // of where it is, not because the catalog lacks it.
    EXPECT_EQ(w.Editable->itemText(0), QStringLiteral("Network"));
    EXPECT_EQ(w.History->itemText(0), QStringLiteral("Computer"));
    EXPECT_EQ(w.Group->title(), QStringLiteral("Verzeichnis"));
    // The ampersand of the keyboard shortcut is part of the text that is looked up and of the
    // translation.
    EXPECT_EQ(w.Radio->text(), QStringLiteral("&Ja"));
    EXPECT_EQ(w.Check->text(), QStringLiteral("Kennwort anzeigen"));
    EXPECT_EQ(w.Tabs->tabText(0), QStringLiteral("Netzwerk"));
    EXPECT_EQ(w.Tabs->tabToolTip(0), QStringLiteral("Computer"));
    EXPECT_EQ(w.Skipped->text(), QStringLiteral("Desktop"));
    EXPECT_EQ(w.Action->text(), QStringLiteral("Verzeichnis erstellen"));
}

TEST_F(TranslateWindow, RunsOncePerWindow) {
    TLanguage german("de");
    TSampleWindow w;
    TranslateComponent(&w.Window, "dialogs");
    // A translation that is itself an English text of the catalog must not be looked up again.
    w.Label->setText(QStringLiteral("Cancel"));
    // "Cancel" has the translation "Abbrechen", so a second pass that looked the label up again
    // would change it.
    TranslateComponent(&w.Window, "dialogs");
    EXPECT_EQ(w.Label->text(), QStringLiteral("Cancel"));
}

TEST_F(TranslateWindow, EnglishAndOtherDomainsLeaveTheTexts) {
    {
        TSampleWindow w;
        TranslateComponent(&w.Window, "dialogs"); // English: no catalog
        EXPECT_EQ(w.Label->text(), QStringLiteral("Directory:"));
    }
    TLanguage german("de");
    TSampleWindow w;
    // German is active here, so the texts can stay only because of the domain that is asked.
    TranslateComponent(&w.Window, ""); // "default" has none of these texts
    EXPECT_EQ(w.Label->text(), QStringLiteral("Directory:"));
    EXPECT_EQ(w.Button->text(), QStringLiteral("Cancel"));
}

// Hooks run in the order they were pushed. A hook that returns without closing its dialog leaves
// it running, and the next hook in the queue is then applied.
class ModalHooks : public TGuiTest {};

TEST_F(ModalHooks, UnansweredDialogIsClosedAndCounted) {
    QDialog dlg;
    // With no hook queued the dialog would wait for ever; it is closed with result 0 instead and
    // the count goes up.
    EXPECT_EQ(ExecModal(dlg), 0);
    EXPECT_EQ(UnansweredDialogs(), 1);
    // The unanswered dialog was intended, so it is taken off the count again.
    ResetUnansweredDialogs();
}

TEST_F(ModalHooks, HooksChainOnADialogThatStaysOpen) {
    QDialog dlg;
    int calls = 0;
    PushModalHook([&](QDialog&) { ++calls; }); // leaves it open
    PushModalHook([&](QDialog& d) {
        ++calls;
        d.done(7);
    });
    // The first hook only counts, the second ends the dialog with 7, and that value comes back.
    EXPECT_EQ(ExecModal(dlg), 7);
    EXPECT_EQ(calls, 2);

    // A nested dialog takes the next hook; the outer one continues with the one after.
    std::vector<std::string> order;
    // While this hook is still running, the inner dialog takes the second hook and ends with 3.
    // The outer dialog is still open after that, so the third hook ends it with 4.
    PushModalHook([&](QDialog&) {
        order.push_back("outer");
        QDialog inner;
        EXPECT_EQ(ExecModal(inner), 3);
    });
    PushModalHook([&](QDialog& d) {
        order.push_back("inner");
        d.done(3);
    });
    PushModalHook([&](QDialog& d) {
        order.push_back("outer again");
        d.done(4);
    });
    EXPECT_EQ(ExecModal(dlg), 4);
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "outer again"}));

    ClickInNextDialog(QStringLiteral("noSuchButton"));
    EXPECT_EQ(ExecModal(dlg), 0); // a missing button closes the dialog instead of hanging
}

// Every control the program creates carries an object name the tests can find it by.
void ExpectNamed(QWidget& root) {
    // findChildren searches all levels, so controls that a class creates inside itself are checked
    // too, such as the line edit of an editable combo box.
    for (QWidget* w : root.findChildren<QWidget*>()) {
        // QAbstractButton covers push buttons, tool buttons, radio buttons and check boxes. Plain
        // containers are passed over.
        const bool control = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w);
        if (control) {
            EXPECT_FALSE(w->objectName().isEmpty())
                << w->metaObject()->className() << " in " << root.objectName().toStdString();
        }
    }
    // findChildren does not return the widget it starts from, so the root needs its own check.
    EXPECT_FALSE(root.objectName().isEmpty());
}

TEST_F(ModalHooks, EveryControlHasAnObjectName) {
    TNewPwdDialog pwd;
    ExpectNamed(pwd);
    // This dialog is created inside the function that runs it, so it can be inspected only from a
    // hook. The reject lets the call below return.
    PushModalHook([](QDialog& d) {
        ExpectNamed(d);
        d.reject();
    });
    RunShowMsgDialog(DefaultDialogPos, QStringLiteral("x"), 0, mdtConfirmYesNo, QMessageBox::Yes,
                     dmActiveForm);
    PushModalHook([](QDialog& d) {
        ExpectNamed(d);
        d.reject();
    });
    RunSelectDialog(QStringLiteral("T"), QStringLiteral("Q"), mtConfirmation, 0, {QStringLiteral("a")},
                    QStringLiteral("o"));
    QWidget holder;
    // The holder needs a name as well, since ExpectNamed checks its root. The combo box is put
    // into it to be checked as a child.
    holder.setObjectName(QStringLiteral("holder"));
    new THistoryCombo(&holder);
    ExpectNamed(holder);
}

} // namespace
} // namespace quarzel::test
