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
    std::int32_t ErrorCode() const override { return FW->ErrorCode(); }
    // The worker's text, else the system's message for its error number (set alone where a
    // call returned the number, as for the output's attributes).
    std::string SysErrorMsg() const override {
        if (!FW->SysErrorMsg().empty() || FW->SysError() == 0) return FW->SysErrorMsg();
        return SysErrorMessage(static_cast<int>(FW->SysError()));
    }
    TFileFault Fault() const override {
        if (const TFileFault f = FW->ResourceFault(); f != TFileFault::ffNone) return f;
        if constexpr (requires(const TWorker& w) { w.Fault(); })
            return FW->Fault();
        else
            return TFileFault::ffNone;
    }
    bool DateNotSet() const override {
        if constexpr (requires(const TWorker& w) { w.DateNotSet(); })
            return FW->DateNotSet();
        else
            return false;
    }
    void Cancel() override { FW->CancelThread(); }
    bool RunHere() override {
        if (!FDeferred) return false;
        FDeferred = false;
        FW->RunHere();
        return true;
    }
    void Defer() noexcept { FDeferred = true; }

  private:
    std::unique_ptr<TWorker> FW; // released first thing in the destructor: joins the thread
    bool FDeferred = false;      // not started: the caller runs it with RunHere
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
