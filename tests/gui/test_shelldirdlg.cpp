// SPDX-License-Identifier: GPL-3.0-or-later
// The directory picker driven by its widgets on real temporary folders: results, roots,
// history, deleting and trashing through the context menu, the file pane and the keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <memory>

#include "app/gui/ShellDirDlg.h"
#include "env/ProgramInfo.h"
#include "platform/IniFile.h"
#include "ShellDirTestSupport.h"
#include "UndeletableFile.h"

namespace quarzel::test {
namespace {

// The picker returns its result through the same string that carried the start folder. Doubled and
// trailing separators are folded into one, and the root stays "/" instead of becoming "//".
TEST_F(ShellDirDialogTest, OkReturnsTheFolderWithOneTrailingSeparator) {
    MakeDir(QStringLiteral("a/b"));
    const struct {
        QString Start, Expected;
    } cases[] = {
        {P(QStringLiteral("a/b")), P(QStringLiteral("a/b/"))},
        {P(QStringLiteral("a/b/")), P(QStringLiteral("a/b/"))},
        {P(QStringLiteral("a//b")), P(QStringLiteral("a/b/"))},
        {QStringLiteral("/"), QStringLiteral("/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Start.toStdString());
        // A copy is passed because the run overwrites it.
        QString dir = c.Start;
        bool okEnabled = false;
        const bool ok = Run(dir, [&](TShellDirDialog& d) {
            // The button's state is read before the click, since the click closes the dialog.
            okEnabled = Child<QPushButton>(d, "btbOK")->isEnabled();
            Child<QPushButton>(d, "btbOK")->click();
        });
        EXPECT_TRUE(okEnabled);
        EXPECT_TRUE(ok);
        EXPECT_EQ(dir, c.Expected);
    }
}

TEST_F(ShellDirDialogTest, CancelLeavesTheFolderAsItWas) {
    MakeDir(QStringLiteral("a"));
    // Escape is sent to the tree, not to the dialog, so the case also shows that the tree lets the
    // key through.
    for (const char* button : {"btbCancel", "esc"}) {
        SCOPED_TRACE(button);
        QString dir = P(QStringLiteral("a"));
        const bool ok = Run(dir, [&](TShellDirDialog& d) {
            if (QLatin1String(button) == QLatin1String("esc"))
                QTest::keyClick(Child<QTreeView>(d, "ShellTreeView"), Qt::Key_Escape);
            else
                Child<QPushButton>(d, "btbCancel")->click();
            // Checked inside the callback: cancelling has to hide the dialog at once, not only
            // when the run returns.
            EXPECT_FALSE(d.isVisible());
        });
        EXPECT_FALSE(ok);
        // The string keeps even its spelling; a cancelled run adds no trailing separator, and the
        // history gets no entry.
        EXPECT_EQ(dir, P(QStringLiteral("a")));
        EXPECT_TRUE(Dlg->History().isEmpty());
    }
}

TEST_F(ShellDirDialogTest, MissingStartFolderOpensTheDocumentsFolderUnderComputer) {
    // A path that does not exist and a null string must take the same way out.
    for (const QString& start : {P(QStringLiteral("does/not/exist")), QString()}) {
        SCOPED_TRACE(start.toStdString());
        QString dir = start;
        QString tree, field;
        bool computerDown = false;
        Run(dir, [&](TShellDirDialog& d) {
            tree = d.TreePath();
            field = Field(d);
            computerDown = Child<QToolButton>(d, "spbComputer")->isChecked();
        });
        EXPECT_EQ(tree, Documents());
        EXPECT_EQ(field, Documents());
        EXPECT_TRUE(computerDown);
        EXPECT_EQ(Dlg->RootFolder(), rfMyComputer);
        // The callback does not press OK, so the fallback folder is shown but not written into the
        // caller's string.
        EXPECT_EQ(dir, start);
    }
}

TEST_F(ShellDirDialogTest, FolderOnANetworkMountSelectsTheNetworkRoot) {
    MakeDir(QStringLiteral("net/share/x"));
    MakeDir(QStringLiteral("local"));
    const QString mount = P(QStringLiteral("net/share"));
    // The provider stands in for the system's mount list, so no real network folder is needed. The
    // lambda holds its own copy of the path because the dialog calls it later, during the runs.
    TShellDirDialog::SetNetworkMountProvider([mount] { return QStringList{mount}; });

    QString dir = P(QStringLiteral("net/share/x"));
    bool networkDown = false;
    QString tree;
    Run(dir, [&](TShellDirDialog& d) {
        networkDown = Child<QToolButton>(d, "spbNetwork")->isChecked();
        tree = d.TreePath();
    });
    EXPECT_TRUE(networkDown);
    EXPECT_EQ(Dlg->RootFolder(), rfNetwork);
    EXPECT_EQ(tree, P(QStringLiteral("net/share/x")));

    // The same dialog and the same mount are used again. A folder outside the mount must take the
    // root back from the network to the computer, so the choice is made anew on each run.
    dir = P(QStringLiteral("local"));
    Run(dir, [&](TShellDirDialog& d) { networkDown = Child<QToolButton>(d, "spbNetwork")->isChecked(); });
    EXPECT_FALSE(networkDown);
    EXPECT_EQ(Dlg->RootFolder(), rfMyComputer);
}

// The network root without a mounted network folder says so instead of showing an empty tree.
TEST_F(ShellDirDialogTest, EmptyNetworkRootSaysNothingIsMounted) {
    MakeDir(QStringLiteral("net/share"));
    const QString mount = P(QStringLiteral("net/share"));
    struct TCase {
        const char* Name;
        QStringList Mounts;
        const char* Button;
        bool Note;
    };
    const TCase cases[] = {{"nothing mounted", {}, "spbNetwork", true},
                           {"one share", {mount}, "spbNetwork", false},
                           {"back to the computer", {}, "spbComputer", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TShellDirDialog::SetNetworkMountProvider([m = c.Mounts] { return m; });
        QString dir = P(QStringLiteral("net"));
        // Starts as the opposite of what is expected, so a callback that did not run cannot pass.
        bool shown = !c.Note;
        QString text;
        Run(dir, [&](TShellDirDialog& d) {
            Child<QToolButton>(d, "spbNetwork")->click();
            // The comparison goes through std::string because comparing two char pointers would
            // compare addresses. In the third case the network root is opened first, so the note
            // has been due once and must disappear again.
            if (std::string(c.Button) != "spbNetwork") Child<QToolButton>(d, c.Button)->click();
            auto* note = Child<QLabel>(d, "laEmptyRoot");
            shown = note->isVisible();
            text = note->text();
        });
        EXPECT_EQ(shown, c.Note);
        // The text is expected in the hidden cases too: only the label's visibility changes, not
        // its wording.
        EXPECT_EQ(text, QStringLiteral("No network folders are mounted"));
    }
}

TEST_F(ShellDirDialogTest, HistoryKeepsOneEntryPerFolderAndAtMostFifteen) {
    // Makes the folder and confirms it with OK, the step that puts it into the history.
    auto choose = [&](const QString& rel) {
        MakeDir(rel);
        QString dir = P(rel);
        EXPECT_TRUE(Run(dir, [](TShellDirDialog& d) { Child<QPushButton>(d, "btbOK")->click(); }));
    };
    choose(QStringLiteral("one"));
    choose(QStringLiteral("two"));
    choose(QStringLiteral("one"));
    // Newest comes first. Choosing "one" again moves it to the front instead of adding a second
    // entry.
    EXPECT_EQ(Dlg->History(), (QStringList{P(QStringLiteral("one")), P(QStringLiteral("two"))}));

    // Sixteen new folders for fifteen places: f0 to f15 push out "one", "two" and finally f0,
    // which leaves f15 first and f1 last.
    for (int i = 0; i < 16; ++i)
        choose(QStringLiteral("f%1").arg(i));
    ASSERT_EQ(Dlg->History().size(), 15);
    EXPECT_EQ(Dlg->History().first(), P(QStringLiteral("f15")));
    EXPECT_EQ(Dlg->History().last(), P(QStringLiteral("f1")));
    EXPECT_FALSE(Dlg->History().contains(P(QStringLiteral("f0"))));

    // The field offers the history as its list.
    QString dir = P(QStringLiteral("one"));
    // "one" has dropped out of the history by now, so a count of 15 also shows that the start
    // folder is not added to the list.
    int items = 0;
    Run(dir, [&](TShellDirDialog& d) { items = Child<QComboBox>(d, "cbxSelectedDir")->count(); });
    EXPECT_EQ(items, 15);
}

TEST_F(ShellDirDialogTest, TypedTextEnablesOkOnlyForAnExistingFolder) {
    MakeDir(QStringLiteral("start"));
    MakeDir(QStringLiteral("a-folder-with-a-rather-long-name-beyond-fifteen/inner"));
    WriteFile(QStringLiteral("plain-file"));
    // The path is far longer than fifteen characters, so a length limit on the field would show up
    // as cut text below.
    const QString longPath = P(QStringLiteral("a-folder-with-a-rather-long-name-beyond-fifteen/inner"));
    QString dir = P(QStringLiteral("start"));
    const bool ok = Run(dir, [&](TShellDirDialog& d) {
        auto* edit = Child<QComboBox>(d, "cbxSelectedDir")->lineEdit();
        auto* okButton = Child<QPushButton>(d, "btbOK");
        const struct {
            QString Text;
            bool Enabled;
        } cases[] = {
            {P(QStringLiteral("missing")), false},
            {P(QStringLiteral("plain-file")), false},
            {QString(), false},
            {longPath, true},
        };
        for (const auto& c : cases) {
            // The field is emptied before each case because typed keys are added to what is there.
            // For the null string this clearing is the whole input.
            edit->clear();
            QTest::keyClicks(edit, c.Text);
            EXPECT_EQ(edit->text(), c.Text) << "typed text was cut";
            EXPECT_EQ(okButton->isEnabled(), c.Enabled) << c.Text.toStdString();
            if (!c.Enabled) {
                // Enter does not close with a folder that is not there.
                QTest::keyClick(edit, Qt::Key_Return);
                EXPECT_TRUE(d.isVisible());
            }
        }
        // Relies on the table's last row being the existing folder, whose text is still in the
        // field; here Enter must close the dialog as OK does.
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(dir, longPath + QLatin1Char('/'));
    // The history stores the folder without the trailing separator that the returned path carries.
    EXPECT_EQ(Dlg->History().value(0), longPath);
}

TEST_F(ShellDirDialogTest, FolderLinkPutsItsTargetIntoTheField) {
    MakeDir(QStringLiteral("target/deep"));
    MakeDir(QStringLiteral("links"));
    // A symbolic link, so the selected entry and the folder it leads to have different paths.
    ASSERT_TRUE(QFile::link(P(QStringLiteral("target/deep")), P(QStringLiteral("links/shortcut"))));
    QString dir = P(QStringLiteral("links"));
    const bool ok = Run(dir, [&](TShellDirDialog& d) {
        SelectInTree(d, P(QStringLiteral("links/shortcut")));
        // Polled rather than read once, since the field may follow the selection with a delay. The
        // click on OK has to wait for it, or the result could still be the old folder.
        EXPECT_TRUE(WaitFor([&] { return Field(d) == P(QStringLiteral("target/deep")); }))
            << Field(d).toStdString();
        Child<QPushButton>(d, "btbOK")->click();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(dir, P(QStringLiteral("target/deep/")));
}

TEST_F(ShellDirDialogTest, HiddenFoldersOnlyWhenAskedFor) {
    MakeDir(QStringLiteral("top/.secret"));
    MakeDir(QStringLiteral("top/open"));
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        QStringList names;
        QString dir = P(QStringLiteral("top"));
        // The number passed along matches the folders that should appear: two with hidden ones
        // shown (.secret and open), otherwise only open.
        Run(
            dir,
            [&](TShellDirDialog& d) { names = NamesBelowCurrent(d, QStringLiteral("top"), hidden ? 2 : 1); },
            true, {}, hidden);
        EXPECT_EQ(names.contains(QStringLiteral(".secret")), hidden) << names.join(',').toStdString();
        EXPECT_TRUE(names.contains(QStringLiteral("open")));
    }
}

// Deleting through the context menu: the question first, then the folder goes or stays.
class ShellDirDeleteTest : public ShellDirDialogTest {
  protected:
    // Opens the picker at Rel, runs "Delete folder" with the answer given by Button (an object
    // name of the selection dialog), and returns the question seen.
    QString DeleteThrough(const QString& Rel, const char* Button, TMessage* Result) {
        QString question;
        QString dir = P(Rel);
        // The hook gets the plain pointer; the fixture's Dlg keeps ownership and outlives the
        // call.
        TShellDirDialog* dlg = Dlg.get();
        // The hooks are used in the order they are pushed: this one runs in the picker, the next
        // one in the question that the action opens. trigger() comes back only after the question
        // is answered, so both must be queued before Execute starts.
        PushModalHook([dlg](QDialog&) {
            dlg->findChild<QAction*>(QStringLiteral("itmDelete"))->trigger();
            // The picker is closed only if it is still open, so that Execute returns in either
            // case.
            if (dlg->isVisible()) dlg->reject();
        });
        // The reference to the local variable stays valid because Execute is modal and finishes
        // before this function returns.
        PushModalHook([&question, Button](QDialog& d) {
            question = d.findChild<QLabel*>(QStringLiteral("stCaption"))->text();
            d.findChild<QPushButton*>(QString::fromLatin1(Button))->click();
        });
        // The message is the third window to appear, so its reader is queued last. A null Result
        // means that no message is expected; a reader left in the queue would wait for a window
        // that does not come.
        if (Result) ReadNextMessage(*Result);
        Dlg->Execute(QStringLiteral("Pick"), false, true, true, {}, dir);
        return question;
    }
};

TEST_F(ShellDirDeleteTest, DefinitelyDeletesTheTreeAndReportsTheCounts) {
    WriteFile(QStringLiteral("parent/victim/a.txt"));
    WriteFile(QStringLiteral("parent/victim/sub/ro.txt"));
    // Removing a file on Unix needs write permission on its folder, not on the file, so a
    // read-only file must not hold up the deletion.
    QFile::setPermissions(P(QStringLiteral("parent/victim/sub/ro.txt")), QFile::ReadOwner);
    TMessage msg;
    const QString question = DeleteThrough(QStringLiteral("parent/victim"), "btnSelect0", &msg);
    // The question counts what will go: the folder sub and the two files.
    EXPECT_EQ(question, QStringLiteral("Delete \"%1\"\nwith 1 folder(s) and 2 file(s) inside?")
                            .arg(P(QStringLiteral("parent/victim"))));
    EXPECT_EQ(msg.Title, QStringLiteral("Information"));
    // The question counted only what lies inside, one folder. The report counts victim itself as
    // well, hence two.
    EXPECT_EQ(msg.Text, QStringLiteral("2 directories with 2 files deleted!"));
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("parent/victim"))));
    EXPECT_TRUE(QFileInfo(P(QStringLiteral("parent"))).isDir());
    // The tree left the folder for its parent.
    EXPECT_EQ(Dlg->TreePath(), P(QStringLiteral("parent")));
}

TEST_F(ShellDirDeleteTest, CancelledQuestionDeletesNothing) {
    WriteFile(QStringLiteral("victim/a.txt"));
    const QString question = DeleteThrough(QStringLiteral("victim"), "btnCancel", nullptr);
    EXPECT_FALSE(question.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(P(QStringLiteral("victim/a.txt"))));
    // With nothing deleted the tree has no reason to move to the parent and stays where it was.
    EXPECT_EQ(Dlg->TreePath(), P(QStringLiteral("victim")));
}

TEST_F(ShellDirDeleteTest, TrashMovesTheFolderAndSaysSo) {
    WriteFile(QStringLiteral("victim/a.txt"));
    TMessage msg;
    // btnSelect1 is the trash answer of the question; btnSelect0 in the other tests deletes for
    // good.
    DeleteThrough(QStringLiteral("victim"), "btnSelect1", &msg);
    EXPECT_EQ(msg.Title, QStringLiteral("Information"));
    EXPECT_EQ(msg.Text, QStringLiteral("%1 moved to the Trash!").arg(P(QStringLiteral("victim"))));
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("victim"))));
    // The freedesktop trash keeps the moved items in its "files" folder below the user's data
    // location.
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    // Searched with a wildcard because an item may be renamed in the trash if its name is already
    // taken there.
    const QStringList inTrash =
        QDir(trash + QStringLiteral("/files")).entryList({QStringLiteral("victim*")}, QDir::Dirs);
    ASSERT_FALSE(inTrash.isEmpty());
    EXPECT_TRUE(
        QFileInfo::exists(trash + QStringLiteral("/files/") + inTrash.first() + QStringLiteral("/a.txt")));
}

TEST_F(ShellDirDeleteTest, TrashFailureIsReportedAndNothingIsDeleted) {
    WriteFile(QStringLiteral("victim/a.txt"));
    QTemporaryDir data;
    {
        // The file is created and closed by the inner block. With a plain file of that name in the
        // way, the trash folder cannot be created.
        QFile blocker(data.filePath(QStringLiteral("Trash"))); // a file where the trash should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    // The data location is looked up through this variable, so the trash moves into the temporary
    // folder that holds the blocking file. It must be set before the picker tries the trash.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    TMessage msg;
    DeleteThrough(QStringLiteral("victim"), "btnSelect1", &msg);
    // Put back as soon as the deletion is over, since the variable belongs to the whole process
    // and later tests look it up too.
    qputenv("XDG_DATA_HOME", old);
    // The message names the trash folder that could not be used, and why.
    EXPECT_TRUE(
        msg.Text.startsWith(QStringLiteral("Could not move %1 to the Trash:\n%2: ")
                                .arg(P(QStringLiteral("victim")), data.filePath(QStringLiteral("Trash")))))
        << msg.Text.toStdString();
    // A failed move must not turn into a permanent deletion.
    EXPECT_TRUE(QFileInfo::exists(P(QStringLiteral("victim/a.txt"))));
}

TEST_F(ShellDirDeleteTest, UndeletableFileShowsTheErrorInsteadOfTheCount) {
    WriteFile(QStringLiteral("victim/stuck/locked.txt"));
    WriteFile(QStringLiteral("victim/free.txt"));
    TMessage msg;
    {
        // The lock has to cover the whole deletion and ends with the block, so the folder is back
        // to normal before the checks and the cleanup of the temporary files.
        TUndeletable lock(P(QStringLiteral("victim/stuck")));
        // Without a working lock the deletion would succeed and the checks below would say nothing
        // about errors.
        ASSERT_TRUE(lock.Ok());
        DeleteThrough(QStringLiteral("victim"), "btnSelect0", &msg);
    }
    EXPECT_EQ(msg.Title, QStringLiteral("Error"));
    EXPECT_EQ(msg.Text, QStringLiteral("Error deleting directory:\n%1!").arg(P(QStringLiteral("victim"))));
    EXPECT_TRUE(QFileInfo::exists(P(QStringLiteral("victim/stuck/locked.txt"))));
    // One stuck folder does not spare the rest: free.txt is gone although the deletion as a whole
    // is reported as failed.
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("victim/free.txt"))));
}

TEST_F(ShellDirDialogTest, ShowFilesTogglesTheFilePaneAndTheWindowWidth) {
    MakeDir(QStringLiteral("folder"));
    WriteFile(QStringLiteral("folder/file.txt"));
    WriteFile(QStringLiteral("folder/archive.zip"));
    QString dir = P(QStringLiteral("folder"));
    Run(dir, [&](TShellDirDialog& d) {
        auto* files = Child<QCheckBox>(d, "cbxFiles");
        auto* left = Child<QWidget>(d, "PanelLeft");
        auto* right = Child<QWidget>(d, "PanelRight");
        auto* splitter = Child<QSplitter>(d, "Splitter");
        EXPECT_TRUE(files->isVisible());
        // An assertion that ends the callback, because each click below toggles the box and a
        // wrong start would turn every later check round.
        ASSERT_FALSE(files->isChecked());
        EXPECT_FALSE(right->isVisible());
        // Widths are polled throughout, since the layout may settle only after events have been
        // handled. With the pane hidden, the window is exactly as wide as the left panel.
        EXPECT_TRUE(WaitFor([&] { return d.width() == left->width(); })) << d.width() << " " << left->width();
        const int leftWidth = left->width();

        files->click();
        EXPECT_TRUE(right->isVisible());
        // The window grows by the splitter's handle and the pane's initial 390 pixels, so the tree
        // keeps its width instead of giving up space.
        EXPECT_TRUE(WaitFor([&] { return d.width() == leftWidth + splitter->handleWidth() + 390; }))
            << d.width();
        EXPECT_TRUE(WaitFor([&] { return left->width() == leftWidth && right->width() == 390; }))
            << left->width() << " " << right->width();
        // The pane lists the files of the folder, no folders.
        auto* list = Child<QTreeView>(d, "ShellListView");
        // QFileSystemModel reads folders in the background, so the rows arrive later. Two are
        // expected: file.txt and archive.zip.
        EXPECT_TRUE(WaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 2; }));

        // A wider pane is remembered when it is hidden and comes back at that width.
        splitter->setSizes({leftWidth, 300});
        EXPECT_TRUE(WaitFor([&] { return right->width() == 300; }));
        files->click();
        EXPECT_FALSE(right->isVisible());
        // Hiding takes the pane's width off the window again; the width of 300 must survive until
        // the next click shows the pane.
        EXPECT_TRUE(WaitFor([&] { return d.width() == left->width(); })) << d.width();
        files->click();
        EXPECT_TRUE(WaitFor([&] { return right->width() == 300; })) << right->width();
        // Leaves the pane hidden, as the run found it.
        files->click();
    });
}

TEST_F(ShellDirDialogTest, FilePaneListsZipArchivesOnlyAsAskedAndHiddenFilesOnlyWithHidden) {
    WriteFile(QStringLiteral("folder/file.txt"));
    // The extension is in capitals, so the second case also shows that archives are recognised
    // whatever the case of their letters.
    WriteFile(QStringLiteral("folder/archive.ZIP"));
    WriteFile(QStringLiteral("folder/.hidden"));
    MakeDir(QStringLiteral("folder/sub"));
    const struct {
        bool ZipAsFiles, Hidden;
        QStringList Names;
    } cases[] = {
        {true, false, {QStringLiteral("archive.ZIP"), QStringLiteral("file.txt")}},
        {false, false, {QStringLiteral("file.txt")}},
        {false, true, {QStringLiteral(".hidden"), QStringLiteral("file.txt")}},
    };
    // Ticked once before the first run; the box has to stay ticked through all three, as the
    // callbacks do not touch it.
    Child<QCheckBox>(*Dlg, "cbxFiles")->setChecked(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Names.join(',').toStdString());
        QStringList names;
        // Waits for the expected number of rows and then reads the names, so a missing or extra
        // entry fails here as well as in the comparison. The folder sub appears in none of the
        // lists.
        PushModalHook([&](QDialog&) {
            auto* list = Child<QTreeView>(*Dlg, "ShellListView");
            EXPECT_TRUE(
                WaitFor([&] { return list->model()->rowCount(list->rootIndex()) == c.Names.size(); }));
            for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r)
                names << list->model()->index(r, 0, list->rootIndex()).data().toString();
            Dlg->reject();
        });
        QString dir = P(QStringLiteral("folder"));
        // After the title come the switches for hidden entries, the file view and archives as
        // files, then the home folder, empty here.
        Dlg->Execute(QStringLiteral("Pick"), c.Hidden, true, c.ZipAsFiles, {}, dir);
        // Sorted here so that the comparison does not depend on the order in which the pane shows
        // the files.
        names.sort(Qt::CaseInsensitive);
        EXPECT_EQ(names, c.Names);
    }
}

TEST_F(ShellDirDialogTest, ShowFilesIsOfferedOnlyWithFileView) {
    MakeDir(QStringLiteral("folder"));
    QString dir = P(QStringLiteral("folder"));
    // Starts as true, the value that must not remain.
    bool visible = true;
    Run(
        dir, [&](TShellDirDialog& d) { visible = Child<QCheckBox>(d, "cbxFiles")->isVisible(); }, false);
    EXPECT_FALSE(visible);
}

TEST_F(ShellDirDialogTest, ShortcutsPressTheirButtons) {
    MakeDir(QStringLiteral("home/inner"));
    MakeDir(QStringLiteral("net"));
    const QString net = P(QStringLiteral("net"));
    // A single mount gives the network root one known folder, which Ctrl+W is then expected to
    // open.
    TShellDirDialog::SetNetworkMountProvider([net] { return QStringList{net}; });
    const QString home = P(QStringLiteral("home"));
    const struct {
        Qt::Key Key;
        const char* Button;
        TRootFolder Root;
        QString Path; // the tree's folder afterwards (empty: not checked)
    } cases[] = {
        {Qt::Key_T, "spbDesktop", rfDesktop,
         QDir::cleanPath(QString::fromStdString(GetSpecialFolder(CSIDL_DESKTOP)))},
        {Qt::Key_D, "spbMyFiles", rfPersonal, Documents()},
        {Qt::Key_W, "spbNetwork", rfNetwork, net},
        {Qt::Key_C, "spbComputer", rfMyComputer, QStringLiteral("/")},
        {Qt::Key_U, "spbComputer", rfMyComputer, home},
        {Qt::Key_H, "spbComputer", rfMyComputer, home},
    };
    // Every case starts in home/inner. Ctrl+U goes one folder up from there and ends in home;
    // Ctrl+C opens the computer root at "/" instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Button);
        QString dir = P(QStringLiteral("home/inner"));
        Run(
            dir,
            [&](TShellDirDialog& d) {
                auto* tree = Child<QTreeView>(d, "ShellTreeView");
                // From home/inner, going one folder up would lead to home as well. Moving to Root
                // first makes sure that Ctrl+H really goes to the home folder.
                if (c.Key == Qt::Key_H) SelectInTree(d, Root);
                QTest::keyClick(tree, c.Key, Qt::ControlModifier);
                EXPECT_TRUE(Child<QToolButton>(d, c.Button)->isChecked());
                EXPECT_EQ(d.RootFolder(), c.Root);
                if (!c.Path.isEmpty()) {
                    EXPECT_EQ(d.TreePath(), c.Path);
                }
            },
            true, home);
    }
}

TEST_F(ShellDirDialogTest, UpdateRereadsTheTreeAndKeepsTheFolder) {
    MakeDir(QStringLiteral("base/inner"));
    for (const char* how : {"f5", "menu"}) {
        SCOPED_TRACE(how);
        QString dir = P(QStringLiteral("base/inner"));
        QString after;
        bool newSeen = false;
        Run(dir, [&](TShellDirDialog& d) {
            auto* tree = Child<QTreeView>(d, "ShellTreeView");
            // Created while the picker is open, so the tree was filled before this folder existed.
            MakeDir(QStringLiteral("base/inner/new-%1").arg(QLatin1String(how)));
            if (QLatin1String(how) == QLatin1String("f5"))
                QTest::keyClick(tree, Qt::Key_F5);
            else
                d.findChild<QAction*>(QStringLiteral("itmUpdate"))->trigger();
            // Read straight after the update, without waiting: the folder has to stay selected
            // even while its contents are still being loaded.
            after = d.TreePath();
            // The current index is fetched again on each try, since rereading the tree can make an
            // index taken earlier invalid.
            newSeen = WaitFor([&] {
                const QModelIndex cur = tree->currentIndex();
                for (int r = 0; r < tree->model()->rowCount(cur); ++r)
                    if (tree->model()->index(r, 0, cur).data().toString().startsWith(QLatin1String("new-")))
                        return true;
                return false;
            });
        });
        EXPECT_EQ(after, P(QStringLiteral("base/inner")));
        EXPECT_TRUE(newSeen);
    }
}

TEST_F(ShellDirDialogTest, OneFolderUpAtTheTopOfARootGoesOnUnderComputer) {
    QString dir = P(QStringLiteral("."));
    QString atTop, afterUp;
    // Starts as the root that the picker has before the step up, so a missing change of root is
    // noticed.
    TRootFolder rootAfter = rfPersonal;
    Run(dir, [&](TShellDirDialog& d) {
        // This root begins at the documents folder, so there is nothing above it within the root
        // and the next step up has to change to the computer.
        Child<QToolButton>(d, "spbMyFiles")->click();
        atTop = d.TreePath();
        Child<QToolButton>(d, "spbUp")->click();
        afterUp = d.TreePath();
        rootAfter = d.RootFolder();
        EXPECT_TRUE(Child<QToolButton>(d, "spbComputer")->isChecked());
    });
    EXPECT_EQ(atTop, Documents());
    // path() cuts off the last part of the name, so this is the parent of the documents folder.
    EXPECT_EQ(afterUp, QFileInfo(Documents()).path());
    EXPECT_EQ(rootAfter, rfMyComputer);
}

TEST_F(ShellDirDialogTest, ChosenHistoryEntryOpensThatFolder) {
    MakeDir(QStringLiteral("one"));
    MakeDir(QStringLiteral("two"));
    for (const char* rel : {"one", "two"}) {
        QString dir = P(QLatin1String(rel));
        ASSERT_TRUE(Run(dir, [](TShellDirDialog& d) { Child<QPushButton>(d, "btbOK")->click(); }));
    }
    // The history is now "two", "one". Starting in "two" makes entry 1 a different folder, so
    // opening it visibly moves the tree.
    QString dir = P(QStringLiteral("two"));
    QString tree;
    Run(dir, [&](TShellDirDialog& d) {
        auto* combo = Child<QComboBox>(d, "cbxSelectedDir");
        ASSERT_EQ(combo->itemText(1), P(QStringLiteral("one")));
        combo->setCurrentIndex(1);
        // setCurrentIndex does not send activated, which Qt reserves for a choice made by the
        // user, so the test sends it itself.
        emit combo->activated(1);
        tree = d.TreePath();
    });
    EXPECT_EQ(tree, P(QStringLiteral("one")));
}

TEST_F(ShellDirDialogTest, NewFolderCreatesAllMissingFolders) {
    MakeDir(QStringLiteral("base"));
    for (const char* how : {"ctrl+n", "menu"}) {
        SCOPED_TRACE(how);
        QString dir = P(QStringLiteral("base"));
        QString caption, prompt;
        // The action or key opens the input box and comes back only when the next hook has
        // accepted it. The click on OK therefore confirms the folder just made.
        PushModalHook([&, how](QDialog&) {
            if (QLatin1String(how) == QLatin1String("menu"))
                Dlg->findChild<QAction*>(QStringLiteral("itmCreate"))->trigger();
            else
                QTest::keyClick(Child<QTreeView>(*Dlg, "ShellTreeView"), Qt::Key_N, Qt::ControlModifier);
            Child<QPushButton>(*Dlg, "btbOK")->click();
        });
        PushModalHook([&, how](QDialog& box) {
            auto* input = qobject_cast<QInputDialog*>(&box);
            ASSERT_NE(input, nullptr);
            caption = input->windowTitle();
            prompt = input->labelText();
            // Names three levels at once, for example new/menu/deeper, and the picker has to
            // create whichever of them are missing.
            input->setTextValue(QStringLiteral("new/%1/deeper").arg(QLatin1String(how)));
            input->accept();
        });
        EXPECT_TRUE(Dlg->Execute(QStringLiteral("Pick"), false, true, true, {}, dir));
        const QString made = P(QStringLiteral("base/new/%1/deeper").arg(QLatin1String(how)));
        // The box is titled with the folder that the typed path is relative to, not with the new
        // one.
        EXPECT_EQ(caption, P(QStringLiteral("base")));
        EXPECT_EQ(prompt, QStringLiteral("New subdirectory:"));
        EXPECT_TRUE(QFileInfo(made).isDir());
        EXPECT_EQ(dir, made + QLatin1Char('/'));
    }
}

TEST_F(ShellDirDialogTest, NewFolderThatCannotBeCreatedIsReported) {
    // base/blocker is a file, so no folder can be made below it and blocker/sub must fail.
    WriteFile(QStringLiteral("base/blocker"));
    QString dir = P(QStringLiteral("base"));
    TMessage msg;
    PushModalHook([&](QDialog&) {
        Dlg->findChild<QAction*>(QStringLiteral("itmCreate"))->trigger();
        Dlg->reject();
    });
    PushModalHook([](QDialog& box) {
        qobject_cast<QInputDialog*>(&box)->setTextValue(QStringLiteral("blocker/sub"));
        box.accept();
    });
    // Third in the queue, after the picker and the input box, in the order in which the windows
    // open.
    ReadNextMessage(msg);
    EXPECT_FALSE(Dlg->Execute(QStringLiteral("Pick"), false, true, true, {}, dir));
    EXPECT_EQ(msg.Text,
              QStringLiteral("Could not create directory:\n%1!").arg(P(QStringLiteral("base/blocker/sub"))));
}

TEST_F(ShellDirDialogTest, MissingHomeFolderIsReportedAndLeavesTheHistory) {
    MakeDir(QStringLiteral("gone-soon"));
    MakeDir(QStringLiteral("stay"));
    const QString home = P(QStringLiteral("gone-soon"));
    QString dir = home;
    ASSERT_TRUE(Run(dir, [](TShellDirDialog& d) { Child<QPushButton>(d, "btbOK")->click(); }));
    // The first run has left its result in dir, so the start folder is set anew.
    dir = P(QStringLiteral("stay"));
    ASSERT_TRUE(Run(dir, [](TShellDirDialog& d) { Child<QPushButton>(d, "btbOK")->click(); }));
    ASSERT_EQ(Dlg->History().size(), 2);
    // Removed only now, after being confirmed with OK, because the history must already hold it
    // for its removal to show.
    ASSERT_TRUE(QDir(home).removeRecursively());

    TMessage msg;
    bool homeVisible = false;
    QString hint;
    PushModalHook([&](QDialog&) {
        auto* b = Child<QToolButton>(*Dlg, "spbHome");
        // Visibility is read while the picker is open; afterwards the button would be hidden along
        // with its window.
        homeVisible = b->isVisible();
        hint = b->toolTip();
        b->click();
        Dlg->reject();
    });
    ReadNextMessage(msg);
    Dlg->Execute(QStringLiteral("Pick"), false, true, true, home, dir);
    EXPECT_TRUE(homeVisible);
    EXPECT_EQ(hint, QStringLiteral("Default: ") + home);
    EXPECT_EQ(msg.Text, QStringLiteral("Directory not found:\n%1!").arg(home));
    // The click that finds the folder missing also takes its entry out, while the other entry
    // stays.
    EXPECT_EQ(Dlg->History(), QStringList{P(QStringLiteral("stay"))});
}

TEST_F(ShellDirDialogTest, F11ShowsTheHintOfTheFocusedControl) {
    MakeDir(QStringLiteral("a"));
    QString dir = P(QStringLiteral("a"));
    TMessage msg;
    PushModalHook([&](QDialog&) {
        auto* combo = Child<QComboBox>(*Dlg, "cbxSelectedDir");
        combo->setFocus();
        // The key goes to the line edit inside the combo box, but the hint expected is the one of
        // the combo box itself.
        QTest::keyClick(combo->lineEdit(), Qt::Key_F11);
        Dlg->reject();
    });
    ReadNextMessage(msg);
    Dlg->Execute(QStringLiteral("Pick"), false, true, true, {}, dir);
    EXPECT_EQ(msg.Text, QStringLiteral("Directory"));
}

TEST_F(ShellDirDialogTest, FreeSpaceOfTheVolumeIsShown) {
    MakeDir(QStringLiteral("a"));
    QString dir = P(QStringLiteral("a"));
    QString hint;
    Run(dir, [&](TShellDirDialog& d) { hint = Child<QLabel>(d, "laVolHint")->text(); });
    // Only the fixed parts are compared, as the amounts depend on the disk. The final B fits bytes
    // as well as larger units.
    EXPECT_TRUE(hint.contains(QStringLiteral(" free of "))) << hint.toStdString();
    EXPECT_TRUE(hint.endsWith(QStringLiteral("B"))) << hint.toStdString();
}

TEST_F(ShellDirDialogTest, SettingsSectionRoundTrip) {
    const QString ini = P(QStringLiteral("picker.ini"));
    {
        // The inner block ends this object before the dialog reads the file.
        TIniFile f(ini.toStdString());
        f.WriteString("Picker", "History0", "/first");
        f.WriteString("Picker", "History1", "");
        // An empty entry in the middle of the list, which loading must skip without stopping
        // there.
        f.WriteString("Picker", "History2", "/third");
        f.WriteInteger("Picker", "Top", 40);
        f.WriteInteger("Picker", "Left", 30);
        f.WriteInteger("Picker", "Height", 450);
        f.WriteBool("Picker", "Fileview", true);
        f.WriteString("Other", "Keep", "me");
    }
    Dlg->LoadFromIni(ini, QStringLiteral("Picker"));
    EXPECT_EQ(Dlg->History(), (QStringList{QStringLiteral("/first"), QStringLiteral("/third")}));
    EXPECT_EQ(Dlg->height(), 450);
    EXPECT_TRUE(Child<QCheckBox>(*Dlg, "cbxFiles")->isChecked());
    Dlg.reset(); // writes the section back

    const TIniFile f(ini.toStdString());
    // Writing back numbers the entries afresh: /third moves from History2 to History1 and no
    // History2 is left behind. DirWidth and FileWidth are new, as the section did not have them
    // before.
    EXPECT_EQ(f.ReadSection("Picker"),
              (std::vector<std::string>{"History0", "History1", "Top", "Left", "Height", "DirWidth",
                                        "FileWidth", "Fileview"}));
    EXPECT_EQ(f.ReadString("Picker", "History1", ""), "/third");
    EXPECT_EQ(f.ReadInteger("Picker", "Height", 0), 450);
    // Read as text to fix the form in which the switch is stored.
    EXPECT_EQ(f.ReadString("Picker", "Fileview", ""), "1");
    // Only the picker's own section is rewritten; others in the same file keep their values.
    EXPECT_EQ(f.ReadString("Other", "Keep", ""), "me");

    // Unbound, it writes nothing.
    QFile::remove(ini);
    // A new dialog that has not called LoadFromIni and so knows no file. The old file is removed
    // first, so that finding one afterwards would prove a write.
    Dlg = std::make_unique<TShellDirDialog>();
    Dlg.reset();
    EXPECT_FALSE(QFileInfo::exists(ini));
}

} // namespace
} // namespace quarzel::test
