// SPDX-License-Identifier: GPL-3.0-or-later
// The option table and the option list of the usage texts built from it.
#include "app/OptionTable.h"

#include "env/Translate.h"
#include "platform/TextFold.h"

namespace quarzel {

namespace {

using enum TValueKind;

// Where the help column starts in the usage text: two blanks, then the option padded to this.
constexpr std::size_t kHelpColumn = 22;

// A line of the option list: the option as written, then its help in the help column (below the
// option when the option is too wide for its place); the help's further lines in that column too.
void AppendEntry(std::string& Out, std::string_view Synopsis, std::string_view Help) {
    std::string line = "  " + std::string(Synopsis);
    if (line.size() + 1 > kHelpColumn) {
        Out += line + '\n';
        line.clear();
    }
    line.resize(kHelpColumn, ' ');
    for (;;) {
        const auto eol = Help.find('\n');
        Out += line + std::string(Help.substr(0, eol)) + '\n';
        if (eol == std::string_view::npos) break;
        Help.remove_prefix(eol + 1);
        line.assign(kHelpColumn, ' ');
    }
}

// The entries of the list that are no options of the table.
struct TExtraEntry {
    const char* Synopsis;
    const char* CliHelp;
    const char* WindowHelp;
};

} // namespace

const std::vector<TKeyword>& Keywords() {
    static const std::vector<TKeyword> table = {
        {"methode", TOption::Methode, Required, GettextMark("NAME"),
         GettextMark("aes, blowfish, 3des or twofish (default: the window's choice)"),
         GettextMark("aes, blowfish, 3des or twofish")},
        {"source", TOption::Source, Required, GettextMark("DIR"),
         GettextMark("source folder (default: the current folder)"),
         GettextMark("source folder (default: the current folder)")},
        {"output", TOption::Output, Required, GettextMark("DIR"),
         GettextMark("destination folder (default: the current folder)"),
         GettextMark("destination folder (default: the current folder)")},
        {"password", TOption::Password, Required, GettextMark("TEXT"),
         GettextMark("the password (visible to every local user in the process list!)"),
         GettextMark("the password (visible to every local user in the process list!)")},
        {"encrypt", TOption::Encrypt, None, nullptr, GettextMark("encrypt (the default)"),
         GettextMark("encrypt, and start at once")},
        {"decrypt", TOption::Decrypt, None, nullptr, GettextMark("decrypt"),
         GettextMark("decrypt, and start at once")},
        {"wait", TOption::Wait, None, nullptr, GettextMark("accepted for the window's sake; no effect here"),
         GettextMark("keep the window open after a run the command line started")},
        {"compress", TOption::Compress, None, nullptr, GettextMark("compress before encrypting"),
         GettextMark("compress before encrypting")},
        {"recurse", TOption::Recurse, None, nullptr, GettextMark("include subfolders"),
         GettextMark("include subfolders")},
        {"info", TOption::Info, None, nullptr,
         GettextMark("store the file's date and attributes in the container"),
         GettextMark("store the file's date and attributes in the container")},
        // Added later, and placed after the first ten so that their prefixes keep their meaning.
        {"help", TOption::Help, None, nullptr, GettextMark("print this text and exit"),
         GettextMark("print this text and exit, without opening the window")},
        {"version", TOption::Version, None, nullptr, GettextMark("print the version and exit"),
         GettextMark("print the version and exit, without opening the window")},
        // The window knows these as well and leaves them to quarzel-cli.
        {"test", TOption::Test, None, nullptr,
         GettextMark("check each container in full (password and data), write nothing")},
        {"list", TOption::List, None, nullptr,
         GettextMark("print the files a run would process and their destinations")},
        {"passfile", TOption::PassFile, Required, GettextMark("FILE"),
         GettextMark("read the password from the first line of FILE")},
        {"passenv", TOption::PassEnv, Required, GettextMark("NAME"),
         GettextMark("read the password from the environment variable NAME")},
        {"codepage", TOption::CodePage, Required, GettextMark("CP"),
         GettextMark("narrow passwords to 1252 (default) or utf8"),
         GettextMark("narrow passwords to 1252 (default) or utf8")},
        {"jobs", TOption::Jobs, Required, GettextMark("N"),
         GettextMark(
             "code up to N files at once, 1 (default) to 64; 0 or auto: one per processor, at most 8")},
        {"generate", TOption::Generate, Optional, GettextMark("N|words"),
         GettextMark("print a new password for the method and exit: 22 random characters;\n"
                     "with N, N characters (22 up to the method's key: 32 for aes); with words,\n"
                     "a passphrase of words joined with \"-\" (as many as the key holds)"),
         GettextMark("refused: quarzel-cli -generate prints a new password")},
        // The translation start-up reads these from the arguments, before the parser runs.
        {"lang", TOption::Lang, Required, GettextMark("CODE"),
         GettextMark("the language of the texts: en or de"),
         GettextMark("the language of the texts: en or de")},
        {"ini", TOption::Ini, Required, GettextMark("FILE"),
         GettextMark("the language configuration file to use"),
         GettextMark("the language configuration file to use")},
        {"portable", TOption::Portable, None, nullptr,
         GettextMark("keep the language configuration beside the program"),
         GettextMark("keep the language configuration beside the program")},
        // Later still: the direction alone, for the file managers' menus and the launcher actions.
        {"direction", TOption::Direction, Required, GettextMark("NAME"), nullptr,
         GettextMark("encrypt or decrypt: the direction alone, nothing starts")},
    };
    return table;
}

std::vector<const TKeyword*> KeywordsStartingWith(std::string_view Name, bool Valued) {
    std::vector<const TKeyword*> r;
    for (const auto& k : Keywords())
        if (k.Takes(Valued) && StartsText(Name, k.Name)) r.push_back(&k);
    return r;
}

std::string OptionsUsage(TProgram Program) {
    std::string out;
    for (const TKeyword& k : Keywords()) {
        const char* help = k.Help(Program);
        if (!help) continue;
        std::string synopsis = "-" + std::string(k.Name);
        if (k.Kind == Required) synopsis += ":" + gettext(k.Value);
        if (k.Kind == Optional) synopsis += "[:" + gettext(k.Value) + "]";
        AppendEntry(out, synopsis, gettext(help));
    }
    static const TExtraEntry extras[] = {
        {GettextMark("@FILE"),
         GettextMark("read further arguments from FILE, one per line, \";\" starts a comment"),
         GettextMark("read further arguments from FILE, one per line, \";\" starts a comment")},
        {"--",
         GettextMark("everything after it is a file, even \"-x\", \"@x\" or \"a;b\":\n"
                     "put it before a shell pattern (quarzel-cli -e -passfile:F -- *)"),
         GettextMark("everything after it is a file, even \"-x\", \"@x\" or \"a;b\":\n"
                     "put it before a shell pattern (quarzel -d -- *.cry)")},
    };
    for (const TExtraEntry& e : extras)
        AppendEntry(out, e.Synopsis[0] == '-' ? std::string(e.Synopsis) : gettext(e.Synopsis),
                    gettext(Program == TProgram::Cli ? e.CliHelp : e.WindowHelp));
    return out;
}

} // namespace quarzel
