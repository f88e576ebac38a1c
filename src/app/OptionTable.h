// SPDX-License-Identifier: GPL-3.0-or-later
// The one table of command-line options: each option's name, what value it takes and its line in
// the usage text of each program. The parser matches against it, both programs build their
// -help from it, and a test holds the manual pages and the shell completions to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarzel {

// Keywords in the order in which a prefix is resolved; those after "info" came later and are
// placed last so that no earlier prefix changes its meaning.
enum class TOption {
    Methode,
    Source,
    Output,
    Password,
    Encrypt,
    Decrypt,
    Wait,
    Compress,
    Recurse,
    Info,
    Help,
    Version,
    Test,
    List,
    PassFile,
    PassEnv,
    CodePage,
    Jobs,
    Generate,
    Lang, // the three options of the translation start-up, read there; the parser only knows them
    Ini,
    Portable,
    Direction, // the direction without a run at once (file-manager menus, launcher actions)
    None
};

// Whether an option is written "-name" (None), "-name:VALUE" (Required) or either (Optional).
enum class TValueKind { None, Required, Optional };

// The two programs whose usage texts come from the table.
enum class TProgram { Cli, Window };

struct TKeyword {
    std::string_view Name;
    TOption Option;
    TValueKind Kind;
    // For the usage text, each looked up when it is shown: the value's placeholder ("DIR"), and
    // the help of quarzel-cli and of quarzel ("\n" continues on the next line of the help
    // column). A program whose help is nullptr does not list the option (it still parses it).
    const char* Value = nullptr;
    const char* CliHelp = nullptr;
    const char* WindowHelp = nullptr;

    // Whether the option may be written with a value (Valued) or without one.
    [[nodiscard]] bool Takes(bool Valued) const {
        return Kind == TValueKind::Optional || (Kind == TValueKind::Required) == Valued;
    }
    [[nodiscard]] const char* Help(TProgram Program) const {
        return Program == TProgram::Cli ? CliHelp : WindowHelp;
    }
};
const std::vector<TKeyword>& Keywords();

// Every keyword that can be written with (Valued) or without a value and that Name is a leading
// part of, in table order.
std::vector<const TKeyword*> KeywordsStartingWith(std::string_view Name, bool Valued);

// The option list of a program's usage text, translated: one entry per option the program lists,
// in table order (the order in which one letter picks), then "@FILE" and "--"; the help texts
// aligned in one column.
std::string OptionsUsage(TProgram Program);

} // namespace quarzel
