// SPDX-License-Identifier: GPL-3.0-or-later
// Names that must never act: a second password source is refused whatever brought it, names after
// "--" are files even with ";", and the file field's split keeps a quoted entry whole.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/FileField.h"
#include "ParseArgs.h"
#include "support/TempDir.h"

using namespace quarzel;
using quarzel::testing::TTempDir;

namespace {

using quarzel::test::ParseArgs;

TEST(PasswordSources, ASecondSourceIsAnErrorNamingBothAndNoneIsUsed) {
    TTempDir tmp;
    const std::string rsp = tmp.Write("args.rsp", "-e\n-passfile:/other\n");
    struct {
        const char* What;
        std::vector<std::string> Args;
        std::string Error; // empty: accepted
    } cases[] = {
        {"password and password file", {"-e", "-p:secret", "-passfile:/f"}, "-p and -passfile:/f"},
        {"password file and variable", {"-passfile:/f", "--passenv=V"}, "-passfile:/f and --passenv=V"},
        {"variable and password", {"-passe:V", "-password:x"}, "-passe:V and -password"},
        {"the same option, two values", {"-passfile:/a", "-passfile:/b"}, "-passfile:/a and -passfile:/b"},
        {"two passwords", {"-p:one", "-p:two"}, "-p and -p"},
        {"an empty password and another", {"-p:", "-p:x"}, "-p and -p"},
        {"from a response file", {"-p:x", "@" + rsp}, "-p and -passfile:/other (in " + rsp + ", line 2)"},
        {"three: the first two are named", {"-p:x", "-passenv:V", "-passfile:/f"}, "-p and -passenv:V"},
        {"a file name with an escape",
         {"-p:x", "-passfile:/e\033]0;t"},
         "-p and '-passfile:/e'$'\\033'']0;t'"},
        {"the same password twice", {"-p:same", "-password:same"}, ""},
        {"the same file twice", {"-passfile:/f", "--passfile=/f"}, ""},
        {"a name after --", {"-passfile:/f", "--", "-password:x"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TStartState s = ParseArgs(c.Args);
        if (c.Error.empty()) {
            EXPECT_TRUE(s.Errors.empty()) << s.Errors.front();
            EXPECT_TRUE(s.PasswordConflict.empty());
            continue;
        }
        const std::string expected = "two password sources, " + c.Error + ": give only one";
        EXPECT_EQ(s.Errors, std::vector<std::string>{expected});
        EXPECT_EQ(s.PasswordConflict, expected);
        // Nothing of either source is used, and the window starts no run.
        EXPECT_TRUE(s.Pwd.empty());
        EXPECT_FALSE(s.PasswordGiven);
        EXPECT_TRUE(s.PasswordFile.empty());
        EXPECT_TRUE(s.PasswordEnv.empty());
        EXPECT_FALSE(s.InstantRun);
    }
    // The same password twice is kept once, never a mixture.
    EXPECT_EQ(ParseArgs({"-p:same", "-p:same"}).Pwd, (SecureBytes{'s', 'a', 'm', 'e'}));
}

TEST(DoubleDash, AfterItNothingIsAnOptionAndNamesWithSemicolonsStayWhole) {
    TTempDir tmp;
    const std::string rsp = tmp.Write("r.rsp", "-decrypt\n");
    const std::string ends = tmp.Write("ends.rsp", "-s:/src\n--\n-password:x\n@r.rsp||y.txt\n");
    struct {
        const char* What;
        std::vector<std::string> Args;
        std::string Field;
    } cases[] = {
        {"options and @ after --", {"--", "-password:x", "@" + rsp, "--"}, "-password:x;@" + rsp + ";--"},
        {"a name with ;", {"--", "a;b.txt"}, "\"a;b.txt\""},
        {"an absolute name with ; and quotes", {"--", "/x/say \"hi\";.cry"}, "\"/x/say \"\"hi\"\";.cry\""},
        {"a name that begins with a quote", {"--", "\"q\".txt"}, "\"\"\"q\"\".txt\""},
        {"a pattern before --, names after it", {"*.txt;*.doc", "--", "c;d", "e"}, "*.txt;*.doc;\"c;d\";e"},
        {"an ordinary name unchanged", {"--", "plain name.txt"}, "plain name.txt"},
        {"-- in a response file ends its options", {"@" + ends, "x.txt"}, "-password:x;@r.rsp;y.txt;x.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TStartState s = ParseArgs(c.Args);
        EXPECT_TRUE(s.Errors.empty());
        EXPECT_FALSE(s.InstantRun) << "no option after --";
        EXPECT_TRUE(s.Pwd.empty());
        EXPECT_EQ(s.FileField, c.Field);
    }
    // What the batch then lists: each name after "--" as it was given.
    EXPECT_EQ(SplitFileField(ParseArgs({"*.txt", "--", "a;b", "/x/\"q\";y", "\"z\""}).FileField),
              (std::vector<std::string>{"*.txt", "a;b", "/x/\"q\";y", "\"z\""}));
}

TEST(FileField, QuotedEntriesStayWholeAndOtherQuotesAreOrdinary) {
    struct {
        const char* Field;
        std::vector<std::string> Entries;
    } cases[] = {
        {"*.txt;;*.doc; x ;", {"*.txt", "*.doc", " x "}},
        {"\"a;b.txt\"", {"a;b.txt"}},
        {"\"a;b.txt\";c.txt;\"d;e\"", {"a;b.txt", "c.txt", "d;e"}},
        {"\"say \"\"hi\"\";\";x", {"say \"hi\";", "x"}},
        {"\"\"\"\"", {"\""}},
        {"\"\";x", {"x"}},                     // an empty quoted entry yields no file
        {"say \"hi\";x", {"say \"hi\"", "x"}}, // quotes inside an entry are its own
        {"\"a\"b;c", {"\"a\"b", "c"}},         // not wrapped whole: ordinary
        {"\"open;x", {"\"open", "x"}},         // no closing quote: ordinary
        {"\"a;b\"c;d", {"\"a", "b\"c", "d"}},  // closing quote not at the end
        {" \"a;b\"", {" \"a", "b\""}},         // wrapped from its first character only
        {"x;\"/abs/y;z.cry\"", {"x", "/abs/y;z.cry"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitFileField(c.Field), c.Entries) << c.Field;
}

TEST(FileField, JoinedNamesSplitBackToThemselves) {
    const std::vector<std::string> names = {"plain.txt",   "a;b.txt", "\"quoted\"", "\"",    "mid\"dle;",
                                            "/abs/x;.cry", ";",       "a b",        "\";\"", "end\""};
    EXPECT_EQ(SplitFileField(JoinFileField(names)), names);
    for (const auto& n : names)
        EXPECT_EQ(SplitFileField(FileFieldEntry(n)), std::vector<std::string>{n}) << n;
    EXPECT_EQ(FileFieldEntry("plain.txt"), "plain.txt") << "what needs no quotes gets none";
    EXPECT_EQ(FileFieldEntry("end\""), "end\"");
}

} // namespace
