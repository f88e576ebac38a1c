// SPDX-License-Identifier: GPL-3.0-or-later
// quarzel-cli and passwords, through the real program: -generate in its forms and at its edges,
// and the note on a weak password when encrypting (never when decrypting), in both languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/PasswordGenerator.h"
#include "Process.h"
#include "support/TempDir.h"

namespace quarzel::test {
namespace {

using quarzel::testing::ReadAll;
using quarzel::testing::TTempDir;

struct CliPasswords : ::testing::Test {
    TTempDir tmp;
    std::vector<std::string> env;
    void SetUp() override {
        env = {"XDG_CONFIG_HOME=" + tmp.Str() + "/config", "HOME=" + tmp.Str(), "QUARZEL_PASSWORD",
               "LANGUAGE=en", "LC_ALL=C.UTF-8"};
        tmp.Write("src/a.txt", "some text");
    }
    TProcessResult Cli(const std::vector<std::string>& args) { return RunProcess(args, env); }
};

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at <= line.size();) {
        const auto dash = std::min(line.find('-', at), line.size());
        words.push_back(line.substr(at, dash - at));
        at = dash + 1;
    }
    return words;
}

TEST_F(CliPasswords, GenerateInEveryFormAndAtItsEdges) {
    // Each word between two line ends, the first one too.
    const std::string list =
        "\n" + ReadAll(std::string(QUARZEL_TEST_DATA_DIR) + "/../../data/eff-long-wordlist.txt");
    const struct {
        std::vector<std::string> Args;
        int Code;
        int Length;             // of the password printed, -1 for a passphrase, 0 for none
        int Words;              // of a passphrase
        const char* ErrorStart; // of standard error's first line; "" for nothing at all
    } cases[] = {
        {{"-generate"}, 0, 22, 0, ""},
        {{"-g"}, 0, 22, 0, ""}, // one letter: no earlier keyword begins with "g"
        {{"--GENERATE"}, 0, 22, 0, ""},
        {{"-generate:22"}, 0, 22, 0, ""},
        {{"-generate:32"}, 0, 32, 0, ""}, // AES 256's whole key
        {{"-m:b", "-generate:56"}, 0, 56, 0, ""},
        {{"-generate:24", "-m:3des"}, 0, 24, 0, ""}, // the method may follow
        {{"-generate:21"}, 2, 0, 0, "quarzel-cli: a generated password for AES 256 has 22 to 32 characters"},
        {{"-generate:33"}, 2, 0, 0, "quarzel-cli: a generated password for AES 256 has 22 to 32 characters"},
        {{"-m:3des", "-generate:25"},
         2,
         0,
         0,
         "quarzel-cli: a generated password for Triple-DES has 22 to 24 characters"},
        {{"-generate:0"},
         2,
         0,
         0,
         "quarzel-cli: unknown -generate value '0' (use -generate, -generate:words"},
        {{"-generate:99999"}, 2, 0, 0, "quarzel-cli: unknown -generate value '99999'"},
        {{"-generate:-5"}, 2, 0, 0, "quarzel-cli: unknown -generate value '-5'"},
        {{"-generate:"}, 2, 0, 0, "quarzel-cli: unknown -generate value ''"},
        {{"-generate:letters"}, 2, 0, 0, "quarzel-cli: unknown -generate value 'letters'"},
        // A value that would drive the terminal is printed quoted.
        {{"-generate:\x1b[2J"}, 2, 0, 0, "quarzel-cli: unknown -generate value '''$'\\033''[2J'' (use"},
        {{"-generate:words"}, 0, -1, 4, "quarzel-cli: note: this password could be guessed in about "},
        {{"-generate=w", "-m:twofish"}, 0, -1, 4, "quarzel-cli: note: "},
        {{"-m:3des", "-generate:WORDS"}, 0, -1, 3, "quarzel-cli: note: "},
        {{"-m:b", "-generate:words"}, 0, -1, 7, ""}, // about 90 bits against Blowfish: no note
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.Args);
        SCOPED_TRACE(c.Args.back() + "\n" + r.Out + r.Err);
        EXPECT_EQ(r.ExitCode, c.Code);
        EXPECT_EQ(r.Err.rfind(c.ErrorStart, 0), 0u);
        if (*c.ErrorStart == '\0') EXPECT_EQ(r.Err, "");
        if (c.Length == 0) {
            EXPECT_EQ(r.Out, "");
            continue;
        }
        ASSERT_FALSE(r.Out.empty());
        ASSERT_EQ(r.Out.back(), '\n');
        ASSERT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << "one password, one line";
        const std::string pwd = r.Out.substr(0, r.Out.size() - 1);
        if (c.Length > 0) {
            EXPECT_EQ(pwd.size(), static_cast<std::size_t>(c.Length));
            EXPECT_TRUE(std::all_of(pwd.begin(), pwd.end(), [](char ch) {
                return kPasswordAlphabet.find(ch) != std::string_view::npos;
            }));
        } else {
            const auto words = Words(pwd);
            EXPECT_EQ(words.size(), static_cast<std::size_t>(c.Words));
            for (const auto& w : words)
                EXPECT_NE(list.find("\n" + w + "\n"), std::string::npos) << w;
        }
    }
    // Two runs, two passwords.
    EXPECT_NE(Cli({"-generate"}).Out, Cli({"-generate"}).Out);
}

TEST_F(CliPasswords, WeakPasswordGetsOneNoteWhenEncryptingOnly) {
    const std::string src = "-s:" + tmp.Str() + "/src";
    const struct {
        std::vector<std::string> Args;
        int Code;
        const char* Note; // the first line of standard error, "" for none
    } cases[] = {
        {{"-e", "-p:password1", src, "-o:" + tmp.Str() + "/e1", "a.txt"},
         0,
         "quarzel-cli: note: this password could be guessed instantly with one graphics card (AES 256); "
         "quarzel-cli -generate makes a strong one"},
        {{"-lang:de", "-e", "-p:password1", src, "-o:" + tmp.Str() + "/e2", "a.txt"},
         0,
         "quarzel-cli: Hinweis: dieses Kennwort könnte sofort erraten werden, mit einer Grafikkarte (AES "
         "256); "
         "quarzel-cli -generate erzeugt ein starkes"},
        // Eleven random lower-case letters: days against AES, years against Blowfish's key setup.
        {{"-e", "-p:qhxzmvtkrwp", src, "-o:" + tmp.Str() + "/e3", "a.txt"},
         0,
         "quarzel-cli: note: this password could be guessed in about 17 days with one graphics card (AES "
         "256); "
         "quarzel-cli -generate makes a strong one"},
        {{"-e", "-m:b", "-p:qhxzmvtkrwp", src, "-o:" + tmp.Str() + "/e6", "a.txt"}, 0, ""},
        {{"-e", "-p:7g21OjeVRMR1xzO7aqjgad", src, "-o:" + tmp.Str() + "/e4", "a.txt"}, 0, ""},
        {{"-lang:de", "-e", "-p:7g21OjeVRMR1xzO7aqjgad", src, "-o:" + tmp.Str() + "/e7", "a.txt"}, 0, ""},
        // Decrypting and testing never comment on the password.
        {{"-d", "-p:password1", "-s:" + tmp.Str() + "/e1", "-o:" + tmp.Str() + "/d1", "a.txt.cry"}, 0, ""},
        {{"-t", "-p:password1", "-s:" + tmp.Str() + "/e1", "a.txt.cry"}, 0, ""},
        // A password the method cannot take gets the existing message, not an estimate.
        {{"-e", "-p:" + std::string(33, 'k'), src, "-o:" + tmp.Str() + "/e5", "a.txt"},
         2,
         "The password is 33 bytes long; AES 256 accepts at most 32 bytes."},
        // Nothing to encrypt: nothing to note.
        {{"-e", "-p:password1", src, "*.none"}, 3, "No matching files found"},
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.Args);
        SCOPED_TRACE(r.Out + r.Err);
        EXPECT_EQ(r.ExitCode, c.Code);
        EXPECT_EQ(r.Err.substr(0, r.Err.find('\n')), c.Note);
        // One note at most, and nothing else said by the program itself.
        const bool noted = std::string_view(c.Note).rfind("quarzel-cli: ", 0) == 0;
        EXPECT_EQ(r.Err.find("quarzel-cli: ", noted ? 1 : 0), std::string::npos);
    }
}

} // namespace
} // namespace quarzel::test
