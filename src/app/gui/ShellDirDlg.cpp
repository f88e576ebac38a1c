// SPDX-License-Identifier: GPL-3.0-or-later
// The directory picker: folder tree and file pane over QFileSystemModel, roots, history, free
// space, and the folder operations behind its buttons and context menu.
#include "app/gui/ShellDirDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStorageInfo>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "app/gui/DirTree.h"
#include "app/gui/SelectDlg.h"
#include "app/gui/ShowMessageDlg.h"
#include "app/gui/TestHooks.h"
#include "app/gui/TranslateComponent.h"
#include "app/gui/WindowPlacement.h"
#include "env/ProgramInfo.h"
#include "env/Translate.h"
#include "platform/IniFile.h"

namespace quarzel {

namespace {

constexpr int HistorySize = 15;
constexpr const char* Domain = "dialogs";

QString Tr(const char* Text) {
    return QString::fromStdString(dgettext(Domain, Text));
}

QString Message(const char* Text, const QString& Arg) {
    return TryFormat(Tr(Text), {FormatArg{Arg.toStdString()}});
}

// "~" expanded, made absolute and cleaned; links are kept as they are.
QString CleanDir(const QString& Text) {
    if (Text.isEmpty()) return {};
    QString t = Text;
    if (t == QLatin1String("~") || t.startsWith(QLatin1String("~/"))) t = QDir::homePath() + t.mid(1);
    return QDir::cleanPath(QFileInfo(t).absoluteFilePath());
}

bool IsExistingDir(const QString& Text) {
    return !Text.isEmpty() && QFileInfo(CleanDir(Text)).isDir();
}

// P is R or lies below it.
bool IsInside(const QString& P, const QString& R) {
    if (P == R) return true;
    if (R == QLatin1String("/")) return P.startsWith(QLatin1Char('/'));
    return P.startsWith(R + QLatin1Char('/'));
}

// The path without its last part; "/" for a folder right below the root, "/" for "/".
QString ParentPath(const QString& P) {
    QString p = P;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return p;
    if (slash == 0) return QStringLiteral("/");
    return p.left(slash);
}

// The deepest folder that holds the parents of all paths.
QString CommonParent(const QStringList& Paths) {
    QString base = ParentPath(Paths.first());
    for (const QString& p : Paths)
        while (!IsInside(ParentPath(p), base))
            base = ParentPath(base);
    return base;
}

// Hidden and system entries are listed only when the caller asked for them.
QDir::Filters HiddenEntries(bool Hidden) {
    return Hidden ? QDir::Hidden | QDir::System : QDir::Filters();
}

TShellDirDialog::TMountProvider& MountProvider() {
    static TShellDirDialog::TMountProvider provider;
    return provider;
}

// A directory field that drops no list while the history is empty: a plain edit field then.
class TDirCombo : public QComboBox {
  public:
    using QComboBox::QComboBox;
    void showPopup() override {
        if (count() > 0) QComboBox::showPopup();
    }
};

} // namespace

// Filters a file-system model for one of the two views. Tree: only the given root folders,
// their ancestors and everything inside them (or all). File pane: below its folder only
// non-folders, zip archives only when wanted.
class TShellFilterProxy : public QSortFilterProxyModel {
  public:
    explicit TShellFilterProxy(bool ListMode, QObject* Parent)
        : QSortFilterProxyModel(Parent), FListMode(ListMode) {}

    void SetRoots(bool All, const QStringList& Roots) {
        FAll = All;
        FRoots = Roots;
        invalidateFilter();
    }
    void SetListFolder(const QString& Folder, bool ShowZip) {
        FFolder = Folder;
        FShowZip = ShowZip;
        invalidateFilter();
    }

    // The model sorts by size and date properly; the proxy only keeps its order.
    void sort(int Column, Qt::SortOrder Order) override {
        if (sourceModel()) sourceModel()->sort(Column, Order);
    }

  protected:
    bool filterAcceptsRow(int Row, const QModelIndex& Parent) const override {
        const auto* m = static_cast<const QFileSystemModel*>(sourceModel());
        const QModelIndex idx = m->index(Row, 0, Parent);
        if (FListMode) {
            if (!Parent.isValid() || m->filePath(Parent) != FFolder) return true;
            if (m->isDir(idx)) return false;
            return FShowZip || !m->fileName(idx).endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
        }
        if (FAll) return true;
        const QString p = m->filePath(idx);
        for (const QString& r : FRoots)
            if (IsInside(p, r) || IsInside(r, p)) return true;
        return false;
    }

  private:
    bool FListMode;
    bool FAll = true;
    QStringList FRoots;
    QString FFolder;
    bool FShowZip = true;
};

void TShellDirDialog::SetNetworkMountProvider(TMountProvider Provider) {
    MountProvider() = std::move(Provider);
}

QStringList TShellDirDialog::NetworkMounts() {
    if (MountProvider()) return MountProvider()();
    static const QList<QByteArray> types = {"nfs",   "nfs4",       "cifs",           "smb3",
                                            "smbfs", "fuse.sshfs", "fuse.gvfsd-fuse"};
    QStringList mounts;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (types.contains(v.fileSystemType())) mounts << QDir::cleanPath(v.rootPath());
    return mounts;
}

TShellDirDialog::TShellDirDialog(QWidget* Parent) : QDialog(Parent) {
    // FormCreate
    setObjectName(QStringLiteral("ShellDirDialog"));
    setWindowTitle(QStringLiteral("Select directory"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setChildrenCollapsible(false);
    top->addWidget(Splitter);

    BuildLeftPane();
    BuildFilePane();
    Splitter->addWidget(PanelLeft);
    Splitter->addWidget(PanelRight);
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 0);
    BuildPopupMenu();
    CreateModels();
    ConnectControls();

    TranslateComponent(this, Domain);
    ShowButtonFocus(this);

    FDirWidth = 801 - FFileWidth - Splitter->handleWidth();
    resize(801, 406);
    Splitter->setSizes({FDirWidth, FFileWidth});
    CenterOnScreen();

    // AfterConstruction
    ScaleChildGlyphs(this, ReferencePixelsPerInch, WindowPixelsPerInch(this));
}

// The left pane: the root column and the folder tree side by side, the bottom panel below.
void TShellDirDialog::BuildLeftPane() {
    PanelLeft = new QWidget(Splitter);
    PanelLeft->setObjectName(QStringLiteral("PanelLeft"));
    PanelLeft->setMinimumWidth(1);
    auto* left = new QVBoxLayout(PanelLeft);
    left->setContentsMargins(4, 4, 4, 4);
    auto* upper = new QHBoxLayout;
    left->addLayout(upper, 1);
    BuildRootColumn(upper);
    BuildFolderTree(upper);
    BuildBottomPanel(left);
}

// Four root buttons of which exactly one is down.
void TShellDirDialog::BuildRootColumn(QHBoxLayout* Upper) {
    panRoot = new QWidget(PanelLeft);
    panRoot->setObjectName(QStringLiteral("panRoot"));
    panRoot->setFixedWidth(96);
    auto* roots = new QVBoxLayout(panRoot);
    roots->setContentsMargins(1, 0, 1, 0);
    RootGroup = new QButtonGroup(this);
    RootGroup->setExclusive(true);
    auto rootButton = [&](const char* Name, const char* Text, const char* Icon,
                          QStyle::StandardPixmap Fallback) {
        auto* b = new QToolButton(panRoot);
        b->setObjectName(QString::fromLatin1(Name));
        b->setText(QString::fromLatin1(Text));
        b->setIcon(ThemeIcon(Icon, Fallback, this));
        b->setIconSize(QSize(32, 32));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setCheckable(true);
        b->setFixedSize(94, 71);
        RootGroup->addButton(b);
        roots->addWidget(b);
        return b;
    };
    spbDesktop = rootButton("spbDesktop", "&Desktop", "user-desktop", QStyle::SP_DesktopIcon);
    spbMyFiles = rootButton("spbMyFiles", "Doc&uments", "folder-documents", QStyle::SP_DirHomeIcon);
    spbComputer = rootButton("spbComputer", "Co&mputer", "computer", QStyle::SP_ComputerIcon);
    spbNetwork = rootButton("spbNetwork", "&Network", "network-workgroup", QStyle::SP_DriveNetIcon);
    roots->addStretch(1);
    spbComputer->setChecked(true);
    Upper->addWidget(panRoot);
}

void TShellDirDialog::BuildFolderTree(QHBoxLayout* Upper) {
    ShellTreeView = new QTreeView(PanelLeft);
    ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
    ShellTreeView->setHeaderHidden(true);
    ShellTreeView->setRootIsDecorated(false);
    ShellTreeView->setUniformRowHeights(true);
    ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    ShellTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Upper->addWidget(ShellTreeView, 1);
    // Said in the tree itself, where the folders would be.
    laEmptyRoot = new QLabel(QStringLiteral("No network folders are mounted"), ShellTreeView->viewport());
    laEmptyRoot->setObjectName(QStringLiteral("laEmptyRoot"));
    laEmptyRoot->setAlignment(Qt::AlignCenter);
    laEmptyRoot->setWordWrap(true);
    laEmptyRoot->setAttribute(Qt::WA_TransparentForMouseEvents);
    laEmptyRoot->hide();
    (new QVBoxLayout(ShellTreeView->viewport()))->addWidget(laEmptyRoot);
}

// The directory label, "Show files" and the small buttons; the directory field; the free space
// with OK and Cancel.
void TShellDirDialog::BuildBottomPanel(QVBoxLayout* Left) {
    Panel1 = new QWidget(PanelLeft);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* bottom = new QVBoxLayout(Panel1);
    bottom->setContentsMargins(0, 4, 0, 0);
    auto* row1 = new QHBoxLayout;
    laDir = new QLabel(QStringLiteral("Di&rectory:"), Panel1);
    laDir->setObjectName(QStringLiteral("laDir"));
    row1->addWidget(laDir);
    row1->addStretch(1);
    cbxFiles = new QCheckBox(QStringLiteral("Show &files"), Panel1);
    cbxFiles->setObjectName(QStringLiteral("cbxFiles"));
    row1->addWidget(cbxFiles);
    auto smallButton = [&](const char* Name, const char* Hint, const char* Icon,
                           QStyle::StandardPixmap Fallback) {
        auto* b = new QToolButton(Panel1);
        b->setObjectName(QString::fromLatin1(Name));
        b->setToolTip(QString::fromLatin1(Hint));
        b->setIcon(ThemeIcon(Icon, Fallback, this));
        b->setIconSize(QSize(16, 16));
        b->setAutoRaise(true);
        b->setFixedSize(21, 21);
        row1->addWidget(b);
        return b;
    };
    spbHome = smallButton("spbHome", "Go to default folder", "go-home", QStyle::SP_DirHomeIcon);
    spbUp = smallButton("spbUp", "One folder up", "go-up", QStyle::SP_FileDialogToParent);
    spbNew = smallButton("spbNew", "Create new folder", "folder-new", QStyle::SP_FileDialogNewFolder);
    bottom->addLayout(row1);
    cbxSelectedDir = new TDirCombo(Panel1);
    cbxSelectedDir->setObjectName(QStringLiteral("cbxSelectedDir"));
    laDir->setBuddy(cbxSelectedDir);
    cbxSelectedDir->setToolTip(QStringLiteral("Directory"));
    cbxSelectedDir->setEditable(true);
    cbxSelectedDir->setInsertPolicy(QComboBox::NoInsert);
    cbxSelectedDir->setMaxCount(HistorySize);
    // No limit for typed text: real paths are longer than any small limit.
    bottom->addWidget(cbxSelectedDir);
    auto* row3 = new QHBoxLayout;
    laVolHint = new QLabel(Panel1);
    laVolHint->setObjectName(QStringLiteral("laVolHint"));
    row3->addWidget(laVolHint, 1);
    btbOK = new QPushButton(QStringLiteral("&OK"), Panel1);
    btbOK->setObjectName(QStringLiteral("btbOK"));
    btbOK->setDefault(true);
    btbOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    btbCancel = new QPushButton(QStringLiteral("&Cancel"), Panel1);
    btbCancel->setObjectName(QStringLiteral("btbCancel"));
    btbCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    row3->addWidget(btbOK);
    row3->addWidget(btbCancel);
    bottom->addLayout(row3);
    Left->addWidget(Panel1);
}

void TShellDirDialog::BuildFilePane() {
    PanelRight = new QWidget(Splitter);
    PanelRight->setObjectName(QStringLiteral("PanelRight"));
    PanelRight->setMinimumWidth(1);
    auto* right = new QVBoxLayout(PanelRight);
    right->setContentsMargins(0, 4, 4, 4);
    ShellListView = new QTreeView(PanelRight);
    ShellListView->setObjectName(QStringLiteral("ShellListView"));
    ShellListView->setRootIsDecorated(false);
    ShellListView->setItemsExpandable(false);
    ShellListView->setUniformRowHeights(true);
    ShellListView->setSortingEnabled(true);
    ShellListView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    right->addWidget(ShellListView);
}

void TShellDirDialog::BuildPopupMenu() {
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    itmCreate = PopupMenu->addAction(QStringLiteral("&Create folder"));
    itmCreate->setObjectName(QStringLiteral("itmCreate"));
    itmDelete = PopupMenu->addAction(QStringLiteral("&Delete folder"));
    itmDelete->setObjectName(QStringLiteral("itmDelete"));
    PopupMenu->addSeparator();
    itmUpdate = PopupMenu->addAction(QStringLiteral("&Update"));
    itmUpdate->setObjectName(QStringLiteral("itmUpdate"));
    cancel1 = PopupMenu->addAction(QStringLiteral("C&ancel"));
    cancel1->setObjectName(QStringLiteral("cancel1"));
}

// The models behind the tree and the file pane, with the tree at the "Computer" root.
void TShellDirDialog::CreateModels() {
    FRevealTimer = new QTimer(this);
    FRevealTimer->setSingleShot(true);
    FRevealTimer->setInterval(0);
    connect(FRevealTimer, &QTimer::timeout, this, &TShellDirDialog::RevealWantedFolder);
    FTreeProxy = new TShellFilterProxy(false, this);
    connect(FTreeProxy, &QAbstractItemModel::rowsInserted, this, &TShellDirDialog::KeepWantedFolder);
    connect(FTreeProxy, &QAbstractItemModel::layoutChanged, this, &TShellDirDialog::KeepWantedFolder);
    FTreeModel = NewTreeModel();
    FTreeProxy->setSourceModel(FTreeModel);
    ShellTreeView->setModel(FTreeProxy);
    for (int c = 1; c < FTreeProxy->columnCount(); ++c)
        ShellTreeView->hideColumn(c);
    FListModel = new QFileSystemModel(this);
    FListModel->setReadOnly(false);
    FListModel->setRootPath(QDir::rootPath());
    FListProxy = new TShellFilterProxy(true, this);
    FListProxy->setSourceModel(FListModel);
    ShellListView->setModel(FListProxy);
    ShellListView->sortByColumn(0, Qt::AscendingOrder);
    ApplyFilters();
    SetRoot(rfMyComputer);
}

void TShellDirDialog::ConnectControls() {
    connect(spbDesktop, &QToolButton::clicked, this, &TShellDirDialog::spbDesktopClick);
    connect(spbMyFiles, &QToolButton::clicked, this, &TShellDirDialog::spbMyFilesClick);
    connect(spbComputer, &QToolButton::clicked, this, &TShellDirDialog::spbComputerClick);
    connect(spbNetwork, &QToolButton::clicked, this, &TShellDirDialog::spbNetworkClick);
    connect(spbHome, &QToolButton::clicked, this, &TShellDirDialog::spbHomeClick);
    connect(spbUp, &QToolButton::clicked, this, &TShellDirDialog::spbUpClick);
    connect(spbNew, &QToolButton::clicked, this, &TShellDirDialog::spbNewClick);
    connect(itmCreate, &QAction::triggered, this, &TShellDirDialog::spbNewClick);
    connect(itmDelete, &QAction::triggered, this, &TShellDirDialog::itmDeleteClick);
    connect(itmUpdate, &QAction::triggered, this, &TShellDirDialog::itmUpdateClick);
    connect(ShellTreeView, &QTreeView::customContextMenuRequested, this, &TShellDirDialog::PopupMenuPopup);
    connect(btbOK, &QPushButton::clicked, this, &TShellDirDialog::btbOKClick);
    connect(btbCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbxFiles, &QCheckBox::clicked, this, &TShellDirDialog::cbxFilesClick);
    connect(cbxSelectedDir, &QComboBox::editTextChanged, this, &TShellDirDialog::cbxSelectedDirChange);
    // Typing is the user's own choice: the tree stops keeping its folder for the field.
    connect(cbxSelectedDir->lineEdit(), &QLineEdit::textEdited, this, [this] { FWantedPath.clear(); });
    connect(cbxSelectedDir, qOverload<int>(&QComboBox::activated), this,
            &TShellDirDialog::cbxSelectedDirCloseUp);
    connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current, const QModelIndex&) { ShellTreeViewChange(Current); });
    connect(Splitter, &QSplitter::splitterMoved, this, &TShellDirDialog::FormResize);
}

TShellDirDialog::~TShellDirDialog() {
    // FormDestroy
    SaveToIni();
}

void TShellDirDialog::KeepWantedFolder() {
    // Listings come in after the tree was sent to a folder: they insert and sort rows and may
    // take the selection away. Until the user picks something else, the folder stays selected
    // and in view.
    if (FWantedPath.isEmpty() || FRevealTimer->isActive()) return;
    FRevealTimer->start();
}

void TShellDirDialog::RevealWantedFolder() {
    if (FWantedPath.isEmpty()) return;
    if (CurrentTreePath() != FWantedPath) {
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
    connect(m, &QFileSystemModel::directoryLoaded, this, [this, m] {
        if (m == FTreeModel) KeepWantedFolder();
    });
    return m;
}

void TShellDirDialog::ApplyFilters() {
    const QDir::Filters hidden = HiddenEntries(FHidden);
    FTreeModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | hidden);
    FListModel->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | hidden);
    FListProxy->SetListFolder(FListModel->rootPath(), FZipAsFiles);
}

void TShellDirDialog::CenterOnScreen() {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect g = s->geometry();
    move(g.left() + (g.width() - width()) / 2, g.top() + (g.height() - height()) / 2);
}

void TShellDirDialog::ResetPosition() {
    move(50, 50);
}

QString TShellDirDialog::TreePath() const {
    return FWantedPath.isEmpty() ? CurrentTreePath() : FWantedPath;
}

QString TShellDirDialog::CurrentTreePath() const {
    const QModelIndex cur = ShellTreeView->currentIndex();
    if (!cur.isValid()) return {};
    return FTreeModel->filePath(FTreeProxy->mapToSource(cur));
}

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
    roots.removeAll(QString());
    laEmptyRoot->setVisible(Root == rfNetwork && roots.isEmpty());
    FRootPath = Root == rfPath ? CleanDir(Path) : QString();
    FTreeProxy->SetRoots(all, roots);
    QModelIndex viewRoot;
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

bool TShellDirDialog::SetTreePath(const QString& Path) {
    const QString p = CleanDir(Path);
    if (p.isEmpty()) return false;
    const QModelIndex src = FTreeModel->index(p);
    if (!src.isValid()) return false;
    const QModelIndex idx = FTreeProxy->mapFromSource(src);
    if (!idx.isValid()) return false;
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

void TShellDirDialog::RevealSelected() {
    const QModelIndex cur = ShellTreeView->currentIndex();
    if (cur.isValid()) ShellTreeView->scrollTo(cur);
}

void TShellDirDialog::RefreshTree() {
    // The model has no way to re-read a folder it listed once; a fresh one reads what is there.
    const QString path = TreePath();
    QFileSystemModel* old = FTreeModel;
    FTreeModel = NewTreeModel();
    FTreeProxy->setSourceModel(FTreeModel);
    for (int c = 1; c < FTreeProxy->columnCount(); ++c)
        ShellTreeView->hideColumn(c);
    delete old;
    SetRoot(FRoot, FRootPath);
    if (!path.isEmpty() && SetTreePath(path)) ShellTreeView->expand(ShellTreeView->currentIndex());
}

void TShellDirDialog::LinkFileList(const QString& Path) {
    const QString p = CleanDir(Path);
    FListModel->setRootPath(p);
    FListProxy->SetListFolder(p, FZipAsFiles);
    ShellListView->setRootIndex(FListProxy->mapFromSource(FListModel->index(p)));
}

QString TShellDirDialog::FieldDir() const {
    return CleanDir(cbxSelectedDir->currentText());
}

bool TShellDirDialog::Execute(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                              const QString& HomeDir, QString& Dir) {
    setWindowTitle(ATitle);
    FDefaultDir = HomeDir;
    FHidden = Hidden;
    FZipAsFiles = ZipAsFiles;
    ApplyFilters();
    GoToDirectory(Dir);
    FieldFromTree();
    cbxFiles->setVisible(FileView);
    ShowFileView(FileView && cbxFiles->isChecked());
    if (ExecModal(*this) != QDialog::Accepted) return false;
    QString d = FieldDir();
    if (!d.isEmpty() && !d.endsWith(QLatin1Char('/'))) d += QLatin1Char('/');
    Dir = d;
    return true;
}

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

void TShellDirDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FormShow();
    qApp->installEventFilter(this);
}

void TShellDirDialog::hideEvent(QHideEvent* Event) {
    qApp->removeEventFilter(this);
    QDialog::hideEvent(Event);
}

void TShellDirDialog::FormShow() {
    FitFormToWorkArea(this);
    spbHome->setVisible(!FDefaultDir.isEmpty());
    spbHome->setToolTip(Tr("Default: ") + FDefaultDir);
    FillHistoryField();
    if (IsExistingDir(cbxSelectedDir->currentText())) SetTreePath(cbxSelectedDir->currentText());
    // Scrolling needs the tree's final size, which the layout gives it after this event.
    KeepWantedFolder();
}

void TShellDirDialog::FormActivate() {
    RevealSelected();
    ShellTreeView->setFocus();
}

bool TShellDirDialog::event(QEvent* Event) {
    if (Event->type() == QEvent::WindowActivate) FormActivate();
    return QDialog::event(Event);
}

void TShellDirDialog::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    FormResize();
}

void TShellDirDialog::FormResize() {
    RememberPaneWidths();
    if (!isVisible() || !cbxFiles->isChecked()) return;
    const int x = qMax(1, fontMetrics().horizontalAdvance(QLatin1Char('X')));
    const int units = ShellListView->viewport()->width() / x;
    // A pane narrower than 48 letters keeps a usable name column.
    ShellListView->setColumnWidth(0, qMax(units - 48, 12) * x);
    ShellListView->setColumnWidth(1, 12 * x);
    ShellListView->setColumnWidth(2, 15 * x);
    ShellListView->setColumnWidth(3, 17 * x);
}

bool TShellDirDialog::eventFilter(QObject* Watched, QEvent* Event) {
    // The user's own choice in the tree ends the keeping of the folder gone to.
    if (((Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::Wheel) &&
         Watched == ShellTreeView->viewport()) ||
        (Event->type() == QEvent::KeyPress && Watched == ShellTreeView))
        FWantedPath.clear();
    // The picker sees keys before its controls do.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(Event);
        if (FormKeyDown(key->key(), key->modifiers())) {
            key->accept();
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

bool TShellDirDialog::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
    // Keys of a file being renamed in the file pane belong to its editor.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && focus != ShellListView && ShellListView->isAncestorOf(focus)) return false;
    const Qt::KeyboardModifiers mods = Modifiers & ~Qt::KeypadModifier;
    if (Key == Qt::Key_F5 && mods == Qt::NoModifier) {
        if (ShellTreeView->currentIndex().isValid()) RefreshTree();
        return true;
    }
    if (Key == Qt::Key_F11) {
        for (QWidget* w = focusWidget(); w && w != this; w = w->parentWidget()) {
            if (!w->toolTip().isEmpty()) {
                ShowMsgOfType(w->toolTip(), mdtCustom);
                break;
            }
        }
        return true;
    }
    if (mods & Qt::ControlModifier) {
        QAbstractButton* b = nullptr;
        switch (Key) {
        case Qt::Key_C:
            b = spbComputer;
            break;
        case Qt::Key_D:
            b = spbMyFiles;
            break;
        // Without a home folder the home button is hidden and has nothing to go to.
        case Qt::Key_H:
            b = FDefaultDir.isEmpty() ? nullptr : spbHome;
            break;
        case Qt::Key_N:
            b = spbNew;
            break;
        case Qt::Key_T:
            b = spbDesktop;
            break;
        case Qt::Key_U:
            b = spbUp;
            break;
        case Qt::Key_W:
            b = spbNetwork;
            break;
        default:
            return false;
        }
        if (b) PressSpeedButton(b);
        return true;
    }
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        // Like OK itself: only for an existing folder, and with the history updated.
        if (btbOK->isEnabled()) btbOKClick();
        return true;
    }
    return false;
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

void TShellDirDialog::spbUpClick() {
    RevealWantedFolder();
    const QModelIndex cur = ShellTreeView->currentIndex();
    const QString path = TreePath();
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
    const QString question = TryFormat(
        Tr("Delete \"%s\"\nwith %u folder(s) and %u file(s) inside?"),
        {FormatArg{p.toStdString()}, FormatArg{std::uint64_t{inDirs}}, FormatArg{std::uint64_t{inFiles}}});
    const int answer = RunSelectDialog(Tr("Delete directory"), question, mtConfirmation, fsBold,
                                       {Tr("&Definitely"), Tr("To &Trash")});
    if (answer != 0 && answer != 1) return;
    spbUpClick();
    bool ok;
    if (answer == 1) {
        ok = MoveDirToTrash(p);
        if (ok) ShowMsgInfo(Message("%s moved to the Trash!", p));
    } else {
        unsigned dirs = 0;
        unsigned files = 0;
        unsigned errors = 0;
        DeleteDirTree(p.toStdString(), {}, true, dirs, files, errors);
        ok = errors == 0;
        if (ok)
            ShowMsgInfo(TryFormat(Tr("%u directories with %u files deleted!"),
                                  {FormatArg{std::uint64_t{dirs}}, FormatArg{std::uint64_t{files}}}));
    }
    if (!ok) ShowMsgError(Message("Error deleting directory:\n%s!", p));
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
    PopupMenu->popup(ShellTreeView->viewport()->mapToGlobal(Pos));
}

void TShellDirDialog::btbOKClick() {
    if (!IsExistingDir(cbxSelectedDir->currentText())) return;
    AddToHistory(FieldDir());
    accept();
}

void TShellDirDialog::cbxFilesClick() {
    if (isVisible()) ShowFileView(cbxFiles->isChecked());
}

void TShellDirDialog::cbxSelectedDirChange(const QString& Text) {
    btbOK->setEnabled(IsExistingDir(Text));
}

void TShellDirDialog::cbxSelectedDirCloseUp(int Index) {
    if (Index >= 0) GoToDirectory(cbxSelectedDir->itemText(Index));
}

void TShellDirDialog::ShellTreeViewChange(const QModelIndex& Current) {
    if (!isVisible()) return;
    const QString path =
        Current.isValid() ? FTreeModel->filePath(FTreeProxy->mapToSource(Current)) : QString();
    // A listing moved the selection away from the folder gone to; it comes back at once.
    if (!FWantedPath.isEmpty() && path != FWantedPath) {
        KeepWantedFolder();
        return;
    }
    QString hint;
    if (Current.isValid()) {
        const QFileInfo info(path);
        btbOK->setEnabled(info.isDir());
        QString field = path;
        // A link to a folder stands for the folder it points to.
        if (info.isSymLink()) {
            const QString target = info.canonicalFilePath();
            field = target.isEmpty() ? info.symLinkTarget() : target;
        }
        cbxSelectedDir->setEditText(field);
        hint = FreeSpaceHint(field);
        if (FFilesLinked) LinkFileList(path);
    }
    laVolHint->setText(hint);
}

void TShellDirDialog::ShowFileView(bool Show) {
    // Before the first showing the panes have no real sizes yet; the remembered ones count.
    const int leftWidth = isVisible() ? PanelLeft->width() : FDirWidth;
    // The sizes seen while the window changes its width here are not the user's.
    const QScopedValueRollback<bool> adjusting(FAdjusting, true);
    int w;
    if (Show) {
        w = leftWidth + Splitter->handleWidth() + FFileWidth;
        PanelRight->show();
        FFilesLinked = true;
        if (IsExistingDir(cbxSelectedDir->currentText())) SetTreePath(cbxSelectedDir->currentText());
        LinkFileList(TreePath());
    } else {
        if (isVisible() && PanelRight->isVisible()) FFileWidth = PanelRight->width();
        w = leftWidth;
        PanelRight->hide();
        FFilesLinked = false;
    }
    resize(w, height());
    Splitter->setSizes({leftWidth, Show ? FFileWidth : 0});
    FieldFromTree();
}

void TShellDirDialog::FieldFromTree() {
    cbxSelectedDir->setEditText(TreePath());
    laVolHint->setText(FreeSpaceHint(cbxSelectedDir->currentText()));
    cbxSelectedDirChange(cbxSelectedDir->currentText());
}

void TShellDirDialog::RememberPaneWidths() {
    if (!isVisible() || FAdjusting) return;
    FDirWidth = PanelLeft->width();
    if (PanelRight->isVisible()) FFileWidth = PanelRight->width();
}

QString TShellDirDialog::FreeSpaceHint(const QString& D) const {
    QString p = CleanDir(D);
    if (p.isEmpty()) return {};
    // A folder that does not exist (yet) is on the volume of its nearest existing parent.
    while (!QFileInfo(p).isDir()) {
        const QString up = ParentPath(p);
        if (up == p) return {};
        p = up;
    }
    const QStorageInfo si(p);
    if (!si.isValid() || !si.isReady() || si.bytesAvailable() < 0 || si.bytesTotal() < 0) return {};
    return SizeToText(static_cast<std::uint64_t>(si.bytesAvailable())) + Tr(" free of ") +
           SizeToText(static_cast<std::uint64_t>(si.bytesTotal()));
}

namespace {

// Drops the first entry that equals S without regard to letter case.
void RemoveFirstEntry(QStringList& List, const QString& S) {
    for (qsizetype i = 0; i < List.size(); ++i) {
        if (List[i].compare(S, Qt::CaseInsensitive) == 0) {
            List.removeAt(i);
            return;
        }
    }
}

} // namespace

void TShellDirDialog::AddToHistory(const QString& S) {
    if (S.isEmpty()) return;
    RemoveFirstEntry(DirList, S);
    while (DirList.size() >= HistorySize)
        DirList.removeLast();
    DirList.prepend(S);
    FillHistoryField();
}

void TShellDirDialog::RemoveFromHistory(const QString& S) {
    RemoveFirstEntry(DirList, S);
    FillHistoryField();
    if (cbxSelectedDir->count() > 0) cbxSelectedDir->setCurrentIndex(0);
}

void TShellDirDialog::FillHistoryField() {
    const QString text = cbxSelectedDir->currentText();
    const QSignalBlocker block(cbxSelectedDir);
    cbxSelectedDir->clear();
    cbxSelectedDir->addItems(DirList);
    cbxSelectedDir->setCurrentIndex(-1);
    cbxSelectedDir->setEditText(text);
}

void TShellDirDialog::LoadFromIni(const QString& IniName, const QString& Section) {
    FIniName = IniName;
    FIniSection = Section;
    if (!QFileInfo::exists(IniName) || Section.isEmpty()) return;
    const TIniFile ini(IniName.toStdString());
    const std::string sec = Section.toStdString();
    DirList.clear();
    for (int i = 0; i < HistorySize; ++i) {
        const std::string v = ini.ReadString(sec, "History" + std::to_string(i), "");
        if (!v.empty()) DirList << QString::fromStdString(v);
    }
    const int t = ini.ReadInteger(sec, "Top", 0);
    const int l = ini.ReadInteger(sec, "Left", x());
    const int h = ini.ReadInteger(sec, "Height", height());
    FDirWidth = ini.ReadInteger(sec, "DirWidth", isVisible() ? PanelLeft->width() : FDirWidth);
    FFileWidth = ini.ReadInteger(sec, "FileWidth", FFileWidth);
    cbxFiles->setChecked(ini.ReadBool(sec, "Fileview", false));
    move(l, t);
    resize(width(), h);
    Splitter->setSizes({FDirWidth, FFileWidth});
    FillHistoryField();
    if (t == 0) CenterOnScreen();
}

void TShellDirDialog::SaveToIni() {
    if (FIniName.isEmpty() || FIniSection.isEmpty()) return;
    try {
        TIniFile ini(FIniName.toStdString());
        const std::string sec = FIniSection.toStdString();
        ini.EraseSection(sec);
        for (qsizetype i = 0; i < DirList.size(); ++i)
            ini.WriteString(sec, "History" + std::to_string(i), DirList[i].toStdString());
        ini.WriteInteger(sec, "Top", y());
        ini.WriteInteger(sec, "Left", x());
        ini.WriteInteger(sec, "Height", height());
        ini.WriteInteger(sec, "DirWidth", FDirWidth);
        ini.WriteInteger(sec, "FileWidth", FFileWidth);
        ini.WriteBool(sec, "Fileview", cbxFiles->isChecked());
    } catch (const EIniFileException&) {
        // Runs while the window goes away: there is nobody left to tell, and the settings are
        // only a convenience.
    }
}

} // namespace quarzel
