// SPDX-License-Identifier: GPL-3.0-or-later
// The directory picker: Execute, showing and keys, the directory field with its free space, the
// file pane, and the history with its settings section. The window is built in
// ShellDirLayout.cpp, the tree's roots in ShellDirRoots.cpp, the folder operations in
// ShellDirFolderOps.cpp.
#include "app/gui/ShellDirDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSplitter>
#include <QStorageInfo>
#include <QToolButton>
#include <QTreeView>

#include <string>

#include "app/gui/DirTree.h"
#include "app/gui/ShellDirSupport.h"
#include "app/gui/ShowMessageDlg.h"
#include "app/gui/TestHooks.h"
#include "app/gui/WindowPlacement.h"
#include "platform/IniFile.h"

namespace quarzel {

using namespace shelldir;

TShellDirDialog::~TShellDirDialog() {
    // FormDestroy
    SaveToIni();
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

void TShellDirDialog::FollowTypedFolder(const QString& Text) {
    // A folder typed (or pasted) into the field is shown in the tree, the text left as typed.
    if (!IsExistingDir(Text) || CleanDir(Text) == CleanDir(TreePath())) return;
    const QScopedValueRollback<bool> following(FFollowingField, true);
    if (!SetTreePath(Text)) ComputerRootAt(Text); // outside the root shown
    laVolHint->setText(FreeSpaceHint(Text));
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
        // The field keeps what the user typed while the tree follows it.
        if (!FFollowingField && CleanDir(cbxSelectedDir->currentText()) != CleanDir(field))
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
