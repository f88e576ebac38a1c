// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the host of the batch run: Start and Stop, the status line and its detail,
// the progress of the file and of the run, the password prompt and the wait for the workers.
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>

#include <exception>
#include <system_error>

#include "app/Cli.h"
#include "app/gui/Accessibility.h"
#include "app/gui/MainForm.h"
#include "app/gui/MainFormText.h"
#include "app/gui/NewPwdDlg.h"
#include "app/gui/WindowPlacement.h"
#include "filetransfer/FileErrors.h"
#include "platform/Processors.h"
#include "platform/QuoteName.h"

namespace quarzel {

namespace {

using mainform::Q;
using mainform::S;
using mainform::Tr;

} // namespace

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
    in.Jobs = FJobs;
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
    FNotedFiles.clear();
    ClearProgress();
    if (RunGuarded(in)) AfterRun();
    if (FCloseAfterRun) {
        FCloseAfterRun = false;
        close();
    }
}

void THauptForm::SetWorkerFactory(TWorkerFactory Factory) {
    FFactory = std::move(Factory);
    RenewRun();
}

void THauptForm::RenewRun() {
    SecureBytes pwd = FRun->Pwd();
    const bool hasPwd = FRun->HasPwd();
    FRun = std::make_unique<TBatchRun>(*this, FFactory);
    if (hasPwd) FRun->SetPwd(std::move(pwd));
}

bool THauptForm::RunGuarded(const TBatchInputs& In) {
    // What escapes the run would otherwise reach Qt's event loop, which cannot take it, and the
    // window would stay locked in a run that is over.
    try {
        FExitStatus = ExitCodeOf(FRun->Run(In));
        return true;
    } catch (const std::system_error& e) {
        TFileFault fault = ResourceFaultOf(e);
        if (fault == TFileFault::ffNone && e.code().category() == std::generic_category())
            fault = ResourceFaultOfErrno(e.code().value());
        RunBroken(fault, e.code().message(), e.what());
    } catch (const std::exception& e) {
        RunBroken(ResourceFaultOf(e), {}, e.what());
    } catch (...) {
        RunBroken(TFileFault::ffNone, {}, {});
    }
    return false;
}

void THauptForm::RunBroken(TFileFault Fault, const std::string& SystemText, const std::string& What) {
    // The run object was left in the middle of its run: a new one takes its place, with the
    // password and the workers of the old one.
    if (FRun->Processing()) RenewRun();
    QString words, detail;
    if (IsResourceFault(Fault)) {
        words = Q(FileErrorDetail(0, SystemText, Fault)); // which resource ran out
    } else if (!SystemText.empty()) {
        words = Q(SystemText);
        detail = Q(What);
    } else {
        words = Tr("an unexpected error");
        detail = Q(What);
    }
    FExitStatus = IsResourceFault(Fault) ? ecResources : ecFailure;
    FProgressLive = false; // the count stays where the run's last event left it
    SetActivity(false);
    SetProcessing(false);
    SetStatusColor(TStatusColor::scRed);
    FStatusText = TryFormat(Tr("Processing was broken off: %s"), {S(words)});
    FStatusDetail = detail;
    FStatusNote.clear();
    ShowStatus(FStatusText);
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
    const std::int64_t total = qMax(FFilesListed, o.Count);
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
    FLocked = Value;
    UpdateEnabled();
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

} // namespace quarzel
