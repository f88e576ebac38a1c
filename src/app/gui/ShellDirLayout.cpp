// SPDX-License-Identifier: GPL-3.0-or-later
// The directory picker's window, built area by area: the left pane with the root column, the
// folder tree and the bottom panel, the file pane, the context menu, the models and the
// connections of the controls.
#include "app/gui/ShellDirDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/gui/Accessibility.h"
#include "app/gui/ShellDirSupport.h"
#include "app/gui/TranslateComponent.h"
#include "app/gui/WindowPlacement.h"

namespace quarzel {

using namespace shelldir;

namespace {

// A directory field that drops no list while the history is empty: a plain edit field then.
class TDirCombo : public QComboBox {
  public:
    using QComboBox::QComboBox;
    // Qt opens the list through this method for the mouse and for the keyboard, so the one check
    // covers both.
    void showPopup() override {
        if (count() > 0) QComboBox::showPopup();
    }
};

} // namespace

// The order of the steps matters. The splitter comes first because both panes are created as its
// children. CreateModels needs the two views, and ConnectControls needs the controls, the menu
// actions and the selection model that the tree gets with its model. Since the controls are
// connected last, setting the start state runs none of their handlers.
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
    // With this and a minimum width of 1 for both panes, the handle can make a pane very narrow
    // but can't fold it away.
    Splitter->setChildrenCollapsible(false);
    top->addWidget(Splitter);

    BuildLeftPane();
    BuildFilePane();
    Splitter->addWidget(PanelLeft);
    Splitter->addWidget(PanelRight);
    // Width gained by enlarging the window goes to the folder pane; the file pane keeps its own.
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 0);
    BuildPopupMenu();
    CreateModels();
    ConnectControls();

    // The builders set the source texts, so translation has to wait until the widgets and menu
    // actions exist.
    TranslateComponent(this, Domain);
    MakeAccessible(this, Domain);
    ShowButtonFocus(this);

    // The two panes and the handle share the 801 pixels of the start width: a file pane of 250 and
    // a handle of 5 leave 546 for the folders. The sum must use the same width as resize below.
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
    // The stretch gives spare height to the root column and the tree; the bottom panel keeps the
    // height it needs.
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
    // Makes one root button and appends it to the group and the column, so the calls below set the
    // order from top to bottom. The lambda captures by reference and may be used only while this
    // method runs.
    auto rootButton = [&](const char* Name, const char* Text, const char* Icon,
                          QStyle::StandardPixmap Fallback) {
        auto* b = new QToolButton(panRoot);
        b->setObjectName(QString::fromLatin1(Name));
        b->setText(QString::fromLatin1(Text));
        b->setIcon(ThemeIcon(Icon, Fallback, this));
        b->setIconSize(QSize(32, 32));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        // An exclusive group can hold a button down only if it is checkable.
        b->setCheckable(true);
        // 94 x 71 as designed; lower, down to what icon and caption need, on a small screen.
        b->setFixedWidth(94);
        b->setMaximumHeight(71);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        RootGroup->addButton(b);
        roots->addWidget(b, 1);
        return b;
    };
    spbDesktop = rootButton("spbDesktop", "&Desktop", "user-desktop", QStyle::SP_DesktopIcon);
    spbMyFiles = rootButton("spbMyFiles", "Doc&uments", "folder-documents", QStyle::SP_DirHomeIcon);
    spbComputer = rootButton("spbComputer", "Co&mputer", "computer", QStyle::SP_ComputerIcon);
    spbNetwork = rootButton("spbNetwork", "&Network", "network-workgroup", QStyle::SP_DriveNetIcon);
    roots->addStretch(0); // takes only what the buttons at their designed height leave
    // Must agree with the root that CreateModels passes to SetRoot. setChecked doesn't emit
    // clicked, so this only sets the look of the button.
    spbComputer->setChecked(true);
    Upper->addWidget(panRoot);
}

void TShellDirDialog::BuildFolderTree(QHBoxLayout* Upper) {
    ShellTreeView = new QTreeView(PanelLeft);
    ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
    ShellTreeView->setHeaderHidden(true);
    // Top-level folders get no expand arrow; deeper levels still have theirs.
    ShellTreeView->setRootIsDecorated(false);
    // Lets Qt measure one row and use its height for the rest, which keeps long folders quick. It
    // holds only while the rows are equally high.
    ShellTreeView->setUniformRowHeights(true);
    // Makes the tree emit customContextMenuRequested, which ConnectControls leads to
    // PopupMenuPopup.
    ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    ShellTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Upper->addWidget(ShellTreeView, 1);
    // Said in the tree itself, where the folders would be.
    laEmptyRoot = new QLabel(QStringLiteral("No network folders are mounted"), ShellTreeView->viewport());
    laEmptyRoot->setObjectName(QStringLiteral("laEmptyRoot"));
    laEmptyRoot->setAlignment(Qt::AlignCenter);
    laEmptyRoot->setWordWrap(true);
    // The label covers the viewport through its layout; without this it would catch clicks, the
    // right click for the menu among them.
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
    // Makes one small button at the end of the first row, so the order of the calls is the order
    // on screen. The label's stretch before them keeps the group at the right edge.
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
    // Makes Alt+R of the label move the focus to the field, as a label can't take it itself.
    laDir->setBuddy(cbxSelectedDir);
    cbxSelectedDir->setToolTip(QStringLiteral("Directory"));
    cbxSelectedDir->setEditable(true);
    // Enter in the field doesn't add the typed text to the list; entries get there only through
    // code.
    cbxSelectedDir->setInsertPolicy(QComboBox::NoInsert);
    // Qt itself holds the list at HistorySize, 15 entries.
    cbxSelectedDir->setMaxCount(HistorySize);
    // No limit for typed text: real paths are longer than any small limit.
    bottom->addWidget(cbxSelectedDir);
    auto* row3 = new QHBoxLayout;
    laVolHint = new QLabel(Panel1);
    laVolHint->setObjectName(QStringLiteral("laVolHint"));
    // The stretch lets the free-space text take the spare width and pushes OK and Cancel to the
    // right.
    row3->addWidget(laVolHint, 1);
    btbOK = new QPushButton(QStringLiteral("&OK"), Panel1);
    btbOK->setObjectName(QStringLiteral("btbOK"));
    // Enter presses OK even while the focus is in the directory field.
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
    // The pane is a flat list: double-clicking an entry doesn't open a level below it.
    ShellListView->setItemsExpandable(false);
    ShellListView->setUniformRowHeights(true);
    // A click on a header reaches TShellFilterProxy::sort, which hands it on to the file-system
    // model, so sizes and dates sort by value and not as text.
    ShellListView->setSortingEnabled(true);
    // The platform's edit key, or a click on an entry already selected, starts renaming in place.
    // This works only because CreateModels makes FListModel writable.
    ShellListView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    right->addWidget(ShellListView);
}

// The first three actions get their handlers in ConnectControls. cancel1 gets none there: choosing
// it just closes the menu, as choosing an action does anyway.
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
    // With an interval of 0 the timer fires once control is back in the event loop. Several starts
    // before that still lead to a single call of RevealWantedFolder.
    FRevealTimer = new QTimer(this);
    FRevealTimer->setSingleShot(true);
    FRevealTimer->setInterval(0);
    connect(FRevealTimer, &QTimer::timeout, this, &TShellDirDialog::RevealWantedFolder);
    FTreeProxy = new TShellFilterProxy(false, this);
    // QFileSystemModel reads folders in the background, so rows arrive and are rearranged well
    // after a path was asked for. Both signals therefore lead to KeepWantedFolder. They are
    // connected before the proxy gets its source, so the first rows are not missed.
    connect(FTreeProxy, &QAbstractItemModel::rowsInserted, this, &TShellDirDialog::KeepWantedFolder);
    connect(FTreeProxy, &QAbstractItemModel::layoutChanged, this, &TShellDirDialog::KeepWantedFolder);
    FTreeModel = NewTreeModel();
    FTreeProxy->setSourceModel(FTreeModel);
    ShellTreeView->setModel(FTreeProxy);
    // Only the name column stays. The header has no columns to hide until the view has its model,
    // so this follows setModel.
    for (int c = 1; c < FTreeProxy->columnCount(); ++c)
        ShellTreeView->hideColumn(c);
    FListModel = new QFileSystemModel(this);
    // The model is read-only by default, and the pane's in-place renaming would be refused.
    FListModel->setReadOnly(false);
    // Without a root path the model fetches no folder contents at all.
    FListModel->setRootPath(QDir::rootPath());
    // true selects the file-pane rules of filterAcceptsRow; the tree's proxy above was made with
    // false.
    FListProxy = new TShellFilterProxy(true, this);
    FListProxy->setSourceModel(FListModel);
    ShellListView->setModel(FListProxy);
    // Sets the start order, by name. The proxy passes it to FListModel, so both must be joined
    // before this.
    ShellListView->sortByColumn(0, Qt::AscendingOrder);
    ApplyFilters();
    SetRoot(rfMyComputer);
}

// For the buttons and the check box clicked is used, which comes from the user or from click() but
// not from setChecked; code can set their state without starting a handler. The "new folder"
// button and the menu's create action share one handler.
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
    // editTextChanged comes for any change of the text, also one made by code. textEdited, used
    // below, comes only when the user types, so text that code writes into the field doesn't make
    // the tree follow it.
    connect(cbxSelectedDir, &QComboBox::editTextChanged, this, &TShellDirDialog::cbxSelectedDirChange);
    connect(cbxSelectedDir->lineEdit(), &QLineEdit::textEdited, this, &TShellDirDialog::FollowTypedFolder);
    // Typing is the user's own choice: the tree stops keeping its folder for the field.
    connect(cbxSelectedDir->lineEdit(), &QLineEdit::textEdited, this, [this] { FWantedPath.clear(); });
    // activated comes when the user picks an entry, even the current one, and not when code sets
    // the index.
    connect(cbxSelectedDir, qOverload<int>(&QComboBox::activated), this,
            &TShellDirDialog::cbxSelectedDirCloseUp);
    // The selection model was made by setModel in CreateModels. A later setModel on the tree would
    // bring a new one, and this connection would have to be made again.
    connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current, const QModelIndex&) { ShellTreeViewChange(Current); });
    // Comes when the handle is moved, not from setSizes, so the constructor's start widths don't
    // trigger it.
    connect(Splitter, &QSplitter::splitterMoved, this, &TShellDirDialog::FormResize);
}

} // namespace quarzel
