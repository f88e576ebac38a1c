// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run: file list, destinations, the scheduler of the workers, status texts and the outcome.
#include "app/BatchRun.h"
#include "app/RunFolders.h"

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

// 0 when Path names something other than a folder, else why not (the system's error number).
int ExistingFileError(const std::string& Path) {
    TFileStatus st;
    if (const int err = PathStatus(Path, st); err != 0) return err;
    return st.Kind == TFileKind::Folder ? EISDIR : 0;
}

bool HasCryExtension(const std::string& Path) {
    constexpr std::string_view ext = ".cry";
    const auto slash = Path.rfind('/');
    const std::string_view name = std::string_view(Path).substr(slash == std::string::npos ? 0 : slash + 1);
    return name.size() > ext.size() && SameText(name.substr(name.size() - ext.size()), ext);
}

std::int64_t FileSizeOf(const std::string& Path) {
    TFileStatus st;
    return PathStatus(Path, st) == 0 ? st.Size : -1;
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
    std::lock_guard<std::mutex> l(FRunningLock);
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
        FCwd = std::filesystem::current_path(ec).string();
        const std::string src = ExpandHome(In.SourceDir);
        // The outputs of this run (and of the runs before it) are no sources: the recursion
        // leaves the destination folder out when it lies inside the source tree.
        const std::string skip =
            In.Recurse && !In.TestOnly ? (FDestDir.empty() ? std::string(".") : FDestDir) : std::string();
        BuildFileList(
            In.FileField, src, In.Recurse,
            [this](std::string&& Path, bool Absolute, bool Plain, std::uint32_t Folder) {
                FItems.push_back(static_cast<std::uint64_t>(FPaths.size()) << 2 | (Plain ? 2 : 0) |
                                 (Absolute ? 1 : 0));
                FFolders.push_back(Folder);
                FPaths += Path;
                FPaths += '\0';
            },
            Problem, skip, &FListing);
        FPaths.shrink_to_fit();
        FItems.shrink_to_fit();
        FFolders.shrink_to_fit();
    }

    std::size_t Size() const noexcept { return FItems.size(); }
    // The folders the listing went through, the source folder held open.
    const TListing& Listing() const noexcept { return FListing; }

    // File I with its destination and shown name; Full adds what only the listing shows.
    TPlannedFile File(std::size_t I, bool Full = false) const {
        TPlannedFile p;
        p.Source = FPaths.c_str() + (FItems[I] >> 2);
        p.Absolute = (FItems[I] & 1) != 0;
        p.Listed = (FItems[I] & 2) != 0;
        p.Folder = FFolders[I];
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
    std::string FCwd;
    std::string FPaths;                // the sources, each ended by a zero byte
    std::vector<std::uint64_t> FItems; // offset of each source in FPaths << 2 | listed plain | absolute entry
    std::vector<std::uint32_t> FFolders; // the listing's folder of each source
    TListing FListing;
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
                                    TRunResult& Result, TFileFault* Fault) {
    const std::string folder = P.Path.empty() ? gettext("the current folder") : QuoteName(P.Path);
    switch (P.Kind) {
    case TListProblem::lpNone:
        Text.clear();
        Detail.clear();
        Result = TRunResult::rrSuccess;
        return;
    case TListProblem::lpNoSourceFolder:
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
    const TFileFault fault = ResourceFaultOfErrno(P.SysError);
    if (Fault) *Fault = fault;
    Detail = IsResourceFault(fault) ? FileErrorDetail(0, {}, fault)
             : !P.Detail.empty()    ? P.Detail
                                    : SysErrorMessage(P.SysError);
}

TWorkerRequest TBatchRun::Request(const TPlannedFile& P, std::size_t Index, bool Decrypt, bool TestOnly,
                                  int MethodValue) {
    TWorkerRequest req;
    req.Decrypt = Decrypt;
    req.TestOnly = TestOnly;
    req.Source = P.Source;
    req.SourceListed = P.Listed;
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

// The one scheduler of a run, for every job count. Files start in list order, at most Jobs at a
// time, and a file waits while an earlier one that writes its source or its destination, or
// reads its destination, is still running: files that meet end as they do one after the other.
// Status lines come in list order, each when its file is the oldest unfinished one, so the report
// is the same for every job count. Once a failure is seen no file starts; the files before it
// finish (one of them may fail first in list order, and that one is reported, as one at a time
// would), the files after it are cancelled, so that only what had already finished is left of
// them, complete.
//
// With one job this is the plain loop: start, show, wait, report; when the host allows, the
// batch's thread codes the file itself, without a hand-off or a wait. With more, the batch's
// thread starts the first round and then only reports: each of Jobs coding threads codes a file
// and takes the next one itself, so that no file waits for the batch's thread to hand it over.
class TBatchScheduler {
  public:
    TBatchScheduler(TBatchRun& Run, const TBatchPlan& Plan, const TBatchInputs& In, int MethodValue,
                    TBatchOutcome& O)
        : FRun(Run), FPlan(Plan), FIn(In), FMethodValue(MethodValue), FO(O), FDecrypt(In.Decrypts()),
          FJobs(static_cast<std::size_t>(std::max(In.Jobs, 1))), FFailAt(Plan.Size()),
          FCodeHere(FJobs == 1 && Run.FHost.CodesOnBatchThread()), FBatchThread(std::this_thread::get_id()),
          FFolders(Plan.Listing()) {
        std::error_code ec;
        FCwd = std::filesystem::current_path(ec).string();
    }
    // However the run ends, Abort must not reach a worker that is gone.
    ~TBatchScheduler() {
        std::lock_guard<std::mutex> l(FRun.FRunningLock);
        FRun.FRunning.clear();
    }

    void Run() {
        FRun.FProgressIndex.store(0, std::memory_order_relaxed);
        if (FJobs == 1)
            RunOneByOne();
        else
            RunAtOnce();
        if (FFailAt == FPlan.Size() && FNext < FPlan.Size()) FO.Stopped = true;
        // A failed run takes back the folders it made for nothing.
        if (!FO.Failure.Ok() || FRun.FAbort.load(std::memory_order_acquire)) FFolders.RemoveEmptyCreated();
    }

  private:
    // Files started but not yet reported, at most: the ones after a slow file wait for it with
    // their outcome, and a long list must not keep one for every file.
    static constexpr std::size_t kWindow = 4096;

    // A file from its start until it is reported.
    struct TFile {
        TPlannedFile Plan;
        std::unique_ptr<TBatchWorker> Worker; // set and reset by the thread that codes the file
        bool Done = false, Shown = false;
        TFileResult Result; // once Done
        // While it runs: the names it reads and writes (PathKeyHash); Keyed once they count.
        bool Keyed = false;
        std::uint64_t SourceKey = 0, DestKey = 0;
        std::uint64_t FoldedKey = 0; // the destination as a folder that ignores case sees it
    };

    // ---- one job ----

    void RunOneByOne() {
        TMonitor::TLock l = FMonitor.Lock();
        for (;;) {
            Harvest();
            Report(); // before the next start, whose line and progress follow the files before it
            bool ranHere = false;
            if (TFile* f = Take(l, false);
                f != nullptr && Begin(l, *f, FNext - 1, FLastFolder) && FCodeHere) {
                l.unlock();
                ranHere = f->Worker->RunHere();
                l.lock();
            }
            Report();
            if (FRunning.empty()) break; // nothing may start any more
            if (ranHere) continue;
            l.unlock();
            FRun.FHost.WaitForWorker([this] {
                std::lock_guard<std::mutex> g(FMonitor.Mutex());
                return Ready();
            });
            l.lock();
        }
    }

    // Ends the files whose worker (on a thread of its own) is done.
    void Harvest() {
        for (std::size_t k = 0; k < FRunning.size();) {
            const std::size_t i = FRunning[k];
            TFile& f = At(i);
            if (!f.Worker->Done()) {
                ++k;
                continue;
            }
            std::unique_ptr<TBatchWorker> gone = End(f, i);
        }
    }

    // Something for the batch's thread to do: a file ended, or the oldest file's
    // "Decrypting (method)" line may be shown. Under the lock.
    bool Ready() const {
        for (const std::size_t i : FRunning)
            if (At(i).Worker->Done()) return true;
        return FDecrypt && FReported < FNext && !At(FReported).Shown && At(FReported).Worker &&
               At(FReported).Worker->CipherAnnounced();
    }

    // ---- several jobs ----

    void RunAtOnce() {
        TMonitor::TLock l = FMonitor.Lock();
        // The first round starts here, so that a stop or an abort that comes at once finds every
        // one of them running, as with workers started one by one.
        std::vector<std::pair<TFile*, std::size_t>> first;
        while (first.size() < FJobs) {
            TFile* f = Take(l, false);
            if (f == nullptr) break;
            const std::size_t i = FNext - 1;
            if (Begin(l, *f, i, FLastFolder)) first.emplace_back(f, i);
        }
        FActive = FJobs;
        std::vector<std::thread> coders;
        std::vector<std::pair<TFile*, std::size_t>> orphans; // a thread that could not start
        for (std::size_t k = 0; k < FJobs; ++k) {
            const auto seed = k < first.size() ? first[k] : std::pair<TFile*, std::size_t>{nullptr, 0};
            try {
                coders.emplace_back([this, seed] { Coder(seed.first, seed.second); });
            } catch (...) {
                --FActive;
                if (seed.first) orphans.push_back(seed);
            }
        }
        if (coders.empty()) FActive = 1; // no thread at all: the files are coded here
        FActiveCopy.store(FActive, std::memory_order_release);
        l.unlock();
        for (const auto& [f, i] : orphans) {
            TRunFolders::TCache folder;
            Code(*f, i, folder);
        }
        if (coders.empty()) Coder(nullptr, 0);
        for (;;) {
            l.lock();
            FSeen = FEvents.load(std::memory_order_acquire);
            Report();
            const bool over = FActive == 0;
            l.unlock();
            if (over) break;
            FRun.FHost.WaitForWorker([this] {
                return FEvents.load(std::memory_order_acquire) != FSeen ||
                       FActiveCopy.load(std::memory_order_acquire) == 0;
            });
        }
        for (std::thread& t : coders)
            t.join();
    }

    // One coding thread: its first file, then the next one it may take, until none is left. The
    // end of one file and the take of the next share one hold of the lock.
    void Coder(TFile* First, std::size_t Index) {
        TRunFolders::TCache folder; // the folders opened last, per thread
        TFile* f = First;
        std::size_t i = Index;
        TMonitor::TLock l(FMonitor.Mutex(), std::defer_lock);
        for (;;) {
            std::unique_ptr<TBatchWorker> gone;
            bool wake = false;
            if (f != nullptr) {
                CodeHere(*f);
                l.lock();
                wake = i == FReported;
                gone = End(*f, i);
                if (wake) FEvents.fetch_add(1, std::memory_order_release);
                if (FBlocked > 0) FMonitor.NotifyAll(); // a file that met this one may start
            } else {
                l.lock();
            }
            f = Take(l, true, &wake);
            if (f == nullptr) {
                const bool last = --FActive == 0;
                if (last) {
                    FActiveCopy.store(0, std::memory_order_release);
                    FEvents.fetch_add(1, std::memory_order_release);
                }
                l.unlock();
                gone.reset();
                if (wake || last) FRun.FHost.WakeUp();
                return;
            }
            i = FNext - 1;
            // Begin lets the lock go while it makes the worker; the one before goes meanwhile.
            if (!Begin(l, *f, i, folder, std::move(gone))) f = nullptr;
            wake = wake || i == FReported; // the new file's line may show
            l.unlock();
            if (wake) FRun.FHost.WakeUp();
        }
    }

    // Runs a begun file's worker on this thread, or waits for one of its own thread.
    void CodeHere(TFile& F) {
        tCodingHere = this;
        const bool ranHere = F.Worker->RunHere();
        tCodingHere = nullptr;
        if (!ranHere) {
            TMonitor::TLock l = FMonitor.Lock();
            FMonitor.Wait(l, [&F] { return F.Worker->Done(); });
        }
    }

    // Begins (if not yet) and codes file I on this thread, and ends it.
    void Code(TFile& F, std::size_t I, TRunFolders::TCache& Folder) {
        if (!F.Worker) {
            TMonitor::TLock l = FMonitor.Lock();
            const bool started = !F.Done && Begin(l, F, I, Folder);
            l.unlock();
            if (!started) return;
        }
        CodeHere(F);
        TMonitor::TLock l = FMonitor.Lock();
        const bool oldest = I == FReported;
        std::unique_ptr<TBatchWorker> gone = End(F, I);
        if (oldest) FEvents.fetch_add(1, std::memory_order_release);
        if (FBlocked > 0) FMonitor.NotifyAll();
        l.unlock();
        gone.reset(); // outside the lock: releasing a worker frees and wipes its buffer
        if (oldest) FRun.FHost.WakeUp();
    }

    // A worker's Done or CipherAnnounced, from the thread it runs on.
    void Signal(std::size_t I) {
        // A coding thread may be waiting for a worker of its own thread (not for one it runs).
        if (tCodingHere != this) {
            { std::lock_guard<std::mutex> l(FMonitor.Mutex()); }
            FMonitor.NotifyAll();
        }
        if (!FDecrypt) return;
        FEvents.fetch_add(1, std::memory_order_release);
        // Only the oldest file's line is awaited; a later one is seen when its turn comes.
        if (I == FRun.FProgressIndex.load(std::memory_order_relaxed)) FRun.FHost.WakeUp();
    }

    // ---- shared steps, under the lock ----

    // File I of the window; the next file to start enters it here.
    TFile& At(std::size_t I) {
        if (I - FReported == FFiles.size()) FFiles.emplace_back().Plan = FPlan.File(I);
        return FFiles[I - FReported];
    }
    const TFile& At(std::size_t I) const { return FFiles[I - FReported]; }

    // The next file, now counted as started (FNext - 1 is its index); nullptr once none may start.
    // A file that has to wait for a running one (or for the report to make room) is waited for
    // when Wait is set, else it ends the take. A wake-up of the host still owed (Wake) is sent
    // before waiting: the report may be what has to move.
    TFile* Take(TMonitor::TLock& L, bool Wait, bool* Wake = nullptr) {
        const std::size_t n = FPlan.Size();
        for (;;) {
            // A worker that has failed counts before its thread has ended the file: no file
            // starts after a failure that could be seen.
            for (const std::size_t j : FRunning)
                if (const TBatchWorker* w = At(j).Worker.get(); w && w->Done() && !w->Result().Ok())
                    Failed(j);
            if (FFailAt != n || FRun.Stopped() || FNext >= n) return nullptr;
            if (FNext - FReported < kWindow && CanStart(FNext)) {
                TFile& f = At(FNext++);
                if (f.Keyed) {
                    ++FReading[f.SourceKey];
                    ++FWriting[f.DestKey];
                    ++FWritingFolded[f.FoldedKey];
                }
                return &f;
            }
            // Only a running file or the report can make room, and either one notifies.
            if (!Wait) return nullptr;
            if (Wake && *Wake) {
                *Wake = false;
                L.unlock();
                FRun.FHost.WakeUp();
                L.lock();
                continue; // things may have moved meanwhile
            }
            ++FBlocked;
            FMonitor.Wait(L);
            --FBlocked;
        }
    }

    bool CanStart(std::size_t I) {
        // Nothing is written in test mode, and a file alone meets no other.
        if (FIn.TestOnly || FJobs == 1) return true;
        TFile& f = At(I);
        f.Keyed = true;
        f.SourceKey = PathKeyHash(f.Plan.Source, FCwd);
        f.DestKey = PathKeyHash(f.Plan.Dest, FCwd);
        // Names equal but for case wait for each other too: where the folder takes them for one,
        // the earlier one in the list publishes first, and the later one is refused.
        f.FoldedKey = FoldedPathHash(f.Plan.Dest);
        return !FWriting.count(f.DestKey) && !FReading.count(f.DestKey) && !FWriting.count(f.SourceKey) &&
               !FWritingFolded.count(f.FoldedKey);
    }

    // Makes the worker of a taken file (the lock is let go meanwhile, and Gone is released then);
    // false when the file failed without one.
    bool Begin(TMonitor::TLock& L, TFile& F, std::size_t I, TRunFolders::TCache& Folder,
               std::unique_ptr<TBatchWorker> Gone = {}) {
        const TPlannedFile& p = F.Plan;
        L.unlock();
        Gone.reset();
        // An absolute entry that names no file would be "done" without output: it fails without a
        // worker and without a status line.
        if (const int err = p.Absolute ? ExistingFileError(p.Source) : 0; err != 0) {
            L.lock();
            F.Shown = true;
            FailUnstarted(F, I, TFailure::OpenFile, SysErrorMessage(err));
            return false;
        }
        if (FJobs == 1 && !FDecrypt) {
            L.lock();
            Show(I); // the encryption line comes before the worker starts
            L.unlock();
        }
        TWorkerRequest req = FRun.Request(p, I, FDecrypt, FIn.TestOnly, FMethodValue);
        // Its folders, held open from here on: a failure there is the file's, named.
        std::string why;
        if (const TFailure failure = FFolders.Prepare(p, Folder, req, why); failure != TFailure::None) {
            L.lock();
            F.Shown = true;
            FailUnstarted(F, I, failure, why);
            return false;
        }
        if (FJobs > 1 || FCodeHere) {
            req.RunsOnCallersThread = true;
            req.OnSignal = [this, I] {
                if (FJobs > 1) {
                    Signal(I);
                } else if (std::this_thread::get_id() != FBatchThread) {
                    FRun.FHost.WakeUp(); // a worker of its own thread after all
                } else {
                    // Coded here: the decryption line shows once the method is known.
                    std::lock_guard<std::mutex> l(FMonitor.Mutex());
                    if (const TFile& g = At(I); !g.Shown && g.Worker && g.Worker->CipherAnnounced()) Show(I);
                }
            };
            req.OnProgress = [this, progress = std::move(req.OnProgress)](TFileAction a, std::int64_t count,
                                                                          bool limit) {
                if (progress) progress(a, count, limit);
                if (FJobs == 1 && std::this_thread::get_id() == FBatchThread) FRun.FHost.WhileCoding();
            };
        }
        std::unique_ptr<TBatchWorker> w;
        TFileFault fault = TFileFault::ffNone;
        try {
            w = FRun.FFactory(req);
        } catch (const std::exception& e) { // no memory or no thread for it: the file fails
            why = e.what();
            fault = ResourceFaultOf(e);
        }
        L.lock();
        if (!w) {
            FailUnstarted(F, I, TFailure::WriteFile, why, fault);
            return false;
        }
        F.Worker = std::move(w);
        FRunning.push_back(I);
        std::lock_guard<std::mutex> g(FRun.FRunningLock);
        FRun.FRunning.push_back(F.Worker.get());
        // A failure before it, or an abort, came while the worker was made.
        if (FRun.FAbort.load(std::memory_order_acquire) || I > FFailAt) F.Worker->Cancel();
        if (I == FReported) FEvents.fetch_add(1, std::memory_order_release); // its line may show
        return true;
    }

    // Ends a file that failed before it had a worker.
    void FailUnstarted(TFile& F, std::size_t I, TFailure Failure, std::string_view Why,
                       TFileFault Fault = TFileFault::ffNone) {
        F.Done = true;
        F.Result.Job = FIn.TestOnly ? TFileJob::Test : FDecrypt ? TFileJob::Decrypt : TFileJob::Encrypt;
        F.Result.Failure = Failure;
        F.Result.Detail = Why;
        F.Result.Fault = Fault;
        Release(F);
        Failed(I);
        if (I == FReported) FEvents.fetch_add(1, std::memory_order_release);
        if (FBlocked > 0) FMonitor.NotifyAll();
    }

    // Takes the outcome of a file whose worker is done; returns the worker to be released.
    std::unique_ptr<TBatchWorker> End(TFile& F, std::size_t I) {
        F.Result = F.Worker->Result();
        F.Done = true;
        Release(F);
        {
            std::lock_guard<std::mutex> g(FRun.FRunningLock);
            std::erase(FRun.FRunning, F.Worker.get());
        }
        std::erase(FRunning, I);
        if (!F.Result.Ok()) Failed(I);
        return std::move(F.Worker);
    }

    void Failed(std::size_t I) {
        if (I >= FFailAt) return;
        FFailAt = I;
        for (const std::size_t j : FRunning)
            if (j > I && At(j).Worker) At(j).Worker->Cancel();
    }

    // The names of a file that no longer runs.
    void Release(TFile& F) {
        if (!F.Keyed) return;
        F.Keyed = false;
        ReleaseKey(FReading, F.SourceKey);
        ReleaseKey(FWriting, F.DestKey);
        ReleaseKey(FWritingFolded, F.FoldedKey);
    }
    static void ReleaseKey(std::unordered_map<std::uint64_t, int>& Keys, std::uint64_t Key) {
        if (const auto it = Keys.find(Key); it != Keys.end() && --it->second == 0) Keys.erase(it);
    }

    // The status line of file I; false while a decrypted file's method is not known yet.
    bool Show(std::size_t I) {
        TFile& f = At(I);
        const std::string& rel = f.Plan.RelativePath;
        if (!FDecrypt) {
            FRun.FHost.SetStatusText(gettext("Encrypting: ") + QuoteName(rel));
        } else if (f.Done || (f.Worker && f.Worker->CipherAnnounced())) {
            FO.MethodName = MethodName(f.Done ? f.Result.Method : f.Worker->CipherAlgo());
            FRun.FHost.SetStatusText((FIn.TestOnly ? gettext("Testing") : gettext("Decrypting")) + " (" +
                                     FO.MethodName + "): " + QuoteName(rel));
        } else {
            return false;
        }
        f.Shown = true;
        return true;
    }

    // On the batch's thread, under the lock.
    void Report() {
        const std::size_t before = FReported;
        while (!FEnded && FReported < FNext) {
            TFile& f = At(FReported);
            // A file whose worker is still being made may yet fail without a line.
            if (!f.Shown && (!(f.Worker || f.Done) || !Show(FReported))) break;
            if (!f.Done) break;
            ++FO.Count;
            FO.RelativePath = std::move(f.Plan.RelativePath);
            if (!f.Result.Ok()) {
                FO.Detail = FailureDetail(f.Result);
                if (IsResourceFault(f.Result.Fault)) FO.Fault = f.Result.Fault;
                FO.Failure = std::move(f.Result);
                FEnded = true;
            } else if (f.Result.DateNotSet) {
                FRun.FHost.FileNote(gettext("the stored date lies outside what the file system can hold and "
                                            "was not set; the file keeps the time it was written"));
            }
            FFiles.pop_front();
            ++FReported;
        }
        FRun.FProgressIndex.store(FReported, std::memory_order_relaxed);
        if (FReported != before && FBlocked > 0) FMonitor.NotifyAll(); // room in the window
    }

    TBatchRun& FRun;
    const TBatchPlan& FPlan;
    const TBatchInputs& FIn;
    const int FMethodValue;
    TBatchOutcome& FO;
    const bool FDecrypt;
    const std::size_t FJobs;
    std::string FCwd;
    // Guards what follows; the coding threads wait on it for a file that may start, or for a
    // worker of its own thread to be done.
    TMonitor FMonitor;
    std::deque<TFile> FFiles;          // files FReported up to FNext
    std::vector<std::size_t> FRunning; // plan indexes of the files with a worker
    // The keys the running files read and write, with a count each: a name may come twice.
    std::unordered_map<std::uint64_t, int> FReading, FWriting, FWritingFolded;
    std::size_t FNext = 0;     // the next file to start
    std::size_t FReported = 0; // files whose outcome is in FO
    std::size_t FFailAt;       // the first failure in list order seen so far
    bool FEnded = false;       // the report reached the failure
    std::size_t FActive = 0;   // coding threads still taking files
    std::size_t FBlocked = 0;  // coding threads waiting for a file that may start
    // Counts what the batch's thread may have to report; read without the lock by its wait.
    std::atomic<std::uint64_t> FEvents{0};
    std::atomic<std::size_t> FActiveCopy{1}; // 0 once FActive is
    std::uint64_t FSeen = 0;                 // FEvents when the batch's thread last reported
    const bool FCodeHere;                    // one job, coded on the batch's thread
    const std::thread::id FBatchThread;
    TRunFolders::TCache FLastFolder; // the folders opened last by the batch's thread
    TRunFolders FFolders;
    // The scheduler whose worker this thread runs at the moment, if any.
    static inline thread_local const TBatchScheduler* tCodingHere = nullptr;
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
    if (!FHasPwd) {
        TPasswordRequest r;
        r.Title = gettext("Encryption password");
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
    const TBatchPlan plan(In, &problem);
    const int methodValue =
        method | (In.Compress ? ContainerCompressFlag : 0) | (In.Info ? ContainerInfoFlag : 0);
    // The deflate threads are shared among the files coded at once.
    const std::size_t atOnce =
        std::clamp<std::size_t>(plan.Size(), 1, static_cast<std::size_t>(std::max(In.Jobs, 1)));
    FDeflateThreads = std::max(1, In.DeflateThreads / static_cast<int>(atOnce));
    if (problem) {
        // An incomplete list processes nothing: a file left out without a word would look done.
        std::string text;
        DescribeListProblem(problem, text, O.Detail, O.Result, &O.Fault);
        Finish(O, text, TStatusColor::scRed);
    } else {
        if (!decrypt && plan.Size() > 0) FHost.EncryptingWith(FPwd, method);
        TBatchScheduler(*this, plan, In, methodValue, O).Run();
    }
    if (FAbort.load(std::memory_order_acquire)) O.Stopped = true;

    if (problem) {
        // reported above
    } else if (!O.Failure.Ok()) {
        O.Result = TRunResult::rrFailed;
        Finish(O, FailureMessage(O.Failure) + ": " + QuoteName(O.RelativePath), TStatusColor::scRed);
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
