// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line parser, response files, settings and the whole start-up without the window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "app/CommandLine.h"
#include "app/Settings.h"
#include "platform/IniFile.h"
#include "support/TempDir.h"

using namespace quarzel;
using quarzel::testing::TTempDir;

namespace {
// The state is filled beforehand as if from the settings, so that a test can tell a value the
// parser replaced from one it left alone.
TStartState Parse(const std::vector<std::string>& args, int method = 0) {
    TStartState s;
    s.Method = method;
    s.SourceDir = "/from/settings";
    ParseCommandLine(args, "/cwd", s);
    return s;
}
// Copies by length, so the result may hold bytes that are not valid UTF-8, as a password narrowed
// to Windows-1252 does.
std::string Bytes(const SecureBytes& b) {
    return std::string(b.begin(), b.end());
}
// Reduces the pieces to their texts, so that a whole file can be compared with a plain list.
std::vector<std::string> Texts(const TResponsePieces& pieces) {
    std::vector<std::string> r;
    for (const auto& p : pieces)
        r.push_back(p.Text);
    return r;
}
} // namespace

TEST(OptionMatching, PrefixRuleAndTableOrder) {
    // The text is an argument without its leading dashes. A separator decides which keywords are
    // considered: "p:secret" is the password, while a bare "p" passes over the keywords that need
    // a value and reaches "portable". In the same way "l" lists and "l:de" sets the language.
    struct {
        const char* text;
        TOption option;
        const char* value;
    } cases[] = {
        {"m:b", TOption::Methode, "b"},
        {"methode:TWO", TOption::Methode, "TWO"},
        {"meth", TOption::None, ""},         // a valued keyword needs its value
        {"s:/a:b", TOption::Source, "/a:b"}, // only the first ":" separates
        {"s=/a:b", TOption::Source, "/a:b"},
        {"o:/x=y", TOption::Output, "/x=y"},
        {"p:secret", TOption::Password, "secret"},
        {"pass:x", TOption::Password, "x"},
        {"passf:/f", TOption::PassFile, "/f"},
        {"passe:VAR", TOption::PassEnv, "VAR"},
        {"c:utf8", TOption::CodePage, "utf8"}, // "compress" takes no value
        {"j:4", TOption::Jobs, "4"},           // no earlier valued keyword starts with "j"
        {"jobs=auto", TOption::Jobs, "auto"},
        {"jobs", TOption::None, ""},
        {"e", TOption::Encrypt, ""},
        {"ENCRYPT", TOption::Encrypt, ""},
        {"", TOption::Encrypt, ""}, // an empty name is a leading part of every keyword
        {"d", TOption::Decrypt, ""},
        {"w", TOption::Wait, ""},
        {"c", TOption::Compress, ""},
        {"r", TOption::Recurse, ""},
        {"i", TOption::Info, ""},
        {"h", TOption::Help, ""},
        {"v", TOption::Version, ""},
        {"t", TOption::Test, ""},
        {"l", TOption::List, ""},
        {"e:x", TOption::None, ""},       // a plain keyword written with a value
        {"lang:de", TOption::Lang, "de"}, // known, though the translation start-up reads them
        {"l:de", TOption::Lang, "de"},
        {"ini:/x.ini", TOption::Ini, "/x.ini"},
        {"portable", TOption::Portable, ""},
        {"p", TOption::Portable, ""},       // no earlier plain keyword starts with "p"
        {"pass:x", TOption::Password, "x"}, // table order; the parser reports the ambiguity
        {"encrypted", TOption::None, ""},
        // "generate" takes a value or none, at the same place in both orders.
        {"g", TOption::Generate, ""},
        {"g:words", TOption::Generate, "words"},
        {"generate=24", TOption::Generate, "24"},
        {"ge:", TOption::Generate, ""},
        {"generat", TOption::Generate, ""},
    };
    // The value is checked for unmatched texts too: "e:x" must give None and an empty value, not
    // "x".
    for (const auto& c : cases) {
        std::string v;
        EXPECT_EQ(MatchOption(c.text, v), c.option) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// Only values that are or may be passwords are masked, whatever the prefix or separator, and
// nothing after "--".
TEST(MaskPasswordArguments, HidesPasswordValuesOnly) {
    // The masking works in place and keeps the length: "secret" becomes six stars, "two" three.
    // "-pa:xy" is masked although it is ambiguous, because it may be a password, while the value
    // of -passfile is a path and stays readable.
    std::vector<std::string> args = {"quarzel",  "-p:secret",    "--pass=two", "-passw:", "-s:/src", "-p",
                                     "/P:slash", "-passfile:/f", "-pa:xy",     "--",      "-p:file"};
    const std::vector<std::string> expected = {
        "quarzel",  "-p:******",    "--pass=***", "-passw:", "-s:/src", "-p",
        "/P:slash", "-passfile:/f", "-pa:**",     "--",      "-p:file"};
    // The pointers lead into the strings of args themselves, as a real argv is writable memory;
    // args must not grow or be reassigned until the comparison is done.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    MaskPasswordArguments(static_cast<int>(argv.size()), argv.data());
    for (std::size_t i = 0; i < args.size(); ++i)
        EXPECT_STREQ(argv[i], expected[i].c_str()) << i;
}

TEST(ParseCommandLine, DefaultsOfAStartWithArguments) {
    // Without arguments the folder from the settings stays.
    TStartState none = Parse({});
    EXPECT_FALSE(none.CmdOptions);
    EXPECT_EQ(none.SourceDir, "/from/settings");

    // One argument of any of these kinds is enough to replace the folders from the settings with
    // the current one, even -lang, which does not concern the parser itself.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"-lang:de"}, {"-portable"}, {"file.txt"}, {"-w"}}) {
        TStartState s = Parse(args, 2);
        EXPECT_TRUE(s.CmdOptions) << args[0];
        EXPECT_EQ(s.SourceDir, "/cwd") << args[0];
        EXPECT_EQ(s.DestDir, "/cwd") << args[0];
        EXPECT_EQ(s.Method, 2) << "the method keeps the value from the settings";
    }
    // -w asks for the prompt but does not start a run by itself.
    TStartState w = Parse({"-w"});
    EXPECT_TRUE(w.Prompt);
    EXPECT_FALSE(w.InstantRun);
}

TEST(ParseCommandLine, ExamplesWithDash) {
    // Methods are numbered from 0 in the order aes, blowfish, 3des, twofish, and a leading part in
    // either case is enough: "b" gives 1, "3" gives 2 and "TWO" gives 3. A value that fits none
    // leaves the number as it was.
    EXPECT_EQ(Parse({"-m:b"}).Method, 1);
    EXPECT_EQ(Parse({"-methode:TWO"}).Method, 3);
    EXPECT_EQ(Parse({"-m:3"}).Method, 2);
    EXPECT_EQ(Parse({"-m:x"}, 2).Method, 2);
    EXPECT_EQ(Parse({"-meth"}, 2).Method, 2);
    TStartState de = Parse({"-d", "-e"});
    EXPECT_EQ(de.Direction, TDirection::Decrypt) << "encrypt does not reset the direction";
    EXPECT_TRUE(de.InstantRun);
    EXPECT_EQ(Parse({"-s:/a:b"}).SourceDir, "/a:b");
    // One dash or two, ":" or "=", and capital letters make no difference.
    TStartState all = Parse({"--compress", "-R", "-info", "--output=/o", "--source", "/src"});
    EXPECT_TRUE(all.Compress && all.Recurse && all.Info);
    EXPECT_EQ(all.DestDir, "/o");
    EXPECT_EQ(all.FileField, "/src") << "\"--source\" without a value matches nothing; /src is a file";
}

// What the parser cannot use is reported; the window's rules still decide what it does with it
// (first keyword in table order, the method unchanged), the command line refuses to start.
TEST(ParseCommandLine, ReportsWhatItCannotUse) {
    // The rows are parsed with method 2 set beforehand. Where an error is given it must be the
    // sole one, since the whole list is compared.
    struct {
        std::vector<std::string> args;
        std::string error; // "" for none
    } cases[] = {
        // One letter: the first keyword in table order, as always.
        {{"-m:b", "-s:/s", "-o:/o", "-p:pw", "-e", "-d", "-w", "-c", "-r", "-i", "-h", "-v", "-t", "-l",
          "-j:2"},
         ""},
        {{"-", "--PASSW:x", "-co", "-c:utf8", "-re", "-in", "-de", "-en", "-po"}, ""},
        {{"-passf:/f"}, ""}, // one password source at a time
        {{"-passe:V"}, ""},
        {{"-lang:de", "-l:de", "-ini:/x.ini", "-portable", "-p"}, ""}, // the translation start-up's
        {{"-pass:pw.txt"}, "ambiguous option '-pass' (could be -password, -passfile, -passenv)"},
        {{"--pa=x"}, "ambiguous option '--pa' (could be -password, -passfile, -passenv)"},
        {{"-decrpyt"}, "unknown option '-decrpyt'"},
        {{"-x:secret"}, "unknown option '-x'"},
        {{"-encrypted"}, "unknown option '-encrypted'"},
        {{"-meth"}, "option '-meth' needs a value (-meth:VALUE)"},
        {{"--jobs"}, "option '--jobs' needs a value (--jobs:VALUE)"},
        {{"-e:x"}, "option '-e' takes no value"},
        {{"-portable=yes"}, "option '-portable' takes no value"},
        {{"-m:rot13"}, "unknown method 'rot13' (use aes, blowfish, 3des or twofish)"},
        {{"-m:"}, "unknown method '' (use aes, blowfish, 3des or twofish)"},
        {{"-m:aess"}, "unknown method 'aess' (use aes, blowfish, 3des or twofish)"},
        {{"--", "-decrpyt"}, ""}, // a file
    };
    for (const auto& c : cases) {
        const TStartState s = Parse(c.args, 2);
        if (c.error.empty()) {
            EXPECT_TRUE(s.Errors.empty()) << c.args[0] << ": " << (s.Errors.empty() ? "" : s.Errors[0]);
        } else {
            EXPECT_EQ(s.Errors, std::vector<std::string>{c.error}) << c.args[0];
        }
    }
    // Uses the first row, so the row of single letters has to stay first. The method starts at 0
    // here, which means that the 1 must come from "-m:b".
    const TStartState letters = Parse(cases[0].args);
    EXPECT_EQ(letters.Method, 1);
    EXPECT_EQ(Bytes(letters.Pwd), "pw");
    EXPECT_EQ(letters.Jobs, 2);
    EXPECT_TRUE(letters.Compress && letters.Recurse && letters.Info && letters.Prompt && letters.ListOnly);

    // What the window makes of the same arguments.
    EXPECT_EQ(Bytes(Parse({"-pass:pw.txt"}).Pwd), "pw.txt") << "table order";
    // A misspelt keyword sets nothing: "-decrpyt" does not start a run.
    EXPECT_FALSE(Parse({"-decrpyt"}).InstantRun);
    EXPECT_EQ(Parse({"-m:rot13"}, 2).Method, 2);
    EXPECT_EQ(Parse({"-m:"}, 3).Method, 3) << "an empty value names no method";
}

// "|" splits a response-file line and ";" cuts it: a password on such a line is refused, since
// what remains may not be what was meant; the pieces around it keep the line rules.
TEST(ResponseFile, PasswordOnASplitOrCutLineIsRefused) {
    TTempDir tmp;
    // In "-p:ab|cdefgh12" the "|" leaves "-p:ab" and a second piece that becomes a file, so the
    // password is refused instead of being cut to "ab". A comment behind the password counts as a
    // cut as well. Blanks inside a password stay and those around it go: "  -p:a b c  " gives "a b
    // c". A refused line leaves an earlier password standing, as "first" in the last row shows.
    struct {
        std::string content;
        int line;          // of the refused password; 0: accepted
        const char* pwd;   // accepted password
        const char* files; // the file field
    } cases[] = {
        {"-e\n-p:ab|cdefgh12\n", 2, "", "cdefgh12"},
        {"-password:abc;def\n", 1, "", ""},
        {"; comment\n\n-p:secret   ; the password\n", 3, "", ""},
        {"-e|-p:secret\n", 1, "", ""},
        {"-pass:x|y\n", 1, "", "y"}, // ambiguous as well
        {"-e\n  -p:a b c  \n", 0, "a b c", ""},
        {"-o:/f|x.txt;\n-p:pw\n", 0, "pw", "x.txt"},
        {"-p:first\n-p:second|x\n", 2, "first", "x"},
    };
    // The same file is rewritten for each case; its path and the line number begin the expected
    // message.
    for (const auto& c : cases) {
        const std::string file = tmp.Write("pw.rsp", c.content);
        const TStartState s = Parse({"@" + file});
        SCOPED_TRACE(c.content);
        EXPECT_EQ(Bytes(s.Pwd), c.pwd);
        EXPECT_EQ(s.FileField, c.files);
        const std::string message = file + ", line " + std::to_string(c.line) + ": a password must not share";
        bool named = false;
        // All the errors are searched, since "-pass:x|y" is also reported as ambiguous.
        for (const auto& e : s.Errors)
            named = named || e.rfind(message, 0) == 0;
        EXPECT_EQ(named, c.line != 0) << (s.Errors.empty() ? "no error" : s.Errors.back());
        if (c.line == 0) {
            EXPECT_TRUE(s.Errors.empty());
        }
    }
    // The line of any other message from a response file.
    const std::string file = tmp.Write("typo.rsp", "-e\n;\n\n-decrpyt\n");
    EXPECT_EQ(Parse({"@" + file}).Errors,
              std::vector<std::string>{"unknown option '-decrpyt' (in " + file + ", line 4)"});
    // An error about the file as a whole names the path and the system's reason, without a line
    // number.
    EXPECT_EQ(Parse({"@" + (tmp / "none.rsp")}).Errors,
              std::vector<std::string>{"cannot read the response file " + (tmp / "none.rsp") +
                                       ": No such file or directory"});
}

TEST(ParseCommandLine, FileArgumentsJoinedWithSemicolonAndDoubleDash) {
    // The empty argument is dropped, and the option between two files does not break the list. The
    // first "--" ends the options, so "-x.txt", "@r" and even the second "--" are taken as file
    // names.
    TStartState s = Parse({"a.txt", "", "-e", "b c.doc", "--", "-x.txt", "@r", "--"});
    EXPECT_TRUE(s.HasFileArguments);
    EXPECT_EQ(s.FileField, "a.txt;b c.doc;-x.txt;@r;--");
    EXPECT_TRUE(s.InstantRun);
    TStartState one = Parse({"/abs/x.txt"});
    EXPECT_EQ(one.FileField, "/abs/x.txt") << "a leading / begins a path, not an option";
}

TEST(ParseCommandLine, JobsValues) {
    // 1 to 64 are taken as they are, and both 0 and "auto" are stored as 0. The whole value must
    // fit: "4x", " 4" and the shortened "au" are errors, and so is a number too large for 32 bits,
    // which must not wrap into the range.
    struct {
        std::string arg;
        int jobs; // -1: a usage error
    } cases[] = {
        {"-jobs:1", 1},    {"-jobs:64", 64},  {"--jobs=8", 8},  {"-j:04", 4},     {"-jobs:0", 0},
        {"-jobs:auto", 0}, {"-jobs:AUTO", 0}, {"-jobs:65", -1}, {"-jobs:-1", -1}, {"-jobs:", -1},
        {"-jobs:x", -1},   {"-jobs:4x", -1},  {"-jobs: 4", -1}, {"-jobs:au", -1}, {"-jobs:100000000000", -1},
    };
    EXPECT_EQ(Parse({"-e"}).Jobs, 1) << "the default";
    for (const auto& c : cases) {
        const TStartState s = Parse({c.arg});
        if (c.jobs < 0) {
            ASSERT_EQ(s.Errors.size(), 1u) << c.arg;
            // substr(6) removes "-jobs:", so each refused row has to be written with exactly that
            // spelling; the message quotes the rest, even when it is empty.
            EXPECT_NE(s.Errors[0].find("\"" + c.arg.substr(6) + "\""), std::string::npos) << s.Errors[0];
            // A refused value leaves the default in place.
            EXPECT_EQ(s.Jobs, 1) << c.arg;
        } else {
            EXPECT_TRUE(s.Errors.empty()) << c.arg;
            EXPECT_EQ(s.Jobs, c.jobs) << c.arg;
        }
    }
}

TEST(ParseCommandLine, PasswordNarrowedAfterAllOptions) {
    // The code page comes after the password and still applies to it, so the conversion has to
    // wait until all the arguments are read. In UTF-8 the password keeps its 8 bytes.
    TStartState s = Parse({"-p:grün€", "-codepage:utf8"});
    EXPECT_TRUE(s.Errors.empty());
    EXPECT_EQ(Bytes(s.Pwd), "grün€");
    s = Parse({"-p:grün€"});
    // In Windows-1252 the same password takes 5 bytes: "ü" becomes 0xFC and "€" becomes 0x80.
    EXPECT_EQ(Bytes(s.Pwd), "gr\xFCn\x80");
    // Cyrillic letters have no place in Windows-1252. The password is then left empty with an
    // error, not filled with substitutes.
    s = Parse({"-p:ключ"});
    ASSERT_EQ(s.Errors.size(), 1u);
    EXPECT_NE(s.Errors[0].find("Windows-1252"), std::string::npos);
    EXPECT_TRUE(s.Pwd.empty());
    s = Parse({"-p:"});
    // An empty password that was given differs from none at all; Pwd is empty in both cases, and
    // this flag tells them apart.
    EXPECT_TRUE(s.PasswordGiven);
    EXPECT_TRUE(s.Pwd.empty());
    EXPECT_EQ(Parse({"-codepage:koi8"}).Errors.size(), 1u);
    s = Parse({"-passfile:/f", "-t", "-l", "-h", "-v"});
    // The state holds the path of the file, not its contents; -passenv likewise leaves the
    // variable's name.
    EXPECT_EQ(s.PasswordFile, "/f");
    EXPECT_TRUE(s.TestOnly && s.ListOnly && s.Help && s.Version);
    EXPECT_EQ(Parse({"-passenv:V"}).PasswordEnv, "V");
}

TEST(ResponseFile, CommentsBlanksAndPipes) {
    TTempDir tmp;
    // Covers the line rules together: CR LF and LF endings, a comment line, blanks before an
    // option, a comment behind it, empty lines and a "|". Of all this five pieces remain.
    const std::string r = tmp.Write("args.rsp", "-e\r\n; a comment line\n  -s:/Data   ; the source\n\n\t\n"
                                                "a.txt|-m:blow\n@nested.rsp\n");
    TStartState s = Parse({"@" + r});
    EXPECT_TRUE(s.InstantRun);
    EXPECT_EQ(s.SourceDir, "/Data");
    EXPECT_EQ(s.Method, 1);
    EXPECT_EQ(s.FileField, "a.txt;@nested.rsp") << "an @ inside a response file is no response file";

    TResponsePieces pieces;
    // The result is 0 or an errno value, so a missing file and a folder can be told apart.
    ASSERT_EQ(ReadResponseFile(r, pieces), 0);
    EXPECT_EQ(Texts(pieces), (std::vector<std::string>{"-e", "-s:/Data", "a.txt", "-m:blow", "@nested.rsp"}));
    EXPECT_EQ(ReadResponseFile(tmp / "missing", pieces), ENOENT);
    EXPECT_EQ(ReadResponseFile(tmp.Str(), pieces), EISDIR);
    TStartState missing = Parse({"@" + (tmp / "missing")});
    EXPECT_TRUE(missing.CmdOptions) << "still an argument";
    EXPECT_FALSE(missing.HasFileArguments);

    // The single byte 0xFC is not valid UTF-8, so that line is read in the one-byte encoding. The
    // other file is UTF-8 with a byte order mark, which has to be dropped, or the line would not
    // begin with "-" and would count as a file name.
    const std::string latin = tmp.Write("latin.rsp", "-s:/M\xFCller\n");
    const std::string utf8 = tmp.Write("utf8.rsp", "\xEF\xBB\xBF-s:/M\xC3\xBCller\n");
    EXPECT_EQ(Parse({"@" + latin}).SourceDir, "/Müller");
    EXPECT_EQ(Parse({"@" + utf8}).SourceDir, "/Müller");
}

// A file of many reads' worth, one without a final line break, and an empty one.
TEST(ResponseFile, WholeFileWhateverItsLength) {
    TTempDir tmp;
    std::string big;
    std::vector<std::string> expected;
    // Even numbers end with "|" and odd ones with CR LF, so each line holds two names. That makes
    // about 39 KB, in which any name may fall across the border between two reads.
    for (int i = 0; i < 3000; ++i) {
        expected.push_back("file" + std::to_string(i) + ".txt");
        big += expected.back() + (i % 2 ? "\r\n" : "|");
    }
    // The last piece has no line break after it and must not get lost.
    big += "-s:/last";
    expected.push_back("-s:/last");
    TResponsePieces pieces;
    ASSERT_EQ(ReadResponseFile(tmp.Write("big.rsp", big), pieces), 0);
    EXPECT_EQ(Texts(pieces), expected);
    // The same list is passed again with the 3001 pieces of the big file in it, so this also shows
    // that reading replaces the old contents.
    ASSERT_EQ(ReadResponseFile(tmp.Write("empty.rsp", ""), pieces), 0);
    EXPECT_TRUE(pieces.empty());
}

TEST(Settings, FileNameRule) {
    // ".ini" is added to a name without a dot, so "my.tool" stays as it is. A folder's trailing
    // "/" is not doubled, and an empty folder gives the bare name.
    EXPECT_EQ(SettingsFileName("/home/u/.config", "quarzel"), "/home/u/.config/quarzel.ini");
    EXPECT_EQ(SettingsFileName("/cfg/", "quarzel"), "/cfg/quarzel.ini");
    EXPECT_EQ(SettingsFileName("", "quarzel"), "quarzel.ini");
    EXPECT_EQ(SettingsFileName("/cfg", "my.tool"), "/cfg/my.tool");
    // The environment belongs to the whole process, so the old value is put back. It is copied
    // first because setenv() may invalidate the pointer from getenv(), and an unset variable is
    // unset again, not set to an empty text.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
    EXPECT_EQ(DefaultSettingsFile(), "/xdg/conf/quarzel.ini");
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST(Settings, ReadDefaultsAndValuesWriteRoundTrip) {
    TTempDir tmp;
    // A missing file is no error: the defaults come back.
    TConfig d = ReadConfig(tmp / "none.ini");
    EXPECT_EQ(d.Top, 296);
    EXPECT_EQ(d.Left, 355);
    EXPECT_EQ(d.Direction, TDirection::Encrypt);
    EXPECT_FALSE(d.Subdirectories || d.Compress);
    EXPECT_EQ(d.CodePage, TPasswordCodePage::cp1252);

    const std::string ini = tmp.Write("q.ini", "[config]\nsubdirectories=7\nCompress=true\nAlgorithm=3\n"
                                               "EnSourceDir= /e src \nPasswordCodePage=65001\n");
    // Section and key names are found whatever their case, as "[config]" and "subdirectories"
    // show. Blanks around a value are removed and those inside it stay.
    TConfig c = ReadConfig(ini);
    EXPECT_TRUE(c.Subdirectories) << "any non-zero integer is true";
    EXPECT_FALSE(c.Compress) << "a value that is no integer gives the default";
    EXPECT_EQ(c.Algorithm, 3);
    EXPECT_EQ(c.EnSourceDir, "/e src");
    EXPECT_EQ(c.CodePage, TPasswordCodePage::cpUtf8);

    c.Top = 10;
    c.Direction = TDirection::Decrypt;
    c.DeDestDir = "/dd";
    // Writes over the file that was just read, so the next read mixes changed and untouched
    // values.
    WriteConfig(ini, c);
    TConfig back = ReadConfig(ini);
    EXPECT_EQ(back.Top, 10);
    EXPECT_EQ(back.Direction, TDirection::Decrypt);
    EXPECT_EQ(back.DeDestDir, "/dd");
    // The 7 read above comes back as 1: a switch is written in one form, whatever number stood
    // there before.
    EXPECT_EQ(TIniFile(ini).ReadString("Config", "Subdirectories", ""), "1");
}

// The settings file keeps the direction as the integer 0 or 1: a file written by an older run
// (or by hand) with any other value opens in the encrypt direction, and a write stores 0 or 1.
TEST(Settings, DirectionIsStoredAsZeroOrOne) {
    TTempDir tmp;
    const struct {
        const char* stored;
        TDirection read;
        const char* written;
    } cases[] = {
        {"0", TDirection::Encrypt, "0"},  {"1", TDirection::Decrypt, "1"}, {"2", TDirection::Encrypt, "0"},
        {"-1", TDirection::Encrypt, "0"}, {"x", TDirection::Encrypt, "0"}, {" 1 ", TDirection::Decrypt, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string ini = tmp.Write("d.ini", std::string("[Config]\nDirection=") + c.stored + "\n");
        const TConfig read = ReadConfig(ini);
        EXPECT_EQ(read.Direction, c.read);
        // The whole start-up has to agree with the plain read. It runs before WriteConfig(), which
        // replaces the stored text by 0 or 1.
        TStartState s;
        StartUp(ini, {}, "/cwd", s);
        EXPECT_EQ(s.Direction, c.read);
        // The value is written back unchanged, so "2" becomes "0" without anyone having altered
        // the direction.
        WriteConfig(ini, read);
        EXPECT_EQ(TIniFile(ini).ReadString("Config", "Direction", ""), c.written);
    }
}

TEST(StartUp, SettingsThenCommandLineThenHistories) {
    TTempDir tmp;
    // Direction 1 brings the De folders into the visible fields, and the encrypting source goes to
    // LSrc. DeSourceDir is left empty so that the history has to fill in for it.
    const std::string ini = tmp.Write("q.ini", "[Config]\nDirection=1\nAlgorithm=2\nCompress=1\n"
                                               "DeSourceDir=\nDeDestDir=/de/dest\nEnSourceDir=/en/src\n"
                                               "[Source]\nHistory0=/hist/src\n[Dest]\nHistory0=/hist/dest\n"
                                               "[Files]\nHistory0=*.cry\nHistory1=*.txt\n");
    TStartState s;
    StartUp(ini, {}, "/cwd", s);
    EXPECT_FALSE(s.CmdOptions);
    EXPECT_EQ(s.Direction, TDirection::Decrypt);
    EXPECT_EQ(s.Method, 2);
    EXPECT_TRUE(s.Compress);
    EXPECT_EQ(s.SourceDir, "/hist/src") << "an empty field takes its history's first entry";
    EXPECT_EQ(s.DestDir, "/de/dest");
    EXPECT_EQ(s.LSrc, "/en/src");
    EXPECT_EQ(s.FileField, "*.cry");
    EXPECT_EQ(s.FilesHistory.Count(), 2u);

    // With an argument, the method is what remains of these settings: direction, compression and
    // the source folder start afresh, though the file field still falls back on its history.
    TStartState e;
    StartUp(ini, {"-e"}, "/cwd", e);
    EXPECT_EQ(e.Direction, TDirection::Encrypt);
    EXPECT_EQ(e.Method, 2);
    EXPECT_FALSE(e.Compress);
    EXPECT_EQ(e.SourceDir, "/cwd");
    EXPECT_EQ(e.FileField, "*.cry") << "no file argument: the most recent file entry";

    // A file argument fills the field, and the file history is then not loaded at all.
    TStartState f;
    StartUp(ini, {"x.txt"}, "/cwd", f);
    EXPECT_EQ(f.FileField, "x.txt");
    EXPECT_TRUE(f.FilesHistory.Empty());

    // The contents are compared as a whole, so neither the password nor the changed direction may
    // reach the file.
    const std::string before = quarzel::testing::ReadAll(ini);
    TStartState g;
    StartUp(ini, {"-d", "-p:x"}, "/cwd", g);
    EXPECT_EQ(quarzel::testing::ReadAll(ini), before) << "start-up writes nothing";
}

// A response file is read whole, but only within 16 MiB and only from a regular file or a pipe:
// a device that never ends (/dev/zero, /dev/urandom) is refused before it is opened.
TEST(ResponseFile, OnlyRegularFilesAndPipesWithinTheBound) {
    TTempDir tmp;
    // The three bytes of "-e\n" bring this file to exactly the limit, which is still allowed; the
    // next one is three bytes over it. The leading blanks are trimmed, so one piece remains.
    const std::string fits = tmp.Write("fits.rsp", std::string(kResponseFileLimit - 3, ' ') + "-e\n");
    const std::string over = tmp.Write("over.rsp", std::string(kResponseFileLimit, ' ') + "-e\n");
    struct TCase {
        std::string Path;
        int Error;
        std::string Message;
    } cases[] = {
        {fits, 0, ""},
        {over, EFBIG, "cannot read the response file " + over + ": it is larger than 16 MiB"},
        {"/dev/zero", ENODEV,
         "cannot read the response file /dev/zero: it is neither a regular file nor a pipe"},
        {"/dev/urandom", ENODEV,
         "cannot read the response file /dev/urandom: it is neither a regular file nor a pipe"},
        {tmp.Str(), EISDIR, "cannot read the response file " + tmp.Str() + ": Is a directory"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        TResponsePieces pieces;
        EXPECT_EQ(ReadResponseFile(c.Path, pieces), c.Error);
        // A refused file yields no pieces at all, not the part that would have fitted.
        EXPECT_EQ(pieces.size(), c.Error ? 0u : 1u);
        const TStartState s = Parse({"@" + c.Path});
        EXPECT_EQ(s.Errors,
                  c.Message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Message});
        // The "-e" inside the file is the one thing that can start a run here, so this shows
        // whether its contents were used.
        EXPECT_EQ(s.InstantRun, c.Error == 0);
    }
}

// The start reads the settings file once, however many keys and histories it takes from it.
TEST(StartUp, ReadsTheSettingsFileOnceAndWritesNothing) {
    TTempDir tmp;
    std::string text = "[Config]\nDirection=1\n";
    // Three histories of 15 entries make 45 keys besides the direction, enough for a read per key
    // to show up in the count.
    for (const char* section : {"Source", "Dest", "Files"}) {
        text += "[" + std::string(section) + "]\n";
        for (int i = 0; i < 15; ++i)
            text += "History" + std::to_string(i) + "=/h" + std::to_string(i) + "\n";
    }
    const std::string ini = tmp.Write("q.ini", text);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-list"},
          std::vector<std::string>{"-d", "x"}}) {
        SCOPED_TRACE(args.size());
        // The counts run on for the whole process, so the checks use the difference across one
        // start.
        const TIniFileCounts before = TIniFile::Counts();
        TStartState s;
        StartUp(ini, args, "/cwd", s);
        EXPECT_EQ(TIniFile::Counts().Reads - before.Reads, 1u);
        EXPECT_EQ(TIniFile::Counts().Writes - before.Writes, 0u);
        EXPECT_TRUE(s.Warnings.empty());
    }
    // Opening a named pipe for reading normally blocks until a writer appears. There is none here,
    // so a start that opened it that way would hang.
    ASSERT_EQ(mkfifo((tmp / "fifo.ini").c_str(), 0600), 0);
    TStartState s;
    StartUp(tmp / "fifo.ini", {"-list"}, "/cwd", s); // never waits for a writer
    EXPECT_EQ(s.Warnings, std::vector<std::string>{"the settings file " + (tmp / "fifo.ini") +
                                                   " is not a regular file; it is neither read nor "
                                                   "written, the defaults apply"});
    EXPECT_TRUE(s.Errors.empty()) << "a warning, not a reason to refuse the run";
}
