// The real workers behind the batch's worker interface.
#include "app/BatchRun.h"

#if __has_include("container/CipherTools.h")
#include "container/CipherTools.h"
#define QUARZEL_HAVE_WORKERS 1
#endif

namespace quarzel {

namespace {

constexpr std::int32_t kBufSize = 1048576;

#ifdef QUARZEL_HAVE_WORKERS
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
    std::string SysErrorMsg() const override { return FW->SysErrorMsg(); }
    void Cancel() override { FW->CancelThread(); }

private:
    std::unique_ptr<TWorker> FW;
};

template <class TWorker> std::unique_ptr<TBatchWorker> Launch(std::unique_ptr<TWorker> W, const TWorkerRequest& R) {
    W->SetOnSignal(R.OnSignal);
    if (R.OnProgress) {
        W->SetOnProgress(R.OnProgress);
        W->SetSynchronize(R.Synchronize);
    }
    W->Start();
    return std::make_unique<TWorkerAdapter<TWorker>>(std::move(W));
}
#else
// Stands in until the container workers are part of the build: every file fails at once.
class TMissingWorker final : public TBatchWorker {
public:
    explicit TMissingWorker(std::int32_t Code) : FCode(Code) {}
    bool Done() const override { return true; }
    bool CipherAnnounced() const override { return true; }
    int CipherAlgo() const override { return -1; }
    std::int32_t ErrorCode() const override { return FCode; }
    std::string SysErrorMsg() const override { return "the file workers are not built into this program"; }
    void Cancel() override {}

private:
    std::int32_t FCode;
};
#endif

} // namespace

TWorkerFactory DefaultWorkerFactory() {
    return [](const TWorkerRequest& R) -> std::unique_ptr<TBatchWorker> {
#ifdef QUARZEL_HAVE_WORKERS
        if (R.Decrypt)
            return Launch(std::make_unique<TDecryptThread>(R.Source, R.Dest, *R.Pwd, true, kBufSize, tpNormal), R);
        return Launch(std::make_unique<TEncryptThread>(R.Source, R.Dest, *R.Pwd, R.MethodValue, true, kBufSize, tpNormal),
                      R);
#else
        return std::make_unique<TMissingWorker>((R.Decrypt ? 0x6000 : 0x5000) | 5);
#endif
    };
}

} // namespace quarzel
