// SPDX-License-Identifier: GPL-3.0-or-later
// Two workers at once: CipherAnnounced before Done, the cipher name readable as soon as it is
// announced, results visible once Done is seen. Meant to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "container/CipherTools.h"
#include "container/test_workers_support.h"

using namespace quarzel;
using namespace quarzel::testing;
using namespace std::chrono_literals;

namespace {

// Filled by a worker's signal callback under the mutex. Each entry holds both flags as they stood
// at that signal, so a test can check their order after the run instead of having to catch it
// live.
struct SignalLog {
    std::mutex m;
    std::vector<std::pair<bool, bool>> seen; // (announced, done) at each signal
};

TEST_F(WorkerTest, TwoDecryptWorkersAnnounceTheirCipherBeforeDone) {
    const auto data = CompressibleData(40 * kBuf, 1);
    WriteFile(Src("p"), data);
    // The cipher number expected later is the low bits of the method: 0x83 gives 3 and 0x40 gives
    // 0.
    ASSERT_EQ(Encrypt(Src("p"), Src("twofish.cry"), 0x83), 0);
    ASSERT_EQ(Encrypt(Src("p"), Src("aes.cry"), 0x40), 0);

    // Fresh workers and logs each round give the threads ten chances to interleave differently.
    // From the second round on, both destination files already exist, and code 0 is still
    // expected.
    for (int round = 0; round < 10; ++round) {
        SignalLog logs[2];
        SecureBytes pwd = ToSecureBytes("secret");
        TDecryptThread a(WorkerJob(Src("twofish.cry"), Dst("a"), pwd, 0, kBuf));
        TDecryptThread b(WorkerJob(Src("aes.cry"), Dst("b"), pwd, 0, kBuf));
        TDecryptThread* workers[2] = {&a, &b};
        for (int i = 0; i < 2; ++i) {
            TDecryptThread* w = workers[i];
            SignalLog* log = &logs[i];
            // Set before Start so that no signal is missed. The pointers are captured by value
            // because w and log end with each pass of the loop, while the objects they point to
            // live for the whole round.
            w->SetOnSignal([w, log] {
                std::lock_guard<std::mutex> lock(log->m);
                log->seen.emplace_back(w->CipherAnnounced(), w->Done());
            });
        }
        // Start values that match no expected result: a failed ASSERT_TRUE inside a host thread
        // leaves only its lambda, and the checks after the join then fail too.
        int algo[2] = {-2, -2}, code[2] = {-1, -1};
        std::thread hosts[2];
        for (int i = 0; i < 2; ++i) {
            hosts[i] = std::thread([&, i] {
                workers[i]->Start();
                ASSERT_TRUE(workers[i]->WaitForCipherAnnounced(60s));
                // Read before waiting for Done, since the cipher must be readable from another
                // thread as soon as it is announced.
                algo[i] = workers[i]->CipherAlgo();
                ASSERT_TRUE(workers[i]->WaitForDone(60s));
                code[i] = workers[i]->Result().Code();
            });
        }
        for (auto& h : hosts)
            h.join();
        EXPECT_EQ(algo[0], 3);
        EXPECT_EQ(algo[1], 0);
        EXPECT_EQ(code[0], 0);
        EXPECT_EQ(code[1], 0);
        // The logs are read below without their mutex, so both workers have to be finished first.
        a.WaitFor();
        b.WaitFor();
        for (auto& log : logs) {
            ASSERT_EQ(log.seen.size(), 2u);
            EXPECT_EQ(log.seen[0], (std::pair<bool, bool>{true, false}));
            EXPECT_EQ(log.seen[1], (std::pair<bool, bool>{true, true}));
        }
        EXPECT_EQ(ReadFile(Dst("a")), data);
        EXPECT_EQ(ReadFile(Dst("b")), data);
    }
}

TEST_F(WorkerTest, AFailingDecryptWorkerStillAnnouncesFirst) {
    // 100 random bytes stand in for a container, so the run must end with an error code and cipher
    // -1, yet still announce, or hosts waiting for the cipher would hang.
    WriteFile(Src("junk"), RandomData(100, 2));
    SignalLog log;
    TDecryptThread w(WorkerJob(Src("junk"), Dst("out"), ToSecureBytes("pw"), 0, kBuf));
    w.SetOnSignal([&] {
        std::lock_guard<std::mutex> lock(log.m);
        log.seen.emplace_back(w.CipherAnnounced(), w.Done());
    });
    w.Start();
    ASSERT_TRUE(w.WaitForDone(60s));
    w.WaitFor();
    EXPECT_EQ(w.Result().Code(), 0x6005);
    EXPECT_EQ(w.CipherAlgo(), -1);
    ASSERT_FALSE(log.seen.empty());
    EXPECT_EQ(log.seen.back(), (std::pair<bool, bool>{true, true}));
    EXPECT_FALSE(log.seen.front().second); // announced before done
}

TEST_F(WorkerTest, EncryptAndDecryptWorkersRunSideBySide) {
    const auto data = RandomData(30 * kBuf, 3);
    WriteFile(Src("p"), data);
    ASSERT_EQ(Encrypt(Src("p"), Src("p.cry"), 0x01), 0);
    // The two workers read different sources and write different destinations, so neither depends
    // on the other's progress.
    TEncryptThread e(WorkerJob(Src("p"), Dst("e.cry"), "secret", 0x82));
    TDecryptThread d(WorkerJob(Src("p.cry"), Dst("d"), "secret"));
    e.Start();
    d.Start();
    ASSERT_TRUE(e.WaitForDone(60s));
    ASSERT_TRUE(d.WaitForDone(60s));
    EXPECT_EQ(e.Result().Code(), 0);
    EXPECT_EQ(d.Result().Code(), 0);
    EXPECT_EQ(d.CipherAlgo(), 1);
    EXPECT_EQ(ReadFile(Dst("d")), data);
}

} // namespace
