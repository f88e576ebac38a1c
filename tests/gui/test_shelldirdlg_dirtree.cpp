// SPDX-License-Identifier: GPL-3.0-or-later
// Folder routines of the directory picker on real temporary folders: tree deletion that never
// leaves the folder through a link, the trash, and size texts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/gui/DirTree.h"
#include "UndeletableFile.h"

namespace quarzel::test {
namespace {

// Creates missing parent folders first, so a test can name a deep path in a single call. An
// existing file is truncated. ASSERT_TRUE leaves this helper but not its caller, so a test runs on
// after a failed open. The data is flushed when f is closed at the end of the scope.
void WriteFile(const QString& Path, const QByteArray& Data = "data") {
    QDir().mkpath(QFileInfo(Path).path());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Path.toStdString();
    f.write(Data);
}

// lstat examines the entry itself, so a dangling link still counts as existing. QFileInfo::exists
// follows links and would report such a link as gone, which is why checks that a link was removed
// go through here.
bool Exists(const QString& Path) {
    struct stat st {};
    return lstat(QFile::encodeName(Path).constData(), &st) == 0;
}

// Totals of one deletion. They start at zero because DeleteDirTree receives them by reference.
struct TCount {
    unsigned Dirs = 0, Files = 0, Errors = 0;
};

// With the defaults, Base itself is the tree to delete. The returned counters are fresh for this
// call, so a test that deletes twice compares separate totals, not running sums.
TCount Delete(const QString& Base, const QString& Sub = {}, bool RemoveTop = true) {
    TCount c;
    DeleteDirTree(Base.toStdString(), Sub.toStdString(), RemoveTop, c.Dirs, c.Files, c.Errors);
    return c;
}

// GoogleTest builds a new fixture for each test, so no test sees another's files, and Tmp removes
// its folder when the fixture is destroyed. P only forms a path below Tmp and creates nothing.
class DeleteDirTreeTest : public ::testing::Test {
  protected:
    QTemporaryDir Tmp;
    QString P(const QString& Rel) const { return Tmp.filePath(Rel); }
};

TEST_F(DeleteDirTreeTest, RemovesWholeTreeWithReadOnlyAndHiddenFiles) {
    WriteFile(P("victim/a.txt"));
    WriteFile(P("victim/.hidden"));
    WriteFile(P("victim/sub/ro.txt"));
    // On POSIX, removing a file needs write permission on its folder, not on the file, so mode
    // 0444 must not cause an error.
    ASSERT_EQ(chmod(QFile::encodeName(P("victim/sub/ro.txt")).constData(), 0444), 0);
    ASSERT_TRUE(QDir().mkpath(P("victim/sub/empty")));
    ASSERT_TRUE(QDir().mkpath(P("victim/plain-dir")));
    WriteFile(P("victim/plain-dir/b"));

    const TCount c = Delete(P("victim"));
    EXPECT_EQ(c.Errors, 0u);
    // a.txt, .hidden, sub/ro.txt and plain-dir/b. A listing that skipped hidden entries would miss
    // one and leave victim not empty.
    EXPECT_EQ(c.Files, 4u);
    EXPECT_EQ(c.Dirs, 4u); // victim, sub, sub/empty, plain-dir
    EXPECT_FALSE(Exists(P("victim")));
    // Deletion stops at the base: the folder that holds it must survive.
    EXPECT_TRUE(QDir(Tmp.path()).exists());
}

TEST_F(DeleteDirTreeTest, TopFolderStaysWithoutRemoveTopAndSubPathIsBelowBase) {
    WriteFile(P("base/x/f"));
    WriteFile(P("base/y/g"));
    TCount c = Delete(P("base"), {}, false);
    EXPECT_EQ(c.Errors, 0u);
    // x and y count, base does not, because it stays.
    EXPECT_EQ(c.Dirs, 2u);
    EXPECT_EQ(c.Files, 2u);
    EXPECT_TRUE(QFileInfo(P("base")).isDir());
    EXPECT_TRUE(QDir(P("base")).isEmpty());

    // A sub path is always removed itself, also without RemoveTop.
    WriteFile(P("base/z/h"));
    // The sub path is relative to the base, so this means base/z. Assigning the result replaces
    // the earlier totals, hence one folder below and not three.
    c = Delete(P("base"), QStringLiteral("z"), false);
    EXPECT_EQ(c.Dirs, 1u);
    EXPECT_FALSE(Exists(P("base/z")));
    EXPECT_TRUE(QFileInfo(P("base")).isDir());
}

TEST_F(DeleteDirTreeTest, LinksInsideAreRemovedAsLinksAndTheirTargetsSurvive) {
    WriteFile(P("outside/keep.txt"), "precious");
    WriteFile(P("outside/deep/keep2.txt"));
    WriteFile(P("outside-file"), "also precious");
    WriteFile(P("victim/own.txt"));
    ASSERT_EQ(symlink(QFile::encodeName(P("outside")).constData(),
                      QFile::encodeName(P("victim/to-dir")).constData()),
              0);
    ASSERT_EQ(symlink(QFile::encodeName(P("outside-file")).constData(),
                      QFile::encodeName(P("victim/to-file")).constData()),
              0);
    // The target is resolved from victim, so this link leads to the temporary root that holds
    // victim itself. A walk that followed it would reach the outside files and come round to
    // victim again.
    ASSERT_EQ(symlink("..", QFile::encodeName(P("victim/loop")).constData()), 0);
    // A check that follows links fails here because the target is absent, so the entry has to be
    // recognised as a link first.
    ASSERT_EQ(symlink("missing", QFile::encodeName(P("victim/dangling")).constData()), 0);

    // The question before deleting counts the same way: links as files, their targets not.
    unsigned dirs = 99, files = 99;
    // The start values of 99 show that the function sets its results even when the right answer is
    // zero.
    CountDirTree(P("victim").toStdString(), dirs, files);
    // The count leaves out the top folder, while the deletion below includes it: 0 folders here, 1
    // there.
    EXPECT_EQ(dirs, 0u);
    EXPECT_EQ(files, 5u);

    const TCount c = Delete(P("victim"));
    EXPECT_EQ(c.Errors, 0u);
    EXPECT_EQ(c.Files, 5u); // own.txt and four links
    EXPECT_EQ(c.Dirs, 1u);
    EXPECT_FALSE(Exists(P("victim")));
    EXPECT_TRUE(QFileInfo::exists(P("outside/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(P("outside/deep/keep2.txt")));
    EXPECT_TRUE(QFileInfo::exists(P("outside-file")));
}

TEST_F(DeleteDirTreeTest, BaseThatIsALinkToAFolderIsRemovedAsALink) {
    WriteFile(P("target/keep.txt"));
    ASSERT_EQ(symlink(QFile::encodeName(P("target")).constData(), QFile::encodeName(P("link")).constData()),
              0);
    // A trailing slash makes the system resolve the link to its folder, so both spellings are
    // tried: each must remove the link and leave the target alone.
    for (const QString& base : {P("link"), P("link/")}) {
        SCOPED_TRACE(base.toStdString());
        // The first round removes the link, so the second has to make it again.
        if (!Exists(P("link"))) {
            ASSERT_EQ(
                symlink(QFile::encodeName(P("target")).constData(), QFile::encodeName(P("link")).constData()),
                0);
        }
        unsigned dirs = 99, files = 99;
        CountDirTree(base.toStdString(), dirs, files);
        // The count covers what lies below the base, so it is zero, although the deletion then
        // reports the link itself as one file.
        EXPECT_EQ(dirs + files, 0u) << "only the link goes";
        const TCount c = Delete(base);
        EXPECT_EQ(c.Errors, 0u);
        EXPECT_EQ(c.Dirs, 0u);
        EXPECT_EQ(c.Files, 1u);
        EXPECT_FALSE(Exists(P("link")));
        EXPECT_TRUE(QFileInfo::exists(P("target/keep.txt")));
    }
}

TEST_F(DeleteDirTreeTest, MissingBaseOrAFileAsBaseChangesNothing) {
    WriteFile(P("plain"));
    // The empty path matters most: it must not be taken for the current folder or the root.
    for (const QString& base : {P("missing"), P("plain"), QString()}) {
        SCOPED_TRACE(base.toStdString());
        const TCount c = Delete(base);
        // A base that is no folder is not even an error. The counters are unsigned, so a zero sum
        // means that all three are zero.
        EXPECT_EQ(c.Dirs + c.Files + c.Errors, 0u);
    }
    EXPECT_TRUE(QFileInfo::exists(P("plain")));
}

TEST_F(DeleteDirTreeTest, FileThatCannotGoKeepsItsFolderAndAllAbove) {
    WriteFile(P("victim/sibling/s.txt"));
    WriteFile(P("victim/mid/stuck/locked.txt"));
    WriteFile(P("victim/mid/stuck/other.txt"));
    WriteFile(P("victim/top.txt"));
    TCount c;
    {
        TUndeletable lock(P("victim/mid/stuck"));
        // Without a working lock the whole tree would go and the checks below would test nothing.
        ASSERT_TRUE(lock.Ok());
        c = Delete(P("victim"));
    }
    EXPECT_GE(c.Errors, 1u);
    EXPECT_TRUE(QFileInfo::exists(P("victim/mid/stuck/locked.txt")));
    EXPECT_TRUE(QFileInfo(P("victim/mid")).isDir());
    EXPECT_TRUE(QFileInfo(P("victim")).isDir());
    // What could go, went.
    EXPECT_FALSE(Exists(P("victim/sibling")));
    EXPECT_FALSE(Exists(P("victim/top.txt")));
    // Counters: the removed folder and files only; every failure counted once per item.
    EXPECT_EQ(c.Dirs, 1u);
    EXPECT_EQ(c.Files, 2u);  // s.txt, top.txt; both files of the unwritable folder stay
    EXPECT_EQ(c.Errors, 4u); // two files, then mid and victim that are not empty
}

TEST(MoveDirToTrashTest, FolderArrivesInTheTrashOfTheDataHome) {
    QTemporaryDir data;
    QTemporaryDir work;
    // The data folder does not exist yet: the trash must not end up below the current folder.
    const QString dataHome = data.filePath(QStringLiteral("share"));
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    WriteFile(work.filePath(QStringLiteral("gone/inner.txt")), "x");
    // The current folder and the environment belong to the whole process, so both are saved here
    // and put back before ASSERT_TRUE can leave the test.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(work.path());

    const bool ok = MoveDirToTrash(work.filePath(QStringLiteral("gone")));
    QDir::setCurrent(cwd);
    qputenv("XDG_DATA_HOME", old);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(Exists(work.filePath(QStringLiteral("gone"))));
    // The trash keeps the folder under files and its record under info, with the same name plus
    // .trashinfo.
    EXPECT_TRUE(QFileInfo::exists(dataHome + QStringLiteral("/Trash/files/gone/inner.txt")));
    EXPECT_TRUE(QFileInfo::exists(dataHome + QStringLiteral("/Trash/info/gone.trashinfo")));
    EXPECT_FALSE(Exists(work.filePath(QStringLiteral("Trash"))));
}

TEST(MoveDirToTrashTest, UnusableTrashIsAFailureAndTheFolderStays) {
    QTemporaryDir data;
    QTemporaryDir work;
    // A file where the trash folder should be.
    WriteFile(data.filePath(QStringLiteral("Trash")));
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    // The data home is the temporary folder itself this time, so the plain file named Trash blocks
    // the very path the trash needs.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    WriteFile(work.filePath(QStringLiteral("stays/inner.txt")), "x");

    const bool ok = MoveDirToTrash(work.filePath(QStringLiteral("stays")));
    qputenv("XDG_DATA_HOME", old);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(QFileInfo::exists(work.filePath(QStringLiteral("stays/inner.txt"))));
    // A missing source fails by itself. The variable is already restored here, so this call does
    // not depend on the blocked trash.
    EXPECT_FALSE(MoveDirToTrash(work.filePath(QStringLiteral("never-there"))));
}

TEST(SizeToTextTest, UnitsAndDecimals) {
    constexpr std::uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
    // Below 1024 the number is in plain bytes. KiB and MiB values show two decimals below 10, one
    // below 100 and none from there on, while GiB keeps two even at 4096. 15 KiB plus 256 bytes is
    // exactly 15.25 and is shown as 15.3, so the tie rounds up.
    const struct {
        std::uint64_t N;
        const char* Text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KiB"},
        {1536, "1.50 KiB"},
        {15 * KiB + KiB / 4, "15.3 KiB"},
        {100 * KiB, "100 KiB"},
        {1023 * KiB, "1023 KiB"}, // no group separator
        {MiB, "1.00 MiB"},
        {150 * MiB, "150 MiB"},
        {99 * MiB + MiB / 2, "99.5 MiB"},
        {GiB, "1.00 GiB"},
        {2 * GiB + GiB / 4, "2.25 GiB"},
        {4096 * GiB, "4096.00 GiB"},
    };
    // A fixed locale keeps the expected texts independent of the machine's settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const auto& c : cases)
        EXPECT_EQ(SizeToText(c.N, english).toStdString(), c.Text) << c.N;
    // The user's decimal separator.
    EXPECT_EQ(SizeToText(1536, QLocale(QLocale::German, QLocale::Germany)).toStdString(), "1,50 KiB");
    // German grouping would give 1.023, which could be read as a decimal number by others.
    EXPECT_EQ(SizeToText(1023 * KiB, QLocale(QLocale::German, QLocale::Germany)).toStdString(), "1023 KiB");
}

} // namespace
} // namespace quarzel::test
