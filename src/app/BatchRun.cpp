// The batch run: file list, destinations, one worker at a time, status texts and the outcome.
#include "app/BatchRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <unordered_map>

#include "app/TextUtil.h"
#include "env/Translate.h"
#include "filetransfer/FileErrors.h"

namespace quarzel {

namespace {

constexpr int kMethodCount = 4;
// Largest key of each method's cipher (its KeySize): AES 256, Blowfish, Triple-DES, Twofish.
constexpr int kKeySize[kMethodCount] = {32, 56, 24, 32};

int NormalMethod(int Index) {
    return Index >= 0 && Index < kMethodCount ? Index : 0;
}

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

// A progress index that lets every file's progress through.
constexpr std::size_t kEveryFile = static_cast<std::size_t>(-1);

// A path as a key for comparing the files of a plan: absolute and without "." or "..", so that
// two spellings of one name meet. Links are not followed (that would cost a look-up per file).
std::string PathKey(const std::string& Path, const std::filesystem::path& Cwd) {
    std::filesystem::path p(Path);
    if (p.is_relative()) p = Cwd / p;
    return p.lexically_normal().string();
}

} // namespace

std::string MethodName(int Index) {
    switch (Index) {
    case 0:
        return gettext("AES 256");
    case 1:
        return gettext("Blowfish");
    case 2:
        return gettext("Triple-DES");
    case 3:
        return gettext("Twofish");
    default:
        return {};
    }
}

int MethodKeySize(int Index) {
    return kKeySize[NormalMethod(Index)];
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
    if (FCurrent) FCurrent->Cancel();
    for (TBatchWorker* w : FRunning)
        w->Cancel();
}

std::vector<TPlannedFile> TBatchRun::Plan(const TBatchInputs& In, TListProblem* Problem) {
    const std::string src = ExpandHome(In.SourceDir);
    const std::string dst = ExpandHome(In.DestDir);
    const std::string base = IncludeTrailingSlash(src);
    const bool decrypt = In.Direction == 1 || In.TestOnly;
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    // The outputs of this run (and of the runs before it) are no sources: the recursion leaves
    // the destination folder out when it lies inside the source tree.
    const std::string skip =
        In.Recurse && !In.TestOnly ? (dst.empty() ? std::string(".") : dst) : std::string();
    std::vector<TPlannedFile> plan;
    for (auto& e : BuildFileList(In.FileField, src, In.Recurse, Problem, skip)) {
        TPlannedFile p;
        p.RelativePath = ExtractRelativePath(base, e.Path);
        p.Absolute = e.Absolute;
        // Linux has no drives: an absolute entry's output always goes beside its file.
        std::string dest = e.Absolute ? e.Path : IncludeTrailingSlash(dst) + p.RelativePath;
        if (!In.TestOnly) p.Dest = decrypt ? RemoveLastExtension(dest) : dest + ".cry";
        if (decrypt) {
            p.NoCryName = !HasCryExtension(e.Path);
            p.ReplacesSource = !In.TestOnly && PathKey(p.Dest, cwd) == PathKey(e.Path, cwd);
        }
        p.Source = std::move(e.Path);
        plan.push_back(std::move(p));
    }
    return plan;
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
            if (Index != kEveryFile && Index != FProgressIndex.load(std::memory_order_relaxed)) return;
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

// Workers start in list order, at most Jobs at a time, and a file waits while an earlier one
// that writes its source or its destination, or reads its destination, is still running: files
// that meet end as they do one after the other. Status lines come in list order, each when its
// file is the oldest unfinished one. Once a failure is seen no file starts; the files before it
// finish (one of them may fail first in list order, and that one is reported, as the serial run
// would), the files after it are cancelled, so that only what had already finished is left of
// them, complete.
void TBatchRun::RunMany(const std::vector<TPlannedFile>& Plan, const TBatchInputs& In, int MethodValue,
                        TBatchOutcome& O) {
    const bool decrypt = In.Direction == 1 || In.TestOnly;
    const std::int32_t action = decrypt ? fcActionDecrypt : fcActionEncrypt;
    struct TFile {
        std::unique_ptr<TBatchWorker> Worker;
        bool Done = false, Shown = false;
        std::int32_t Code = 0;
        int Algo = -1;
        std::string Detail, SourceKey, DestKey;
    };
    const std::size_t n = Plan.size();
    const std::size_t jobs = static_cast<std::size_t>(In.Jobs);
    std::vector<TFile> files(n);
    std::vector<std::size_t> running; // plan indexes in list order
    // The keys the running files read and write, with a count each: a name may come twice.
    std::unordered_map<std::string, int> reading, writing;
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    std::size_t next = 0;     // the next file to start
    std::size_t reported = 0; // files whose outcome is in O
    std::size_t failAt = n;   // the first failure in list order seen so far
    bool ended = false;       // the report reached the failure
    FProgressIndex.store(0, std::memory_order_relaxed);
    // However the run ends, Abort must not reach a worker that is gone.
    struct TForget {
        std::vector<TBatchWorker*>& Running;
        ~TForget() { Running.clear(); }
    } forget{FRunning};

    const auto failed = [&](std::size_t i) {
        if (i >= failAt) return;
        failAt = i;
        for (const std::size_t j : running)
            if (j > i) files[j].Worker->Cancel();
    };
    const auto release = [&](std::unordered_map<std::string, int>& keys, const std::string& key) {
        if (const auto it = keys.find(key); it != keys.end() && --it->second == 0) keys.erase(it);
    };
    const auto canStart = [&](std::size_t i) {
        if (In.TestOnly) return true; // nothing is written
        TFile& f = files[i];
        f.SourceKey = PathKey(Plan[i].Source, cwd);
        f.DestKey = PathKey(Plan[i].Dest, cwd);
        return !writing.count(f.DestKey) && !reading.count(f.DestKey) && !writing.count(f.SourceKey);
    };
    const auto start = [&](std::size_t i) {
        const TPlannedFile& p = Plan[i];
        TFile& f = files[i];
        if (!p.Dest.empty()) CreateFolderOf(p.Dest);
        // An absolute entry that names no file fails without a worker and without a status line.
        if (const int err = p.Absolute ? ExistingFileError(p.Source) : 0; err != 0) {
            f.Done = f.Shown = true;
            f.Code = action | fcOpenFile;
            f.Detail = FileErrorDetail(f.Code, SysErrorMessage(err));
            failed(i);
            return;
        }
        f.Worker = FFactory(Request(p, i, decrypt, In.TestOnly, MethodValue));
        if (!In.TestOnly) {
            ++reading[f.SourceKey];
            ++writing[f.DestKey];
        }
        running.push_back(i);
        FRunning.push_back(f.Worker.get());
        if (FAbort.load(std::memory_order_acquire)) f.Worker->Cancel();
    };
    const auto harvest = [&] {
        for (std::size_t k = 0; k < running.size();) {
            const std::size_t i = running[k];
            TFile& f = files[i];
            if (!f.Worker->Done()) {
                ++k;
                continue;
            }
            f.Code = f.Worker->ErrorCode();
            f.Detail = WorkerDetail(*f.Worker);
            f.Algo = f.Worker->CipherAlgo();
            f.Done = true;
            if (!In.TestOnly) {
                release(reading, f.SourceKey);
                release(writing, f.DestKey);
                std::string().swap(f.SourceKey); // a long list need not keep them
                std::string().swap(f.DestKey);
            }
            std::erase(FRunning, f.Worker.get());
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
            f.Worker.reset();
            if (f.Code != 0) failed(i);
        }
    };
    const auto report = [&] {
        while (!ended && reported < next) {
            TFile& f = files[reported];
            const TPlannedFile& p = Plan[reported];
            if (!f.Shown) {
                if (!decrypt) {
                    FHost.SetStatusText(gettext("Encrypting: ") + p.RelativePath);
                } else if (f.Done || f.Worker->CipherAnnounced()) {
                    O.MethodName = MethodName(f.Done ? f.Algo : f.Worker->CipherAlgo());
                    FHost.SetStatusText((In.TestOnly ? gettext("Testing") : gettext("Decrypting")) + " (" +
                                        O.MethodName + "): " + p.RelativePath);
                } else {
                    break;
                }
                f.Shown = true;
            }
            if (!f.Done) break;
            ++O.Count;
            O.RelativePath = p.RelativePath;
            ++reported;
            if (f.Code != 0) {
                O.ErrorCode = f.Code;
                O.Detail = f.Detail;
                ended = true;
            }
        }
        FProgressIndex.store(reported, std::memory_order_relaxed);
    };

    for (;;) {
        harvest();
        while (failAt == n && !Stopped() && running.size() < jobs && next < n && canStart(next))
            start(next++);
        report();
        if (running.empty()) break; // nothing may start any more
        FHost.WaitForWorker([&] {
            for (const std::size_t i : running)
                if (files[i].Worker->Done()) return true;
            // The oldest file's "Decrypting (method)" line waits for its method.
            return decrypt && reported < next && !files[reported].Shown && files[reported].Worker &&
                   files[reported].Worker->CipherAnnounced();
        });
    }
    if (failAt == n && next < n) O.Stopped = true;
}

TBatchOutcome TBatchRun::Run(const TBatchInputs& In) {
    TBatchOutcome O;
    const bool decrypt = In.Direction == 1 || In.TestOnly;
    const int method = NormalMethod(In.Method);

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
    const int limit =
        decrypt ? *std::max_element(std::begin(kKeySize), std::end(kKeySize)) : kKeySize[method];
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
    const auto plan = Plan(In, &problem);
    const std::int32_t action = decrypt ? fcActionDecrypt : fcActionEncrypt;
    const int methodValue = method | (In.Compress ? 0x80 : 0) | (In.Info ? 0x40 : 0);
    // The deflate threads are shared among the files coded at once.
    const std::size_t atOnce =
        std::clamp<std::size_t>(plan.size(), 1, static_cast<std::size_t>(std::max(In.Jobs, 1)));
    FDeflateThreads = std::max(1, In.DeflateThreads / static_cast<int>(atOnce));
    if (problem) {
        // An incomplete list processes nothing: a file left out without a word would look done.
        std::string text;
        DescribeListProblem(problem, text, O.Detail, O.Result);
        Finish(O, text, TStatusColor::scRed);
    } else if (In.Jobs > 1 && plan.size() > 1) {
        RunMany(plan, In, methodValue, O);
    } else {
        for (const auto& p : plan) {
            if (Stopped()) {
                O.Stopped = true;
                break;
            }
            ++O.Count;
            O.RelativePath = p.RelativePath;
            if (!p.Dest.empty()) CreateFolderOf(p.Dest);
            // An absolute entry that names no file would be "done" without output; it is a failure.
            if (const int err = p.Absolute ? ExistingFileError(p.Source) : 0; err != 0) {
                O.ErrorCode = action | fcOpenFile;
                O.Detail = FileErrorDetail(O.ErrorCode, SysErrorMessage(err));
                break;
            }
            const TWorkerRequest req = Request(p, kEveryFile, decrypt, In.TestOnly, methodValue);
            if (!decrypt) FHost.SetStatusText(gettext("Encrypting: ") + p.RelativePath);
            std::unique_ptr<TBatchWorker> w = FFactory(req);
            FCurrent = w.get();
            if (FAbort.load(std::memory_order_acquire)) w->Cancel();
            if (decrypt) {
                FHost.WaitForWorker([&] { return w->CipherAnnounced() || w->Done(); });
                O.MethodName = MethodName(w->CipherAlgo());
                FHost.SetStatusText((In.TestOnly ? gettext("Testing") : gettext("Decrypting")) + " (" +
                                    O.MethodName + "): " + p.RelativePath);
            }
            FHost.WaitForWorker([&] { return w->Done(); });
            O.ErrorCode = w->ErrorCode();
            O.Detail = WorkerDetail(*w);
            FCurrent = nullptr;
            w.reset();
            if (O.ErrorCode != 0) break;
            O.Detail.clear();
        }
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
