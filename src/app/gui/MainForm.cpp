// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the handlers of its controls (direction, pickers, files, about box), and the
// settings read at creation and written at the end. The controls themselves are built in
// MainFormLayout.cpp; the run behind Start and the window as its host are in MainFormRun.cpp.
#include "app/gui/MainForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <cstdio>
#include <initializer_list>

#include "app/Cli.h"
#include "app/FileField.h"
#include "app/FileList.h"
#include "app/FolderArgument.h"
#include "app/gui/Accessibility.h"
#include "app/gui/MainFormText.h"
#include "app/gui/NewPwdDlg.h"
#include "app/gui/ShellDirDlg.h"
#include "app/gui/TestHooks.h"
#include "app/gui/TranslateComponent.h"
#include "app/gui/WindowPlacement.h"
#include "app/Settings.h"
#include "container/Registration.h"
#include "env/ProgramInfo.h"
#include "env/Translate.h"
#include "filetransfer/FileErrors.h"
#include "platform/QuoteName.h"

namespace quarzel {

namespace {

using mainform::Q;
using mainform::S;
using mainform::Tr;

// The file dialog's filter "desc|pattern|desc|pattern" as Qt's name filters. "*.*" stands for
// every name here, also one without a dot, as Windows file dialogs treat it.
QStringList NameFilters(const QString& Filter) {
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        out << QStringLiteral("%1 (%2)").arg(parts[i], pattern);
    }
    return out;
}

QString WithTrailingSlash(QString Dir) {
    if (!Dir.isEmpty() && !Dir.endsWith(QLatin1Char('/'))) Dir += QLatin1Char('/');
    return Dir;
}

// Puts the text at the top of the field's history and shows it.
void ShowInField(THistoryCombo* Field, const QString& Text) {
    Field->AddItem(Text);
    Field->setCurrentText(Text);
}

} // namespace

// ---------------------------------------------------------------------------------------------

THauptForm::THauptForm(const TMainFormStart& Start, QWidget* Parent)
    : QWidget(Parent), FRun(std::make_unique<TBatchRun>(*this)) {
    BuildControls();
    FormCreate(Start);
}

THauptForm::~THauptForm() {
    FormDestroy();
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

void THauptForm::FormCreate(const TMainFormStart& Start) {
    TranslateComponent(this, "default");
    MakeAccessible(this, "default");
    for (int i = 0; i < MethodCount; ++i)
        cbxCipher->addItem(Q(MethodName(i)));

    StartUp(Start.IniName, Start.Args, Start.CurrentDir, FState);
    ApplyFolderArgument(FState);
    // Opened from a file manager: containers alone, without a direction given, are decrypted.
    if (FState.HasFileArguments && !FState.InstantRun && !FState.DirectionGiven) {
        bool allContainers = !FState.FileField.empty();
        for (const std::string& f : SplitFileField(FState.FileField))
            allContainers = allContainers && Q(f).endsWith(QLatin1String(".cry"), Qt::CaseInsensitive);
        if (allContainers) FState.Direction = TDirection::Decrypt;
    }

    // Each field keeps its history section, also when an argument filled the field: it saves
    // what it holds at the end.
    SourceDirEdit->LoadFromIni(FState.Settings, std::string(settings::SourceHistory));
    DestDirEdit->LoadFromIni(FState.Settings, std::string(settings::DestHistory));
    FileEdit->LoadFromIni(FState.Settings, std::string(settings::FilesHistory));

    PlaceForm(this, QPoint(FState.Config.Left, FState.Config.Top));
    SetDirection(FState.Direction);
    cbSubDir->setChecked(FState.Recurse);
    cbComp->setChecked(FState.Compress);
    cbInfo->setChecked(FState.Info);
    cbxCipher->setCurrentIndex(FState.Method >= 0 && FState.Method < MethodCount ? FState.Method : -1);
    SourceDirEdit->setCurrentText(Q(FState.SourceDir));
    DestDirEdit->setCurrentText(Q(FState.DestDir));
    FileEdit->setCurrentText(Q(FState.FileField));
    FLSrc = Q(FState.LSrc);
    FLDest = Q(FState.LDest);

    if (FState.HasPwd) FRun->SetPwd(FState.Pwd);
    SecureWipe(FState.Pwd.data(), FState.Pwd.size());
    FState.Pwd.clear();
    FInstantRun = FState.InstantRun;
    FPrompt = FState.Prompt;
    for (const std::string& e : FState.Warnings)
        std::fprintf(stderr, "quarzel: %s\n", QuoteName(e).c_str());
    for (const std::string& e : FState.Errors)
        std::fprintf(stderr, "quarzel: %s\n", QuoteName(e).c_str());
    // The parser has already held back the run and every password of the command line.
    if (!FState.PasswordConflict.empty()) {
        SetStatusColor(TStatusColor::scRed);
        ShowStatus(Q(FState.PasswordConflict));
    }
}

void THauptForm::CreateDialogs() {
    if (!FDirDialog) FDirDialog = new TShellDirDialog(this);
    if (!FPwdDialog) {
        FPwdDialog = new TNewPwdDialog(this);
        FPwdDialog->SetCodePage(FState.CodePage);
    }
}

TShellDirDialog* THauptForm::DirDialog() {
    CreateDialogs();
    return FDirDialog;
}

TNewPwdDialog* THauptForm::PwdDialog() {
    CreateDialogs();
    return FPwdDialog;
}

void THauptForm::FormDestroy() {
    // Everything goes into the settings held in memory, which are written once, at the end; the
    // window is already gone, so the terminal is the one place left to say what failed.
    const auto report = [this](const std::string& What) {
        std::fprintf(stderr, "quarzel: %s: %s\n", QuoteName(FState.IniName).c_str(), QuoteName(What).c_str());
    };
    if (!FState.CmdOptions) {
        TConfig c = FState.Config;
        c.Top = y();
        c.Left = x();
        c.Direction = Direction();
        c.Subdirectories = cbSubDir->isChecked();
        c.Compress = cbComp->isChecked();
        c.Algorithm = cbxCipher->currentIndex();
        const auto folders = DirectionFolders(c.Direction);
        c.*folders[0] = S(SourceDirEdit->currentText());
        c.*folders[1] = S(DestDirEdit->currentText());
        c.*folders[2] = S(FLSrc);
        c.*folders[3] = S(FLDest);
        try {
            WriteConfig(FState.Settings, c);
        } catch (const std::exception& e) {
            report(e.what());
        }
    }
    for (THistoryCombo* field : std::initializer_list<THistoryCombo*>{SourceDirEdit, DestDirEdit, FileEdit})
        if (std::string error; !field->SaveToIni(error) && !error.empty()) report(error);
    try {
        FState.Settings.Flush();
    } catch (const std::exception& e) {
        report(e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Activation, closing, dropping

bool THauptForm::event(QEvent* Event) {
    // Not inside the activation itself: the run's dialogs and event loops come afterwards.
    if (Event->type() == QEvent::WindowActivate && FInstantRun)
        QTimer::singleShot(0, this, [this] { FormActivate(); });
    return QWidget::event(Event);
}

void THauptForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // Now that the frame and the screen are known: within the work area, whatever the scale.
    if (!WorkAreaAt(frameGeometry().center()).contains(frameGeometry())) FitFormToWorkArea(this);
    // Enter starts the run, and the focus frame on Start says so.
    if (!focusWidget() || focusWidget() == rbEncrypt) btnProcess->setFocus(Qt::ActiveWindowFocusReason);
    // A desktop that does not activate a new window (focus-stealing prevention) must not keep
    // an unattended run from starting.
    if (FInstantRun) QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void THauptForm::FormActivate() {
    // Once: a window kept open by "wait" does not run the batch again on every activation.
    if (!FInstantRun || Processing()) return;
    FInstantRun = false;
    btnProcessClick();
    // A run that failed, or whose prompt was cancelled, stays on screen with its reason: closing
    // would hide why from whoever started it.
    if (!FPrompt && ExitStatus() == ecSuccess) close();
}

void THauptForm::closeEvent(QCloseEvent* Event) {
    if (!Processing()) {
        Event->accept();
        return;
    }
    Event->ignore();
    if (FCloseAfterRun) return;
    const int answer =
        ShowMessageBox(QString(), Tr("Files are being processed.\nStop after the current file and quit?"),
                       mtConfirmation, dmActiveForm, DefaultDialogPos, QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes || !Processing()) {
        if (answer == QMessageBox::Yes) QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    FCloseAfterRun = true;
    StopAfterCurrentFile();
}

void THauptForm::dragEnterEvent(QDragEnterEvent* Event) {
    if (Processing() || !Event->mimeData()->hasUrls()) return;
    for (const QUrl& u : Event->mimeData()->urls())
        if (u.isLocalFile()) {
            Event->acceptProposedAction();
            return;
        }
}

void THauptForm::dropEvent(QDropEvent* Event) {
    if (Processing()) return;
    QStringList paths;
    for (const QUrl& u : Event->mimeData()->urls())
        if (u.isLocalFile()) paths << u.toLocalFile();
    if (paths.isEmpty()) return;
    Event->acceptProposedAction();
    AcceptPaths(paths);
}

void THauptForm::AcceptPaths(const QStringList& Paths) {
    if (Paths.isEmpty()) return;
    if (Paths.size() == 1 && QFileInfo(Paths[0]).isDir()) {
        SourceDirChosen(WithTrailingSlash(QDir::cleanPath(Paths[0])));
        return;
    }
    QStringList files;
    for (const QString& p : Paths)
        if (!QFileInfo(p).isDir()) files << p;
    if (files.isEmpty()) return;
    cbSubDir->setChecked(false);
    const QString dir = WithTrailingSlash(QFileInfo(files[0]).absolutePath());
    if (dir != SourceDirEdit->currentText()) ShowInField(SourceDirEdit, dir);
    // Files of another folder than the first (only a drop can bring them) keep their full path,
    // so that no name is looked for in the wrong folder.
    std::vector<std::string> names;
    for (const QString& f : files) {
        const QFileInfo fi(f);
        names.push_back((WithTrailingSlash(fi.absolutePath()) == dir ? fi.fileName() : fi.absoluteFilePath())
                            .toStdString());
    }
    ShowInField(FileEdit, Q(JoinFileField(names))); // a name with ";" stays one entry
}

void THauptForm::SourceDirChosen(const QString& Dir) {
    ShowInField(SourceDirEdit, Dir);
    if (DestDirEdit->currentText().isEmpty()) ShowInField(DestDirEdit, Dir);
    FileEdit->setCurrentText(DefaultFilter());
}

// ---------------------------------------------------------------------------------------------
// Handlers

TDirection THauptForm::Direction() const {
    return rbDecrypt->isChecked() ? TDirection::Decrypt : TDirection::Encrypt;
}

void THauptForm::SetDirection(TDirection Value) {
    QRadioButton* b = Value == TDirection::Decrypt ? rbDecrypt : rbEncrypt;
    // A change runs the handler through the group; before the window is shown its enable and
    // hide rule applies also to the direction it already has.
    if (!b->isChecked())
        b->setChecked(true);
    else if (!isVisible())
        rgpDirectionClick();
}

QString THauptForm::DefaultFilter() const {
    return Direction() == TDirection::Decrypt ? QStringLiteral("*.cry") : QStringLiteral("*.*");
}

void THauptForm::UpdateEnabled() {
    const bool idle = !FLocked;
    const bool encrypt = Direction() == TDirection::Encrypt;
    // A run takes its inputs once at its start; locked fields show that changes would not count.
    for (QWidget* w : std::initializer_list<QWidget*>{rgpDirection, SourceDirEdit, SourceSelectBtn, FileEdit,
                                                      FileBtn, DestDirEdit, DestSelectBtn, cbSubDir})
        w->setEnabled(idle);
    for (QWidget* w : std::initializer_list<QWidget*>{cbxCipher, cbComp, cbInfo})
        w->setEnabled(idle && encrypt);
    setAcceptDrops(idle);
}

void THauptForm::rgpDirectionClick() {
    const bool decrypt = Direction() == TDirection::Decrypt;
    UpdateEnabled();
    laMethod->setVisible(!decrypt);
    cbxCipher->setVisible(!decrypt);
    if (!isVisible()) return;
    FileEdit->setCurrentText(DefaultFilter());
    FRun->ClearPwd();
    const auto exchange = [](THistoryCombo* Field, QString& Other) {
        if (Other.isEmpty()) {
            Other = Field->currentText();
            return;
        }
        const QString shown = Field->currentText();
        Field->setCurrentText(Other);
        Other = shown;
    };
    exchange(SourceDirEdit, FLSrc);
    exchange(DestDirEdit, FLDest);
}

void THauptForm::SourceSelectBtnClick() {
    QString dir = Q(ExpandHome(S(SourceDirEdit->currentText())));
    if (dir.isEmpty()) dir = Q(GetSpecialFolder(CSIDL_PERSONAL));
    const QString title = Direction() == TDirection::Decrypt ? Tr("Directory with files to be decrypted")
                                                             : Tr("Directory with files to be encrypted");
    if (!DirDialog()->Execute(title, true, true, true, QString(), dir)) return;
    SourceDirChosen(dir);
}

void THauptForm::DestSelectBtnClick() {
    QString dir = DestDirEdit->currentText();
    if (dir.isEmpty()) dir = SourceDirEdit->currentText();
    dir = Q(ExpandHome(S(dir)));
    if (dir.isEmpty()) dir = Q(GetSpecialFolder(CSIDL_PERSONAL));
    const QString title = Direction() == TDirection::Decrypt ? Tr("Directory for decrypted files")
                                                             : Tr("Directory for encrypted files");
    if (!DirDialog()->Execute(title, true, true, true, QString(), dir)) return;
    ShowInField(DestDirEdit, dir);
}

void THauptForm::FileBtnClick() {
    const bool decrypt = Direction() == TDirection::Decrypt;
    const QString filter =
        decrypt ? Tr("Encrypted files|*") + QStringLiteral(".cry") + Tr("|all|*.*") : Tr("all|*.*");
    QFileDialog dlg(this, decrypt ? Tr("Select files to be decrypted") : Tr("Select files to be encrypted"),
                    Q(ExpandHome(S(SourceDirEdit->currentText()))));
    dlg.setObjectName(QStringLiteral("OpenDialog"));
    dlg.setFileMode(QFileDialog::ExistingFiles);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setNameFilters(NameFilters(filter));
    dlg.selectFile(QString());
    if (ExecModal(dlg) != QDialog::Accepted) return;
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty()) return;
    AcceptPaths(files);
}

void THauptForm::SourceDirEditCloseUp() {
    FileEdit->setCurrentText(DefaultFilter());
}

QString THauptForm::AboutText() {
    const QString version = QStringLiteral(QUARZEL_FILE_VERSION);
    QStringList lines;
    QString title =
        Q(GetVersionString(ProgramFile(), gettext("File encryption"), ShortVersion(QUARZEL_FILE_VERSION)));
    // The version record names the program in English; the window speaks the user's language.
    if (const qsizetype cut = title.lastIndexOf(QLatin1String(" (")); cut > 0)
        title = Tr(title.left(cut).toUtf8().constData()) + title.mid(cut);
    lines << title << Tr("Copyright (C) 2026 the Quarzel developers")
          << Tr("Contact: %1").arg(QStringLiteral(QUARZEL_CONTACT_EMAIL)) << Tr("Cipher routines from:")
          << Tr("Quarzel cipher engine, version %1").arg(version)
          << Tr("(written by the Quarzel developers)");
    return lines.join(QLatin1Char('\n'));
}

void THauptForm::InfoBtnClick() {
    InfoMessage(AboutText());
}

void THauptForm::EndeBtnClick() {
    close();
}

} // namespace quarzel
