// SPDX-License-Identifier: GPL-3.0-or-later
// Workers meeting files somebody else controls: sources that are no regular files, set-id
// modes, links planted at the destination in a shared folder, sources that change while they
// are read, and a size limit on the output.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "app/TestThread.h"
#include "container/CipherTools.h"
#include "support/FileFixtures.h"
#include "support/RunAsNobody.h"
#include "test_workers_support.h"

namespace quarzel::testing {
namespace {

using namespace std::chrono_literals;

enum class Job { Encrypt, EncryptCompressed, Decrypt, Test };

struct RunOutcome {
    bool done = false;
    int code = -1;
    std::string detail;
};

class HostileWorkerTest : public WorkerTest {
  protected:
    // Runs one worker over Source; Hook, when given, is its progress handler. Listed: the batch's
    // listing saw a regular file under the name (it may have been replaced since).
    RunOutcome Start(Job R, const std::string& Source, const std::string& Dest,
                     const TFileProgressEvent& Hook = {}, bool Listed = false) {
        const int method = R == Job::EncryptCompressed ? 0x80 : 0x00;
        TWorkerOptions job = WorkerJob(Source, R == Job::Test ? std::string() : Dest, "secret", method, kBuf);
        job.SourceListed = Listed;
        std::unique_ptr<TFileWorker> w;
        switch (R) {
        case Job::Encrypt:
        case Job::EncryptCompressed:
            w = std::make_unique<TEncryptThread>(std::move(job));
            break;
        case Job::Decrypt:
            w = std::make_unique<TDecryptThread>(std::move(job));
            break;
        case Job::Test:
            w = std::make_unique<TTestThread>(std::move(job));
            break;
        }
        if (Hook) w->SetOnProgress(Hook);
        w->Start();
        RunOutcome o;
        // A worker blocked in an open would never end: the guard lets the test fail instead,
        // leaking the worker rather than waiting for it for good.
        o.done = w->WaitForDone(10s);
        if (!o.done) {
            (void)w.release();
            return o;
        }
        o.code = w->Result().Code();
        o.detail = w->Result().Detail;
        return o;
    }
    static int Action(Job R) { return R == Job::Encrypt || R == Job::EncryptCompressed ? 0x5000 : 0x6000; }
};

std::string RunName(Job R) {
    switch (R) {
    case Job::Encrypt:
        return "encrypt";
    case Job::EncryptCompressed:
        return "encrypt-compressed";
    case Job::Decrypt:
        return "decrypt";
    case Job::Test:
        return "test";
    }
    return "";
}

constexpr Job kAllRuns[] = {Job::Encrypt, Job::EncryptCompressed, Job::Decrypt, Job::Test};

TEST_F(HostileWorkerTest, SourcesThatAreNoRegularFilesAreRefusedBeforeAnythingReadsThem) {
    ASSERT_EQ(::mkfifo(Src("fifo").c_str(), 0644), 0); // no writer: a blocking open would hang
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = Src("socket");
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::mkdir(Src("folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(Src("fifo").c_str(), Src("link-to-fifo").c_str()), 0);
    WriteFile(Dst("out"), {'o', 'l', 'd'});
    const DirSnapshot before = DirSnapshot::Take(Dir);

    const std::string sources[] = {Src("fifo"), Src("socket"), "/dev/zero", Src("folder"),
                                   Src("link-to-fifo")};
    // Listed: each was a regular file when the folder was listed and has been replaced since.
    for (const bool listed : {false, true}) {
        for (const Job r : kAllRuns) {
            for (const std::string& source : sources) {
                SCOPED_TRACE(RunName(r) + " " + source + (listed ? " (listed as a file)" : ""));
                const RunOutcome o = Start(r, source, Dst("out"), {}, listed);
                ASSERT_TRUE(o.done) << "the worker blocked";
                EXPECT_EQ(o.code, Action(r) | fcOpenFile);
                EXPECT_NE(o.detail.find("is not a regular file"), std::string::npos) << o.detail;
                EXPECT_NE(o.detail.find(source), std::string::npos) << o.detail;
            }
        }
    }
    ::close(sock);
    EXPECT_TRUE(DirSnapshot::Take(Dir) == before) << DirSnapshot::Take(Dir).Describe();
}

// A name listed as a regular file that is a link by now, or gone, is handled as one the listing
// never saw: same result, same words.
TEST_F(HostileWorkerTest, AListedNameThatChangedSinceIsHandledAsAnUnlistedOne) {
    WriteFile(Src("file"), RandomData(3000, 9));
    ASSERT_EQ(::symlink(Src("file").c_str(), Src("link-to-file").c_str()), 0);
    for (const char* const n : {"file", "link-to-file", "missing"}) {
        const std::string name = n;
        SCOPED_TRACE(name);
        RunOutcome outcome[2];
        for (const bool listed : {false, true}) {
            outcome[listed] =
                Start(Job::Encrypt, Src(name), Dst(name + (listed ? "-listed" : "")), {}, listed);
            ASSERT_TRUE(outcome[listed].done);
        }
        EXPECT_EQ(outcome[1].code, outcome[0].code);
        EXPECT_EQ(outcome[1].detail, outcome[0].detail);
        if (name != "missing") {
            EXPECT_EQ(outcome[1].code, 0) << outcome[1].detail;
            ASSERT_EQ(Decrypt(Dst(name + "-listed"), Dst(name + "-back")).code, 0);
            EXPECT_EQ(ReadFile(Dst(name + "-back")), ReadFile(Src("file")));
        }
    }
}

TEST_F(HostileWorkerTest, SetIdAndStickyBitsReachNeitherTheContainerNorTheRestoredFile) {
    const auto data = RandomData(5000, 4);
    for (const mode_t mode : {04755, 06755, 02711, 01777}) {
        SCOPED_TRACE("mode 0" + (std::ostringstream() << std::oct << mode).str());
        const std::string name = "f" + std::to_string(mode);
        WriteFile(Src(name), data, mode);
        ASSERT_EQ(ModeOf(Src(name)), mode) << "the fixture could not set the mode";
        // Without the info block the container and the restored file carry the file's mode.
        for (const int method : {0x00, 0x80}) {
            const std::string enc = Dst(name + "-" + std::to_string(method) + ".cry");
            const std::string dec = Dst(name + "-" + std::to_string(method));
            ASSERT_EQ(Encrypt(Src(name), enc, method), 0);
            EXPECT_EQ(ModeOf(enc), mode & 0777);
            ASSERT_EQ(Decrypt(enc, dec).code, 0);
            EXPECT_EQ(ModeOf(dec), mode & 0777);
            EXPECT_EQ(ReadFile(dec), data);
        }
    }
    // A container that itself has set-id bits (made by someone else) gives them to no output.
    WriteFile(Src("plain"), data, 0755);
    ASSERT_EQ(Encrypt(Src("plain"), Src("setid.cry"), 0x00), 0);
    ASSERT_EQ(::chmod(Src("setid.cry").c_str(), 06755), 0);
    ASSERT_EQ(Decrypt(Src("setid.cry"), Dst("from-setid")).code, 0);
    EXPECT_EQ(ModeOf(Dst("from-setid")), 0755u);
}

// The link is planted by another user in a sticky, world-writable folder and points at a file
// of the running user; a worker writing to it must not replace that file. A link the running
// user owns there is followed as before.
TEST_F(HostileWorkerTest, LinkPlantedInASharedFolderIsNotFollowed) {
    if (!IsRoot()) GTEST_SKIP() << "a link of another user can only be made as root";
    ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);
    const std::string shared = Path("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const auto data = RandomData(3000, 5);
    WriteFile(Src("plain"), data);
    ASSERT_EQ(Encrypt(Src("plain"), Src("plain.cry"), 0x00), 0);
    WriteFile(Path("victim"), {'v', 'i', 'c'}, 0644);
    for (const char* name : {"plain.cry", "plain"})
        ASSERT_EQ(SymlinkAsNobody(Path("victim"), shared + "/" + name).Result, 0);
    const DirSnapshot before = DirSnapshot::Take(Dir);

    for (const Job r : {Job::Encrypt, Job::EncryptCompressed, Job::Decrypt}) {
        SCOPED_TRACE(RunName(r));
        const bool decrypt = r == Job::Decrypt;
        const RunOutcome o =
            Start(r, decrypt ? Src("plain.cry") : Src("plain"), shared + (decrypt ? "/plain" : "/plain.cry"));
        ASSERT_TRUE(o.done);
        EXPECT_EQ(o.code, Action(r) | fcCreateFile);
        EXPECT_NE(o.detail.find("is not followed"), std::string::npos) << o.detail;
        EXPECT_NE(o.detail.find(shared), std::string::npos) << o.detail;
    }
    EXPECT_TRUE(DirSnapshot::Take(Dir) == before) << DirSnapshot::Take(Dir).Describe();

    ASSERT_EQ(::symlink(Path("victim").c_str(), (shared + "/mine").c_str()), 0);
    ASSERT_EQ(Decrypt(Src("plain.cry"), shared + "/mine").code, 0);
    EXPECT_EQ(ReadFile(Path("victim")), data) << "a link of the running user is followed";
}

// A destination that is a FIFO or a socket, or a link to one, is not replaced by the output: the
// rename would do to a device behind a link (/dev/null) what it does to these.
TEST_F(HostileWorkerTest, DestinationThatIsNoRegularFileIsNotReplaced) {
    WriteFile(Src("plain"), RandomData(3000, 8));
    ASSERT_EQ(Encrypt(Src("plain"), Src("plain.cry"), 0x00), 0);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = Path("socket");
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::symlink(Path("fifo").c_str(), Dst("to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink(Path("socket").c_str(), Dst("to-socket").c_str()), 0);
    ASSERT_EQ(::mkfifo(Dst("fifo").c_str(), 0644), 0);
    const DirSnapshot before = DirSnapshot::Take(Dir);
    const struct {
        std::string dest, target;
    } cases[] = {
        {Dst("to-fifo"), Path("fifo")}, {Dst("to-socket"), Path("socket")}, {Dst("fifo"), Dst("fifo")}};
    for (const Job r : {Job::Encrypt, Job::EncryptCompressed, Job::Decrypt}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(RunName(r) + " " + c.dest);
            const RunOutcome o = Start(r, r == Job::Decrypt ? Src("plain.cry") : Src("plain"), c.dest);
            ASSERT_TRUE(o.done);
            EXPECT_EQ(o.code, Action(r) | fcCreateFile);
            const std::string name = c.target.substr(c.target.rfind('/'));
            EXPECT_NE(o.detail.find(name + "\" is not a regular file and is not replaced"), std::string::npos)
                << o.detail;
        }
    }
    ::close(sock);
    EXPECT_TRUE(DirSnapshot::Take(Dir) == before) << DirSnapshot::Take(Dir).Describe();
}

// The progress handler runs on the worker thread between two reads, so it changes the source in
// step with the reading: once, at its first call.
TEST_F(HostileWorkerTest, SourceThatChangesWhileItIsReadFailsAndLeavesNothing) {
    const auto data = CompressibleData(20 * kBuf + 7, 6);
    enum class Change { Grow, Shrink, Rewrite };
    const auto apply = [](const std::string& file, Change c) {
        if (c == Change::Shrink) return ::truncate(file.c_str(), 100) == 0;
        const int fd = ::open(file.c_str(), O_WRONLY | (c == Change::Grow ? O_APPEND : 0) | O_CLOEXEC);
        if (fd < 0) return false;
        const char more[] = "more bytes";
        const bool ok = ::write(fd, more, sizeof more) == static_cast<ssize_t>(sizeof more);
        ::close(fd);
        return ok;
    };
    struct {
        Job run;
        Change change;
        const char* name;
    } cases[] = {
        {Job::Encrypt, Change::Grow, "encrypt, grows"},
        {Job::Encrypt, Change::Shrink, "encrypt, shrinks"},
        {Job::Encrypt, Change::Rewrite, "encrypt, rewritten in place"},
        {Job::EncryptCompressed, Change::Grow, "compressed, grows"},
        {Job::EncryptCompressed, Change::Shrink, "compressed, shrinks"},
        {Job::EncryptCompressed, Change::Rewrite, "compressed, rewritten in place"},
        {Job::Decrypt, Change::Grow, "decrypt, container grows"},
        {Job::Test, Change::Rewrite, "test, compressed container rewritten"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool decrypt = c.run == Job::Decrypt || c.run == Job::Test;
        WriteFile(Src("f"), data);
        if (decrypt) {
            // The test worker reports progress from its inflate stage only.
            ASSERT_EQ(Encrypt(Src("f"), Src("f.cry"), c.run == Job::Test ? 0x80 : 0x00), 0);
        }
        const std::string source = decrypt ? Src("f.cry") : Src("f");
        // An old time: a rewrite within the same clock tick still shows as a new last-write time.
        SetMTime(source, kSomeTime, 0);
        WriteFile(Dst("out"), {'o', 'l', 'd'});
        const DirSnapshot before = DirSnapshot::Take(Path("dst"));
        bool changed = false;
        const RunOutcome o = Start(c.run, source, Dst("out"), [&](TFileAction, std::int64_t, bool) {
            if (!changed) changed = apply(source, c.change);
        });
        ASSERT_TRUE(o.done);
        ASSERT_TRUE(changed) << "the source was never changed";
        EXPECT_EQ(o.code, Action(c.run) | fcStageRead);
        EXPECT_NE(o.detail.find("the file changed while it was read"), std::string::npos) << o.detail;
        EXPECT_TRUE(DirSnapshot::Take(Path("dst")) == before) << DirSnapshot::Take(Path("dst")).Describe();
    }
}

// Under a file-size limit a write fails with EFBIG instead of the process being killed: the
// write-failure code of each path with the system's text, nothing left.
TEST_F(HostileWorkerTest, FileSizeLimitIsAWriteFailure) {
    const auto data = RandomData(200 * 1024, 7);
    WriteFile(Src("f"), data);
    ASSERT_EQ(Encrypt(Src("f"), Src("f.cry"), 0x00), 0);
    ASSERT_EQ(Encrypt(Src("f"), Src("fz.cry"), 0x80), 0);
    WriteFile(Dst("out"), {'o', 'l', 'd'});
    const DirSnapshot before = DirSnapshot::Take(Path("dst"));
    struct {
        Job run;
        std::string source;
        int code;
    } cases[] = {
        {Job::Encrypt, Src("f"), 0x5000 | fcWriteFile},
        {Job::EncryptCompressed, Src("f"), 0x5000 | fcStageWrite},
        {Job::Decrypt, Src("f.cry"), 0x6000 | fcStageWrite},
        {Job::Decrypt, Src("fz.cry"), 0x6000 | fcStageWrite},
    };
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::vector<RunOutcome> outcomes;
    for (const auto& c : cases)
        outcomes.push_back(Start(c.run, c.source, Dst("out")));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].source);
        ASSERT_TRUE(outcomes[i].done);
        EXPECT_EQ(outcomes[i].code, cases[i].code);
        EXPECT_NE(outcomes[i].detail.find(std::strerror(EFBIG)), std::string::npos) << outcomes[i].detail;
    }
    EXPECT_TRUE(DirSnapshot::Take(Path("dst")) == before) << DirSnapshot::Take(Path("dst")).Describe();
}

} // namespace
} // namespace quarzel::testing
