// The real quarzel-cli over files somebody else controls: sources that are no regular files,
// links planted at the destination in a shared folder, a file-size limit, set-id modes. Every
// failure names the file, says why, gives its exit status and changes nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>

#include "Process.h"
#include "TempDir.h"
#include "support/FileFixtures.h"

using namespace quarzel::test;
using quarzel::testing::DirSnapshot;

namespace {

const std::string kPassword = "-p:hostile files";

struct HostileFixture : ::testing::Test {
    TTempDir tmp;
    std::vector<std::string> env;

    void SetUp() override {
        env = {"XDG_CONFIG_HOME=" + tmp.Str() + "/config", "HOME=" + tmp.Str(), "QUARZEL_PASSWORD",
               "LANGUAGE=en", "LC_ALL=C.UTF-8"};
        ASSERT_EQ(::chmod(tmp.Str().c_str(), 0755), 0); // the other user reaches the shared folder
        tmp.Write("src/plain.txt", std::string(300 * 1024, 'p'));
        tmp.Write("out/keep.txt", "an earlier result");
        tmp.Write("targets/victim", "belongs to the running user");
        ASSERT_EQ(::mkfifo((tmp / "src/fifo").c_str(), 0644), 0);
        ASSERT_EQ(::mkfifo((tmp / "src/fifo.cry").c_str(), 0644), 0);
        sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(sock, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = tmp / "src/socket";
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        auto r = RunProcess({"-e", kPassword, "-s:" + (tmp / "src"), "-o:" + (tmp / "src"), "plain.txt"}, env);
        ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
        ASSERT_EQ(::mkdir((tmp / "shared").c_str(), 0700), 0);
        ASSERT_EQ(::chmod((tmp / "shared").c_str(), 01777), 0);
    }
    void TearDown() override {
        if (sock >= 0) ::close(sock);
    }
    int sock = -1;
};

// Each row asserts the exit status, the message line, the detail line below it, and that the
// destination folders and the link target are exactly as before.
TEST_F(HostileFixture, HostileFilesAreRefusedWithTheirCodeAndChangeNothing) {
    const bool root = ::geteuid() == 0;
    if (root) {
        // Links planted by another user in the shared folder, pointing at the running user's file.
        for (const char* name : {"plain.txt.cry", "plain.txt"})
            ASSERT_TRUE(quarzel::testing::RunAsNobody([&] {
                return ::symlink((tmp / "targets/victim").c_str(), (tmp / "shared/" + name).c_str()) == 0;
            }));
    }
    const std::string src = "-s:" + (tmp / "src"), out = "-o:" + (tmp / "out"), shared = "-o:" + (tmp / "shared");
    struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message, detail;
        rlim_t sizeLimit = RLIM_INFINITY;
        bool needsRoot = false;
    } cases[] = {
        {"FIFO to encrypt", {"-e", kPassword, src, out, "fifo"}, 1, "Could not open file (-> Encrypt): fifo",
         "/src/fifo\" is not a regular file"},
        {"FIFO to encrypt compressed", {"-e", "-compress", kPassword, src, out, "fifo"}, 1,
         "Could not open file (-> Encrypt): fifo", "/src/fifo\" is not a regular file"},
        {"FIFO to decrypt", {"-d", kPassword, src, out, "fifo.cry"}, 1, "Could not open file (-> Decrypt): fifo.cry",
         "/src/fifo.cry\" is not a regular file"},
        {"FIFO to test", {"-t", kPassword, src, "fifo.cry"}, 1, "Could not open file (-> Decrypt): fifo.cry",
         "/src/fifo.cry\" is not a regular file"},
        {"socket", {"-e", kPassword, src, out, "socket"}, 1, "Could not open file (-> Encrypt): socket",
         "/src/socket\" is not a regular file"},
        {"character device by absolute path", {"-e", kPassword, out, "/dev/zero"}, 1,
         "Could not open file (-> Encrypt)", "\"/dev/zero\" is not a regular file"},
        {"planted link, encrypt", {"-e", kPassword, src, shared, "plain.txt"}, 1,
         "Could not create file (-> Encrypt): plain.txt",
         "/shared/plain.txt.cry\" is in a folder that others may write to and belongs to someone else",
         RLIM_INFINITY, true},
        {"planted link, decrypt", {"-d", kPassword, src, shared, "plain.txt.cry"}, 1,
         "Could not create file (-> Decrypt): plain.txt.cry", "/shared/plain.txt\" is in a folder",
         RLIM_INFINITY, true},
        {"size limit, encrypt", {"-e", kPassword, src, out, "plain.txt"}, 6,
         "Could not write to file (-> Encrypt): plain.txt", std::strerror(EFBIG), 64 * 1024},
        {"size limit, decrypt", {"-d", kPassword, src, out, "plain.txt.cry"}, 6,
         "Could not write to file (-> Decrypt): plain.txt.cry", std::strerror(EFBIG), 64 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue; // a link of another user can only be made as root
        const DirSnapshot before = DirSnapshot::Take(tmp.Str());
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        limited.rlim_cur = c.sizeLimit;
        // The child inherits the limit; this process writes nothing meanwhile.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const TProcessResult r = RunProcess(c.args, env);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
        EXPECT_EQ(r.ExitCode, c.exitCode) << r.Out << r.Err;
        EXPECT_NE((r.Out + r.Err).find(c.message), std::string::npos) << r.Out << r.Err;
        EXPECT_NE(r.Err.find("\n  "), std::string::npos) << "no detail line:\n" << r.Err;
        EXPECT_NE(r.Err.find(c.detail), std::string::npos) << r.Err;
        const DirSnapshot after = DirSnapshot::Take(tmp.Str());
        // The settings file may be written by any run; everything else stays.
        auto strip = [](DirSnapshot s) {
            std::erase_if(s.entries, [](const auto& e) { return e.first.rfind("config", 0) == 0; });
            return s;
        };
        EXPECT_TRUE(strip(after) == strip(before)) << after.Describe();
    }
}

TEST_F(HostileFixture, SetIdBitsOfASourceReachNeitherContainerNorRestoredFile) {
    for (const mode_t mode : {04755, 06755, 01777}) {
        SCOPED_TRACE(std::to_string(mode));
        const std::string name = "mode" + std::to_string(mode);
        tmp.Write("setid/" + name, "a program, perhaps");
        ASSERT_EQ(::chmod((tmp / ("setid/" + name)).c_str(), mode), 0);
        auto r = RunProcess({"-e", kPassword, "-s:" + (tmp / "setid"), "-o:" + (tmp / "enc"), name}, env);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        r = RunProcess({"-d", kPassword, "-s:" + (tmp / "enc"), "-o:" + (tmp / "dec"), name + ".cry"}, env);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        struct stat enc {}, dec {};
        ASSERT_EQ(::stat((tmp / ("enc/" + name + ".cry")).c_str(), &enc), 0);
        ASSERT_EQ(::stat((tmp / ("dec/" + name)).c_str(), &dec), 0);
        EXPECT_EQ(enc.st_mode & 07777, mode & 0777);
        EXPECT_EQ(dec.st_mode & 07777, mode & 0777);
    }
}

} // namespace
