// The batch run: file list, destinations, one worker at a time, status texts and the outcome.
#include "app/BatchRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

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

bool IsExistingFile(const std::string& Path) {
    struct stat st {};
    return stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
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
}

std::vector<TPlannedFile> TBatchRun::Plan(const TBatchInputs& In) {
    const std::string src = ExpandHome(In.SourceDir);
    const std::string dst = ExpandHome(In.DestDir);
    const std::string base = IncludeTrailingSlash(src);
    const bool decrypt = In.Direction == 1 || In.TestOnly;
    std::vector<TPlannedFile> plan;
    for (auto& e : BuildFileList(In.FileField, src, In.Recurse)) {
        TPlannedFile p;
        p.RelativePath = ExtractRelativePath(base, e.Path);
        p.Absolute = e.Absolute;
        // Linux has no drives: an absolute entry's output always goes beside its file.
        std::string dest = e.Absolute ? e.Path : IncludeTrailingSlash(dst) + p.RelativePath;
        if (!In.TestOnly) p.Dest = decrypt ? RemoveLastExtension(dest) : dest + ".cry";
        p.Source = std::move(e.Path);
        plan.push_back(std::move(p));
    }
    return plan;
}

void TBatchRun::Finish(TBatchOutcome& O, const std::string& Text, TStatusColor Color) {
    O.StatusText = Text;
    O.Color = Color;
    FHost.SetStatusColor(Color);
    FHost.SetStatusText(Text);
    if (!O.Detail.empty()) FHost.SetStatusDetail(O.Detail);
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
            O.StatusText = gettext("Nothing to do!");
            FHost.SetStatusText(O.StatusText);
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

    const auto plan = Plan(In);
    const std::int32_t action = decrypt ? fcActionDecrypt : fcActionEncrypt;
    const int methodValue = method | (In.Compress ? 0x80 : 0) | (In.Info ? 0x40 : 0);
    for (const auto& p : plan) {
        if (Stopped()) {
            O.Stopped = true;
            break;
        }
        ++O.Count;
        O.RelativePath = p.RelativePath;
        if (!p.Dest.empty()) CreateFolderOf(p.Dest);
        // An absolute entry that names no file would be "done" without output; it is a failure.
        if (p.Absolute && !IsExistingFile(p.Source)) {
            O.ErrorCode = action | fcOpenFile;
            break;
        }
        TWorkerRequest req;
        req.Decrypt = decrypt;
        req.TestOnly = In.TestOnly;
        req.Source = p.Source;
        req.Dest = p.Dest;
        req.Pwd = &FPwd;
        req.MethodValue = methodValue;
        req.OnSignal = [this] { FHost.WakeUp(); };
        if (FHost.WantsProgress()) {
            req.OnProgress = [this, info = TProgressInfo{acNone, 0, FileSizeOf(p.Source), p.RelativePath}](
                                 TFileAction a, std::int64_t count, bool) mutable {
                info.Action = a;
                info.Count = count;
                FHost.FileProgress(info);
            };
            req.Synchronize = FHost.ProgressSynchronizer();
        }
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
        O.Detail = w->SysErrorMsg();
        FCurrent = nullptr;
        w.reset();
        if (O.ErrorCode != 0) break;
        O.Detail.clear();
    }
    if (FAbort.load(std::memory_order_acquire)) O.Stopped = true;

    if (O.ErrorCode != 0) {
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
