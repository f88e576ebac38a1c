// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader gets from every window, read through Qt's accessibility interfaces: the
// names and roles of the controls, no focusable control without a name, the status line as a
// live status bar reachable by Tab, the progress bar with its count, and the announcements.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <QTreeView>

#include <fstream>
#include <functional>
#include <vector>

#include "app/gui/Accessibility.h"
#include "app/gui/SelectDlg.h"
#include "app/gui/ShellDirDlg.h"
#include "app/gui/ShowMessageDlg.h"
#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

// Compares what Qt's accessibility interfaces report for live widgets with tables of expected
// rows. Read takes a snapshot of one object, and ExpectNamesAndRoles checks a window's rows with
// it, then sweeps the whole window through UnnamedControls, so a control left out of a table is
// still caught. Modal dialogs are read inside a hook, which must be queued before the call that
// opens the dialog. The tests of the status line and the progress bar call Read directly, because
// there the value changes while the window lives.
std::string S(const QString& Text) {
    return Text.toStdString();
}

// Holds copies of the strings, so it can be compared after the widget has changed or gone. The
// defaults are what an object without an accessible interface yields.
struct TSeen {
    QAccessible::Role Role = QAccessible::NoRole;
    QString Name;  // the accessible name
    QString Label; // the name of the label that labels it, where one does
    QString Description;
};

// Never fails by itself: without an interface the result keeps NoRole and empty strings, which
// then shows up as a mismatch in the caller's checks.
TSeen Read(QObject* Object) {
    TSeen seen;
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(Object);
    if (!i) return seen;
    seen.Role = i->role();
    seen.Name = i->text(QAccessible::Name);
    seen.Description = i->text(QAccessible::Description);
    // Each relation pairs an interface with its kind. Only the first label counts, and its own
    // accessible name is what gets stored.
    const auto labels = i->relations(QAccessible::Label);
    if (!labels.isEmpty()) seen.Label = labels.first().first->text(QAccessible::Name);
    return seen;
}

// Every control the keyboard reaches must say what it is: by its name or by a label.
QStringList UnnamedControls(QWidget& Window) {
    QStringList unnamed;
    for (QWidget* w : Window.findChildren<QWidget*>()) {
        // Leaves out what Tab cannot stop at: controls hidden within the window, those whose focus
        // policy lacks Tab, and those that pass their focus on to a proxy, which is then the one
        // that needs the name.
        if (!w->isVisibleTo(&Window) || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
        const TSeen seen = Read(w);
        // Trimmed, so a name made of blanks counts as none. One of the two is enough: a combo box
        // may have no name of its own as long as a label names it.
        if (seen.Name.trimmed().isEmpty() && seen.Label.trimmed().isEmpty())
            unnamed << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                  : w->objectName());
    }
    return unnamed;
}

// One row of a table. For example, cbxCipher with a null Name and the Label "Method:" has its role
// and label compared, while its own name is left alone.
struct TExpected {
    const char* Object;
    QAccessible::Role Role;
    const char* Name;  // nullptr: not checked (a value, such as a field's text)
    const char* Label; // nullptr: not checked
};

// Also useful with an empty table: the loop does nothing and the sweep for unnamed controls still
// runs.
void ExpectNamesAndRoles(QWidget& Window, const std::vector<TExpected>& Table) {
    for (const TExpected& e : Table) {
        // findChild looks only below the window, so a row for the window itself, such as
        // HauptForm, has to be matched by its object name first.
        QWidget* w = Window.objectName() == QLatin1String(e.Object)
                         ? &Window
                         : Window.findChild<QWidget*>(QLatin1String(e.Object));
        // A missing control ends this function, and with it the remaining rows and the sweep, but
        // not the calling test or hook.
        ASSERT_NE(w, nullptr) << e.Object;
        const TSeen seen = Read(w);
        EXPECT_EQ(seen.Role, e.Role) << e.Object;
        if (e.Name) {
            EXPECT_EQ(S(seen.Name), e.Name) << e.Object;
        }
        if (e.Label) {
            EXPECT_EQ(S(seen.Label), e.Label) << e.Object;
        }
    }
    // The names are joined into one string, so a failure lists every unnamed control at once.
    EXPECT_EQ(S(UnnamedControls(Window).join(QLatin1Char(' '))), "") << qPrintable(Window.objectName());
}

using R = QAccessible::Role;

const std::vector<TExpected> MainWindowEnglish = {
    {"HauptForm", R::Window, "File encryption", nullptr},
    {"rbEncrypt", R::RadioButton, "Encrypt files", nullptr},
    {"rbDecrypt", R::RadioButton, "Decrypt files", nullptr},
    {"cbxCipher", R::ComboBox, nullptr, "Method:"},
    {"SourceDirEdit", R::ComboBox, nullptr, "Source directory:"},
    {"FileEdit", R::ComboBox, nullptr, "File names or filter:"},
    {"DestDirEdit", R::ComboBox, nullptr, "Destination directory:"},
    {"SourceSelectBtn", R::Button, "Select source directory", nullptr},
    {"FileBtn", R::Button, "Select files", nullptr},
    {"DestSelectBtn", R::Button, "Select destination directory", nullptr},
    {"cbInfo", R::CheckBox, "Insert file date and attribute", nullptr},
    {"cbComp", R::CheckBox, "Compress files", nullptr},
    {"cbSubDir", R::CheckBox, "Recurse subdirectories", nullptr},
    {"btnProcess", R::Button, "Start", nullptr},
    {"InfoBtn", R::Button, "About the program", nullptr},
    {"EndeBtn", R::Button, "Quit", nullptr},
    {"pbRun", R::ProgressBar, "Progress", nullptr},
    {"pbFile", R::ProgressBar, "Current file", nullptr},
    {"StatusBar", R::StatusBar, "Status", nullptr}, // named so while it is empty
};

// Only a selection of rows; the sweep in ExpectNamesAndRoles still covers the rest of the window
// in German.
const std::vector<TExpected> MainWindowGerman = {
    {"rbEncrypt", R::RadioButton, "Dateien verschlüsseln", nullptr},
    {"SourceDirEdit", R::ComboBox, nullptr, "Quellverzeichnis:"},
    {"SourceSelectBtn", R::Button, "Quellverzeichnis auswählen", nullptr},
    {"InfoBtn", R::Button, "Info zum Programm", nullptr},
    {"pbRun", R::ProgressBar, "Fortschritt", nullptr},
    {"pbFile", R::ProgressBar, "Aktuelle Datei", nullptr},
    {"StatusBar", R::StatusBar, "Status", nullptr},
};

// Adds nothing to its base, so the check for unanswered dialogs and unused hooks applies to each
// test here.
class AccessibilityTest : public MainFormTest {};

TEST_F(AccessibilityTest, MainWindowNamesAndRolesInBothLanguages) {
    {
        auto f = Make();
        Show(*f);
        ExpectNamesAndRoles(*f, MainWindowEnglish);
    }
    {
        // Declared before the window, so the window is built in German and destroyed before the
        // language goes back to English.
        const TLanguage german("de");
        auto f = Make();
        Show(*f);
        ExpectNamesAndRoles(*f, MainWindowGerman);
    }
}

TEST_F(AccessibilityTest, PickerNamesItsViewsAndExposesItsRootsAsAChoice) {
    for (const char* language : {"en", "de"}) {
        const TLanguage lang(language);
        const bool de = std::string(language) == "de";
        TShellDirDialog dlg;
        // show returns at once, unlike a modal run, so the picker can be read here without a hook.
        dlg.show();
        const std::vector<TExpected> table = {
            {"spbDesktop", R::RadioButton, "Desktop", nullptr},
            {"spbMyFiles", R::RadioButton, nullptr, nullptr},
            {"spbComputer", R::RadioButton, "Computer", nullptr},
            {"spbNetwork", R::RadioButton, nullptr, nullptr},
            {"spbHome", R::Button, nullptr, nullptr},
            {"spbUp", R::Button, de ? "Eine Ebene nach oben" : "One folder up", nullptr},
            {"spbNew", R::Button, de ? "Neues Verzeichnis erstellen" : "Create new folder", nullptr},
            {"ShellTreeView", R::Tree, de ? "Verzeichnisse" : "Folders", nullptr},
            {"ShellListView", R::Tree, de ? "Verzeichnisinhalt" : "Folder contents", nullptr},
            {"cbxFiles", R::CheckBox, nullptr, nullptr},
            {"btbOK", R::Button, "OK", nullptr},
        };
        SCOPED_TRACE(language);
        ExpectNamesAndRoles(dlg, table);
        // One root is chosen, and the checked state says which.
        QAccessibleInterface* computer =
            QAccessible::queryAccessibleInterface(dlg.findChild<QWidget*>("spbComputer"));
        // The test has clicked nothing, so this is the root the picker starts with.
        EXPECT_TRUE(computer->state().checked);
        QAccessibleInterface* desktop =
            QAccessible::queryAccessibleInterface(dlg.findChild<QWidget*>("spbDesktop"));
        EXPECT_FALSE(desktop->state().checked);
    }
}

// Read inside a dialog the test opened, before the hook answers it.
TEST_F(AccessibilityTest, MessageAndChoiceDialogsNameEveryControl) {
    // Open blocks until the hook closes the dialog; Table is what the hook expects to find in it.
    struct TCase {
        const char* What;
        std::function<void()> Open;
        std::vector<TExpected> Table;
    };
    const std::vector<TCase> cases = {
        {"message",
         [] { ShowMsgOfType(QStringLiteral("Delete it?"), mdtConfirm); },
         {{"stInfo", R::StaticText, "Delete it?", nullptr}}},
        {"choice",
         [] {
             // The captions carry accelerators but the expected names do not: "&Trash" must be
             // read out as "Trash".
             RunSelectDialog(QStringLiteral("Delete folder"), QStringLiteral("Delete \"x\"?"), mtConfirmation,
                             0, {QStringLiteral("&Trash"), QStringLiteral("&Delete")},
                             QStringLiteral("&Always"));
         },
         {{"btnSelect0", R::Button, "Trash", nullptr}, {"cbOption", R::CheckBox, "Always", nullptr}}},
        {"about box", [] { InfoMessage(QStringLiteral("About it")); }, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        bool seen = false;
        // Capturing by reference is fine because the hook runs during Open, while seen and c still
        // exist. A failed assertion inside ExpectNamesAndRoles returns only from there, so reject
        // is still reached and Open can return.
        PushModalHook([&](QDialog& d) {
            seen = true;
            ExpectNamesAndRoles(d, c.Table);
            d.reject();
        });
        c.Open();
        // Ties a dialog that never appeared to its case through the trace; the fixture would
        // report only a leftover hook.
        EXPECT_TRUE(seen);
    }
}

TEST_F(AccessibilityTest, PasswordDialogNamesEveryControl) {
    Tmp.Write("src/a.txt", "a");
    auto f = Make();
    Show(*f);
    // The source folder and file name give Start a file to work on, so that it gets as far as
    // asking for the password.
    SetText(*f, "SourceDirEdit", Tmp / "src");
    SetText(*f, "FileEdit", "a.txt");
    bool seen = false;
    PushModalHook([&](QDialog& d) {
        seen = true;
        // The names of the two password fields are not compared, being values; their labels are
        // what identifies them.
        ExpectNamesAndRoles(d, {{"edtPwd", R::EditableText, nullptr, "Enter password:"},
                                {"edtRepPwd", R::EditableText, nullptr, "Repeat password:"},
                                {"btnShow", R::CheckBox, "Show password", nullptr},
                                {"OKBtn", R::Button, "OK", nullptr},
                                {"CancelBtn", R::Button, "Cancel", nullptr}});
        d.reject();
    });
    Child<QPushButton>(*f, "btnProcess")->click();
    EXPECT_TRUE(seen);
}

TEST_F(AccessibilityTest, StatusLineIsReachedByTabAndCarriesItsWholeText) {
    auto f = Make();
    Show(*f);
    auto* line = Child<TStatusLine>(*f, "StatusBar");
    auto* quit = Child<QPushButton>(*f, "EndeBtn");
    quit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(quit, Qt::Key_Tab);
    EXPECT_TRUE(line->hasFocus()) << "Tab after Quit went to "
                                  << qPrintable(QApplication::focusWidget()
                                                    ? QApplication::focusWidget()->objectName()
                                                    : QStringLiteral("nothing"));
    // A text longer than the line is elided on screen, never for the screen reader.
    const QString longText =
        QStringLiteral("Encrypting: ") + QString(400, QLatin1Char('x')) + QStringLiteral("/end.txt");
    f->SetStatusText(longText.toStdString());
    // Shows that the text, 12 + 400 + 8 = 420 characters, really was shortened on screen. Without
    // this the next check would also pass on a line wide enough for all of it.
    EXPECT_NE(line->DisplayedText(), longText);
    EXPECT_EQ(Read(line).Name, longText);
}

// The events that carry these changes to a screen reader are checked over AT-SPI
// (scripts/atspi-check.py): Qt sends none while no assistive technology listens.
TEST_F(AccessibilityTest, ProgressBarCarriesTheCountOfTheRun) {
    const auto src = Tmp.Path() / "src";
    std::filesystem::create_directories(src);
    for (const char* n : {"a.txt", "b.txt"})
        std::ofstream(src / n) << "some text";
    auto f = Make({"-e", "-p:secret", "-s:" + src.string(), "-o:" + (Tmp / "out"), "-w", "*.txt"});
    auto* bar = Child<QProgressBar>(*f, "pbRun");
    // Read before the window is shown: no count may be announced before there is a run.
    EXPECT_EQ(S(Read(bar).Description), "");
    Show(*f);
    // Being idle could also hold before the run has begun, so the wait asks for the blue status
    // too. It allows 20 seconds instead of the usual 5, as real files are processed.
    QTRY_VERIFY_WITH_TIMEOUT(!f->Processing() && f->StatusColor() == TStatusColor::scBlue, 20000);
    EXPECT_EQ(S(Read(bar).Name), "Progress");
    // The two files written above match "*.txt", hence "2 / 2". The count goes into the
    // description, so the name stays "Progress".
    EXPECT_EQ(S(Read(bar).Description), "2 / 2");
    // Once the line has a text, that text is its name, in place of the "Status" it has while
    // empty.
    EXPECT_EQ(S(Read(Child<QWidget>(*f, "StatusBar")).Name), S(Status(*f)));
}

} // namespace
} // namespace quarzel::test
