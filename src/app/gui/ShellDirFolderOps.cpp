// SPDX-License-Identifier: GPL-3.0-or-later
// The directory picker's folder operations behind its buttons and context menu: create a folder,
// delete one (for good or to the trash) and re-read the tree.
#include "app/gui/ShellDirDlg.h"

#include <QDir>
#include <QInputDialog>
#include <QMenu>
#include <QTreeView>

#include <cstdint>

#include "app/gui/DirTree.h"
#include "app/gui/SelectDlg.h"
#include "app/gui/ShellDirSupport.h"
#include "app/gui/ShowMessageDlg.h"
#include "app/gui/TestHooks.h"
#include "app/gui/WindowPlacement.h"
#include "platform/QuoteName.h"

namespace quarzel {

using namespace shelldir;

// Creates a folder below the one selected in the tree, or deletes the selected one, and then
// brings the tree up to date. Both actions call RevealWantedFolder first, then read TreePath, and
// end quietly when that is empty. After a creation the tree goes to the new path; after a
// deletion, whether it worked or not, itmUpdateClick refreshes the tree. Failures end in a message
// box, as the handlers return nothing.
void TShellDirDialog::spbNewClick() {
    RevealWantedFolder();
    const QString base = TreePath();
    if (base.isEmpty()) return;
    QInputDialog box(this);
    box.setObjectName(QStringLiteral("NewFolderDialog"));
    box.setInputMode(QInputDialog::TextInput);
    box.setWindowTitle(base);
    box.setLabelText(Tr("New subdirectory:"));
    box.setTextValue(QString());
    if (ExecModal(box) != QDialog::Accepted) {
        ShellTreeView->setFocus();
        return;
    }
    // cleanPath removes doubled slashes: base "/" and the name "x" give "//x" and then "/x".
    // mkpath also creates missing parents, so "a/b" makes two levels, and it succeeds when the
    // folder is already there.
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + box.textValue());
    if (QDir().mkpath(path)) {
        ComputerRootAt(path);
        RevealSelected();
    } else {
        ShowMsgError(Message("Could not create directory:\n%s!", path));
    }
    ShellTreeView->setFocus();
}

void TShellDirDialog::itmDeleteClick() {
    RevealWantedFolder();
    const QString p = TreePath();
    if (p.isEmpty()) return;
    // The question says what would go, counted before asking.
    unsigned inDirs = 0;
    unsigned inFiles = 0;
    CountDirTree(p.toStdString(), inDirs, inFiles);
    const QString question = TryFormat(Tr("Delete \"%s\"\nwith %u folder(s) and %u file(s) inside?"),
                                       {FormatArg{QuoteName(p.toStdString())},
                                        FormatArg{std::uint64_t{inDirs}}, FormatArg{std::uint64_t{inFiles}}});
    const int answer = RunSelectDialog(Tr("Delete directory"), question, mtConfirmation, fsBold,
                                       {Tr("&Definitely"), Tr("To &Trash")});
    // 0 is "Definitely" and 1 the trash; with another answer nothing has been touched yet.
    if (answer != 0 && answer != 1) return;
    // The tree leaves the folder before it goes. From here on only the copy in p names it, as
    // TreePath may give another folder.
    spbUpClick();
    if (answer == 1) {
        QString why;
        if (MoveDirToTrash(p, &why))
            ShowMsgInfo(Message("%s moved to the Trash!", p));
        else
            ShowMsgError(
                TryFormat(Tr("Could not move %s to the Trash:\n%s"),
                          {FormatArg{QuoteName(p.toStdString())}, FormatArg{QuoteName(why.toStdString())}}));
        itmUpdateClick();
        return;
    }
    unsigned dirs = 0;
    unsigned files = 0;
    unsigned errors = 0;
    // The three counters are filled by the call; errors alone decides which message follows.
    DeleteDirTree(p.toStdString(), {}, true, dirs, files, errors);
    if (errors == 0)
        ShowMsgInfo(TryFormat(Tr("%u directories with %u files deleted!"),
                              {FormatArg{std::uint64_t{dirs}}, FormatArg{std::uint64_t{files}}}));
    else
        ShowMsgError(Message("Error deleting directory:\n%s!", p));
    itmUpdateClick();
}

void TShellDirDialog::itmUpdateClick() {
    RefreshTree();
}

void TShellDirDialog::PopupMenuPopup(const QPoint& Pos) {
    // A right click selects the folder under the mouse first.
    const QModelIndex at = ShellTreeView->indexAt(Pos);
    if (at.isValid()) ShellTreeView->setCurrentIndex(at);
    RefreshTree();
    // Pos is relative to the viewport, as in indexAt above, so the viewport does the mapping.
    PopupMenu->popup(ShellTreeView->viewport()->mapToGlobal(Pos));
}

} // namespace quarzel
