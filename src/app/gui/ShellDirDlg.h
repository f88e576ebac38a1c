// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own folder chooser: a folder tree with four roots, an optional file pane, a
// directory field with a history, the free space of the volume, and folder creation, deletion
// and refresh. Its code: ShellDirDlg.cpp (Execute, keys, field, file pane, history),
// ShellDirLayout.cpp (the window), ShellDirRoots.cpp (tree roots and going to a folder),
// ShellDirFolderOps.cpp (create, delete, refresh), ShellDirSupport.h (shared path rules).
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QHBoxLayout;
class QLabel;
class QMenu;
class QAction;
class QModelIndex;
class QPushButton;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeView;
class QVBoxLayout;
class QWidget;

namespace quarzel {

class TShellFilterProxy;

// The roots of the folder tree. rfPath: a folder of the caller's choice (the home folder).
enum TRootFolder { rfDesktop, rfPersonal, rfMyComputer, rfNetwork, rfPath };

class TShellDirDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TShellDirDialog(QWidget* Parent = nullptr);
    ~TShellDirDialog() override;

    // Shows the picker modally at Dir. Hidden shows hidden items; FileView offers "Show files";
    // ZipAsFiles lists zip archives in the file pane (they are never folders in the tree here);
    // HomeDir is the folder behind the home button. After OK, Dir is the chosen folder with
    // exactly one trailing "/" and the result is true; after Cancel Dir stays as it was.
    bool Execute(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles, const QString& HomeDir,
                 QString& Dir);

    // Binds the picker to a section of a settings file and loads history, position and sizes.
    void LoadFromIni(const QString& IniName, const QString& Section);
    void ResetPosition();

    // What the picker shows now. The tree's folder is the one it was sent to, also while a
    // listing that is coming in moves the selection for a moment.
    const QStringList& History() const { return DirList; }
    TRootFolder RootFolder() const { return FRoot; }
    QString TreePath() const;

    // The mount points that count as network folders (by default the mounted nfs, cifs/smb,
    // sshfs and gvfs file systems); tests give their own. An empty provider restores the default.
    using TMountProvider = std::function<QStringList()>;
    static void SetNetworkMountProvider(TMountProvider Provider);
    static QStringList NetworkMounts();

  protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private slots:
    void FormResize();
    void spbDesktopClick();
    void spbMyFilesClick();
    void spbComputerClick();
    void spbNetworkClick();
    void spbHomeClick();
    void spbUpClick();
    void spbNewClick();
    void itmDeleteClick();
    void itmUpdateClick();
    void PopupMenuPopup(const QPoint& Pos);
    void btbOKClick();
    void cbxFilesClick();
    void cbxSelectedDirChange(const QString& Text);
    void FollowTypedFolder(const QString& Text); // typed by the user, not set from the tree
    void cbxSelectedDirCloseUp(int Index);
    void ShellTreeViewChange(const QModelIndex& Current);

  private:
    // The window, area by area (ShellDirLayout.cpp).
    void BuildLeftPane();
    void BuildRootColumn(QHBoxLayout* Upper);
    void BuildFolderTree(QHBoxLayout* Upper);
    void BuildBottomPanel(QVBoxLayout* Left);
    void BuildFilePane();
    void BuildPopupMenu();
    void CreateModels();
    void ConnectControls();

    void FormShow();
    void FormActivate();
    bool FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers);
    void AddToHistory(const QString& S);
    void RemoveFromHistory(const QString& S);
    void FillHistoryField();
    void SaveToIni();
    QString FreeSpaceHint(const QString& D) const;
    void ShowFileView(bool Show);
    void GoToDirectory(QString D);
    void CenterOnScreen();
    void RememberPaneWidths();
    void KeepWantedFolder();
    void RevealWantedFolder();

    void SetRoot(TRootFolder Root, const QString& Path = {});
    bool SetTreePath(const QString& Path);
    // The "Computer" root, its button down, with Path selected (none for an empty or unknown path).
    void ComputerRootAt(const QString& Path);
    // The field shows the tree's folder, with its free space and the OK button's state.
    void FieldFromTree();
    void RevealSelected();
    void RefreshTree();
    void LinkFileList(const QString& Path);
    void ApplyFilters();
    QFileSystemModel* NewTreeModel();
    QString FieldDir() const;
    QString CurrentTreePath() const;

    QString FDefaultDir;
    QString FIniName;
    QString FIniSection;
    QStringList DirList;

    TRootFolder FRoot = rfMyComputer;
    QString FRootPath;
    QString FWantedPath;
    bool FHidden = false;
    bool FZipAsFiles = true;
    bool FFilesLinked = false;
    int FFileWidth = 390;
    int FDirWidth = 0;
    bool FAdjusting = false;
    bool FFollowingField = false; // the tree goes to the folder typed into the field

    QSplitter* Splitter;
    QWidget* PanelLeft;
    QWidget* panRoot;
    QToolButton* spbDesktop;
    QToolButton* spbMyFiles;
    QToolButton* spbComputer;
    QToolButton* spbNetwork;
    QButtonGroup* RootGroup;
    QTreeView* ShellTreeView;
    QWidget* Panel1;
    QLabel* laDir;
    QCheckBox* cbxFiles;
    QToolButton* spbHome;
    QToolButton* spbUp;
    QToolButton* spbNew;
    QComboBox* cbxSelectedDir;
    QLabel* laVolHint;
    QLabel* laEmptyRoot; // over the tree while the network root has no folder
    QPushButton* btbOK;
    QPushButton* btbCancel;
    QWidget* PanelRight;
    QTreeView* ShellListView;
    QMenu* PopupMenu;
    QAction* itmCreate;
    QAction* itmDelete;
    QAction* itmUpdate;
    QAction* cancel1;

    QTimer* FRevealTimer;
    QFileSystemModel* FTreeModel = nullptr;
    TShellFilterProxy* FTreeProxy;
    QFileSystemModel* FListModel;
    TShellFilterProxy* FListProxy;
};

} // namespace quarzel
