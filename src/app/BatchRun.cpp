// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run: file list, destinations, the scheduler of the workers, status texts and the outcome.
#include "app/BatchRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <unordered_map>

#include "container/Container.h"
#include "container/Registration.h"
#include "env/Translate.h"
#include "filetransfer/FileErrors.h"
#include "platform/TextFold.h"

namespace quarzel {

namespace {

// 0 when Path names something other than a folder, else why not (the system's error number).
int ExistingFileError(const std::string& Path) {
    struct stat st {};
    if (stat(Path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? EISDIR : 0;
}

// The detail line of a worker's failure.
std::string WorkerDetail(const TBatchWorker& W) {
    return FileErrorDetail(W.ErrorCode(), W.SysErrorMsg(), W.Fault());
}

bool HasCryExtension(const std::string& Path) {
    constexpr std::string_view ext = ".cry";
    const auto slash = Path.rfind('/');
    const std::string_view name = std::string_view(Path).substr(slash == std::string::npos ? 0 : slash + 1);
    return name.size() > ext.size() && SameText(name.substr(name.size() - ext.size()), ext);
}

std::int64_t FileSizeOf(const std::string& Path) {
    struct stat st {};
    return stat(Path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

void CreateFolderOf(const std::string& Dest) {
    const auto slash = Dest.rfind('/');
    if (slash == std::string::npos || slash == 0) return; // nothing to create for a bare name or "/x"
    const std::string dir = Dest.substr(0, slash);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        std::filesystem::create_directories(dir, ec); // a failure shows when the worker creates its file
}

// A path as a key for comparing the files of a plan: absolute and without "." or "..", so that
// two spellings of one name meet. Links are not followed (that would cost a look-up per file).
std::string PathKey(const std::string& Path, const std::filesystem::path& Cwd) {
    std::filesystem::path p(Path);
    if (p.is_relative()) p = Cwd / p;
    return p.lexically_normal().string();
}

} // namespace

std::string MethodName(int Index) {
    return Index >= 0 && Index < MethodCount ? gettext(Methods()[static_cast<std::size_t>(Index)].Name)
                                             : std::string();
}

TBatchRun::TBatchRun(TBatchHost& Host, TWorkerFactory Factory)
    : FHost(Host), FFactory(Factory ? std::move(Factory) : DefaultWorkerFactory()) {}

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
    for (TBatchWorker* w : FRunning)
        w->Cancel();
}

// The files of a run, kept small: one path a file, in one block, and a word of offset and flag.
// Destinations and shown names are derived as each file starts.
class TBatchPlan {
  public:
    TBatchPlan(const TBatchInputs& In, TListProblem* Problem)
        : FBase(IncludeTrailingSlash(ExpandHome(In.SourceDir))), FDestDir(ExpandHome(In.DestDir)),
          FDecrypt(In.Decrypts()), FTestOnly(In.TestOnly) {
        std::error_code ec;
        FCwd = std::filesystem::current_path(ec);
        const std::string src = ExpandHome(In.SourceDir);
        // The outputs of this run (and of the runs before it) are no sources: the recursion
        // leaves the destination folder out when it lies inside the source tree.
        const std::string skip =
            In.Recurse && !In.TestOnly ? (FDestDir.empty() ? std::string(".") : FDestDir) : std::string();
        BuildFileList(
            In.FileField, src, In.Recurse,
            [this](std::string&& Path, bool Absolute) {
                FItems.push_back(static_cast<std::uint64_t>(FPaths.size()) << 1 | (Absolute ? 1 : 0));
                FPaths += Path;
                FPaths += '\0';
            },
            Problem, skip);
        FPaths.shrink_to_fit();
        FItems.shrink_to_fit();
    }

    std::size_t Size() const noexcept { return FItems.size(); }

    // File I with its destination and shown name; Full adds what only the listing shows.
    TPlannedFile File(std::size_t I, bool Full = false) const {
        TPlannedFile p;
        p.Source = FPaths.c_str() + (FItems[I] >> 1);
        p.Absolute = (FItems[I] & 1) != 0;
        p.RelativePath = ExtractRelativePath(FBase, p.Source);
        // Linux has no drives: an absolute entry's output always goes beside its file.
        if (!FTestOnly) {
            std::string dest = p.Absolute ? p.Source : IncludeTrailingSlash(FDestDir) + p.RelativePath;
            p.Dest = FDecrypt ? RemoveLastExtension(dest) : dest + ".cry";
        }
        if (FDecrypt && Full) {
            p.NoCryName = !HasCryExtension(p.Source);
            p.ReplacesSource = !FTestOnly && PathKey(p.Dest, FCwd) == PathKey(p.Source, FCwd);
        }
        return p;
    }

  private:
    const std::string FBase, FDestDir;
    const bool FDecrypt, FTestOnly;
    std::filesystem::path FCwd;
    std::string FPaths;                // the sources, each ended by a zero byte
    std::vector<std::uint64_t> FItems; // offset of each source in FPaths << 1 | absolute entry
};

std::vector<TPlannedFile> TBatchRun::Plan(const TBatchInputs& In, TListProblem* Problem) {
    const TBatchPlan plan(In, Problem);
    std::vector<TPlannedFile> r;
    r.reserve(plan.Size());
    for (std::size_t i = 0; i < plan.Size(); ++i)
        r.push_back(plan.File(i, true));
    return r;
}

void TBatchRun::DescribeListProblem(const TListProblem& P, std::string& Text, std::string& Detail,
                                    TRunResult& Result) {
    const std::string folder = P.Path.empty() ? gettext("the current folder") : P.Path;
    switch (P.Kind) {
    case TListProblem::lpNone:
        Text.clear();
        Detail.clear();
        Result = TRunResult::rrSuccess;
        return;
    case TListProblem::lpNoSourceFolder:
        Text = SafeFormat(gettext("Source folder not found: %s"), {folder});
        Result = TRunResult::rrNoSourceFolder;
        break;
    case TListProblem::lpNoMatch:
        // The status text of the design stays the first line; the detail names what was asked.
        Text = gettext("No matching files found");
        Detail = SafeFormat(gettext("no file matches \"%s\" in %s"), {P.Entry, folder});
        Result = TRunResult::rrNoFiles;
        return;
    case TListProblem::lpUnreadable:
        Text = SafeFormat(gettext("Could not list all files: %s"), {P.Path});
        Result = TRunResult::rrListFailed;
        break;
    }
    Detail = SysErrorMessage(P.SysError);
}

TWorkerRequest TBatchRun::Request(const TPlannedFile& P, std::size_t Index, bool Decrypt, bool TestOnly,
                                  int MethodValue) {
    TWorkerRequest req;
    req.Decrypt = Decrypt;
    req.TestOnly = TestOnly;
    req.Source = P.Source;
    req.Dest = P.Dest;
    req.Pwd = &FPwd;
    req.MethodValue = MethodValue;
    req.DeflateThreads = FDeflateThreads;
    req.OnSignal = [this] { FHost.WakeUp(); };
    if (FHost.WantsProgress()) {
        req.OnProgress = [this, Index, info = TProgressInfo{acNone, 0, FileSizeOf(P.Source), P.RelativePath}](
                             TFileAction a, std::int64_t count, bool) mutable {
            // Several files at once would take turns on the host's one progress line.
            if (Index != FProgressIndex.load(std::memory_order_relaxed)) return;
            info.Action = a;
            info.Count = count;
            FHost.FileProgress(info);
        };
        req.Synchronize = FHost.ProgressSynchronizer();
    }
    return req;
}

void TBatchRun::Finish(TBatchOutcome& O, const std::string& Text, TStatusColor Color) {
    O.StatusText = Text;
    O.Color = Color;
    FHost.SetStatusColor(Color);
    FHost.SetStatusText(Text);
    if (!O.Detail.empty()) FHost.SetStatusDetail(O.Detail);
}

// The one scheduler of a run, for every job count. Workers start in list order, at most Jobs at
// a time, and a file waits while an earlier one that writes its source or its destination, or
// reads its destination, is still running: files that meet end as they do one after the other.
// Status lines come in list order, each when its file is the oldest unfinished one, so the report
// is the same for every job count. Once a failure is seen no file starts; the files before it
// finish (one of them may fail first in list order, and that one is reported, as one at a time
// would), the files after it are cancelled, so that only what had already finished is left of
// them, complete. With one job this is the plain loop: start, show, wait, report.
class TBatchScheduler {
  public:
    TBatchScheduler(TBatchRun& Run, const TBatchPlan& Plan, const TBatchInputs& In, int MethodValue,
                    TBatchOutcome& O)
        : FRun(Run), FPlan(Plan), FIn(In), FMethodValue(MethodValue), FO(O),
          FDecrypt(In.Decrypts()), FJobs(static_cast<std::size_t>(std::max(In.Jobs, 1))),
          FFailAt(Plan.Size()) {
        std::error_code ec;
        FCwd = std::filesystem::current_path(ec);
    }
    // However the run ends, Abort must not reach a worker that is gone.
    ~TBatchScheduler() { FRun.FRunning.clear(); }

    void Run() {
        const std::size_t n = FPlan.Size();
        FRun.FProgressIndex.store(0, std::memory_order_relaxed);
        for (;;) {
            Harvest();
            Report(); // before the next start, whose line and progress follow the files before it
            while (FFailAt == n && !FRun.Stopped() && FRunning.size() < FJobs && FNext < n &&
                   FNext - FReported < kWindow && CanStart(FNext))
                Start(FNext++);
            Report();
            if (FRunning.empty()) break; // nothing may start any more
            FRun.FHost.WaitForWorker([this] { return Ready(); });
        }
        if (FFailAt == n && FNext < n) FO.Stopped = true;
    }

  private:
    // Files started but not yet reported, at most: the ones after a slow file wait for it with
    // their outcome, and a long list must not keep one for every file.
    static constexpr std::size_t kWindow = 4096;

    // A file from its start until it is reported.
    struct TFile {
        TPlannedFile Plan;
        std::unique_ptr<TBatchWorker> Worker;
        bool Done = false, Shown = false;
        std::int32_t Code = 0;
        int Algo = -1;
        std::string Detail, SourceKey, DestKey;
    };

    // File I of the window; the next file to start enters it here.
    TFile& At(std::size_t I) {
        if (I - FReported == FFiles.size()) FFiles.emplace_back().Plan = FPlan.File(I);
        return FFiles[I - FReported];
    }
    const TFile& At(std::size_t I) const { return FFiles[I - FReported]; }

    // Something for the batch's thread to do: a file ended, or the oldest file's
    // "Decrypting (method)" line may be shown.
    bool Ready() const {
        for (const std::size_t i : FRunning)
            if (At(i).Worker->Done()) return true;
        return FDecrypt && FReported < FNext && !At(FReported).Shown && At(FReported).Worker &&
               At(FReported).Worker->CipherAnnounced();
    }

    void Failed(std::size_t I) {
        if (I >= FFailAt) return;
        FFailAt = I;
        for (const std::size_t j : FRunning)
            if (j > I) At(j).Worker->Cancel();
    }

    static void Release(std::unordered_map<std::string, int>& Keys, const std::string& Key) {
        if (const auto it = Keys.find(Key); it != Keys.end() && --it->second == 0) Keys.erase(it);
    }

    bool CanStart(std::size_t I) {
        // Nothing is written in test mode, and a file alone meets no other.
        if (FIn.TestOnly || FJobs == 1) return true;
        TFile& f = At(I);
        f.SourceKey = PathKey(f.Plan.Source, FCwd);
        f.DestKey = PathKey(f.Plan.Dest, FCwd);
        return !FWriting.count(f.DestKey) && !FReading.count(f.DestKey) && !FWriting.count(f.SourceKey);
    }

    void Start(std::size_t I) {
        TFile& f = At(I);
        const TPlannedFile& p = f.Plan;
        if (!p.Dest.empty()) CreateFolderOf(p.Dest);
        // An absolute entry that names no file would be "done" without output: it fails without a
        // worker and without a status line.
        if (const int err = p.Absolute ? ExistingFileError(p.Source) : 0; err != 0) {
            f.Done = f.Shown = true;
            f.Code = (FDecrypt ? fcActionDecrypt : fcActionEncrypt) | fcOpenFile;
            f.Detail = FileErrorDetail(f.Code, SysErrorMessage(err));
            Failed(I);
            return;
        }
        // The oldest file's encryption line comes before its worker starts.
        if (!FDecrypt && I == FReported) Show(I);
        f.Worker = FRun.FFactory(FRun.Request(p, I, FDecrypt, FIn.TestOnly, FMethodValue));
        if (!f.SourceKey.empty()) {
            ++FReading[f.SourceKey];
            ++FWriting[f.DestKey];
        }
        FRunning.push_back(I);
        FRun.FRunning.push_back(f.Worker.get());
        if (FRun.FAbort.load(std::memory_order_acquire)) f.Worker->Cancel();
    }

    void Harvest() {
        for (std::size_t k = 0; k < FRunning.size();) {
            const std::size_t i = FRunning[k];
            TFile& f = At(i);
            if (!f.Worker->Done()) {
                ++k;
                continue;
            }
            f.Code = f.Worker->ErrorCode();
            f.Detail = WorkerDetail(*f.Worker);
            f.Algo = f.Worker->CipherAlgo();
            f.Done = true;
            if (!f.SourceKey.empty()) {
                Release(FReading, f.SourceKey);
                Release(FWriting, f.DestKey);
                std::string().swap(f.SourceKey); // a long list need not keep them
                std::string().swap(f.DestKey);
            }
            std::erase(FRun.FRunning, f.Worker.get());
            FRunning.erase(FRunning.begin() + static_cast<std::ptrdiff_t>(k));
            f.Worker.reset();
            if (f.Code != 0) Failed(i);
        }
    }

    // The status line of file I; false while a decrypted file's method is not known yet.
    bool Show(std::size_t I) {
        TFile& f = At(I);
        const std::string& rel = f.Plan.RelativePath;
        if (!FDecrypt) {
            FRun.FHost.SetStatusText(gettext("Encrypting: ") + rel);
        } else if (f.Done || f.Worker->CipherAnnounced()) {
            FO.MethodName = MethodName(f.Done ? f.Algo : f.Worker->CipherAlgo());
            FRun.FHost.SetStatusText((FIn.TestOnly ? gettext("Testing") : gettext("Decrypting")) + " (" +
                                     FO.MethodName + "): " + rel);
        } else {
            return false;
        }
        f.Shown = true;
        return true;
    }

    void Report() {
        while (!FEnded && FReported < FNext) {
            TFile& f = At(FReported);
            if (!f.Shown && !Show(FReported)) break;
            if (!f.Done) break;
            ++FO.Count;
            FO.RelativePath = std::move(f.Plan.RelativePath);
            if (f.Code != 0) {
                FO.ErrorCode = f.Code;
                FO.Detail = std::move(f.Detail);
                FEnded = true;
            }
            FFiles.pop_front();
            ++FReported;
        }
        FRun.FProgressIndex.store(FReported, std::memory_order_relaxed);
    }

    TBatchRun& FRun;
    const TBatchPlan& FPlan;
    const TBatchInputs& FIn;
    const int FMethodValue;
    TBatchOutcome& FO;
    const bool FDecrypt;
    const std::size_t FJobs;
    std::filesystem::path FCwd;
    std::deque<TFile> FFiles;          // files FReported up to FNext (and the one starting)
    std::vector<std::size_t> FRunning; // plan indexes in list order
    // The keys the running files read and write, with a count each: a name may come twice.
    std::unordered_map<std::string, int> FReading, FWriting;
    std::size_t FNext = 0;     // the next file to start
    std::size_t FReported = 0; // files whose outcome is in FO
    std::size_t FFailAt;       // the first failure in list order seen so far
    bool FEnded = false;       // the report reached the failure
};

TBatchOutcome TBatchRun::Run(const TBatchInputs& In) {
    TBatchOutcome O;
    const bool decrypt = In.Decrypts();
    const int method = NormalMethodIndex(In.Method);

    if (In.FileField.empty()) {
        O.StatusText = gettext("Nothing to do!");
        FHost.SetStatusText(O.StatusText); // the colour stays as it was
        return FLast = O;
    }
    if (FPwd.empty()) {
        TPasswordRequest r;
        r.Title = gettext("Encryption password");
        r.Confirm = r.Show = !decrypt;
        r.MinLen = 8;
        r.Encrypt = !decrypt;
        SecureBytes pwd;
        if (!FHost.AskPassword(r, pwd)) {
            if (!FHost.SaysWhyNoPassword()) {
                O.StatusText = gettext("Nothing to do!");
                FHost.SetStatusText(O.StatusText);
            }
            return FLast = O;
        }
        FPwd = std::move(pwd);
    }
    // A container under an empty password protects nothing; decryption still accepts one.
    if (!decrypt && FPwd.empty()) {
        O.Result = TRunResult::rrPasswordRefused;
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
        FPwd.clear();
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
    const TBatchPlan plan(In, &problem);
    const int methodValue = method | (In.Compress ? ContainerCompressFlag : 0) | (In.Info ? ContainerInfoFlag : 0);
    // The deflate threads are shared among the files coded at once.
    const std::size_t atOnce =
        std::clamp<std::size_t>(plan.Size(), 1, static_cast<std::size_t>(std::max(In.Jobs, 1)));
    FDeflateThreads = std::max(1, In.DeflateThreads / static_cast<int>(atOnce));
    if (problem) {
        // An incomplete list processes nothing: a file left out without a word would look done.
        std::string text;
        DescribeListProblem(problem, text, O.Detail, O.Result);
        Finish(O, text, TStatusColor::scRed);
    } else {
        TBatchScheduler(*this, plan, In, methodValue, O).Run();
    }
    if (FAbort.load(std::memory_order_acquire)) O.Stopped = true;

    if (problem) {
        // reported above
    } else if (O.ErrorCode != 0) {
        O.Result = TRunResult::rrFailed;
        Finish(O, FileErrorMessage(O.ErrorCode) + ": " + O.RelativePath, TStatusColor::scRed);
    } else if (O.Count == 0) {
        O.Result = TRunResult::rrNoFiles;
        Finish(O, gettext("No matching files found"), TStatusColor::scRed);
    } else {
        O.Result = TRunResult::rrSuccess;
        const std::string n = " " + std::to_string(O.Count);
        if (In.TestOnly)
            Finish(O, n + gettext(" file(s) tested (") + O.MethodName + ")", TStatusColor::scBlue);
        else if (decrypt)
            Finish(O, n + gettext(" file(s) decrypted (") + O.MethodName + ")", TStatusColor::scBlue);
        else
            Finish(O, n + gettext(" file(s) encrypted"), TStatusColor::scBlue);
    }

    FHost.SetActivity(false);
    FHost.SetProcessing(false);
    FProcessing = false;
    FStopped.store(false, std::memory_order_release);
    FAbort.store(false, std::memory_order_release);
    return FLast = O;
}

} // namespace quarzel
