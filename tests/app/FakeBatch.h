// SPDX-License-Identifier: GPL-3.0-or-later
// A recording host and a scriptable worker factory for whole runs of the batch.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/BatchRun.h"
#include "filetransfer/FileErrors.h"

namespace quarzel::test {

// Records what the run shows; answers the password prompt from a queue.
class TRecordingHost : public TBatchHost {
  public:
    std::vector<std::string> Texts;
    std::vector<TStatusColor> Colors;
    std::vector<std::string> Details;
    std::vector<bool> ProcessingStates, ActivityStates;
    std::vector<TPasswordRequest> Prompts;
    std::vector<std::string> Answers; // next answers of the prompt; none left: cancel
    // The run's events in the order they came (all but the progress, which may come from any thread):
    // "run <files> <bytes>", "start <index> <shown name> <job> <method>", "end <index> <code>",
    // "finish <result> <count>[ stopped]"; each job's word as FileJobWord gives it.
    std::vector<std::string> Events;
    int Waits = 0;
    std::function<void(int)> OnWait; // called with the number of the wait (from 1)
    bool CodesHere = true;           // what CodesOnBatchThread answers

    void SetStatusText(const std::string& t) override { Texts.push_back(t); }
    void SetStatusColor(TStatusColor c) override { Colors.push_back(c); }
    void SetStatusDetail(const std::string& d) override { Details.push_back(d); }
    void SetProcessing(bool p) override { ProcessingStates.push_back(p); }
    void SetActivity(bool a) override { ActivityStates.push_back(a); }
    bool AskPassword(const TPasswordRequest& r, SecureBytes& pwd) override {
        Prompts.push_back(r);
        if (Answers.empty()) return false;
        pwd = ToSecureBytes(Answers.front());
        Answers.erase(Answers.begin());
        return true;
    }
    bool CodesOnBatchThread() const override { return CodesHere; }
    void WaitForWorker(const std::function<bool()>& ready) override {
        ++Waits;
        if (OnWait) OnWait(Waits);
        std::unique_lock<std::mutex> l(FLock);
        FCond.wait(l, [&] { return ready(); });
    }
    void WakeUp() override {
        std::lock_guard<std::mutex> l(FLock); // so a wake-up cannot fall between test and wait
        FCond.notify_all();
    }
    void RunStarted(const TRunStarted& r) override {
        Events.push_back("run " + std::to_string(r.Files) + " " + std::to_string(r.Bytes));
    }
    void FileStarted(const TFileStarted& f) override {
        Events.push_back("start " + std::to_string(f.Index) + " " + f.RelativePath + " " +
                         FileJobWord(f.Job) + " " + std::to_string(f.Method));
    }
    void FileFinished(const TFileFinished& f) override {
        Events.push_back("end " + std::to_string(f.Index) + " " + std::to_string(f.Result.Code()));
    }
    void RunFinished(const TBatchOutcome& o) override {
        Events.push_back("finish " + std::to_string(static_cast<int>(o.Result)) + " " +
                         std::to_string(o.Count) + (o.Stopped ? " stopped" : ""));
    }
    static std::string FileJobWord(TFileJob j) {
        return j == TFileJob::Encrypt ? "encrypt" : j == TFileJob::Decrypt ? "decrypt" : "test";
    }

  private:
    std::mutex FLock;
    std::condition_variable FCond;
};

// One fake worker: runs Body on its own thread, then sets its results, calls AfterDone (a test
// that waits for it knows Done is visible) and signals.
class TFakeWorker : public TBatchWorker {
  public:
    TFakeWorker(const TWorkerRequest& R,
                std::function<std::int32_t(const TWorkerRequest&, const std::atomic<bool>&)> Body, int Algo,
                std::function<void()> AfterDone = {})
        : FAlgo(Algo) {
        FThread = std::thread([this, R, Body, AfterDone] {
            const std::int32_t code = Body(R, FCancel);
            FCode = code;
            FAnnounced.store(true, std::memory_order_release);
            FDone.store(true, std::memory_order_release);
            if (AfterDone) AfterDone();
            R.OnSignal();
        });
    }
    ~TFakeWorker() override { FThread.join(); }
    bool Done() const override { return FDone.load(std::memory_order_acquire); }
    bool CipherAnnounced() const override { return FAnnounced.load(std::memory_order_acquire); }
    int CipherAlgo() const override { return FAlgo; }
    TFileResult Result() const override {
        TFileResult r = TFileResult::FromCode(FCode, FCode ? "fake detail" : "");
        r.Method = FAlgo;
        return r;
    }
    void Cancel() override { FCancel.store(true); }

  private:
    int FAlgo;
    std::int32_t FCode = 0;
    std::atomic<bool> FCancel{false}, FDone{false}, FAnnounced{false};
    std::thread FThread;
};

// A factory whose workers copy the source to the destination with a marker, fail for the sources
// named in Failures with their code, and record every request.
struct TFakeFactory {
    std::vector<TWorkerRequest> Requests;
    std::map<std::string, std::int32_t> Failures; // source path -> failure part
    int Algo = 1;

    TWorkerFactory Make() {
        return [this](const TWorkerRequest& R) -> std::unique_ptr<TBatchWorker> {
            std::int32_t fail = 0;
            {
                // With several jobs the coding threads make their workers themselves.
                std::lock_guard<std::mutex> l(FLock);
                Requests.push_back(R);
                if (const auto it = Failures.find(R.Source); it != Failures.end()) fail = it->second;
            }
            return std::make_unique<TFakeWorker>(
                R,
                [fail](const TWorkerRequest& r, const std::atomic<bool>&) -> std::int32_t {
                    const std::int32_t action = r.Decrypt ? fcActionDecrypt : fcActionEncrypt;
                    if (fail) return action | fail;
                    if (!r.Dest.empty()) {
                        std::ifstream in(r.Source, std::ios::binary);
                        std::ofstream(r.Dest, std::ios::binary) << "out:" << in.rdbuf();
                    }
                    return 0;
                },
                Algo);
        };
    }

  private:
    std::mutex FLock;
};

// A factory whose workers wait until the test opens their file's gate (or the run cancels them),
// so that a test decides in which order files finish. Files are named by their source's last
// component. A cancelled worker writes nothing and reports a user break, as the real ones do.
struct TGatedFactory {
    std::map<std::string, std::int32_t> Failures; // file name -> failure part
    int Algo = 0;
    std::vector<std::string> Started, Finished, Cancelled; // file names in order
    std::size_t Running = 0, MaxRunning = 0;
    // How long a worker waits for its gate before it gives up (and its file fails).
    std::chrono::seconds Patience{10};

    static std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

    void Open(const std::string& name) {
        std::lock_guard<std::mutex> l(FLock);
        FOpen.push_back(name);
        FCond.notify_all();
    }
    void OpenAll() {
        std::lock_guard<std::mutex> l(FLock);
        FAll = true;
        FCond.notify_all();
    }
    // Waits until the file has started or finished; false after a few seconds.
    bool WaitStarted(const std::string& name) { return WaitFor(Started, name); }
    bool WaitFinished(const std::string& name) { return WaitFor(Finished, name); }
    // Waits until Count files have started; false after Timeout.
    bool WaitStartedCount(std::size_t Count, std::chrono::seconds Timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> l(FLock);
        return FCond.wait_for(l, Timeout, [&] { return Started.size() >= Count; });
    }
    std::vector<std::string> StartedNow() {
        std::lock_guard<std::mutex> l(FLock);
        return Started;
    }

    TWorkerFactory Make() {
        return [this](const TWorkerRequest& R) -> std::unique_ptr<TBatchWorker> {
            const std::string name = NameOf(R.Source);
            {
                std::lock_guard<std::mutex> l(FLock);
                Started.push_back(name);
                MaxRunning = std::max(MaxRunning, ++Running);
                FCond.notify_all();
            }
            return std::make_unique<TFakeWorker>(
                R,
                [this, name](const TWorkerRequest& r, const std::atomic<bool>& cancel) -> std::int32_t {
                    const std::int32_t action = r.Decrypt ? fcActionDecrypt : fcActionEncrypt;
                    bool cancelled = false, forgotten = false;
                    {
                        std::unique_lock<std::mutex> l(FLock);
                        const auto until = std::chrono::steady_clock::now() + Patience;
                        // The cancel flag is not signalled: looked at every millisecond.
                        while (!FAll && std::find(FOpen.begin(), FOpen.end(), name) == FOpen.end()) {
                            if (cancel.load()) {
                                cancelled = true;
                                Cancelled.push_back(name);
                                break;
                            }
                            if (std::chrono::steady_clock::now() > until) {
                                forgotten = true; // neither opened nor cancelled: the test fails
                                break;
                            }
                            FCond.wait_for(l, std::chrono::milliseconds(1));
                        }
                    }
                    if (r.OnProgress) r.OnProgress(acEncrypt, 1, false);
                    std::int32_t code = cancelled   ? action | fcUserBreak
                                        : forgotten ? action | fcOpenFile
                                                    : 0;
                    if (!cancelled && Failures.count(name)) code = action | Failures.at(name);
                    if (code == 0 && !r.Dest.empty()) {
                        std::string text;
                        {
                            std::ifstream in(r.Source, std::ios::binary);
                            text.assign(std::istreambuf_iterator<char>(in), {});
                        }
                        std::ofstream(r.Dest, std::ios::binary) << "out:" << text;
                    }
                    std::lock_guard<std::mutex> l(FLock);
                    --Running;
                    return code;
                },
                Algo,
                // Finished only once Done is visible: a driver that opens the next gate on it must
                // not race the run's look at this worker.
                [this, name] {
                    std::lock_guard<std::mutex> l(FLock);
                    Finished.push_back(name);
                    FCond.notify_all();
                });
        };
    }

  private:
    bool WaitFor(const std::vector<std::string>& list, const std::string& name) {
        std::unique_lock<std::mutex> l(FLock);
        return FCond.wait_for(l, std::chrono::seconds(20),
                              [&] { return std::find(list.begin(), list.end(), name) != list.end(); });
    }

    std::mutex FLock;
    std::condition_variable FCond;
    std::vector<std::string> FOpen;
    bool FAll = false;
};

} // namespace quarzel::test
