// SPDX-License-Identifier: GPL-3.0-or-later
// Quoting of names for the terminal: the exact words GNU ls's shell-escape style prints, and every
// quoted word read back by bash gives the name's bytes.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/QuoteName.h"

// Checks QuoteName and NeedsQuoting against one shared table of names. The first test compares the
// exact output and the yes/no answer for each row. The second takes the rows that get quoted and
// hands the quoted word to a real bash, whose output must equal the original bytes. So the table
// pins the spelling, and the shell independently confirms that the spelling means the same name.
extern char** environ;

using namespace quarzel;

namespace {

struct TQuoteCase {
    const char* What;
    std::string Name;
    // Empty works as a marker because a quoted form always holds at least its quote marks. The row
    // for the empty name therefore expects the empty string back, without quotes.
    std::string Quoted; // empty: printed unchanged
};

// The quoted forms of the first group are what ls --quoting-style=shell-escape prints for the
// same names in the C locale.
const std::vector<TQuoteCase>& QuoteCases() {
    // Some literals are split in two because a \x escape takes every hex digit that follows:
    // "\x9b" directly before "b" would be read as \x9bb, which doesn't fit a char.
    static const std::vector<TQuoteCase> cases = {
        {"escape sequence", "e\033[2Jf.txt", R"('e'$'\033''[2Jf.txt')"},
        {"title sequence", "\033]0;owned\007.txt", R"(''$'\033'']0;owned'$'\a''.txt')"},
        {"newline forging a line", "a.txt\nb.txt", R"('a.txt'$'\n''b.txt')"},
        {"newline first", "\nx", R"(''$'\n''x')"},
        {"newline last", "x\n", R"('x'$'\n')"},
        {"carriage return", "ok\rbad", R"('ok'$'\r''bad')"},
        {"tab beside a quote", "a'b\tc", R"('a'\''b'$'\t''c')"},
        {"quote after an escape", "\n'", R"(''$'\n'\''')"},
        {"quote before an escape", "'\n", R"(''\'''$'\n')"},
        {"two controls in a row", "\001\002", R"(''$'\001\002')"},
        {"DEL", "\177", R"(''$'\177')"},
        {"invalid UTF-8", "\xff\xfe", R"(''$'\377\376')"},
        {"C1 control sequence introducer",
         "a\xc2\x9b"
         "b",
         R"('a'$'\302\233''b')"},
        // Beyond what ls quotes in a UTF-8 locale.
        {"right-to-left override",
         "a\xe2\x80\xae"
         "b",
         R"('a'$'\342\200\256''b')"},
        {"right-to-left isolate", "\xe2\x81\xa7txt.exe", R"(''$'\342\201\247''txt.exe')"},
        {"pop directional isolate", "x\xe2\x81\xa9", R"('x'$'\342\201\251')"},
        {"right-to-left mark",
         "\xe2\x80\x8f"
         "a",
         R"(''$'\342\200\217''a')"},
        {"Arabic letter mark",
         "\xd8\x9c"
         "a",
         R"(''$'\330\234''a')"},
        {"overlong slash", "\xc0\xaf", R"(''$'\300\257')"},
        {"surrogate", "\xed\xa0\x80", R"(''$'\355\240\200')"},
        {"cut sequence", "a\xe2\x80", R"('a'$'\342\200')"},
        {"lone continuation byte", "a\x80z", R"('a'$'\200''z')"},
        {"ordinary characters kept inside", "$x \\ \"y\"\n", R"('$x \ "y"'$'\n')"},
        // Printed as they are.
        {"plain name", "plain.txt", ""},
        {"blanks and quotes", "a b'c\"d.txt", ""},
        {"shell characters", "$HOME;*?[x]\\&|", ""},
        {"letters beyond ASCII",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x80\x93 \xe6\x97\xa5\xe6\x9c\xac.txt",
         ""},
        {"emoji", "\xf0\x9f\x98\x80.txt", ""},
        {"zero-width joiner",
         "a\xe2\x80\x8d"
         "b",
         ""},
        {"empty", "", ""},
    };
    return cases;
}

// What bash makes of Word, printed with printf %s.
std::string ReadBackByBash(const std::string& Word) {
    // fds[0] is the end read here, fds[1] the end that becomes bash's standard output.
    int fds[2];
    if (pipe(fds) != 0) return "<no pipe>";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    // Word goes in unescaped, since bash's own parsing of it is what is tested. printf %s adds no
    // newline, so 'x'$'\n' comes back as exactly two bytes.
    std::string script = "printf %s " + Word;
    std::string bash = "bash", c = "-c";
    std::vector<char*> argv = {bash.data(), c.data(), script.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "bash", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's copy of the write end must go before the loop, or read would never report end
    // of file.
    close(fds[1]);
    std::string out;
    char buf[256];
    // Reading to the end comes before waitpid, so that bash can't block on a full pipe while the
    // parent waits for it.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // rc is tested first: after a failed spawn pid can't be relied on, and waitpid with -1 would
    // wait for any child.
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<bash failed>";
    return out;
}

TEST(QuoteName, QuotesExactlyTheNamesThatHoldUnsafeCharacters) {
    for (const auto& c : QuoteCases()) {
        SCOPED_TRACE(c.What);
        const std::string expected = c.Quoted.empty() ? c.Name : c.Quoted;
        EXPECT_EQ(QuoteName(c.Name), expected);
        // Both functions must agree on each row, so a name is reported as needing quotes exactly
        // when its quoted form differs.
        EXPECT_EQ(NeedsQuoting(c.Name), !c.Quoted.empty());
    }
}

TEST(QuoteName, QuotedWordStandsForTheNameAndHoldsNoControlByte) {
    for (const auto& c : QuoteCases()) {
        if (c.Quoted.empty()) continue;
        SCOPED_TRACE(c.What);
        const std::string q = QuoteName(c.Name);
        // The escapes are spelled in printable characters, such as \302\233 for the bytes C2 9B,
        // so the result must not need quoting again.
        EXPECT_FALSE(NeedsQuoting(q)) << q;
        EXPECT_EQ(ReadBackByBash(q), c.Name);
    }
}

} // namespace
