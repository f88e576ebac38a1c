// SPDX-License-Identifier: GPL-3.0-or-later
// The real workers behind the batch's worker interface.
#include "app/BatchRun.h"
#include "app/TestThread.h"
#include "container/CipherTools.h"

namespace quarzel {

namespace {

constexpr std::int32_t kBufSize = 1048576;
// The least transfer buffer of a source smaller than kBufSize (see SetBufferFitsSource).
constexpr std::uint32_t kSmallBufSize = 65536;

template <class TWorker> class TWorkerAdapter final : public TBatchWorker {
  public:
    explicit TWorkerAdapter(std::unique_ptr<TWorker> W) : FW(std::move(W)) {}
    bool Done() const override { return FW->Done(); }
    bool CipherAnnounced() const override {
        if constexpr (requires(const TWorker& w) { w.CipherAnnounced(); })
            return FW->CipherAnnounced();
        else
            return FW->Done();
    }
    int CipherAlgo() const override {
        if constexpr (requires(const TWorker& w) { w.CipherAlgo(); })
            return FW->CipherAlgo();
        else
            return -1;
    }
    TFileResult Result() const override {
        TFileResult r = TFileResult::FromCode(FW->ErrorCode(), FW->SysErrorMsg());
        if (FTestOnly) r.Job = TFileJob::Test;
        r.SysError = static_cast<int>(FW->SysError());
        r.Fault = FW->ResourceFault();
        if constexpr (requires(const TWorker& w) { w.Fault(); })
            if (r.Fault == TFileFault::ffNone) r.Fault = FW->Fault();
        if constexpr (requires(const TWorker& w) { w.DateNotSet(); }) r.DateNotSet = FW->DateNotSet();
        r.Method = CipherAlgo();
        return r;
    }
    void Cancel() override { FW->CancelThread(); }
    bool RunHere() override {
        if (!FDeferred) return false;
        FDeferred = false;
        FW->RunHere();
        return true;
    }
    void Defer() noexcept { FDeferred = true; }
    void SetTestOnly() noexcept { FTestOnly = true; }

  private:
    std::unique_ptr<TWorker> FW; // released first thing in the destructor: joins the thread
    bool FDeferred = false;      // not started: the caller runs it with RunHere
    bool FTestOnly = false;
};

// Workers are created suspended so that the signal and progress hooks are in place before the
// thread can reach them; one the caller codes itself starts only with RunHere.
template <class TWorker>
std::unique_ptr<TBatchWorker> Launch(std::unique_ptr<TWorker> W, const TWorkerRequest& R) {
    W->SetOnSignal(R.OnSignal);
    W->SetBufferFitsSource(kSmallBufSize);
    W->SetSourceListed(R.SourceListed);
    if (R.SourceFolder) W->SetSourceAt(R.SourceFolder, R.SourceBase);
    if constexpr (requires { W->SetOutputAt(R.DestFolder, R.DestBase, R.Gate); }) {
        if (R.DestFolder) W->SetOutputAt(R.DestFolder, R.DestBase, R.Gate);
    }
    if (R.OnProgress) {
        W->SetOnProgress(R.OnProgress);
        W->SetSynchronize(R.Synchronize);
    }
    if (!R.RunsOnCallersThread) W->Start();
    auto a = std::make_unique<TWorkerAdapter<TWorker>>(std::move(W));
    if (R.RunsOnCallersThread) a->Defer();
    if (R.TestOnly) a->SetTestOnly();
    return a;
}

} // namespace

TWorkerFactory DefaultWorkerFactory() {
    return [](const TWorkerRequest& R) -> std::unique_ptr<TBatchWorker> {
        if (R.TestOnly)
            return Launch(std::make_unique<TTestThread>(R.Source, *R.Pwd, true, kBufSize, tpNormal), R);
        if (R.Decrypt)
            return Launch(
                std::make_unique<TDecryptThread>(R.Source, R.Dest, *R.Pwd, true, kBufSize, tpNormal), R);
        auto w = std::make_unique<TEncryptThread>(R.Source, R.Dest, *R.Pwd, R.MethodValue, true, kBufSize,
                                                  tpNormal);
        w->SetDeflateThreads(R.DeflateThreads);
        return Launch(std::move(w), R);
    };
}

} // namespace quarzel
