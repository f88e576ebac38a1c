// SPDX-License-Identifier: GPL-3.0-or-later
// Progress and cancel of the workers while the cipher codes a file: every path reports its
// progress, and a cancel takes effect at the next chunk, not when the file ends.
#include <gtest/gtest.h>

#include <set>

#include "container/CipherTools.h"
#include "container/test_workers_support.h"

using namespace quarzel;
using namespace quarzel::testing;
using namespace std::chrono_literals;

namespace {

struct Call {
    TFileAction action;
    // Running total at the time of the call, not the size of the last step.
    std::int64_t count;
};

struct PathCase {
    const char* name;
    // For a decrypt case this is the method its source container is made with; the 0x80 bit
    // selects compression.
    int method;
    bool decrypt;
    TFileAction action; // the only action reported
};

// GoogleTest appends this to the test's name, so case names must be unique in their list and use
// only letters, digits and underscores.
std::string PathName(const ::testing::TestParamInfo<PathCase>& p) {
    return p.param.name;
}

class CodingPath : public WorkerTest, public ::testing::WithParamInterface<PathCase> {
  protected:
    // Not a multiple of kBuf: the last 123 bytes make a short final step, and forty full buffers
    // before it leave room to cancel midway.
    static constexpr std::size_t kSize = 40 * kBuf + 123;

    void SetUp() override {
        WorkerTest::SetUp();
        const PathCase& c = GetParam();
        data = (c.method & 0x80) ? CompressibleData(kSize, 31) : RandomData(kSize, 31);
        WriteFile(Src("f"), data);
        // The container is made in the source folder for encrypt cases too, so it is already there
        // when a test takes its snapshot.
        ASSERT_EQ(Encrypt(Src("f"), Src("f.cry"), c.method), 0);
    }

    // Returns the worker unstarted, so that a test can set its handlers before Start. A decrypt
    // worker is given method 0 whatever the case says, so it has to learn cipher and compression
    // from the container.
    std::unique_ptr<TFileWorker> Make() const {
        const PathCase& c = GetParam();
        const SecureBytes pwd = ToSecureBytes("secret");
        if (c.decrypt)
            return std::make_unique<TDecryptThread>(WorkerJob(Src("f.cry"), Dst("f"), pwd, 0, kBuf));
        return std::make_unique<TEncryptThread>(WorkerJob(Src("f"), Dst("f.cry"), pwd, c.method, kBuf));
    }

    std::vector<std::uint8_t> data;
};

TEST_P(CodingPath, ReportsProgressThroughTheHostsHook) {
    const PathCase& c = GetParam();
    auto w = Make();
    std::vector<Call> calls;
    int synchronized = 0;
    w->SetOnProgress([&](TFileAction a, std::int64_t n, bool limit) {
        EXPECT_FALSE(limit);
        calls.push_back({a, n});
    });
    // The hook has to call f itself, or the progress handler would never run. Here it does so in
    // place, on the thread that reports.
    w->SetSynchronize([&](const std::function<void()>& f) {
        ++synchronized;
        f();
    });
    w->Start();
    ASSERT_TRUE(w->WaitForDone(60s));
    ASSERT_EQ(w->Result().Code(), 0);
    // The handlers hold references to calls and synchronized, so the worker goes before the checks
    // read them.
    w.reset();

    // Fatal on failure, because front() and back() below need a filled vector.
    ASSERT_GE(calls.size(), 2u) << "a file of many buffers reports more than once";
    EXPECT_EQ(synchronized, static_cast<int>(calls.size())) << "every call goes through the hook";
    std::set<int> actions;
    for (const Call& k : calls)
        actions.insert(k.action);
    EXPECT_EQ(actions, std::set<int>{c.action}) << "one path, one action, one kind of count";
    // The count grows by at least a buffer from report to report (only the last step may be
    // shorter), and ends at the whole file.
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_GT(calls[i].count, calls[i - 1].count);
        // Leaves out the last step: from 40 * kBuf to the end it would be only 123 bytes.
        if (i + 1 < calls.size()) {
            EXPECT_GE(calls[i].count - calls[i - 1].count, kBuf);
        }
    }
    EXPECT_GE(calls.front().count, kBuf);
    // The total is the plain size for decrypt cases as well, although their source is the
    // container.
    EXPECT_EQ(calls.back().count, static_cast<std::int64_t>(kSize));
    // A decrypt case compares the restored file; an encrypt case checks that its source was left
    // unchanged.
    EXPECT_EQ(ReadFile(c.decrypt ? Dst("f") : Src("f")), data);
}

INSTANTIATE_TEST_SUITE_P(Paths, CodingPath,
                         ::testing::Values(PathCase{"encrypt", 0x00, false, acEncrypt},
                                           PathCase{"encrypt_twofish_info", 0x43, false, acEncrypt},
                                           PathCase{"decrypt", 0x00, true, acDecrypt},
                                           PathCase{"decrypt_blowfish_info", 0x41, true, acDecrypt},
                                           PathCase{"encrypt_compressed", 0x80, false, acCompress},
                                           PathCase{"decrypt_compressed", 0x80, true, acUnCompress}),
                         PathName);

// A suite of its own over the same fixture, so that it can have its own list of cases.
class CancelWhileCoding : public CodingPath {};

// The worker stops at the chunk after the cancel: no further progress, its code, nothing left
// behind and an existing destination untouched.
TEST_P(CancelWhileCoding, StopsAtTheNextChunk) {
    const PathCase& c = GetParam();
    // Both possible outputs exist beforehand, so the snapshot covers the real destination and also
    // shows a write to the other name.
    WriteFile(Dst("f"), {'o', 'l', 'd'});
    WriteFile(Dst("f.cry"), {'o', 'l', 'd'});
    const DirSnapshot before = DirSnapshot::Take(Dir);

    auto w = Make();
    TFileWorker* raw = w.get();
    std::vector<Call> calls;
    w->SetOnProgress([&](TFileAction a, std::int64_t n, bool) {
        calls.push_back({a, n});
        // Cancelling from within the first report ties the cancel to a fixed point of the coding
        // instead of to timing.
        if (calls.size() == 1) raw->CancelThread();
    });
    w->Start();
    ASSERT_TRUE(w->WaitForDone(60s));
    // Gives 0x5080 for a cancelled encryption and 0x6080 for a cancelled decryption.
    EXPECT_EQ(w->Result().Code(), (c.decrypt ? 0x6000 : 0x5000) | 0x80);
    EXPECT_EQ(w->Result().Detail, "");
    ASSERT_EQ(calls.size(), 1u) << "the coding went on after the cancel";
    // Proves that the cancel came before the end; at the full count, a single report would show
    // nothing.
    EXPECT_LT(calls[0].count, static_cast<std::int64_t>(kSize));
    if (c.decrypt) {
        // The cast holds because Make builds a TDecryptThread exactly when c.decrypt is set. It
        // must come before the reset, which leaves raw dangling.
        EXPECT_TRUE(static_cast<TDecryptThread*>(raw)->CipherAnnounced());
    }
    w.reset();
    EXPECT_EQ(DirSnapshot::Take(Dir), before);
}

INSTANTIATE_TEST_SUITE_P(Paths, CancelWhileCoding,
                         ::testing::Values(PathCase{"encrypt", 0x00, false, acEncrypt},
                                           PathCase{"encrypt_info", 0x41, false, acEncrypt},
                                           PathCase{"decrypt", 0x00, true, acDecrypt},
                                           PathCase{"decrypt_compressed", 0x80, true, acUnCompress}),
                         PathName);

// A handler that raises ends an uncompressed run through the common exit, as it does in the
// compression stages.
TEST_F(WorkerTest, AHandlerThatRaisesWhileCodingEndsTheWorker) {
    WriteFile(Src("f"), RandomData(20 * kBuf, 32));
    ASSERT_EQ(Encrypt(Src("f"), Src("f.cry"), 0x00), 0);
    WriteFile(Dst("f"), {'o', 'l', 'd'});
    // One snapshot serves both runs: the decryption must keep the old "f", and the encryption must
    // not leave an "f.cry" in the destination folder.
    const DirSnapshot before = DirSnapshot::Take(Dir);
    const SecureBytes pwd = ToSecureBytes("secret");
    for (bool decrypt : {false, true}) {
        std::unique_ptr<TFileWorker> w;
        if (decrypt)
            w = std::make_unique<TDecryptThread>(WorkerJob(Src("f.cry"), Dst("f"), pwd, 0, kBuf));
        else
            w = std::make_unique<TEncryptThread>(WorkerJob(Src("f"), Dst("f.cry"), pwd, 0x00, kBuf));
        int calls = 0;
        w->SetOnProgress([&](TFileAction, std::int64_t, bool) {
            ++calls;
            throw std::bad_alloc();
        });
        w->Start();
        ASSERT_TRUE(w->WaitForDone(60s));
        // The low part, 5, is the same in both directions; only the action part differs.
        EXPECT_EQ(w->Result().Code(), decrypt ? 0x6005 : 0x5005);
        EXPECT_EQ(calls, 1) << "not called again while the coding unwinds";
    }
    EXPECT_EQ(DirSnapshot::Take(Dir), before);
}

} // namespace
