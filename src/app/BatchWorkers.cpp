// SPDX-License-Identifier: GPL-3.0-or-later
// The real workers behind the batch's worker interface.
#include "app/BatchRun.h"
#include "app/TestThread.h"
#include "container/CipherTools.h"

namespace quarzel {

namespace {

constexpr std::int32_t kBufSize = 1048576;
// The least transfer buffer of a source smaller than kBufSize (see TWorkerOptions::BufFloor).
constexpr std::uint32_t kSmallBufSize = 65536;

class TWorkerAdapter final : public TBatchWorker {
  public:
    explicit TWorkerAdapter(std::unique_ptr<TFileWorker> W, bool Deferred)
        : FW(std::move(W)), FDeferred(Deferred) {}
    bool Done() const override { return FW->Done(); }
    bool CipherAnnounced() const override { return FW->CipherAnnounced(); }
    int CipherAlgo() const override { return FW->CipherAlgo(); }
    TFileResult Result() const override { return FW->Result(); }
    void Cancel() override { FW->CancelThread(); }
    bool RunHere() override {
        if (!FDeferred) return false;
        FDeferred = false;
        FW->RunHere();
        return true;
    }

  private:
    std::unique_ptr<TFileWorker> FW; // released first thing in the destructor: joins the thread
    bool FDeferred;                  // not started: the caller runs it with RunHere
};

TWorkerOptions OptionsOf(const TWorkerRequest& R) {
    TWorkerOptions o;
    o.Source = R.Source;
    if (!R.TestOnly) o.Dest = R.Dest;
    o.Password = *R.Pwd;
    o.MethodValue = R.MethodValue;
    o.BufSize = kBufSize;
    o.BufFloor = kSmallBufSize;
    o.DeflateThreads = R.DeflateThreads;
    o.SourceListed = R.SourceListed;
    o.SourceFolder = R.SourceFolder;
    o.SourceBase = R.SourceBase;
    if (R.DestFolder) {
        o.DestFolder = R.DestFolder;
        o.DestBase = R.DestBase;
        o.Gate = R.Gate;
    }
    return o;
}

std::unique_ptr<TFileWorker> MakeWorker(const TWorkerRequest& R) {
    if (R.TestOnly) return std::make_unique<TTestThread>(OptionsOf(R));
    if (R.Decrypt) return std::make_unique<TDecryptThread>(OptionsOf(R));
    return std::make_unique<TEncryptThread>(OptionsOf(R));
}

} // namespace

TWorkerFactory DefaultWorkerFactory() {
    return [](const TWorkerRequest& R) -> std::unique_ptr<TBatchWorker> {
        // The hooks are in place before the thread can reach them; a worker the caller codes
        // itself starts only with RunHere.
        std::unique_ptr<TFileWorker> w = MakeWorker(R);
        w->SetOnSignal(R.OnSignal);
        if (R.OnProgress) {
            w->SetOnProgress(R.OnProgress);
            w->SetSynchronize(R.Synchronize);
        }
        if (!R.RunsOnCallersThread) w->Start();
        return std::make_unique<TWorkerAdapter>(std::move(w), R.RunsOnCallersThread);
    };
}

} // namespace quarzel
