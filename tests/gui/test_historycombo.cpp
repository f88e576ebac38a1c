// SPDX-License-Identifier: GPL-3.0-or-later
// History combo boxes over a real INI file: order, duplicates, the plain-field style, focus
// handling and saving on destruction.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>
#include <memory>
#include <sstream>

#include "app/gui/HistoryCombo.h"
#include "GuiTestSupport.h"
#include "platform/IniFile.h"

namespace quarzel::test {
namespace {

// Checks THistoryCombo from outside: a test feeds it entries, edit text or focus events, then
// compares the list shown and the bytes of an INI file. Google Test builds a new fixture for each
// test, so histories cannot leak from one test to the next through the file. LoadFromIni reads the
// entries and also fixes where the destructor will write them, so tests close an inner scope
// before they look at the saved file. Dir is a fixture member and therefore outlives the combos
// local to a test body, whose destructors may still write into it.
class HistoryCombo : public TGuiTest {
  protected:
    QTemporaryDir Dir;
    std::string Ini() const { return Dir.filePath(QStringLiteral("quarzel.ini")).toStdString(); }
    // The temporary stream replaces the whole file and closes at the end of the statement, so the
    // text is on disk before a combo loads it.
    void WriteIni(const std::string& text) const { std::ofstream(Ini()) << text; }
    std::string ReadIni() const {
        std::ifstream in(Ini());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Reads through QComboBox's own item access, so it checks the rows the user would see and their
// order.
QStringList Items(const THistoryCombo& c) {
    QStringList list;
    for (int i = 0; i < c.count(); ++i)
        list << c.itemText(i);
    return list;
}

// sendEvent delivers synchronously and leaves ownership with the caller, so the event can live on
// the stack and results can be checked at once, without a shown or active window.
void Focus(THistoryCombo& c, QEvent::Type type, Qt::FocusReason reason = Qt::TabFocusReason) {
    QFocusEvent e(type, reason);
    QApplication::sendEvent(&c, &e);
}

// Enters the field, puts a text in and leaves it, as a user tabbing through does.
void EnterTypeLeave(THistoryCombo& c, const QString& text) {
    // Entering has to come before the text change: the text present at this moment is what leaving
    // compares against to set Modified.
    Focus(c, QEvent::FocusIn);
    c.setEditText(text);
    Focus(c, QEvent::FocusOut);
}

TEST_F(HistoryCombo, MostRecentFirstWithoutDuplicates) {
    THistoryCombo c;
    c.AssignList({QStringLiteral("/srv/a"), QStringLiteral("/srv/b"), QStringLiteral("/srv/c"),
                  QStringLiteral("/home/data"), QStringLiteral("/srv/e")});
    // Differs from the fourth entry only in case, so that entry is replaced: the count stays five
    // and the new spelling moves to the front.
    c.AddItem(QStringLiteral("/HOME/Data"));
    EXPECT_EQ(Items(c),
              (QStringList{QStringLiteral("/HOME/Data"), QStringLiteral("/srv/a"), QStringLiteral("/srv/b"),
                           QStringLiteral("/srv/c"), QStringLiteral("/srv/e")}));

    THistoryCombo full;
    for (int i = 0; i < 15; ++i)
        full.AddItem(QStringLiteral("entry %1").arg(i));
    // The list already holds 15 entries, the default maximum, so a sixteenth pushes out the last
    // one.
    full.AddItem(QStringLiteral("entry 15"));
    EXPECT_EQ(full.count(), 15);
    EXPECT_EQ(full.itemText(0), QStringLiteral("entry 15"));
    EXPECT_EQ(full.itemText(14), QStringLiteral("entry 1")); // entry 0, the oldest, is gone

    // An entry may carry an object; the list keeps it beside the text.
    int tag = 0;
    // "entry 3" is already listed, so adding it again moves it to the front with its object and
    // the count stays 15.
    full.AddItemObject(QStringLiteral("entry 3"), &tag);
    EXPECT_EQ(full.count(), 15);
    EXPECT_EQ(full.HistoryList().Objects(0), &tag);
    EXPECT_EQ(full.itemData(0).value<quintptr>(), reinterpret_cast<quintptr>(&tag));
    full.DeleteItem(QStringLiteral("entry 3"));

    // Deleting ignores case too. Removing "entry 3" left 14 entries, this leaves 13, and "entry
    // 14" becomes the first.
    full.DeleteItem(QStringLiteral("ENTRY 15"));
    EXPECT_EQ(full.count(), 13);
    EXPECT_EQ(full.itemText(0), QStringLiteral("entry 14"));
}

TEST_F(HistoryCombo, FindItemMatchesBeginningsWithoutCase) {
    THistoryCombo c;
    c.AssignList(
        {QStringLiteral("/home/ann/Documents"), QStringLiteral("/home/bob"), QStringLiteral("/HOME/ann")});
    // The searched text must be a beginning of the entry, not the reverse: "/home/ann/x" finds
    // nothing although "/HOME/ann" is listed. "/home/ann" fits entries 0 and 2 and the lower index
    // wins; an empty text fits the first entry.
    const struct {
        const char* Text;
        int Exp;
    } cases[] = {{"/home/ann", 0},    {"/home/B", 1}, {"/HOME/ANN/doc", 0},
                 {"/home/ann/x", -1}, {"", 0},        {"zzz", -1}};
    for (const auto& k : cases)
        EXPECT_EQ(c.FindItem(QString::fromUtf8(k.Text)), k.Exp) << k.Text;
}

TEST_F(HistoryCombo, MaxItemsAcceptsOneToHundred) {
    THistoryCombo c;
    EXPECT_EQ(c.MaxItems(), 15);
    for (int i = 0; i < 10; ++i)
        c.AddItem(QString::number(i));
    // Values outside 1 to 100 are ignored rather than clamped: 101 leaves the maximum at 15, not
    // 100.
    for (int bad : {0, -1, 101}) {
        c.SetMaxItems(bad);
        EXPECT_EQ(c.MaxItems(), 15) << bad;
        EXPECT_EQ(c.count(), 10) << bad;
    }
    // Lowering the maximum trims at once from the old end: of 9 down to 0, only 9, 8 and 7 remain.
    c.SetMaxItems(3);
    EXPECT_EQ(c.MaxItems(), 3);
    EXPECT_EQ(Items(c), (QStringList{QStringLiteral("9"), QStringLiteral("8"), QStringLiteral("7")}));
    c.SetMaxItems(100);
    EXPECT_EQ(c.MaxItems(), 100);

    THistoryCombo assigned;
    assigned.SetMaxItems(2);
    // AssignList keeps the given order, so the maximum cuts off the tail, here "c".
    assigned.AssignList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(Items(assigned), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(HistoryCombo, PlainFieldWhileEmptyOrReadOnly) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* c = new THistoryCombo(&window);
    layout->addWidget(c);
    window.resize(300, 60);
    window.show();
    QTRY_VERIFY(c->isVisible());

    EXPECT_FALSE(c->HasDropDown());
    // Measured while the list is empty, as the baseline for the narrower edit area once the button
    // appears.
    const int plainEditWidth = c->lineEdit()->width();
    c->showPopup();
    EXPECT_FALSE(c->view()->isVisible());

    c->setEditText(QStringLiteral("typed, not yet added"));
    c->AddItem(QStringLiteral("/first"));
    EXPECT_TRUE(c->HasDropDown());
    EXPECT_EQ(c->currentText(), QStringLiteral("typed, not yet added")); // the text stays
    // The button takes room from the edit area again.
    EXPECT_LT(c->lineEdit()->width(), plainEditWidth);
    c->showPopup();
    QTRY_VERIFY(c->view()->isVisible());
    c->hidePopup();

    // Read-only hides the drop-down but keeps the entry, so switching back restores the button
    // without a reload.
    c->SetReadOnly(true);
    EXPECT_FALSE(c->HasDropDown());
    EXPECT_TRUE(c->lineEdit()->isReadOnly());
    EXPECT_EQ(c->count(), 1);
    c->SetReadOnly(false);
    EXPECT_TRUE(c->HasDropDown());

    c->DeleteItem(QStringLiteral("/first"));
    EXPECT_FALSE(c->HasDropDown());
    EXPECT_EQ(c->currentText(), QStringLiteral("typed, not yet added"));
}

TEST_F(HistoryCombo, LeavingTheFieldAddsItsTextAndSetsModified) {
    THistoryCombo c;
    c.AddItem(QStringLiteral("/old"));
    c.setEditText(QStringLiteral("/start"));

    // Modified ignores case, yet the entry still takes the newly typed spelling.
    EnterTypeLeave(c, QStringLiteral("/START")); // same text but for case
    EXPECT_FALSE(c.Modified());
    EXPECT_EQ(c.itemText(0), QStringLiteral("/START"));

    EnterTypeLeave(c, QStringLiteral("/other"));
    EXPECT_TRUE(c.Modified());
    EXPECT_EQ(Items(c),
              (QStringList{QStringLiteral("/other"), QStringLiteral("/START"), QStringLiteral("/old")}));

    // While Modified, entering keeps the earlier saved text: back to "/START" is no change.
    EnterTypeLeave(c, QStringLiteral("/start"));
    EXPECT_FALSE(c.Modified());

    // An empty text is not added.
    EnterTypeLeave(c, QString());
    EXPECT_EQ(c.count(), 3);

    // Opening the drop-down list or switching windows does not count as leaving.
    Focus(c, QEvent::FocusIn);
    c.setEditText(QStringLiteral("/half typed"));
    Focus(c, QEvent::FocusOut, Qt::PopupFocusReason);
    Focus(c, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    EXPECT_EQ(c.FindItem(QStringLiteral("/half")), -1);

    // Without auto update, leaving still sets Modified but adds nothing to the list.
    THistoryCombo manual;
    manual.SetAutoUpdate(false);
    EnterTypeLeave(manual, QStringLiteral("/typed"));
    EXPECT_TRUE(manual.Modified());
    EXPECT_EQ(manual.count(), 0);
}

TEST_F(HistoryCombo, RealFocusChangesUpdateTheHistory) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* c = new THistoryCombo(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(c);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    // Real focus events need an active window, so the test is skipped where the platform grants
    // none.
    if (!QTest::qWaitForWindowActive(&window)) GTEST_SKIP() << "the platform does not activate windows";
    c->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(c->hasFocus());
    QTest::keyClicks(c->lineEdit(), "/typed/path");
    other->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(c->count(), 1);
    EXPECT_EQ(c->itemText(0), QStringLiteral("/typed/path"));
    EXPECT_TRUE(c->Modified());
}

TEST_F(HistoryCombo, SavedOnDestructionAndLoadedBack) {
    {
        THistoryCombo c;
        c.LoadFromIni(Ini(), "Source"); // no file yet: nothing loaded, names kept for saving
        EXPECT_EQ(c.count(), 0);
        c.AssignList({QStringLiteral("/one"), QStringLiteral(" "), QStringLiteral("Straße")});
    }
    const std::string text = ReadIni();
    EXPECT_NE(text.find("[Source]"), std::string::npos) << text;
    EXPECT_NE(text.find("History0=/one"), std::string::npos) << text;
    EXPECT_NE(text.find("History1=?"), std::string::npos) << text; // a single blank, kept as "?"
    EXPECT_NE(text.find("History2=Straße"), std::string::npos) << text;

    THistoryCombo back;
    back.LoadFromIni(Ini(), "source"); // section names ignore case
    EXPECT_EQ(Items(back),
              (QStringList{QStringLiteral("/one"), QStringLiteral(" "), QStringLiteral("Straße")}));
    EXPECT_TRUE(back.HasDropDown());
    back.SetIniFileName({}); // not saved again
}

TEST_F(HistoryCombo, LoadingSkipsGapsAndReadsQuestionMarkAsBlank) {
    // Only indexes 0 to 14 are read under the default maximum, so History15 is left out. The
    // missing keys and the empty History3 are passed over, and indexes 0, 2 and 5 become rows 0, 1
    // and 2.
    WriteIni("[Files]\nHistory0=*.txt\nHistory2=?\nHistory5=*.doc\nHistory15=beyond the maximum\n"
             "History3=\n[Other]\nHistory1=not this section\n");
    THistoryCombo c;
    c.LoadFromIni(Ini(), "Files");
    EXPECT_EQ(Items(c), (QStringList{QStringLiteral("*.txt"), QStringLiteral(" "), QStringLiteral("*.doc")}));
    // With no section name the destructor saves nothing.
    c.SetIniSection({});
}

TEST_F(HistoryCombo, EraseSectionDecidesAboutOldKeys) {
    const std::string old = "[Dest]\nHistory0=a\nHistory1=b\nHistory2=c\nHistory3=d\n[Keep]\nx=1\n";
    for (const bool erase : {false, true}) {
        SCOPED_TRACE(erase);
        WriteIni(old);
        {
            THistoryCombo c;
            c.LoadFromIni(Ini(), "Dest");
            // Must be set before the scope ends, because the destructor does the saving. Without
            // erasing, only History0 is overwritten and the old History3 stays "d"; with erasing,
            // the section's old keys go. [Keep] survives both ways.
            c.SetEraseSection(erase);
            c.AssignList({QStringLiteral("new")});
        }
        const TIniFile ini(Ini());
        EXPECT_EQ(ini.ReadString("Dest", "History0", "-"), "new");
        EXPECT_EQ(ini.ReadString("Dest", "History3", "-"), erase ? "-" : "d");
        EXPECT_EQ(ini.ReadString("Keep", "x", "-"), "1");
    }
}

TEST_F(HistoryCombo, LoadedNeedsBothNamesAndEmptySectionSavesNothing) {
    WriteIni("[Source]\nHistory0=/from/file\n");
    THistoryCombo c;
    // Setting a name does not load anything by itself; Loaded does, and only once file and section
    // are both known.
    c.SetIniFileName(Ini());
    c.Loaded();
    EXPECT_EQ(c.count(), 0); // no section yet
    c.SetIniSection("Source");
    c.Loaded();
    EXPECT_EQ(Items(c), QStringList{QStringLiteral("/from/file")});

    {
        THistoryCombo unnamed;
        unnamed.LoadFromIni(Ini(), "");
        EXPECT_EQ(unnamed.count(), 0);
        unnamed.AddItem(QStringLiteral("/not saved"));
    }
    // c is still alive here, so an unchanged file shows that the destructor of the combo with the
    // empty section wrote nothing.
    EXPECT_EQ(ReadIni(), "[Source]\nHistory0=/from/file\n");
    c.SetIniFileName({});
}

TEST_F(HistoryCombo, SaveFailureAtDestructionDoesNotThrow) {
    // Neither parent folder is created, so there is no file to load and no place to save. The
    // combo is destroyed inside the checked block, which puts the save attempt under the check as
    // well.
    const std::string unreachable = Dir.filePath(QStringLiteral("missing/folder/quarzel.ini")).toStdString();
    EXPECT_NO_THROW({
        THistoryCombo c;
        c.LoadFromIni(unreachable, "Source");
        c.AddItem(QStringLiteral("/x"));
    });
}

} // namespace
} // namespace quarzel::test
