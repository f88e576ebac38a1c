// SPDX-License-Identifier: GPL-3.0-or-later
// The real quarzel-cli binary: whole trees through every method and option, exit statuses, the
// password forms, test and list modes, and what Ctrl+C leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "platform/IniFile.h"
#include "Process.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

using namespace quarzel;
using namespace quarzel::test;
using namespace quarzel::testing;
namespace fs = std::filesystem;

namespace {

// Strong enough that encrypting with it draws no note on standard error.
const std::string kStrongPwd = "7g21OjeVRMR1xzO7aqjgad";

// A fixed time in the past with sub-second digits (a multiple of 100 ns, the container's unit).
constexpr timespec kTime{981173045, 123456700};

// The generator is seeded with a fixed number, so a given size and seed yield the same bytes on
// each run and a failure can be repeated. Each byte is the low eight bits of one draw. A size of 0
// gives an empty string, which the buffer-edge test relies on.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(g());
    return s;
}

// UTIME_OMIT in the first slot leaves the access time alone; only the modification time changes,
// down to the nanosecond field.
void SetTime(const std::string& path, timespec t) {
    timespec ts[2] = {{0, UTIME_OMIT}, t};
    utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

timespec MTime(const std::string& path) {
    // Zeroed first, so a path that cannot be examined yields time 0. That differs from kTime, so a
    // missing output fails the time comparisons instead of passing on stray stack contents.
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

// Every regular file below root (hidden ones included), relative, sorted.
std::vector<std::string> FilesBelow(const fs::path& root) {
    std::vector<std::string> r;
    // A folder that was never created counts as one without files. The iterator would throw here,
    // and checks such as "nothing under the destination" have to hold whether or not the program
    // got as far as creating the folder.
    if (!fs::exists(root)) return r;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) r.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no defined order. The callers compare whole lists, take front() and
    // back() as lowest and highest name, and pass the result to std::includes, which requires
    // sorted ranges.
    std::sort(r.begin(), r.end());
    return r;
}

// Gives each test its own temporary folder with a small source tree, and an environment that shuts
// out the settings, language and password of whoever runs the tests. Tests go through Cli() for a
// plain run and through Interrupted() for one that is stopped by signals; those that need another
// environment or other output targets call RunProcess with env themselves.
struct CliFixture : ::testing::Test {
    TTempDir tmp;
    std::vector<std::string> env;
    std::string src;

    void SetUp() override {
        // An entry without "=" stands for a variable that is not set, so a QUARZEL_PASSWORD from
        // outside cannot answer for a missing option. PasswordForms appends its own entries behind
        // these, and there a later QUARZEL_PASSWORD=... has to win over the bare name. The two
        // language entries keep messages in English, which the exact text comparisons need.
        env = {"XDG_CONFIG_HOME=" + tmp.Str() + "/config", "HOME=" + tmp.Str(), "QUARZEL_PASSWORD",
               "LANGUAGE=en", "LC_ALL=C.UTF-8"};
        src = tmp.Str() + "/src";
        // Seven files, and many tests expect the text " 7 file(s)", so adding or removing one here
        // means changing those counts. They cover an empty file, a hidden one, a name with spaces
        // and non-ASCII letters, a name without an extension, a run of zeros and a length just
        // past a power of two (4097).
        tmp.Write("src/empty.dat", "");
        tmp.Write("src/small.txt", "Hello, Quarzel.\n");
        tmp.Write("src/random.bin", RandomBytes(100000, 1));
        tmp.Write("src/block.bin", std::string(16 * 1024, '\0'));
        tmp.Write("src/.hidden", "dot file");
        tmp.Write("src/sub/Grüße mit Leerzeichen.txt", "umlaut name");
        tmp.Write("src/sub/deeper/odd", RandomBytes(4097, 2));
        // The times are set in a separate pass after the writing, since writing a file sets its
        // modification time to now.
        for (const auto& f : FilesBelow(src))
            SetTime(src + "/" + f, kTime);
    }
    // The arguments go in without a program name and without a shell, so wildcards, spaces and
    // semicolons reach the program as written. With the default stdinText standard input is empty,
    // and it is not a terminal, so a run cannot stop to ask for a password.
    TProcessResult Cli(std::vector<std::string> args, const std::string& stdinText = {}) {
        return RunProcess(args, env, stdinText);
    }
    // Runs the program and presses Ctrl+C Presses times (20 ms apart) once Marker is in its output.
    TProcessResult Interrupted(std::vector<std::string> args, const std::string& Marker, int Presses) {
        // The callback can be called again as more output arrives. This flag limits the signals to
        // one batch; otherwise a test asking for one Ctrl+C would deliver further ones and turn
        // "finish the current file" into "cancel it".
        bool sent = false;
        auto r = RunProcess(args, env, {}, [&](const std::string& o, pid_t pid) {
            if (sent || o.find(Marker) == std::string::npos) return;
            for (int i = 0; i < Presses; ++i) {
                // Ordinary signals do not queue: a second SIGINT sent while the first is still
                // pending merges with it. The pause gives the program time to take the first, so
                // that two presses count as two.
                if (i > 0) usleep(20000);
                kill(pid, SIGINT);
            }
            sent = true;
        });
        // A run that ends before the marker shows up received no signal, and what the caller
        // checks next would then say nothing about interrupts. It is an EXPECT because the fatal
        // ASSERT macros can only be used in functions returning void.
        EXPECT_TRUE(sent) << "never saw " << Marker;
        return r;
    }
};

} // namespace

// Runs 4 methods with 4 option sets, 16 round trips. Only the encryption names the method; the
// decryption gets just the password and has to find the method from the container, which the name
// in its summary line proves.
TEST_F(CliFixture, EveryMethodAndOptionRestoresTheTreeWithItsTimes) {
    // Parallel to the names below: index m pairs the command-line word with the name in the
    // summary. A new method needs an entry in both arrays and a higher loop bound.
    const char* methods[] = {"aes", "blowfish", "3des", "twofish"};
    const char* names[] = {"AES 256", "Blowfish", "Triple-DES", "Twofish"};
    const std::vector<std::vector<std::string>> options = {
        {}, {"-compress"}, {"-info"}, {"-compress", "-info"}};
    const auto files = FilesBelow(src);
    ASSERT_EQ(files.size(), 7u);
    for (int m = 0; m < 4; ++m) {
        for (const auto& opts : options) {
            // The number of options is part of the tag because two sets start with the same one:
            // for aes the tags are "aes0", "aes-compress1", "aes-info1" and "aes-compress2".
            // Without the count, two combinations would share their folders and could find each
            // other's files.
            const std::string tag =
                std::string(methods[m]) + (opts.empty() ? "" : opts[0]) + std::to_string(opts.size());
            SCOPED_TRACE(tag);
            const std::string enc = tmp / ("enc-" + tag), dec = tmp / ("dec-" + tag);
            // "-p:correct horse" is a single argument, space included. "*.*" has to match names
            // without a dot as well, since sub/deeper/odd is among the seven files counted below.
            // The options under test are appended behind the pattern, so they must be accepted
            // there too.
            std::vector<std::string> args = {
                "-e",        "-r", "-m:" + std::string(methods[m]), "-p:correct horse", "-s:" + src,
                "-o:" + enc, "*.*"};
            args.insert(args.end(), opts.begin(), opts.end());
            auto r = Cli(args);
            ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
            EXPECT_NE(r.Out.find(" 7 file(s) encrypted"), std::string::npos) << r.Out;
            // True for {"-info"} and for {"-compress", "-info"}. For {"-compress"} the size is 1
            // but the first entry is not "-info", and the empty set fails both halves without
            // touching opts[0].
            const bool info = opts.size() == 2 || (opts.size() == 1 && opts[0] == "-info");
            for (const auto& f : files) {
                const timespec ct = MTime(enc + "/" + f + ".cry");
                // Without the info block the container carries the source's time; with it, its own.
                if (info)
                    EXPECT_GT(ct.tv_sec, kTime.tv_sec + 1000) << f;
                else
                    EXPECT_TRUE(ct.tv_sec == kTime.tv_sec && ct.tv_nsec == kTime.tv_nsec) << f;
            }
            r = Cli({"-d", "-r", "-p:correct horse", "-s:" + enc, "-o:" + dec, "*.cry"});
            ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
            EXPECT_NE(r.Out.find(std::string(" 7 file(s) decrypted (") + names[m] + ")"), std::string::npos)
                << r.Out;
            // Comparing the full lists catches a missing file, an extra one, and a name that did
            // not lose its .cry again. It stops the test here, as the loop below reads the files
            // by these names.
            ASSERT_EQ(FilesBelow(dec), files);
            for (const auto& f : files) {
                EXPECT_EQ(ReadAll(dec + "/" + f), ReadAll(src + "/" + f)) << f;
                // The source's time is expected back with all its nanoseconds in both cases. With
                // -info the container's own modification time is a recent one, as checked above,
                // so the restored time has to come out of the container's content.
                const timespec t = MTime(dec + "/" + f);
                EXPECT_TRUE(t.tv_sec == kTime.tv_sec && t.tv_nsec == kTime.tv_nsec) << f << " " << t.tv_sec;
            }
        }
    }
}

// Pins the number that scripts see for each kind of outcome. In this table 0 is success, 1 a file
// that cannot be opened, 2 a command line or password that cannot be used, 3 no match, 4 a wrong
// password and 5 a damaged or foreign container. Other tests add 6 for lost output and 130 for an
// interrupt.
TEST_F(CliFixture, ExitStatuses) {
    const std::string enc = tmp / "enc";
    ASSERT_EQ(Cli({"-e", "-p:password1", "-s:" + src, "-o:" + enc, "small.txt;random.bin"}).ExitCode, 0);
    tmp.Write("enc/plain.txt.cry", "this is no container at all, just text");
    // The original holds 100000 bytes, so a container cut to 5000 is missing most of its data.
    // FailuresSayWhatHappenedAndWriteNothing cuts the same container to 60 bytes, and both lengths
    // have to end in status 5.
    tmp.Write("enc/cut.bin.cry", ReadAll(enc + "/random.bin.cry").substr(0, 5000));
    struct {
        std::vector<std::string> args;
        int code;
        const char* text; // expected in stdout + stderr
    } cases[] = {
        {{"-d", "-p:password1", "-s:" + enc, "-o:" + (tmp / "d1"), "small.txt.cry"},
         0,
         " 1 file(s) decrypted (AES 256)"},
        {{"-d", "-p:password2", "-s:" + enc, "-o:" + (tmp / "d2"), "small.txt.cry"}, 4, "small.txt.cry"},
        {{"-d", "-p:password1", "-s:" + enc, "-o:" + (tmp / "d3"), "plain.txt.cry"}, 5, "plain.txt.cry"},
        {{"-d", "-p:password1", "-s:" + enc, "-o:" + (tmp / "d4"), "cut.bin.cry"}, 5, "cut.bin.cry"},
        {{"-e", "-p:password1", "-s:" + src, "*.none"}, 3, "No matching files found"},
        {{"-e", "-p:password1", "-s:" + src, tmp / "missing.txt"}, 1, "missing.txt"},
        {{"-e", "-p:password1", "-codepage:ebcdic", "x"}, 2, "ebcdic"},
        {{"-e", "-p:password1", "-jobs:65", "x"}, 2, "\"65\""},
        {{"-e", "-p:password1", "-s:" + src}, 2, "Nothing to do!"},
        {{"-e", "-p:" + std::string(33, 'k'), "-s:" + src, "-o:" + (tmp / "d5"), "small.txt"}, 2, "33 bytes"},
        {{}, 2, "Usage:"},
        {{"--help"}, 0, "Exit status"},
        {{"-version"}, 0, "quarzel-cli (Quarzel) 3."},
    };
    // The rows that name a destination use one of their own, d1 to d5, so an output of one row
    // cannot be mistaken for that of another. Standard output and error are joined because the
    // expected text is on the one for --help and on the other for a failure.
    for (const auto& c : cases) {
        auto r = Cli(c.args);
        const std::string all = r.Out + r.Err;
        EXPECT_EQ(r.ExitCode, c.code) << (c.args.empty() ? "" : c.args.back()) << "\n" << all;
        EXPECT_NE(all.find(c.text), std::string::npos) << all;
    }
    // Failures release nothing under the destination.
    EXPECT_TRUE(FilesBelow(tmp / "d2").empty());
    // FilesBelow lists hidden files too, so a temporary file left beside the target would also
    // fail these checks.
    EXPECT_TRUE(FilesBelow(tmp / "d3").empty());
    EXPECT_TRUE(FilesBelow(tmp / "d5").empty());
}

// What the program cannot use is refused before any file is touched: the exit status, the
// first line and the line under it, in English and German, and the whole folder as it was.
TEST_F(CliFixture, CommandLineFailuresTouchNothing) {
    // A real container and its right password are in place, so the rows that decrypt could succeed
    // but for the one argument under test.
    const std::string enc = tmp / "enc";
    ASSERT_EQ(Cli({"-e", "-p:password1", "-s:" + src, "-o:" + enc, "small.txt"}).ExitCode, 0);
    const std::string split = tmp.Write("split.rsp", "-e\n-p:ab|cdefgh12\n");
    const std::string cut = tmp.Write("cut.rsp", "; my arguments\n-d\n-password:abc;def ; the password\n");
    const std::string typo = tmp.Write("typo.rsp", "-e\n\n-recurse\n-decrpyt\n");
    // The file inside only serves to make passdir exist as a folder, which can be opened for
    // reading but fails with "Is a directory" when read.
    tmp.Write("passdir/x", "");
    const std::string tryHelp = "Try 'quarzel-cli --help' for more information.";
    const std::string tryHelpDe = "Mehr dazu mit 'quarzel-cli --help'.";
    // Each row is run in English and, if firstDe is filled in, once more in German. The second
    // line is either the hint about --help or absent, so it needs no German column.
    struct {
        std::vector<std::string> args;
        std::string first, second; // lines of standard error; second "" when there is none
        std::string firstDe;       // with -lang:de; "" when not checked
    } cases[] = {
        {{"-decrpyt", "-p:password1", "-s:" + enc, "small.txt.cry"},
         "quarzel-cli: unknown option '-decrpyt'",
         tryHelp,
         "quarzel-cli: unbekannte Option '-decrpyt'"},
        {{"--frobnicate=secret", "-e", "-s:" + src, "small.txt"},
         "quarzel-cli: unknown option '--frobnicate'",
         tryHelp,
         ""},
        {{"-e", "-methode:rot13", "-p:password1", "-s:" + src, "small.txt"},
         "quarzel-cli: unknown method 'rot13' (use aes, blowfish, 3des or twofish)",
         tryHelp,
         "quarzel-cli: unbekanntes Verfahren 'rot13' (aes, blowfish, 3des oder twofish)"},
        {{"-e", "-m:", "-p:password1", "-s:" + src, "small.txt"},
         "quarzel-cli: unknown method '' (use aes, blowfish, 3des or twofish)",
         tryHelp,
         ""},
        {{"-e", "-pass:pw.txt", "-s:" + src, "small.txt"},
         "quarzel-cli: ambiguous option '-pass' (could be -password, -passfile, -passenv)",
         tryHelp,
         "quarzel-cli: mehrdeutige Option '-pass' (möglich: -password, -passfile, -passenv)"},
        {{"-en", "-co", "-re", "-in", "-de", "-p:password1", "-meth", "-s:" + src, "small.txt"},
         "quarzel-cli: option '-meth' needs a value (-meth:VALUE)",
         tryHelp,
         "quarzel-cli: Option '-meth' braucht einen Wert (-meth:WERT)"},
        {{"-e:now", "-p:password1", "-s:" + src, "small.txt"},
         "quarzel-cli: option '-e' takes no value",
         tryHelp,
         ""},
        {{"-e", "-p:password1", "@" + (tmp / "missing.rsp"), "-s:" + src, "small.txt"},
         "quarzel-cli: cannot read the response file " + (tmp / "missing.rsp") +
             ": No such file or directory",
         tryHelp,
         ""},
        {{"@" + typo, "-p:password1", "-s:" + src, "small.txt"},
         "quarzel-cli: unknown option '-decrpyt' (in " + typo + ", line 4)",
         tryHelp,
         "quarzel-cli: unbekannte Option '-decrpyt' (in " + typo + ", Zeile 4)"},
        {{"@" + split, "-s:" + src, "-o:" + (tmp / "out"), "small.txt"},
         "quarzel-cli: " + split +
             ", line 2: a password must not share its line with \"|\" or \";\" (the line is "
             "split or cut there); put the password alone into a file and use -passfile:FILE",
         tryHelp,
         ""},
        {{"@" + cut, "-s:" + enc, "-o:" + (tmp / "out"), "small.txt.cry"},
         "quarzel-cli: " + cut +
             ", line 3: a password must not share its line with \"|\" or \";\" (the line is "
             "split or cut there); put the password alone into a file and use -passfile:FILE",
         tryHelp,
         "quarzel-cli: " + cut +
             ", Zeile 3: ein Kennwort darf seine Zeile nicht mit \"|\" oder \";\" teilen (dort wird die "
             "Zeile "
             "geteilt oder abgeschnitten); das Kennwort allein in eine Datei schreiben und -passfile:DATEI "
             "verwenden"},
        {{"-e", "-passfile:" + (tmp / "none.txt"), "-s:" + src, "-o:" + (tmp / "out"), "small.txt"},
         "Cannot read the password file " + (tmp / "none.txt") + ": No such file or directory",
         "",
         ""},
        {{"-d", "-passfile:" + (tmp / "passdir"), "-s:" + enc, "-o:" + (tmp / "out"), "small.txt.cry"},
         "Cannot read the password file " + (tmp / "passdir") + ": Is a directory",
         "",
         ""},
        {{"-e", "-passenv:QUARZEL_TEST_UNSET", "-s:" + src, "-o:" + (tmp / "out"), "small.txt"},
         "No password: the environment variable QUARZEL_TEST_UNSET is not set.",
         "",
         "Kein Kennwort: Die Umgebungsvariable QUARZEL_TEST_UNSET ist nicht gesetzt."},
    };
    // Without the catalogs the German passes would fall away unnoticed. The EXPECT makes the test
    // fail in that case but lets the English rows run on.
    const bool catalogs = fs::exists(std::string(QUARZEL_BINARY_DIR) + "/locale/de/LC_MESSAGES/default.mo");
    EXPECT_TRUE(catalogs) << "the German catalogs are not built (target catalogs)";
    // Taken after the container and the response files were written, so they belong to the
    // expected state. The comparison comes once after the loop and covers the rows together: a
    // difference shows that something was written, not by which row.
    const auto before = quarzel::testing::DirSnapshot::Take(tmp.Str());
    for (const auto& c : cases) {
        for (const bool german : {false, true}) {
            if (german && (c.firstDe.empty() || !catalogs)) continue;
            auto args = c.args;
            if (german) args.insert(args.begin(), "-lang:de");
            const auto r = Cli(args);
            SCOPED_TRACE(c.first + (german ? " (de)" : ""));
            EXPECT_EQ(r.ExitCode, 2) << r.Err;
            EXPECT_EQ(r.Out, "") << "never \"Nothing to do!\"";
            // In German the hint is swapped for tryHelpDe, but only where the row has a second
            // line. Standard error is then compared as a whole, so an additional warning or a
            // repeated message fails as well.
            const std::string expected = (german ? c.firstDe : c.first) + "\n" +
                                         (c.second.empty() ? "" : (german ? tryHelpDe : c.second) + "\n");
            EXPECT_EQ(r.Err, expected);
            // Aimed at the row with "--frobnicate=secret": the message may name the option but has
            // to stop before the "=", since a mistyped password option would otherwise put the
            // password on the screen or into a log.
            EXPECT_EQ(r.Err.find("secret"), std::string::npos) << "an option's value is never shown";
        }
    }
    const auto after = quarzel::testing::DirSnapshot::Take(tmp.Str());
    EXPECT_TRUE(after == before) << after.Describe();
}

// Output that cannot be written is a failure with the system's text, wherever it happens.
TEST_F(CliFixture, OutputThatCannotBeWrittenIsAFailure) {
    // Writing to /dev/full fails with "no space left on device", so a full disk can be tested
    // without filling one. The text is compared exactly, which is why the encrypting rows use
    // kStrongPwd: a note about a weak password would be a second line.
    const std::string full = "quarzel-cli: Cannot write to standard output: No space left on device\n";
    struct {
        std::vector<std::string> args;
        int code;
    } toFull[] = {
        {{"--help"}, 6},
        {{"-version"}, 6},
        {{"-list", "-s:" + src, "-o:" + (tmp / "x"), "*"}, 6},
        {{"-e", "-p:" + kStrongPwd, "-s:" + src, "-o:" + (tmp / "enc"), "*"}, 6},
        {{"-e", "-p:" + kStrongPwd, "-s:" + src, "*.none"}, 3}, // the run's own failure says more
    };
    for (const auto& c : toFull) {
        // The three TOutputs values are the target of standard output, the target of standard
        // error, and whether the reader of standard output has gone away; an empty string leaves
        // that stream captured as usual.
        const auto r = RunProcess(c.args, env, {}, {}, false, TOutputs{"/dev/full", "", false});
        EXPECT_EQ(r.ExitCode, c.code) << c.args[0] << "\n" << r.Err;
        // The row expecting 3 also loses its output, but the status of the run itself takes
        // precedence, and standard error then holds that failure's own text. So only the exit
        // status is checked for it.
        if (c.code == 6) {
            EXPECT_EQ(r.Err, full) << c.args[0];
        }
    }
    EXPECT_EQ(RunProcess({"-decrpyt"}, env, {}, {}, false, TOutputs{"", "/dev/full", false}).ExitCode, 2)
        << "the usage error, though its message is lost";
    EXPECT_EQ(RunProcess({"--help"}, env, {}, {}, false, TOutputs{"", "/dev/full", false}).ExitCode, 0)
        << "nothing went to the error output";

    // A reader gone away: SIGPIPE ends the program as usual; with SIGPIPE ignored, EPIPE is
    // reported like a full disk.
    auto r = RunProcess({"--help"}, env, {}, {}, false, TOutputs{"", "", true});
    // A process killed by a signal is reported as 128 plus the signal's number, as shells do.
    EXPECT_EQ(r.ExitCode, 128 + SIGPIPE);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across fork and exec, unlike a handler, which exec resets.
    // Setting it in the test process is therefore enough for the program to start with SIGPIPE
    // ignored, provided the run lies between this call and the one that restores the old action.
    sigaction(SIGPIPE, &ignore, &old);
    r = RunProcess({"--help"}, env, {}, {}, false, TOutputs{"", "", true});
    // Restored before the checks, so the tests that follow in this process run with the usual
    // disposition again.
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(r.ExitCode, 6);
    EXPECT_EQ(r.Err, "quarzel-cli: Cannot write to standard output: Broken pipe\n");
}

TEST_F(CliFixture, PasswordForms) {
    const std::string enc = tmp / "enc";
    // Only the first line is the password, without its line end, and a carriage return belongs to
    // the line end. The first check below proves it: "-p:from a file" opens what this file
    // encrypted.
    const std::string passfile = tmp.Write("pass.txt", "from a file\r\nsecond line ignored\n");
    ASSERT_EQ(Cli({"-e", "-passfile:" + passfile, "-s:" + src, "-o:" + enc, "small.txt"}).ExitCode, 0);
    const std::vector<std::string> dec = {"-t", "-s:" + enc, "small.txt.cry"};
    // Tries one way of giving the password against the container and returns the exit status: 0
    // for the right one, 4 for a wrong one, 2 for none at all. It uses -t, so nothing is written
    // and the calls do not affect each other. Extra arguments go to the front, extra variables to
    // the end of the environment.
    auto with = [&](std::vector<std::string> extra, std::vector<std::string> extraEnv,
                    const std::string& in = {}) {
        auto args = dec;
        args.insert(args.begin(), extra.begin(), extra.end());
        auto e = env;
        e.insert(e.end(), extraEnv.begin(), extraEnv.end());
        return RunProcess(args, e, in).ExitCode;
    };
    EXPECT_EQ(with({"-p:from a file"}, {}), 0);
    EXPECT_EQ(with({"-passfile:" + passfile}, {}), 0);
    EXPECT_EQ(with({"-passenv:MY_SECRET"}, {"MY_SECRET=from a file"}), 0);
    EXPECT_EQ(with({"-passenv:MY_SECRET"}, {"MY_SECRET"}), 2) << "an unset variable is no password";
    EXPECT_EQ(with({}, {"QUARZEL_PASSWORD=from a file"}), 0);
    EXPECT_EQ(with({}, {}, "from a file\n"), 0) << "standard input that is not a terminal";
    // Status 4 and not 2 shows that the line was read from standard input and tried as a password.
    EXPECT_EQ(with({}, {}, "wrong\n"), 4);
    EXPECT_EQ(with({"-passfile:" + (tmp / "none")}, {}), 2);
    // The variable holds the right password, yet the run has to end with 2. Falling back to it
    // when the named file cannot be read could encrypt files with a password other than the one
    // asked for.
    EXPECT_EQ(with({"-passfile:" + (tmp / "none")}, {"QUARZEL_PASSWORD=from a file"}), 2)
        << "an explicit form wins";
}

// A password is turned into bytes before it is used, by default in Windows-1252. "Grüße" is then 5
// bytes, with FC for ü and DF for ß; in UTF-8 those two letters take two bytes each and it is 7.
// The same typed text is therefore two different passwords, and changing the default would lock
// users out of their existing containers.
TEST_F(CliFixture, PasswordCodePages) {
    const std::string enc = tmp / "enc";
    ASSERT_EQ(Cli({"-e", "-p:Grüße", "-s:" + src, "-o:" + enc, "small.txt"}).ExitCode, 0);
    EXPECT_EQ(Cli({"-t", "-p:Grüße", "-s:" + enc, "small.txt.cry"}).ExitCode, 0);
    EXPECT_EQ(Cli({"-t", "-p:Grüße", "-codepage:utf8", "-s:" + enc, "small.txt.cry"}).ExitCode, 4)
        << "the UTF-8 bytes are another password";
    // The same narrowing from a file, whatever the form.
    EXPECT_EQ(Cli({"-t", "-s:" + enc, "small.txt.cry"}, "Grüße\n").ExitCode, 0);
    // These characters do not exist in Windows-1252. The run has to refuse them and name the code
    // page; replacing them with a substitute would make different passwords equal.
    auto r = Cli({"-e", "-p:密码密码密码", "-s:" + src, "-o:" + (tmp / "x"), "small.txt"});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("Windows-1252"), std::string::npos);
    EXPECT_EQ(Cli({"-e", "-p:密码密码密码", "-codepage:utf8", "-s:" + src, "-o:" + (tmp / "x"), "small.txt"})
                  .ExitCode,
              0);
    // 65001 is the Windows number for UTF-8. The file lies below the folder that env gives as
    // XDG_CONFIG_HOME, so the next run finds it and needs no -codepage option to open what was
    // just encrypted with one.
    TIniFile(tmp / "config/quarzel.ini").WriteInteger("Config", "PasswordCodePage", 65001);
    EXPECT_EQ(Cli({"-t", "-p:密码密码密码", "-s:" + (tmp / "x"), "small.txt.cry"}).ExitCode, 0)
        << "the setting";
}

TEST_F(CliFixture, TestAndListWriteNothingAndSettingsAreNeverWritten) {
    const std::string enc = tmp / "enc";
    ASSERT_EQ(Cli({"-e", "-r", "-c", "-p:password1", "-s:" + src, "-o:" + enc, "*"}).ExitCode, 0);
    EXPECT_FALSE(fs::exists(tmp / "config/quarzel.ini")) << "the command line never writes the settings";
    // Holds names only. It shows that testing adds and removes nothing in the folder of
    // containers, whose contents are not compared here.
    const auto before = FilesBelow(enc);
    auto r = Cli({"-test", "-r", "-p:password1", "-s:" + enc, "*.cry"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find(" 7 file(s) tested (AES 256)"), std::string::npos) << r.Out;
    EXPECT_EQ(FilesBelow(enc), before);
    // A flipped byte of the stored MAC fails the test.
    std::string c = ReadAll(enc + "/random.bin.cry");
    // The MAC ends the container, so the last byte belongs to it. Changing a single bit leaves the
    // length and the data before it as they were.
    c.back() = static_cast<char>(c.back() ^ 1);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next run reads it.
    std::ofstream(enc + "/random.bin.cry", std::ios::binary) << c;
    // The same status as a wrong password, and one bad container among seven is enough to decide
    // it for the run.
    EXPECT_EQ(Cli({"-t", "-r", "-p:password1", "-s:" + enc, "*.cry"}).ExitCode, 4);

    // Listing needs no password, even for a decryption, and only prints source and target. The
    // destination folder must not be created either, as checked below.
    r = Cli({"-list", "-d", "-r", "-s:" + enc, "-o:" + (tmp / "out"), "*.cry"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_NE(r.Out.find(enc + "/sub/deeper/odd.cry -> " + (tmp / "out/sub/deeper/odd")), std::string::npos)
        << r.Out;
    EXPECT_FALSE(fs::exists(tmp / "out"));

    // The settings and the file history apply: a start with only a direction.
    tmp.Write("config/quarzel.ini", "[Config]\nAlgorithm=3\n[Files]\nHistory0=small.txt\n");
    const std::string iniBefore = ReadAll(tmp / "config/quarzel.ini");
    // Neither a pattern nor a method is given. The pattern comes from History0, so only small.txt
    // is encrypted, and Algorithm=3 has to select Twofish, which the test run below reports.
    // Without that settings file the same kind of call ends with "Nothing to do!" and status 2, as
    // ExitStatuses shows.
    r = Cli({"-e", "-p:password1", "-s:" + src, "-o:" + (tmp / "hist")});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(FilesBelow(tmp / "hist"), (std::vector<std::string>{"small.txt.cry"}));
    EXPECT_NE(Cli({"-t", "-p:password1", "-s:" + (tmp / "hist"), "*.cry"}).Out.find("(Twofish)"),
              std::string::npos);
    // Compared byte for byte: a run that uses the settings must not add to the history or rewrite
    // the file in another layout.
    EXPECT_EQ(ReadAll(tmp / "config/quarzel.ini"), iniBefore);
}

TEST_F(CliFixture, InterruptsLeaveNothingHalfWritten) {
    // First Ctrl+C: the current file finishes, no further file starts.
    for (int i = 0; i < 40; ++i)
        tmp.Write("many/f" + std::to_string(100 + i), RandomBytes(1 << 20, static_cast<unsigned>(i)));
    const std::string out = tmp / "many-out";
    // The names run from f100 to f139, so their alphabetical order is also their numerical one.
    // f102 is the third file: two are finished when the signal comes and the third still gets
    // finished, hence at least 3 below.
    auto r =
        Interrupted({"-e", "-p:password1", "-s:" + (tmp / "many"), "-o:" + out, "*"}, "Encrypting: f102", 1);
    // 130 is 128 plus 2, the number of SIGINT, as a shell reports a program ended by Ctrl+C.
    EXPECT_EQ(r.ExitCode, 130) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("Stopping after the current file"), std::string::npos) << r.Err;
    const auto done = FilesBelow(out);
    EXPECT_GE(done.size(), 3u);
    // Holds only if the signal arrives well before the last file; the 37 files of 1 MiB after the
    // marker provide the time for that.
    EXPECT_LT(done.size(), 40u) << "the run stopped early";
    EXPECT_EQ(Cli({"-t", "-p:password1", "-s:" + out, "*"}).ExitCode, 0) << "every file written is complete";

    // A second Ctrl+C cancels the file in progress: nothing of it is left, not even hidden.
    tmp.Write("big/large.bin", RandomBytes(96u << 20, 7));
    // The second press comes about 20 ms after the first and has to find the file still in work.
    // The 96 MiB and the compression see to that; with a much smaller file the run could end after
    // the first press and leave a finished container.
    r = Interrupted({"-e", "-c", "-p:password1", "-s:" + (tmp / "big"), "-o:" + (tmp / "big-out"), "*"},
                    "Encrypting: large.bin", 2);
    EXPECT_EQ(r.ExitCode, 130) << r.Out << r.Err;
    // Said while the file is still being coded, on the thread that codes it.
    EXPECT_NE(r.Err.find("Cancelling the current file."), std::string::npos) << r.Err;
    // Holds whether the folder is missing or empty, and a hidden temporary file would count as a
    // leftover.
    EXPECT_TRUE(FilesBelow(tmp / "big-out").empty());
}

TEST_F(CliFixture, SeveralJobsGiveTheOutputAndResultsOfOneAtATime) {
    const auto files = FilesBelow(src);
    // The keys join the action and the job count, such as "e1" or "d4", so that the pairs can be
    // compared after both rounds.
    std::map<std::string, std::string> outs; // stdout of each run, by job count
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const std::string enc = tmp / ("enc" + std::string(jobs)), dec = tmp / ("dec" + std::string(jobs));
        auto r = Cli({"-e", "-r", "-c", "-jobs:" + std::string(jobs), "-p:" + kStrongPwd, "-s:" + src,
                      "-o:" + enc, "*"});
        ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
        // Needs the strong password, as a weaker one draws a note on standard error. The note
        // would also be there with one job, so it would hide nothing, but an empty stream is the
        // simpler thing to require.
        EXPECT_EQ(r.Err, "");
        outs[std::string("e") + jobs] = r.Out;
        r = Cli({"-d", "-r", "-jobs:" + std::string(jobs), "-p:" + kStrongPwd, "-s:" + enc, "-o:" + dec,
                 "*.cry"});
        ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
        outs[std::string("d") + jobs] = r.Out;
        ASSERT_EQ(FilesBelow(dec), files);
        for (const auto& f : files)
            EXPECT_EQ(ReadAll(dec + "/" + f), ReadAll(src + "/" + f)) << f;
        r = Cli({"-t", "-r", "-jobs:" + std::string(jobs), "-p:" + kStrongPwd, "-s:" + enc, "*.cry"});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        outs[std::string("t") + jobs] = r.Out;
    }
    // Whole texts are compared, so four jobs must report the files in the same order as one, not
    // in the order they finish. The folders differ between the two rounds (enc1, enc4), so these
    // checks also depend on the progress output not printing them.
    EXPECT_EQ(outs["e4"], outs["e1"]);
    EXPECT_EQ(outs["d4"], outs["d1"]);
    EXPECT_EQ(outs["t4"], outs["t1"]);
    EXPECT_NE(outs["d4"].find(" 7 file(s) decrypted (AES 256)"), std::string::npos) << outs["d4"];

    // A broken container in the middle: the same report, the same status, and what is left of
    // the files is complete.
    tmp.Write("enc4/block.bin.cry", "not a container at all");
    // Both runs read the damaged enc4 folder, so that their messages can be equal word for word,
    // and each writes to a folder of its own.
    std::map<std::string, TProcessResult> failed;
    for (const char* jobs : {"1", "4"})
        failed[jobs] = Cli({"-d", "-r", "-jobs:" + std::string(jobs), "-p:" + kStrongPwd,
                            "-s:" + (tmp / "enc4"), "-o:" + (tmp / ("broken" + std::string(jobs))), "*.cry"});
    EXPECT_EQ(failed["1"].ExitCode, 5);
    EXPECT_EQ(failed["4"].ExitCode, 5);
    EXPECT_EQ(failed["4"].Out, failed["1"].Out);
    EXPECT_EQ(failed["4"].Err, failed["1"].Err);
    const auto before = FilesBelow(tmp / "broken1");
    const auto left = FilesBelow(tmp / "broken4");
    // With four jobs, files already in progress when the broken one is met may still be finished,
    // so there can be more of them than with one job, but none may be missing. Both lists are
    // sorted by FilesBelow, which std::includes requires.
    EXPECT_TRUE(std::includes(left.begin(), left.end(), before.begin(), before.end()));
    EXPECT_EQ(std::count(left.begin(), left.end(), "block.bin"), 0);
    for (const auto& f : left)
        EXPECT_EQ(ReadAll(tmp / ("broken4/" + f)), ReadAll(src + "/" + f)) << f;
}

TEST_F(CliFixture, CompressedFilesAroundTheBufferSizesRoundTrip) {
    // The compression buffer follows the file's size up to 1 MiB; the sizes at its edges.
    const std::size_t sizes[] = {0, 1, 65535, 65536, 65537, (1u << 20) - 1, 1u << 20, (1u << 20) + 1};
    // For n = 1 the random half is empty and the file is a single zero byte; for 65537 it is 32768
    // random bytes and 32769 zeros. Using n as the seed gives the sizes different content, so
    // files mixed up between the three jobs would not compare equal.
    for (const std::size_t n : sizes) {
        // Half random, half zeros: something for deflate to find, something it cannot.
        std::string text = RandomBytes(n / 2, static_cast<unsigned>(n));
        text.resize(n, '\0');
        tmp.Write("edges/s" + std::to_string(n), text);
    }
    const std::string enc = tmp / "edges-enc", dec = tmp / "edges-dec";
    auto r = Cli({"-e", "-c", "-jobs:3", "-p:password1", "-s:" + (tmp / "edges"), "-o:" + enc, "*"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    r = Cli({"-t", "-jobs:3", "-p:password1", "-s:" + enc, "*.cry"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    r = Cli({"-d", "-jobs:3", "-p:password1", "-s:" + enc, "-o:" + dec, "*.cry"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    for (const std::size_t n : sizes) {
        const std::string name = "s" + std::to_string(n);
        EXPECT_EQ(ReadAll(dec + "/" + name), ReadAll(tmp / ("edges/" + name))) << name;
    }
}

TEST_F(CliFixture, InterruptsReachEveryRunningFile) {
    for (int i = 0; i < 40; ++i)
        tmp.Write("many/f" + std::to_string(100 + i), RandomBytes(1 << 20, static_cast<unsigned>(i)));
    const std::string out = tmp / "many-out";
    // As in the test with one job, f102 in the output means that three files have been started.
    // With four jobs more can be in work at that moment, and the first Ctrl+C lets those finish.
    auto r = Interrupted({"-e", "-jobs:4", "-p:password1", "-s:" + (tmp / "many"), "-o:" + out, "*"},
                         "Encrypting: f102", 1);
    EXPECT_EQ(r.ExitCode, 130) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("Stopping after the files in progress"), std::string::npos) << r.Err;
    const auto done = FilesBelow(out);
    EXPECT_GE(done.size(), 3u);
    EXPECT_LT(done.size(), 40u) << "the run stopped early";
    EXPECT_EQ(done.front(), "f100.cry") << "no gap: the files started in list order";
    // The list is sorted and the names are distinct, so first and last name together with the
    // count exclude a gap: with 5 files the last has to be f104.cry. A file started out of turn
    // would push the last name beyond that.
    EXPECT_EQ(done.back(), "f" + std::to_string(100 + done.size() - 1) + ".cry");
    EXPECT_NE(r.Out.find(" " + std::to_string(done.size()) + " file(s) encrypted"), std::string::npos)
        << r.Out;
    EXPECT_EQ(Cli({"-t", "-p:password1", "-s:" + out, "*"}).ExitCode, 0) << "every file written is complete";

    // The second Ctrl+C cancels all of them: nothing is left, not even hidden.
    for (int i = 0; i < 4; ++i)
        tmp.Write("big/l" + std::to_string(i), RandomBytes(24u << 20, static_cast<unsigned>(50 + i)));
    // Four files for four jobs, so that there is work for each of them when the second press
    // comes. One job that missed the cancellation would leave its container behind and fail the
    // check for an empty folder.
    r = Interrupted(
        {"-e", "-c", "-jobs:4", "-p:password1", "-s:" + (tmp / "big"), "-o:" + (tmp / "big-out"), "*"},
        "Encrypting: l0", 2);
    EXPECT_EQ(r.ExitCode, 130) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("Cancelling the files in progress."), std::string::npos) << r.Err;
    EXPECT_TRUE(FilesBelow(tmp / "big-out").empty());
}

TEST_F(CliFixture, StatusTextsInTheChosenLanguage) {
    // Everything in this test is German, so without the catalogs there is nothing to check and it
    // is skipped, whereas CommandLineFailuresTouchNothing reports them as missing.
    if (!fs::exists(std::string(QUARZEL_BINARY_DIR) + "/locale/de/LC_MESSAGES/default.mo"))
        GTEST_SKIP() << "the German catalogs are not built (target catalogs)";
    auto r = Cli({"-e", "-lang:de", "-p:password1", "-s:" + src, "-o:" + (tmp / "enc"), "small.txt"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_NE(r.Out.find("Verschlüsseln: small.txt"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(" 1 Datei(en) verschlüsselt"), std::string::npos) << r.Out;
    r = Cli({"-d", "-lang:de", "-p:password1", "-s:" + (tmp / "enc"), "-o:" + (tmp / "dec"), "*.none"});
    EXPECT_EQ(r.ExitCode, 3);
    // Both streams are joined and compared in full, so a run that matches nothing may print these
    // two lines and no summary or progress text besides.
    EXPECT_EQ(r.Out + r.Err, "Keine passenden Dateien gefunden\n  keine Datei passt zu \"*.none\" in " +
                                 (tmp / "enc") + "\n");
}

// Every failure of a run: its exit status, the red line, the detail line under it (in both
// languages where the text is translated) and nothing written anywhere in the tree.
TEST_F(CliFixture, FailuresSayWhatHappenedAndWriteNothing) {
    const std::string enc = tmp / "enc", out = tmp / "out";
    ASSERT_EQ(Cli({"-e", "-p:password1", "-s:" + src, "-o:" + enc, "small.txt;random.bin"}).ExitCode, 0);
    tmp.Write("enc/plain.txt.cry", "this is no container at all, just text");
    tmp.Write("enc/cut.bin.cry", ReadAll(enc + "/random.bin.cry").substr(0, 60));
    fs::create_directory(out); // so that a failure has no folder to create either
    // The link's target is its own name, so resolving it fails with "too many levels of symbolic
    // links". Only the rows that recurse through the source tree meet it; the others work in the
    // same tree undisturbed.
    fs::create_symlink("loop", src + "/sub/loop");
    const bool german = fs::exists(std::string(QUARZEL_BINARY_DIR) + "/locale/de/LC_MESSAGES/default.mo");

    const std::vector<std::string> dec = {"-d", "-p:password1", "-s:" + enc, "-o:" + out};
    const std::vector<std::string> encr = {"-e", "-p:" + kStrongPwd, "-s:" + src, "-o:" + out};
    // Takes the base arguments by value, so dec and encr stay unchanged for the following rows.
    // The additions go to the end, where a second -s: has to win over the one already in the base;
    // the row for the missing source folder depends on that.
    const auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
        a.insert(a.end(), more);
        return a;
    };
    struct {
        std::vector<std::string> args;
        int code;
        std::string line, detail;     // English; a detail ending in ": " is followed by the system's text
        std::string lineDe, detailDe; // German; empty: not checked
    } cases[] = {
        {{"-d", "-p:password2", "-s:" + enc, "-o:" + out, "small.txt.cry"},
         4,
         "Decryption failed (-> Decrypt): small.txt.cry",
         "wrong password, or the container is damaged",
         "Die Entschlüsselung ist fehlgeschlagen (-> Entschlüsseln): small.txt.cry",
         "falsches Passwort, oder der Container ist beschädigt"},
        {with(dec, {"plain.txt.cry"}), 5, "Could not write to file (-> Decrypt): plain.txt.cry",
         "not an encrypted container (unknown format)",
         "In die Datei konnte nicht geschrieben werden (-> Entschlüsseln): plain.txt.cry",
         "kein verschlüsselter Container (unbekanntes Format)"},
        {with(dec, {"cut.bin.cry"}), 5, "Could not write to file (-> Decrypt): cut.bin.cry",
         "the container is truncated", "", "der Container ist abgeschnitten"},
        {{"-t", "-p:password1", "-s:" + enc, "cut.bin.cry"},
         5,
         "Could not write to file (-> Decrypt): cut.bin.cry",
         "the container is truncated",
         "",
         "der Container ist abgeschnitten"},
        {with(encr, {"-s:" + (tmp / "nosuch"), "*.txt"}), 2, "Source folder not found: " + (tmp / "nosuch"),
         "No such file or directory", "Quellordner nicht gefunden: " + (tmp / "nosuch"), ""},
        {with(encr, {"*.none"}), 3, "No matching files found", "no file matches \"*.none\" in " + src,
         "Keine passenden Dateien gefunden", "keine Datei passt zu \"*.none\" in " + src},
        {with(encr, {"small.txt;none.txt"}), 3, "No matching files found",
         "no file matches \"none.txt\" in " + src, "", ""},
        // The red line names an absolute entry by its path relative to the source folder.
        {with(encr, {tmp / "missing.txt"}), 1, "Could not open file (-> Encrypt): ../missing.txt",
         "the file cannot be opened: ",
         "Datei konnte nicht geöffnet werden (-> Verschlüsseln): ../missing.txt",
         "die Datei kann nicht geöffnet werden: "},
        {with(encr, {"-r", "*.*"}), 1, "Could not list all files: " + src + "/sub/loop",
         "Too many levels of symbolic links",
         "Nicht alle Dateien konnten aufgelistet werden: " + src + "/sub/loop", ""},
        {with(dec, {"-list", "-r", "*.*"}), 0, "", "", "", ""}, // the link is in the source tree only
        {with(encr, {"-list", "-r", "*.*"}), 1, "Could not list all files: " + src + "/sub/loop",
         "Too many levels of symbolic links", "", ""},
        {with(encr, {"-list", "*.none"}), 3, "No matching files found",
         "no file matches \"*.none\" in " + src, "Keine passenden Dateien gefunden",
         "keine Datei passt zu \"*.none\" in " + src},
    };
    // Taken once, after the last preparation, and compared after each run. Something written by
    // one row therefore fails the rows after it too, and the first failure is the one to look at.
    const auto before = quarzel::testing::DirSnapshot::Take(tmp.Str());
    for (const auto& c : cases) {
        // The German run happens even where the German columns are empty: the exit status, the
        // untouched tree and the indented second line are still checked, only the wording is not.
        for (const bool de : {false, true}) {
            if (de && !german) continue;
            auto args = c.args;
            if (de) args.insert(args.begin(), "-lang:de");
            const auto r = Cli(args);
            SCOPED_TRACE(args.back() + (de ? " (de)" : "") + "\n" + r.Out + r.Err);
            EXPECT_EQ(r.ExitCode, c.code);
            EXPECT_EQ(quarzel::testing::DirSnapshot::Take(tmp.Str()), before) << "something was written";
            if (c.code == 0) continue;
            const std::string line = de ? c.lineDe : c.line, detail = de ? c.detailDe : c.detail;
            const auto eol = r.Err.find('\n');
            // Has to stop the test: without a line end, eol would be npos, eol + 1 would wrap to 0
            // and the next lines would look at the first line as if it were the second.
            ASSERT_NE(eol, std::string::npos);
            if (!line.empty()) {
                EXPECT_EQ(r.Err.substr(0, eol), line);
            }
            // Cuts out the second line. For "abc\n  def\n" eol is 3 and the next line end is at 9,
            // so 9 - 3 - 1 = 5 characters from index 4 give "  def". If the second line has no
            // line end, the length becomes huge and substr stops at the end of the text.
            const std::string second = r.Err.substr(eol + 1, r.Err.find('\n', eol + 1) - eol - 1);
            // rfind with position 0 can only match at the very start, which makes it a test for a
            // prefix.
            EXPECT_EQ(second.rfind("  ", 0), 0u) << "a detail line under the red one";
            if (detail.empty()) continue;
            // What follows the colon is the system's own text, whose language is not settled by
            // the program's catalogs, so only the part before it is compared.
            if (detail.ends_with(": ")) {
                EXPECT_EQ(second.rfind("  " + detail, 0), 0u) << second;
            } else {
                EXPECT_EQ(second, "  " + detail);
            }
        }
    }
}

TEST_F(CliFixture, ListMarksDecryptionsThatWillBeRefusedAndLeavesOutItsOwnOutputs) {
    const std::string enc = tmp / "enc";
    ASSERT_EQ(Cli({"-e", "-p:password1", "-s:" + src, "-o:" + enc, "small.txt"}).ExitCode, 0);
    // Decryption drops the last extension to form the output name. "noext" has none and would be
    // written over itself when source and destination are the same folder, while "note.txt"
    // becomes "note" and is only doubtful. Neither is a container, as listing goes by the names.
    tmp.Write("enc/noext", "x");
    tmp.Write("enc/note.txt", "x");
    auto r = Cli({"-list", "-d", "-s:" + enc, "-o:" + enc, "*.*"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, enc + "/noext -> " + enc +
                         "/noext  (refused: the output would replace the file itself)\n" + enc +
                         "/note.txt -> " + enc + "/note  (no .cry extension: probably not a container)\n" +
                         enc + "/small.txt.cry -> " + enc + "/small.txt\n");

    // With the destination inside the source tree, a second run does not take the first one's
    // outputs as sources, in either direction.
    const std::string inner = src + "/out";
    // The second round finds the seven containers of the first inside the source tree, where "*.*"
    // matches them. Taking them up again would give 14 files and a folder out/out.
    for (int run = 0; run < 2; ++run) {
        r = Cli({"-e", "-r", "-p:password1", "-s:" + src, "-o:" + inner, "*.*"});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_NE(r.Out.find(" 7 file(s) encrypted"), std::string::npos) << r.Out;
    }
    EXPECT_FALSE(fs::exists(inner + "/out"));
    r = Cli({"-d", "-r", "-p:password1", "-s:" + inner, "-o:" + inner + "/plain", "*.cry"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The pattern is "*.*" here and not "*.cry", so the restored files below plain would match it.
    // Only the rule that the destination is left out keeps them off the list, and the seven
    // containers remain.
    r = Cli({"-list", "-d", "-r", "-s:" + inner, "-o:" + inner + "/plain", "*.*"});
    std::istringstream lines(r.Out);
    int listed = 0;
    // Each listed line starts with the source path, so a prefix check is enough to tell where a
    // file came from. The count afterwards makes sure that an empty listing does not pass.
    for (std::string l; std::getline(lines, l); ++listed)
        EXPECT_NE(l.rfind(inner + "/plain/", 0), 0u) << "a restored file listed as a source: " << l;
    EXPECT_EQ(listed, 7);
}

// A FIFO would block the run for good if anything opened it; a device would become an empty
// container. Wildcards leave both out, as they leave out folders.
TEST_F(CliFixture, WildcardsLeaveOutSpecialFiles) {
    ASSERT_EQ(mkfifo((src + "/pipe.txt").c_str(), 0644), 0);
    // The device is reached through a link, so the program has to judge the link's target, not the
    // link itself. Both special names end in .txt and would match the patterns used below by name.
    fs::create_symlink("/dev/null", src + "/sub/null.txt");
    const std::string enc = tmp / "enc";
    auto r = Cli({"-e", "-r", "-p:password1", "-s:" + src, "-o:" + enc, "*.*"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // Still the seven regular files: the special ones are left out without an error and without
    // being counted.
    EXPECT_NE(r.Out.find(" 7 file(s) encrypted"), std::string::npos) << r.Out;
    EXPECT_FALSE(fs::exists(enc + "/pipe.txt.cry"));
    EXPECT_FALSE(fs::exists(enc + "/sub/null.txt.cry"));
    r = Cli({"-list", "-r", "-s:" + src, "-o:" + enc, "*.txt"});
    EXPECT_EQ(r.Out.find("pipe"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("null"), std::string::npos) << r.Out;
}

// A single large file with -jobs:4 is deflated on four threads: its container differs in size
// from the one-job container (which holds zlib's own stream) by well under half a percent, and
// both restore the file.
TEST_F(CliFixture, ASingleLargeFileUsesTheJobsForItsDeflate) {
    // The sequence of this generator is fixed by the C++ standard, so the text, and with it the
    // sizes compared at the end, does not change from run to run.
    std::mt19937 g(7);
    std::string text;
    static const char* const words[] = {"quartz ", "crystal ", "lattice ", "prism\n", "facet ", "cleave "};
    // Appends words until the text has reached 3 MiB and 11 bytes; the last word may overshoot by
    // a few bytes. Repeated words compress well, whereas random bytes would leave deflate nearly
    // nothing to shorten and make the size comparison pointless.
    while (text.size() < 3 * 1048576 + 11)
        text += words[g() % 6];
    tmp.Write("large/text.txt", text);
    std::map<std::string, std::uintmax_t> sizes;
    for (const std::string jobs : {"1", "4"}) {
        const std::string enc = tmp / ("large-enc" + jobs), dec = tmp / ("large-dec" + jobs);
        auto r =
            Cli({"-e", "-c", "-jobs:" + jobs, "-p:password1", "-s:" + (tmp / "large"), "-o:" + enc, "*"});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        sizes[jobs] = fs::file_size(enc + "/text.txt.cry");
        r = Cli({"-d", "-p:password1", "-s:" + enc, "-o:" + dec, "*.cry"});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        // Compared inside EXPECT_TRUE, so a mismatch prints the job count and not two texts of 3
        // MiB.
        EXPECT_TRUE(ReadAll(dec + "/text.txt") == text) << "-jobs:" << jobs;
    }
    EXPECT_NE(sizes["4"], sizes["1"]) << "the four jobs did not reach the deflate";
    // The limit is one-sided: for a one-job container of 1000000 bytes the other may have up to
    // 1005000, and a smaller one passes as well.
    EXPECT_LE(static_cast<double>(sizes["4"]), static_cast<double>(sizes["1"]) * 1.005);
}
