// SPDX-License-Identifier: GPL-3.0-or-later
// The directory picker's folder tree: its roots (with the network mounts that make up one), the
// models behind it, and going to a folder from the root buttons, "One folder up" and home.
#include "app/gui/ShellDirDlg.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QStorageInfo>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "app/gui/ShellDirSupport.h"
#include "app/gui/ShowMessageDlg.h"
#include "env/ProgramInfo.h"

namespace quarzel {

using namespace shelldir;

namespace {

// One provider serves all dialogs. It is created on first use, and the reference lets the setter
// replace it.
TShellDirDialog::TMountProvider& MountProvider() {
    static TShellDirDialog::TMountProvider provider;
    return provider;
}

} // namespace

// Setting an empty provider brings back the lookup of the mounted volumes.
void TShellDirDialog::SetNetworkMountProvider(TMountProvider Provider) {
    MountProvider() = std::move(Provider);
}

// The list is built anew at each call, so a share mounted while the dialog is open appears the
// next time the network root is set. Without a provider, a volume counts when its file system type
// equals one of the names below.
QStringList TShellDirDialog::NetworkMounts() {
    if (MountProvider()) return MountProvider()();
    static const QList<QByteArray> types = {"nfs",   "nfs4",       "cifs",           "smb3",
                                            "smbfs", "fuse.sshfs", "fuse.gvfsd-fuse"};
    QStringList mounts;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (types.contains(v.fileSystemType())) mounts << QDir::cleanPath(v.rootPath());
    return mounts;
}

void TShellDirDialog::KeepWantedFolder() {
    // Listings come in after the tree was sent to a folder: they insert and sort rows and may
    // take the selection away. Until the user picks something else, the folder stays selected
    // and in view.
    if (FWantedPath.isEmpty() || FRevealTimer->isActive()) return;
    // The work waits for the event loop, so the selection is not changed while the model is still
    // reporting its own change.
    FRevealTimer->start();
}

// Brings the tree back to the kept folder if the selection has left it, then centres it. If the
// folder cannot be selected but still exists on disk, FWantedPath stays set and a later listing
// tries again.
void TShellDirDialog::RevealWantedFolder() {
    if (FWantedPath.isEmpty()) return;
    if (CurrentTreePath() != FWantedPath) {
        // The copy keeps the path for the check below, even if FWantedPath changes during the
        // call.
        const QString wanted = FWantedPath;
        if (!SetTreePath(wanted)) {
            // Gone meanwhile: nothing left to keep.
            if (!QFileInfo(wanted).isDir()) FWantedPath.clear();
            return;
        }
    }
    ShellTreeView->scrollTo(ShellTreeView->currentIndex(), QAbstractItemView::PositionAtCenter);
}

QFileSystemModel* TShellDirDialog::NewTreeModel() {
    auto* m = new QFileSystemModel(this);
    m->setReadOnly(true);
    m->setRootPath(QDir::rootPath());
    m->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | HiddenEntries(FHidden));
    // The comparison ignores a late listing from a model that RefreshTree has already replaced.
    connect(m, &QFileSystemModel::directoryLoaded, this, [this, m] {
        if (m == FTreeModel) KeepWantedFolder();
    });
    return m;
}

// Pushes FHidden and FZipAsFiles into both views, so it has to run after either changes. The list
// model keeps folders in its filter, and the proxy leaves them out of the folder shown.
void TShellDirDialog::ApplyFilters() {
    const QDir::Filters hidden = HiddenEntries(FHidden);
    FTreeModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | hidden);
    FListModel->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | hidden);
    FListProxy->SetListFolder(FListModel->rootPath(), FZipAsFiles);
}

// The kept folder wins over the selection, because a listing that is still coming in may have
// moved the selection for a moment.
QString TShellDirDialog::TreePath() const {
    return FWantedPath.isEmpty() ? CurrentTreePath() : FWantedPath;
}

QString TShellDirDialog::CurrentTreePath() const {
    const QModelIndex cur = ShellTreeView->currentIndex();
    if (!cur.isValid()) return {};
    return FTreeModel->filePath(FTreeProxy->mapToSource(cur));
}

// Switches the tree to another root and selects and opens its first row. It forgets the kept
// folder, so a caller that wants a certain folder calls SetTreePath afterwards. The root buttons
// are left alone; callers check the right one themselves.
void TShellDirDialog::SetRoot(TRootFolder Root, const QString& Path) {
    FRoot = Root;
    FWantedPath.clear();
    QStringList roots;
    bool all = false;
    switch (Root) {
    case rfDesktop:
        roots << CleanDir(QString::fromStdString(GetSpecialFolder(CSIDL_DESKTOP)));
        break;
    case rfPersonal:
        roots << CleanDir(QString::fromStdString(GetSpecialFolder(CSIDL_PERSONAL)));
        break;
    case rfMyComputer:
        all = true;
        break;
    case rfNetwork:
        roots = NetworkMounts();
        break;
    case rfPath:
        roots << CleanDir(Path);
        break;
    }
    // A special folder that came back empty is dropped here, as an empty path is no usable root.
    roots.removeAll(QString());
    laEmptyRoot->setVisible(Root == rfNetwork && roots.isEmpty());
    // Kept so that RefreshTree can set the same root again.
    FRootPath = Root == rfPath ? CleanDir(Path) : QString();
    FTreeProxy->SetRoots(all, roots);
    QModelIndex viewRoot;
    // The view starts at the folder above the roots, so the roots themselves show as rows. For
    // /mnt/a and /mnt/b that is /mnt, and the proxy hides its other children.
    if (!all && !roots.isEmpty()) {
        for (const QString& r : roots)
            FTreeModel->index(r); // makes the nodes known to the tree
        viewRoot = FTreeProxy->mapFromSource(FTreeModel->index(CommonParent(roots)));
    }
    ShellTreeView->setRootIndex(viewRoot);
    const QModelIndex first = FTreeProxy->index(0, 0, viewRoot);
    if (first.isValid()) {
        ShellTreeView->setCurrentIndex(first);
        ShellTreeView->expand(first);
    } else {
        ShellTreeView->setCurrentIndex({});
    }
}

// Returns false and leaves the kept folder as it was when the path is empty, unknown to the model
// or filtered out under the present root.
bool TShellDirDialog::SetTreePath(const QString& Path) {
    const QString p = CleanDir(Path);
    if (p.isEmpty()) return false;
    const QModelIndex src = FTreeModel->index(p);
    if (!src.isValid()) return false;
    const QModelIndex idx = FTreeProxy->mapFromSource(src);
    if (!idx.isValid()) return false;
    // Set before the selection changes, so that handlers of that change already get the new folder
    // from TreePath().
    FWantedPath = p;
    ShellTreeView->setCurrentIndex(idx);
    ShellTreeView->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    return true;
}

void TShellDirDialog::ComputerRootAt(const QString& Path) {
    SetRoot(rfMyComputer);
    spbComputer->setChecked(true);
    SetTreePath(Path);
}

// Scrolls just as far as needed, whereas SetTreePath centres the row.
void TShellDirDialog::RevealSelected() {
    const QModelIndex cur = ShellTreeView->currentIndex();
    if (cur.isValid()) ShellTreeView->scrollTo(cur);
}

void TShellDirDialog::RefreshTree() {
    // The model has no way to re-read a folder it listed once; a fresh one reads what is there.
    const QString path = TreePath();
    // The old model is deleted only after the proxy has let go of it.
    QFileSystemModel* old = FTreeModel;
    FTreeModel = NewTreeModel();
    FTreeProxy->setSourceModel(FTreeModel);
    for (int c = 1; c < FTreeProxy->columnCount(); ++c)
        ShellTreeView->hideColumn(c);
    delete old;
    // SetRoot clears the kept folder, which is why the path was read at the top. If that folder is
    // gone, the root's first row stays selected.
    SetRoot(FRoot, FRootPath);
    if (!path.isEmpty() && SetTreePath(path)) ShellTreeView->expand(ShellTreeView->currentIndex());
}

// The cleaned path goes to both model and proxy, because the proxy compares folder paths as text
// to know which level to filter.
void TShellDirDialog::LinkFileList(const QString& Path) {
    const QString p = CleanDir(Path);
    FListModel->setRootPath(p);
    FListProxy->SetListFolder(p, FZipAsFiles);
    ShellListView->setRootIndex(FListProxy->mapFromSource(FListModel->index(p)));
}

// An empty D means the default folder. One that does not exist gives way to the personal folder,
// or to the current directory if that is empty. A folder in a network mount opens under the
// network root: with a mount at /mnt/share, /mnt/share/docs does and /mnt/shared does not.
void TShellDirDialog::GoToDirectory(QString D) {
    if (D.isEmpty()) D = FDefaultDir;
    spbComputer->setChecked(true);
    TRootFolder root = rfMyComputer;
    if (!IsExistingDir(D)) {
        D = QString::fromStdString(GetSpecialFolder(CSIDL_PERSONAL));
        if (D.isEmpty()) D = QDir::currentPath();
    } else {
        const QString p = CleanDir(D);
        for (const QString& m : NetworkMounts())
            if (IsInside(p, QDir::cleanPath(m))) root = rfNetwork;
        if (root == rfNetwork) spbNetwork->setChecked(true);
    }
    SetRoot(root);
    if (SetTreePath(D)) ShellTreeView->expand(ShellTreeView->currentIndex());
}

void TShellDirDialog::spbDesktopClick() {
    SetRoot(rfDesktop);
}
void TShellDirDialog::spbMyFilesClick() {
    SetRoot(rfPersonal);
}
void TShellDirDialog::spbComputerClick() {
    SetRoot(rfMyComputer);
}
void TShellDirDialog::spbNetworkClick() {
    SetRoot(rfNetwork);
}

// The kept folder is selected again first, so that cur and path mean the same folder.
void TShellDirDialog::spbUpClick() {
    RevealWantedFolder();
    const QModelIndex cur = ShellTreeView->currentIndex();
    const QString path = TreePath();
    // With the desktop root at /home/u/Desktop the view starts at /home/u, which is not a row, so
    // going up from Desktop selects /home/u under "Computer".
    if (!cur.isValid() || cur.parent() == ShellTreeView->rootIndex() || FRoot == rfPersonal) {
        // At the top of a root (or in the documents root): the parent folder under "Computer".
        ComputerRootAt(ParentPath(path));
    } else {
        SetTreePath(FTreeModel->filePath(FTreeProxy->mapToSource(cur.parent())));
    }
    RevealSelected();
    ShellTreeView->setFocus();
}

void TShellDirDialog::spbHomeClick() {
    if (!IsExistingDir(FDefaultDir)) {
        ShowMsgError(Message("Directory not found:\n%s!", FDefaultDir));
        RemoveFromHistory(FDefaultDir);
    } else {
        const QString home = CleanDir(FDefaultDir);
        // True when the default folder is itself a mount point. It then becomes the tree's own
        // root, as it also does when the network root is showing.
        const bool volumeRoot = QDir::cleanPath(QStorageInfo(home).rootPath()) == home;
        if (FRoot == rfNetwork || volumeRoot) {
            SetRoot(rfPath, home);
        } else {
            ComputerRootAt(home);
            RevealSelected();
        }
    }
    ShellTreeView->setFocus();
}

} // namespace quarzel
