// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's progress: the run's bar (its bytes where the run knows them, else its
// files) with the files done of the files listed beside it, and the current file's bar. It
// follows the run's events alone, never the texts the status line shows.
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

#include "app/gui/Accessibility.h"
#include "app/gui/MainForm.h"

namespace quarzel {

namespace {

constexpr int kBarSteps = 1000;

int Steps(std::int64_t Done, std::int64_t Total) {
    if (Total <= 0) return 0;
    // Done * 1000 would overflow only past 9 EB; the run's sizes are far below.
    return static_cast<int>(std::clamp<std::int64_t>(Done * kBarSteps / Total, 0, kBarSteps));
}

} // namespace

void THauptForm::ClearProgress() {
    FFilesListed = FFilesDone = 0;
    FRunBytes = -1;
    FProgress.Clear();
    pbRun->setValue(0);
    pbFile->setValue(0);
    ShowCount();
}

void THauptForm::RunStarted(const TRunStarted& Run) {
    ClearProgress();
    FProgressLive = true;
    FFilesListed = static_cast<int>(Run.Files);
    FRunBytes = Run.Bytes;
    ShowCount();
}

void THauptForm::FileStarted(const TFileStarted& File) {
    FFileShown = File.Index;
    pbFile->setValue(0);
}

void THauptForm::Progress(const TRunProgress& Progress) {
    // From the workers' threads, often: the values are kept, and one update at a time is queued.
    if (FProgress.Put(Progress))
        QMetaObject::invokeMethod(
            this, [this] { ShowProgress(); }, Qt::QueuedConnection);
}

void THauptForm::FileFinished(const TFileFinished& File) {
    // A failed or cancelled file is not done; the run's line says why.
    if (!File.Result.Ok()) return;
    ++FFilesDone;
    pbFile->setValue(kBarSteps);
    if (FRunBytes <= 0) ShowRunBar(Steps(FFilesDone, FFilesListed));
    ShowCount();
}

void THauptForm::RunFinished(const TBatchOutcome& Outcome) {
    FProgressLive = false;
    // Every file done: full bars, also for a run of empty files, whose bytes never moved them.
    if (Outcome.Result != TRunResult::rrSuccess || Outcome.Stopped) return;
    pbFile->setValue(kBarSteps);
    ShowRunBar(kBarSteps);
}

void THauptForm::ShowProgress() {
    const TRunProgress p = FProgress.Take();
    // An update that comes after the run or after its file was left behind shows nothing.
    if (!FProgressLive) return;
    if (p.Index == FFileShown && p.FileSize > 0) pbFile->setValue(Steps(p.FileDone, p.FileSize));
    const std::int64_t runSize = p.RunSize > 0 ? p.RunSize : FRunBytes;
    if (runSize > 0 && p.RunDone >= 0) ShowRunBar(Steps(p.RunDone, runSize));
}

void THauptForm::ShowRunBar(int Value) {
    // An update that was on its way when a later one was shown must not move the bar back.
    if (Value > pbRun->value()) pbRun->setValue(Value);
}

void THauptForm::ShowCount() {
    if (FFilesListed <= 0 && FFilesDone <= 0) {
        laCount->clear();
        SetAccessibleCount(pbRun, QString());
        return;
    }
    laCount->setText(QStringLiteral("%1 / %2").arg(FFilesDone).arg(FFilesListed));
    SetAccessibleCount(pbRun, laCount->text());
}

} // namespace quarzel
