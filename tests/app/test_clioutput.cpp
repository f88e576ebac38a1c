// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's status lines through a buffered output: every line arrives, in order with
// the error output, whether the output is a terminal (a flush per line) or a file, and whether
// the files are coded one at a time or several at once.
#include <gtest/gtest.h>

#include <ostream>
#include <streambuf>
#include <tuple>

#include "app/Cli.h"
#include "support/TempDir.h"

using namespace quarzel;
using quarzel::testing::TTempDir;

namespace {

// Strong enough that encrypting with it draws no note on standard error.
const std::string kStrongPwd = "7g21OjeVRMR1xzO7aqjgad";

// Both outputs end in one text, as when both go to the same file. Out holds what it is given
// until it is flushed, as a file's buffer does; Err writes at once.
struct TSharedText {
    std::string Text;

    struct THeld : std::streambuf {
        std::string& Sink;
        std::string Held;
        int Flushes = 0;
        explicit THeld(std::string& s) : Sink(s) {}
        int_type overflow(int_type c) override {
            if (c != traits_type::eof()) Held.push_back(static_cast<char>(c));
            return c;
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            Held.append(s, static_cast<std::size_t>(n));
            return n;
        }
        int sync() override {
            ++Flushes;
            Sink += Held;
            Held.clear();
            return 0;
        }
    };
    struct TDirect : std::streambuf {
        std::string& Sink;
        explicit TDirect(std::string& s) : Sink(s) {}
        int_type overflow(int_type c) override {
            if (c != traits_type::eof()) Sink.push_back(static_cast<char>(c));
            return c;
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            Sink.append(s, static_cast<std::size_t>(n));
            return n;
        }
    };

    THeld OutBuf{Text};
    TDirect ErrBuf{Text};
    std::ostream Out{&OutBuf};
    std::ostream Err{&ErrBuf};
};

// Parameters: whether the output is a terminal, and the files coded at once.
struct OutputFixture : ::testing::TestWithParam<std::tuple<bool, int>> {
    TTempDir tmp;
    TSharedText text;
    TCliContext ctx;
    void SetUp() override {
        ctx.Out = &text.Out;
        ctx.Err = &text.Err;
        ctx.CurrentDir = tmp.Str();
        ctx.IniName = tmp / "q.ini";
        ctx.StdinIsTerminal = true;
        ctx.OutIsTerminal = std::get<0>(GetParam());
    }
    int Run(std::vector<std::string> args) {
        text.Text.clear();
        text.OutBuf.Flushes = 0;
        args.push_back("-jobs:" + std::to_string(std::get<1>(GetParam())));
        return RunCli(args, ctx);
    }
};

TEST_P(OutputFixture, EveryLineArrivesInOrder) {
    const char* names[] = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"};
    for (const char* n : names)
        tmp.Write(std::string("src/") + n, std::string("text of ") + n);
    ASSERT_EQ(Run({"-e", "-p:" + kStrongPwd, "-s:" + (tmp / "src"), "-o:" + (tmp / "enc"), "*.txt"}), 0);
    EXPECT_TRUE(text.OutBuf.Held.empty()) << "lines left in the buffer at the end";
    std::string expected;
    for (const char* n : names)
        expected += std::string("Encrypting: ") + n + "\n";
    expected += " 6 file(s) encrypted\n";
    EXPECT_EQ(text.Text, expected);
    if (std::get<0>(GetParam())) {
        EXPECT_GE(text.OutBuf.Flushes, 7) << "a terminal sees each line at once";
    }

    // A failure in the middle: its red line and detail come after the lines before it.
    tmp.Write("enc/b.txt.cry", "not a container at all");
    EXPECT_NE(Run({"-d", "-p:" + kStrongPwd, "-s:" + (tmp / "enc"), "-o:" + (tmp / "dec"), "*.cry"}), 0);
    EXPECT_TRUE(text.OutBuf.Held.empty());
    const std::string& t = text.Text;
    const auto a = t.find("Decrypting (AES 256): a.txt.cry\n");
    const auto b = t.find("Decrypting (): b.txt.cry\n");
    const auto failure = t.find("(-> Decrypt): b.txt.cry\n");
    ASSERT_NE(a, std::string::npos) << t;
    ASSERT_NE(b, std::string::npos) << t;
    ASSERT_NE(failure, std::string::npos) << t;
    EXPECT_LT(a, b);
    EXPECT_LT(b, failure) << t;
    EXPECT_EQ(t.find("c.txt.cry"), std::string::npos) << "the run stopped at the failure";
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputFixture,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, int>>& p) {
                             return std::string(std::get<0>(p.param) ? "Terminal" : "FileOrPipe") + "Jobs" +
                                    std::to_string(std::get<1>(p.param));
                         });

} // namespace
