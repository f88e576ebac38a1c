// SPDX-License-Identifier: GPL-3.0-or-later
// The file worker: its end, its announcement and the steps every job shares.
#include "filetransfer/ExtFileTools.h"

#include <cerrno>

#include "env/Translate.h"
#include "filetransfer/FolderMessages.h"
#include "platform/QuoteName.h"

namespace quarzel {

TFileWorker::TFileWorker(TFileJob Job, TWorkerOptions Options)
    : FOptions(std::move(Options)), FStages(FOptions.BufSize, FResult), FSource(FOptions.Source, FResult),
      FThread(FOptions.Priority, [this] { Run(); }) {
    FResult.Job = Job;
    FStages.SetCompressionLevel(FOptions.CompressionLevel);
    FStages.SetDeflateThreads(FOptions.DeflateThreads);
    FSource.SetListed(FOptions.SourceListed);
    if (FOptions.SourceFolder) FSource.SetAt(FOptions.SourceFolder, FOptions.SourceBase);
}

TFileWorker::~TFileWorker() {
    WaitFor();
}

void TFileWorker::Run() noexcept {
    bool escaped = false;
    try {
        Execute();
    } catch (const std::exception& e) {
        NoteFailure(e);
        escaped = true;
    } catch (...) {
        escaped = true;
    }
    if (Done()) return;
    // Nothing that escaped a step may leave the worker without an end: the output goes, and a
    // failure stands.
    if (escaped && FResult.Ok()) FResult.Failure = TFailure::WriteFile;
    if (FResult.Ok())
        Succeed();
    else
        ErrorExit(FResult.Failure);
}

bool TFileWorker::CipherAnnounced() const noexcept {
    return FCipherAnnounced.load(std::memory_order_acquire);
}

bool TFileWorker::WaitForCipherAnnounced(std::chrono::milliseconds Timeout) {
    return FThread.WaitUntil(Timeout, [this] { return CipherAnnounced() || Done(); });
}

void TFileWorker::Announce(int Method) {
    if (CipherAnnounced()) return;
    FResult.Method = Method;
    FThread.Publish(FCipherAnnounced);
}

void TFileWorker::End() {
    if (!CipherAnnounced()) {
        // A worker that reads a container tells its host that no method will come; one that writes
        // a container has none to tell, and only Done wakes the host.
        if (FResult.Job == TFileJob::Encrypt)
            FCipherAnnounced.store(true, std::memory_order_release);
        else
            Announce(-1);
    }
    FThread.SetDone();
}

void TFileWorker::ErrorExit(TFailure Failure) {
    FResult.Failure = Failure;
    // The resource that ran out tells the failure best, then what the codec found.
    if (FResult.Fault == TFileFault::ffNone) FResult.Fault = ResourceFaultOfErrno(FResult.SysError);
    if (FResult.Fault == TFileFault::ffNone) FResult.Fault = FCodecFault;
    FResult.DateNotSet = false;
    FSource.Release();
    FOutput.Discard();
    End();
}

void TFileWorker::Succeed() {
    FResult.Failure = TFailure::None;
    FResult.Fault = TFileFault::ffNone;
    FSource.Release();
    End();
}

void TFileWorker::NoteFailure(const std::exception& E) {
    FResult.Fault = ResourceFaultOf(E);
    FResult.Detail = E.what();
}

bool TFileWorker::OpenSource(bool& Skip, bool NeedsDest) {
    Skip = NeedsDest && FOptions.Dest.empty();
    if (Skip) return true;
    if (FSource.Open()) {
        FStages.FitBufferToSource(FSource.Status().Size, FOptions.BufFloor);
        return true;
    }
    Skip = FSource.Missing();
    if (Skip) {
        // Passed over: the reason it could not be opened is no failure.
        FResult.SysError = 0;
        FResult.Detail.clear();
        return true;
    }
    ErrorExit(TFailure::OpenFile);
    return false;
}

bool TFileWorker::CheckDestination() {
    // Writing the output would replace the source itself: refused before anything is coded when
    // the names say so (a decrypted name without extension).
    if (FOptions.Dest != FOptions.Source) return true;
    ErrorExit(TFailure::CreateFile);
    return false;
}

std::uint64_t TFileWorker::SourceFileTime() const {
    return FileWriteTimeOf(FSource.Status()).Value();
}

TFileAttr TFileWorker::SourceAttr() const {
    return FileAttrOf(FSource.Status(), FOptions.Source);
}

bool TFileWorker::CreateOutput() {
    // The destination is looked at only when the new file cannot take its name: usually it is
    // a new name, and linking the file under it says so without a look-up first.
    FOutput.SetSource(FSource.Status());
    if (FOptions.Gate != nullptr) FOutput.SetGate(FOptions.Gate, FOptions.Source);
    const int err = FOptions.DestFolder ? FOutput.Create(FOptions.DestFolder, FOptions.DestBase,
                                                         FOptions.Dest, TSafeOutputFile::TLookup::AtPublish)
                                        : FOutput.Create(FOptions.Dest, TSafeOutputFile::TLookup::AtPublish);
    if (err == 0) return true;
    OutputFailure(err);
    return false;
}

void TFileWorker::OutputFailure(int Err) {
    FResult.SysError = Err;
    FResult.Detail =
        Err == EINVAL || Err == EILSEQ ? CreateNameMessage(FOutput.TargetName(), Err) : SysErrorMessage(Err);
    if (!FOutput.TakenBy().empty())
        FResult.Detail = SameOutputMessage(FOutput.TakenBy(), FOptions.Source, FOutput.TargetName());
    if (FOutput.WouldReplaceSource()) {
        FResult.SysError = 0;
        FResult.Detail.clear();
    }
    if (FOutput.NotRegularTarget())
        FResult.Detail = SafeFormat(gettext("\"%s\" is not a regular file and is not replaced."),
                                    {QuoteName(FOutput.TargetName())});
    if (!FOutput.RefusedLink().empty()) FResult.Detail = RefusedLinkMessage(FOutput.RefusedLink());
    ErrorExit(TFailure::CreateFile);
}

bool TFileWorker::FailIfSourceChanged(std::int64_t Consumed) {
    if (!FSource.Changed(Consumed)) return false;
    ErrorExit(TFailure::StageRead);
    return true;
}

bool TFileWorker::CloseSource() {
    try {
        FSource.Close();
        return true;
    } catch (const EStreamError& e) {
        NoteFailure(e);
    }
    ErrorExit(TFailure::CloseFile);
    return false;
}

bool TFileWorker::FinishOutput(const TFileAttr& Attr, bool SetTime, std::uint64_t FileTime) {
    // A stored time the file system cannot hold is left out, with a note; the file itself is fine.
    bool dateNotSet = false;
    int err = SetTime ? FOutput.SetWriteTimeIfHeld(FILETIME::FromValue(FileTime), dateNotSet) : 0;
    if (err == 0) err = FOutput.SetAttr(Attr);
    if (err != 0) {
        FResult.SysError = err;
        ErrorExit(TFailure::SetAttributes);
        return false;
    }
    // A cancelled worker releases nothing, also when its last stage had already ended.
    if (UserBreak()) {
        ErrorExit(TFailure::UserBreak);
        return false;
    }
    err = FOutput.FlushAndClose();
    if (err != 0) {
        FResult.SysError = err;
        ErrorExit(TFailure::CloseFile);
        return false;
    }
    err = FOutput.Publish();
    if (err != 0) {
        OutputFailure(err);
        return false;
    }
    FResult.DateNotSet = dateNotSet;
    return true;
}

} // namespace quarzel
