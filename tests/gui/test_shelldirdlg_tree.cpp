// SPDX-License-Identifier: GPL-3.0-or-later
// What the picker's folder tree holds and follows: folders and links to folders only (no socket,
// pipe or dangling link), and the folder typed into the directory field.
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "ShellDirTestSupport.h"

namespace quarzel::test {
namespace {

// A listening-free Unix socket at Path, closed again (the name stays, as a socket).
bool MakeSocket(const QString& Path) {
    const QByteArray name = QFile::encodeName(Path);
    sockaddr_un addr{};
    if (name.size() >= static_cast<qsizetype>(sizeof(addr.sun_path))) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

// The main window asks for hidden and system entries: that is where sockets and pipes came in.
TEST_F(ShellDirDialogTest, TreeListsFoldersAndFolderLinksOnly) {
    MakeDir(QStringLiteral("top/folder"));
    WriteFile(QStringLiteral("top/file.txt"));
    ASSERT_TRUE(MakeSocket(P(QStringLiteral("top/socket"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(P(QStringLiteral("top/pipe"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(P(QStringLiteral("top/folder")), P(QStringLiteral("top/folder-link"))));
    ASSERT_TRUE(QFile::link(P(QStringLiteral("top/socket")), P(QStringLiteral("top/socket-link"))));
    ASSERT_TRUE(QFile::link(P(QStringLiteral("top/gone")), P(QStringLiteral("top/dangling"))));
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden and system entries" : "plain");
        QStringList names;
        QString dir = P(QStringLiteral("top"));
        Run(
            dir,
            [&](TShellDirDialog& d) {
                // The folder and its link come in; whatever else would come comes with them.
                names = NamesBelowCurrent(d, QStringLiteral("top"), 2);
            },
            true, {}, hidden);
        names.sort();
        EXPECT_EQ(names, (QStringList{QStringLiteral("folder"), QStringLiteral("folder-link")}))
            << names.join(QLatin1Char(',')).toStdString();
    }
}

// A folder typed into the field moves the tree there (under "Computer" when the root shown does
// not hold it); the field keeps the text as typed, and OK returns it.
TEST_F(ShellDirDialogTest, TypedFolderMovesTheTree) {
    MakeDir(QStringLiteral("start"));
    MakeDir(QStringLiteral("other/deep"));
    struct TCase {
        const char* Name;
        const char* RootButton; // pressed before typing
        QString Typed;
        QString Tree; // where the tree is afterwards
    };
    const TCase cases[] = {
        {"in the root shown", "spbComputer", P(QStringLiteral("other/deep/")),
         P(QStringLiteral("other/deep"))},
        {"outside the documents root", "spbMyFiles", P(QStringLiteral("other")), P(QStringLiteral("other"))},
        // Typed letter by letter, the path named a folder on its way: the tree stays there.
        {"no such folder", "spbComputer", P(QStringLiteral("other/missing")), P(QStringLiteral("other"))},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh picker: the field would complete the text from the history of earlier cases.
        Dlg = std::make_unique<TShellDirDialog>();
        QString dir = P(QStringLiteral("start"));
        QString field, tree;
        TRootFolder root = rfDesktop;
        const bool ok = Run(dir, [&](TShellDirDialog& d) {
            Child<QToolButton>(d, c.RootButton)->click();
            auto* edit = Child<QComboBox>(d, "cbxSelectedDir")->lineEdit();
            edit->setFocus();
            edit->clear();
            QTest::keyClicks(edit, c.Typed);
            EXPECT_TRUE(WaitFor([&] { return d.TreePath() == c.Tree; })) << d.TreePath().toStdString();
            QTest::qWait(0); // listings that come in may not put the tree's path into the field
            field = edit->text();
            tree = d.TreePath();
            root = d.RootFolder();
            EXPECT_TRUE(edit->hasFocus());
            Child<QPushButton>(d, "btbOK")->click();
        });
        EXPECT_EQ(field.toStdString(), c.Typed.toStdString());
        EXPECT_EQ(tree.toStdString(), c.Tree.toStdString());
        EXPECT_EQ(root, rfMyComputer);
        // OK takes the folder typed, and only one that is there.
        const bool exists = QFileInfo(c.Typed).isDir();
        EXPECT_EQ(ok, exists);
        if (exists) {
            EXPECT_EQ(QDir::cleanPath(dir).toStdString(), QDir::cleanPath(c.Typed).toStdString());
        }
    }
}

} // namespace
} // namespace quarzel::test
