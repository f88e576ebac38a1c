// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run: the password asked for and checked, the plan made, each file's worker request,
// the scheduler started, and the run's closing status text.
#include "app/BatchRun.h"
#include "app/BatchScheduler.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <thread>
#include <unordered_map>

#include "container/Container.h"
#include "container/Registration.h"
#include "env/Translate.h"
#include "filetransfer/FileErrors.h"
#include "platform/FileStatus.h"
#include "platform/QuoteName.h"
#include "platform/TextFold.h"

namespace quarzel {

namespace {

// Gives -1 when the status cannot be read; the size only feeds the progress display, so this is no
// failure of the file.
std::int64_t FileSizeOf(const std::string& Path) {
    TFileStatus st;
    return PathStatus(Path, st) == 0 ? st.Size : -1;
}

} // namespace

// The range check comes before the cast, as a method of -1 would otherwise become a huge array
// index.
std::string MethodName(int Index) {
    return Index >= 0 && Index < MethodCount ? gettext(Methods()[static_cast<std::size_t>(Index)].Name)
                                             : std::string();
}

TBatchRun::TBatchRun(TBatchHost& Host, TWorkerFactory Factory)
    : FHost(Host), FFactory(Factory ? std::move(Factory) : DefaultWorkerFactory()) {}

// A click can arrive while Run is still on the stack, since the host may handle its events inside
// WaitForWorker. FProcessing turns such a click into a stop instead of a nested run.
void TBatchRun::Click(const TBatchInputs& Inputs) {
    if (FProcessing) {
        Stop();
        return;
    }
    Run(Inputs);
}

void TBatchRun::Abort() {
    FAbort.store(true, std::memory_order_release);
    Stop();
    // The scheduler sets and clears FPool under the same lock, so the pool cannot go away during
    // CancelAll. Between runs FPool is null and only the flags are set.
    std::lock_guard<std::mutex> l(FRunningLock);
    if (FPool) FPool->CancelAll();
}

// Builds the same TBatchPlan as Run does, but needs no host or password and starts nothing.
std::vector<TPlannedFile> TBatchRun::Plan(const TBatchInputs& In, TListProblem* Problem) {
    const TBatchPlan plan(In, Problem);
    std::vector<TPlannedFile> r;
    r.reserve(plan.Size());
    for (std::size_t i = 0; i < plan.Size(); ++i)
        r.push_back(plan.File(i, true));
    return r;
}

// Cases that break out share the detail built at the end from the system error. lpNone and
// lpNoMatch return early and leave Fault untouched.
void TBatchRun::DescribeListProblem(const TListProblem& P, std::string& Text, std::string& Detail,
                                    TRunResult& Result, TFileFault* Fault) {
    const std::string folder = P.Path.empty() ? gettext("the current folder") : QuoteName(P.Path);
    switch (P.Kind) {
    case TListProblem::lpNone:
        Text.clear();
        Detail.clear();
        Result = TRunResult::rrSuccess;
        return;
    case TListProblem::lpNoSourceFolder:
        // Running out of descriptors, say, tells nothing about whether the folder exists, so this
        // is reported as a failed listing and not as a missing folder.
        if (IsResourceFault(ResourceFaultOfErrno(P.SysError))) { // it may well be there
            Text = SafeFormat(gettext("Could not list all files: %s"), {folder});
            Result = TRunResult::rrListFailed;
            break;
        }
        Text = SafeFormat(gettext("Source folder not found: %s"), {folder});
        Result = TRunResult::rrNoSourceFolder;
        break;
    case TListProblem::lpNoMatch:
        // The status text of the design stays the first line; the detail names what was asked.
        Text = gettext("No matching files found");
        Detail = SafeFormat(gettext("no file matches \"%s\" in %s"), {QuoteName(P.Entry), folder});
        Result = TRunResult::rrNoFiles;
        return;
    case TListProblem::lpUnreadable:
        Text = SafeFormat(gettext("Could not list all files: %s"), {QuoteName(P.Path)});
        Result = TRunResult::rrListFailed;
        break;
    }
    // A resource fault takes precedence, then the listing's own detail, then the system's text for
    // the error number.
    const TFileFault fault = ResourceFaultOfErrno(P.SysError);
    if (Fault) *Fault = fault;
    Detail = IsResourceFault(fault) ? FileErrorDetail(0, {}, fault)
             : !P.Detail.empty()    ? P.Detail
                                    : SysErrorMessage(P.SysError);
}

// Fills in what the plan and the run know. The scheduler then adds the folders, the signal and the
// choice of thread before it calls the factory.
TWorkerRequest TBatchRun::Request(const TPlannedFile& P, std::size_t Index, bool Decrypt, bool TestOnly,
                                  int MethodValue) {
    TWorkerRequest req;
    req.Decrypt = Decrypt;
    req.TestOnly = TestOnly;
    req.Source = P.Source;
    req.SourceListed = P.Listed;
    req.Dest = P.Dest;
    // Only a pointer is handed over, so FPwd must stay unchanged until the workers are done.
    req.Pwd = &FPwd;
    req.MethodValue = MethodValue;
    req.DeflateThreads = FDeflateThreads;
    if (FHost.WantsProgress()) {
        // Each request carries its own TRunProgress, which the mutable lambda updates. Pump sets
        // FProgressIndex to the number of files reported: with files 0 and 1 reported and 2 to 5
        // running, only file 2 gets through, and file 3 takes over once 2 is reported.
        req.OnProgress = [this,
                          progress = TRunProgress{Index, 0, FileSizeOf(P.Source), -1, -1, P.RelativePath}](
                             TFileAction, std::int64_t count, bool) mutable {
            // Several files at once would take turns on the host's one progress line.
            if (progress.Index != FProgressIndex.load(std::memory_order_relaxed)) return;
            progress.FileDone = count;
            FHost.Progress(progress);
        };
        req.Synchronize = FHost.ProgressSynchronizer();
    }
    return req;
}

// Callers set O.Result themselves. The colour goes out before the text, and the detail follows
// only if there is one.
void TBatchRun::Finish(TBatchOutcome& O, const std::string& Text, TStatusColor Color) {
    O.StatusText = Text;
    O.Color = Color;
    FHost.SetStatusColor(Color);
    FHost.SetStatusText(Text);
    if (!O.Detail.empty()) FHost.SetStatusDetail(O.Detail);
}

// Runs in two stages. Up to the password checks a return leaves FProcessing false and sends no run
// events; after them the host gets RunStarted, the files' events and RunFinished. Each way out
// stores the outcome in FLast.
TBatchOutcome TBatchRun::Run(const TBatchInputs& In) {
    TBatchOutcome O;
    const bool decrypt = In.Decrypts();
    const int method = NormalMethodIndex(In.Method);

    if (In.FileField.empty()) {
        O.StatusText = gettext("Nothing to do!");
        FHost.SetStatusText(O.StatusText); // the colour stays as it was
        return FLast = O;
    }
    if (!FHasPwd) {
        TPasswordRequest r;
        r.Title = gettext("Encryption password");
        // Only encryption asks for confirmation, since a mistyped password there would lock the
        // files under an unknown one.
        r.Confirm = r.Show = !decrypt;
        r.MinLen = 8;
        r.Encrypt = !decrypt;
        r.Method = method;
        SecureBytes pwd;
        if (!FHost.AskPassword(r, pwd)) {
            O.Fault = FHost.NoPasswordFault();
            if (!FHost.SaysWhyNoPassword()) {
                O.StatusText = gettext("Nothing to do!");
                FHost.SetStatusText(O.StatusText);
            }
            return FLast = O;
        }
        // The password is kept, so later runs do not ask until ClearPwd is called.
        SetPwd(std::move(pwd));
    }
    // A container under an empty password protects nothing; decryption still accepts one.
    if (!decrypt && FPwd.empty()) {
        O.Result = TRunResult::rrPasswordRefused;
        ClearPwd(); // the next run asks for one
        Finish(O, gettext("An empty password is not accepted for encryption."), TStatusColor::scRed);
        return FLast = O;
    }
    // Every file would fail inside the cipher; say why once, before anything is written.
    const int limit = decrypt ? LargestMethodKeySize() : MethodAt(method).KeySize();
    if (FPwd.size() > static_cast<std::size_t>(limit)) {
        O.Result = TRunResult::rrPasswordRefused;
        const std::string text =
            decrypt
                ? SafeFormat(gettext("The password is %d bytes long; no method accepts more than %d bytes."),
                             {static_cast<std::int64_t>(FPwd.size()), static_cast<std::int64_t>(limit)})
                : SafeFormat(gettext("The password is %d bytes long; %s accepts at most %d bytes."),
                             {static_cast<std::int64_t>(FPwd.size()), MethodName(method),
                              static_cast<std::int64_t>(limit)});
        // Cleared only after the text is built, which reads the length from FPwd.
        ClearPwd();
        Finish(O, text, TStatusColor::scRed);
        return FLast = O;
    }

    FProcessing = true;
    FAbort.store(false, std::memory_order_release);
    FHost.SetActivity(true);
    FHost.SetStatusColor(TStatusColor::scBlack);
    FHost.SetStatusText("");
    FHost.SetProcessing(true);

    TListProblem problem;
    // The scheduler works on this same plan, so the indexes in the host's events are positions in
    // it.
    const TBatchPlan plan(In, &problem);
    // The listing reads names and kinds, not sizes: the run's bytes are not known.
    FHost.RunStarted({problem ? 0 : plan.Size(), -1});
    // The flags are combined with the index into one value; with neither option set, method 2
    // stays 2.
    const int methodValue =
        method | (In.Compress ? ContainerCompressFlag : 0) | (In.Info ? ContainerInfoFlag : 0);
    // The deflate threads are shared among the files coded at once.
    const std::size_t atOnce =
        std::clamp<std::size_t>(plan.Size(), 1, static_cast<std::size_t>(std::max(In.Jobs, 1)));
    // With 4 threads for 8 files at once the division gives 0, so each file still gets one.
    FDeflateThreads = std::max(1, In.DeflateThreads / static_cast<int>(atOnce));
    if (problem) {
        // An incomplete list processes nothing: a file left out without a word would look done.
        std::string text;
        DescribeListProblem(problem, text, O.Detail, O.Result, &O.Fault);
        Finish(O, text, TStatusColor::scRed);
    } else {
        if (!decrypt && plan.Size() > 0) FHost.EncryptingWith(FPwd, method);
        // Run returns when the last report is out. The scheduler is a temporary, so its destructor
        // has cleared FPool before the next statement.
        TBatchScheduler(*this, plan, In, methodValue, O).Run();
    }
    // An abort marks the run as stopped even when it came too late to keep a file from finishing.
    if (FAbort.load(std::memory_order_acquire)) O.Stopped = true;

    // The order decides the result: a listing problem first, then a failure, then an empty count.
    // A run stopped after some files went well therefore counts as a success, with Stopped set.
    if (problem) {
        // reported above
    } else if (!O.Failure.Ok()) {
        O.Result = TRunResult::rrFailed;
        // RelativePath is the last file counted, which after a failure is the one that failed.
        Finish(O, FailureMessage(O.Failure) + ": " + QuoteName(O.RelativePath), TStatusColor::scRed);
    } else if (O.Count == 0) {
        O.Result = TRunResult::rrNoFiles;
        Finish(O, gettext("No matching files found"), TStatusColor::scRed);
    } else {
        O.Result = TRunResult::rrSuccess;
        // The leading space is part of the status text, as in " 3 file(s) encrypted".
        const std::string n = " " + std::to_string(O.Count);
        if (In.TestOnly)
            Finish(O, n + gettext(" file(s) tested (") + O.MethodName + ")", TStatusColor::scBlue);
        else if (decrypt)
            Finish(O, n + gettext(" file(s) decrypted (") + O.MethodName + ")", TStatusColor::scBlue);
        else
            Finish(O, n + gettext(" file(s) encrypted"), TStatusColor::scBlue);
    }
    FHost.RunFinished(O);

    FHost.SetActivity(false);
    FHost.SetProcessing(false);
    // Cleared after the host calls above, so a Click from inside them still counts as a stop and
    // starts no second run.
    FProcessing = false;
    // Cleared at the end, so that a stop meant for this run does not cut the next one short.
    FStopped.store(false, std::memory_order_release);
    FAbort.store(false, std::memory_order_release);
    return FLast = O;
}

} // namespace quarzel
