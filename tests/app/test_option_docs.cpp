// SPDX-License-Identifier: GPL-3.0-or-later
// The manual pages and the shell completions against the option table: each must offer exactly
// the options the program lists in its -help, each in the forms (with or without a value) that
// the parser takes, so that none of them drifts when an option is added or changed.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/OptionTable.h"

namespace {

using quarzel::Keywords;
using quarzel::TProgram;
using quarzel::TValueKind;

const std::string kRoot = std::string(QUARZEL_TEST_DATA_DIR) + "/../..";

// Option name -> the forms a text offers it in: false for "-name", true for "-name:VALUE".
using TForms = std::map<std::string, std::set<bool>>;

std::string ReadText(const std::string& Relative) {
    std::ifstream in(kRoot + "/" + Relative);
    if (!in) throw std::runtime_error("cannot read " + Relative);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// Every match of Pattern in Text: its first group is the name; a non-empty second group, or
// Valued when the pattern has none, makes it the valued form.
void Collect(TForms& Forms, const std::string& Text, const std::regex& Pattern, bool Valued = false) {
    for (std::sregex_iterator m(Text.begin(), Text.end(), Pattern), end; m != end; ++m)
        Forms[(*m)[1]].insert(Valued || (m->size() > 2 && (*m)[2].length() > 0));
}

TForms FromTable(TProgram Program) {
    TForms forms;
    for (const auto& k : Keywords()) {
        if (!k.Help(Program)) continue;
        auto& f = forms[std::string(k.Name)];
        if (k.Kind != TValueKind::Required) f.insert(false);
        if (k.Kind != TValueKind::None) f.insert(true);
    }
    return forms;
}

// A manual page: the tags of the entries (the line after ".TP") in its OPTIONS section, such as
// ".BI \-methode: name" or ".BR \-codepage:1252 " | " \-codepage:utf8".
TForms FromManPage(const std::string& Text) {
    TForms forms;
    const std::regex option(R"(\\-([a-z]+)(:?))");
    bool inOptions = false, tag = false;
    for (const std::string& l : Lines(Text)) {
        if (l.rfind(".SH", 0) == 0) inOptions = l == ".SH OPTIONS";
        if (!inOptions) continue;
        if (tag) Collect(forms, l, option);
        tag = l == ".TP";
    }
    return forms;
}

// The bash completion: its lists of plain ("flags") and valued ("valued") options.
std::string BashList(const std::string& Text, const std::string& Variable) {
    std::smatch m;
    if (!std::regex_search(Text, m, std::regex("local " + Variable + "=\"([^\"]*)\"")))
        throw std::runtime_error("the bash completion has no list " + Variable);
    return m[1];
}

TForms FromBash(const std::string& Text) {
    TForms forms;
    Collect(forms, BashList(Text, "flags"), std::regex(R"(-([a-z]+))"), false);
    Collect(forms, BashList(Text, "valued"), std::regex(R"(-([a-z]+):)"), true);
    return forms;
}

// zsh: the option entries of _arguments, "-name[...]" and "-name\:-[...]".
TForms FromZsh(const std::string& Text) {
    TForms forms;
    Collect(forms, Text, std::regex(R"(-([a-z]+)(\\:-)?\[)"));
    return forms;
}

// fish: "-o name" for a plain option, "-name:" inside an "-a" argument for a valued one.
TForms FromFish(const std::string& Text) {
    TForms forms;
    for (const std::string& l : Lines(Text)) {
        if (l.find_first_not_of(' ') != l.find("complete ")) continue; // inside a loop too
        Collect(forms, l, std::regex(R"( -o ([a-z]+))"), false);
        std::smatch a;
        if (std::regex_search(l, a, std::regex(R"( -a (["'])([^"']*)\1)")))
            Collect(forms, a[2], std::regex(R"(-([a-z]+):)"), true);
    }
    return forms;
}

// What one side offers that the other does not, one line each ("-name" or "-name:").
std::string Differences(const TForms& Want, const TForms& Got) {
    std::string out;
    const auto missing = [&out](const TForms& A, const TForms& B, const char* What) {
        for (const auto& [name, forms] : A)
            for (const bool valued : forms) {
                const auto it = B.find(name);
                if (it == B.end() || !it->second.count(valued))
                    out += std::string(What) + " -" + name + (valued ? ":" : "") + "\n";
            }
    };
    missing(Want, Got, "missing:");
    missing(Got, Want, "not an option of the program's -help:");
    return out;
}

struct TDocCase {
    const char* File;
    TProgram Program;
    TForms (*Read)(const std::string&);
};

TEST(OptionDocs, ManualPagesAndCompletionsOfferExactlyTheTablesOptions) {
    const TDocCase cases[] = {
        {"man/quarzel-cli.1", TProgram::Cli, FromManPage},
        {"man/quarzel.1", TProgram::Window, FromManPage},
        {"data/completion/quarzel-cli.bash", TProgram::Cli, FromBash},
        {"data/completion/quarzel-cli.zsh", TProgram::Cli, FromZsh},
        {"data/completion/quarzel-cli.fish", TProgram::Cli, FromFish},
    };
    for (const TDocCase& c : cases) {
        SCOPED_TRACE(c.File);
        EXPECT_EQ(Differences(FromTable(c.Program), c.Read(ReadText(c.File))), "");
    }
}

// The bash completion resolves an abbreviated valued option itself, by the first name in its
// list that the text begins: the list must keep the table's order (of the options quarzel-cli
// lists), or "-p:" would complete the
// values of another option than the one the program takes.
TEST(OptionDocs, BashCompletionResolvesValuedAbbreviationsInTableOrder) {
    const std::string text = ReadText("data/completion/quarzel-cli.bash");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(for name in ([a-z ]+); do)")));
    std::vector<std::string> got, want;
    std::istringstream names(m[1].str());
    for (std::string n; names >> n;)
        got.push_back(n);
    for (const auto& k : Keywords())
        if (k.Takes(true) && k.Help(TProgram::Cli)) want.emplace_back(k.Name);
    EXPECT_EQ(got, want);
}

} // namespace
