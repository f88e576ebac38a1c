// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the handlers of its controls (direction, pickers, files, about box), the batch
// run's host, and the settings read at creation and written at the end. The controls themselves
// are built in MainFormLayout.cpp.
#include "app/gui/MainForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "app/Cli.h"
#include "app/FileField.h"
#include "app/FileList.h"
#include "app/FolderArgument.h"
#include "app/gui/Accessibility.h"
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
#include "platform/Processors.h"
#include "platform/QuoteName.h"

namespace quarzel {

namespace {

// Run-time texts of the window, from the "default" catalog.
QString Tr(const char* Text) {
    return QString::fromStdString(gettext(Text));
}

QString Q(const std::string& S) {
    return QString::fromStdString(S);
}
std::string S(const QString& Q) {
    return Q.toStdString();
}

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

void THauptForm::SetWorkerFactory(TWorkerFactory Factory) {
    SecureBytes pwd = FRun->Pwd();
    const bool hasPwd = FRun->HasPwd();
    FRun = std::make_unique<TBatchRun>(*this, std::move(Factory));
    if (hasPwd) FRun->SetPwd(std::move(pwd));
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

TBatchInputs THauptForm::Inputs() const {
    TBatchInputs in;
    in.Direction = Direction();
    in.Method = cbxCipher->currentIndex();
    in.Compress = cbComp->isChecked();
    in.Info = cbInfo->isChecked();
    in.Recurse = cbSubDir->isChecked();
    in.SourceDir = S(SourceDirEdit->currentText());
    in.DestDir = S(DestDirEdit->currentText());
    in.FileField = S(FileEdit->currentText());
    in.DeflateThreads = ProcessorCount();
    return in;
}

void THauptForm::btnProcessClick() {
    if (Processing()) {
        // First press: no further file starts. Second press: the current file is cancelled and
        // leaves nothing behind.
        if (FStopState == ssNone) {
            StopAfterCurrentFile();
        } else if (FStopState == ssStopping) {
            FStopState = ssCancelling;
            btnProcess->setEnabled(false);
            ShowStatus(Tr("Cancelling the current file."));
            FRun->Abort();
        }
        return;
    }
    const TBatchInputs in = Inputs();
    FFilesStarted = FFilesTotal = 0;
    FNotedFiles.clear();
    FExitStatus = ExitCodeOf(FRun->Run(in));
    AfterRun();
    ShowCount();
    if (FCloseAfterRun) {
        FCloseAfterRun = false;
        close();
    }
}

// ---------------------------------------------------------------------------------------------
// The batch run's host

void THauptForm::StopAfterCurrentFile() {
    if (FStopState != ssNone) return;
    FStopState = ssStopping;
    FRun->Stop();
    btnProcess->setText(Tr("Cancel &file"));
    btnProcess->setToolTip(Tr("Cancel the current file"));
    ShowStatus(Tr("Stopping after the current file; press again to cancel it."));
}

void THauptForm::AfterRun() {
    const TBatchOutcome& o = FRun->LastOutcome();
    if (o.Result == TRunResult::rrFailed && o.Failure.Failure == TFailure::DecryptFailed) {
        // A password that just failed is the likeliest cause of the next failure too.
        FRun->ClearPwd();
        FStatusNote = Tr("The password may be wrong: Start asks for it again.");
        UpdateStatusTip();
    }
    // Notes on files that succeeded stay under the summary: their lines are long gone.
    if (!FNotedFiles.isEmpty() && FStatusNote.isEmpty()) {
        FStatusNote = FNotedFiles.join(QLatin1Char('\n'));
        UpdateStatusTip();
    }
    const bool cancelled = o.Result == TRunResult::rrFailed && o.Failure.Failure == TFailure::UserBreak;
    if (!o.Stopped || (o.Result != TRunResult::rrSuccess && !cancelled)) return;
    // A stopped run says so, and how far it came.
    const int done = cancelled ? o.Count - 1 : o.Count;
    const std::int64_t total = qMax(FFilesTotal, o.Count);
    QString text = Direction() == TDirection::Decrypt
                       ? TryFormat(Tr("Stopped: %d of %d file(s) decrypted (%s)"),
                                   {std::int64_t{done}, total, o.MethodName})
                       : TryFormat(Tr("Stopped: %d of %d file(s) encrypted"), {std::int64_t{done}, total});
    if (cancelled) text += TryFormat(Tr("; cancelled: %s"), {QuoteName(o.RelativePath)});
    SetStatusColor(TStatusColor::scBlue);
    FStatusDetail.clear();
    ShowStatus(text);
}

void THauptForm::ShowStatus(const QString& Text) {
    StatusBar->setText(Text);
    UpdateStatusTip();
}

void THauptForm::UpdateStatusTip() {
    QStringList detail;
    for (const QString& l : {FStatusDetail, FStatusNote})
        if (!l.isEmpty()) detail << l;
    QStringList lines = detail;
    if (!StatusBar->text().isEmpty()) lines.prepend(StatusBar->text());
    QString tip = lines.join(QLatin1Char('\n'));
    // A name such as "<img src=...>" must not turn the tooltip into rich text.
    if (Qt::mightBeRichText(tip))
        tip = QStringLiteral("<p style='white-space:pre'>") +
              tip.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</p>");
    StatusBar->setToolTip(tip);
    laStatusDetail->setText(detail.join(QLatin1Char('\n')));
    laStatusDetail->setVisible(!detail.isEmpty());
    FitHeightToContent();
}

void THauptForm::SetStatusText(const std::string& Text) {
    if (Processing() &&
        (Text.rfind(gettext("Encrypting: "), 0) == 0 || Text.rfind(gettext("Decrypting") + " (", 0) == 0)) {
        ++FFilesStarted;
        FProgressCount.store(0);
        pbFile->setValue(0);
        ShowCount();
    }
    FStatusText = Q(Text);
    FStatusDetail.clear();
    FStatusNote.clear();
    // While stopping, the line keeps saying so until the run's summary.
    if (Processing() && FStopState != ssNone) return;
    ShowStatus(FStatusText);
}

void THauptForm::SetStatusColor(TStatusColor Color) {
    FStatusColor = Color;
    StatusBar->SetTone(Color == TStatusColor::scRed    ? TStatusTone::Failure
                       : Color == TStatusColor::scBlue ? TStatusTone::Success
                                                       : TStatusTone::Progress);
}

void THauptForm::SetStatusDetail(const std::string& Detail) {
    FStatusDetail = Q(Detail);
    UpdateStatusTip();
}

void THauptForm::SetProcessing(bool Value) {
    btnProcess->setIcon(ImageList[Value ? 1 : 0]);
    btnProcess->setText(Value ? Tr("Sto&p") : Tr("&Start"));
    btnProcess->setEnabled(true);
    // The run's last word, held back while the line said that the run stops.
    if (!Value && FStopState != ssNone) {
        FStopState = ssNone;
        ShowStatus(FStatusText);
    }
    FStopState = ssNone;
    btnProcess->setToolTip(Value ? Tr("Cancel processing") : Tr("Start processing"));
    if (Value) {
        FFilesStarted = 0;
        FFilesTotal = static_cast<int>(TBatchRun::Plan(Inputs()).size());
        pbFile->setValue(0);
        ShowCount();
    }
    FLocked = Value;
    UpdateEnabled();
}

void THauptForm::ShowCount() {
    if (FFilesTotal <= 0 && FFilesStarted <= 0) {
        laCount->clear();
        SetAccessibleCount(pbFile, QString());
        return;
    }
    int done = Processing() ? FFilesStarted - 1 : FFilesStarted;
    if (!Processing()) {
        const TBatchOutcome& o = FRun->LastOutcome();
        done = o.Result == TRunResult::rrFailed ? o.Count - 1 : o.Count;
        if (o.Result == TRunResult::rrSuccess && !o.Stopped) pbFile->setValue(pbFile->maximum());
    }
    laCount->setText(QStringLiteral("%1 / %2").arg(qMax(0, done)).arg(FFilesTotal));
    SetAccessibleCount(pbFile, laCount->text());
}

void THauptForm::SetActivity(bool Active) {
    aiCipher->SetAnimate(Active);
}

bool THauptForm::AskPassword(const TPasswordRequest& Request, SecureBytes& Pwd) {
    PwdDialog()->SetMethod(Request.Method);
    return PwdDialog()->Execute(ButtonCornerPos(btnProcess, QPoint(0, 0)), Q(Request.Title), Pwd,
                                Request.Confirm, Request.Show, Request.MinLen);
}

void THauptForm::WaitForWorker(const std::function<bool()>& Ready) {
    QEventLoop loop;
    QEventLoop* outer = FWaitLoop;
    FWaitLoop = &loop;
    // Ready is checked after every wake-up; a wake-up meant for an earlier wait only costs a check.
    while (!Ready())
        loop.exec();
    FWaitLoop = outer;
}

void THauptForm::WakeUp() {
    // From the worker's thread: a queued call reaches the loop of the wait in progress.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FWaitLoop) FWaitLoop->quit();
        },
        Qt::QueuedConnection);
}

void THauptForm::FileNote(const std::string& Note) {
    // The next file's line replaces the status at once: the note is shown with the summary.
    FNotedFiles << FStatusText + QStringLiteral(": ") + Q(Note);
}

void THauptForm::FileProgress(const TProgressInfo& Info) {
    // From the worker's thread, often: the values are kept, and one update at a time is queued.
    FProgressCount.store(Info.Count);
    FProgressSize.store(Info.FileSize);
    if (!FProgressPosted.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { ShowProgress(); }, Qt::QueuedConnection);
}

void THauptForm::ShowProgress() {
    FProgressPosted.store(false);
    const std::int64_t size = FProgressSize.load(), count = FProgressCount.load();
    if (!Processing() || size <= 0) return;
    pbFile->setValue(static_cast<int>(std::clamp<std::int64_t>(count * 1000 / size, 0, 1000)));
}

} // namespace quarzel
