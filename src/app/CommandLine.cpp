// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line parser with its prefix rule and response files, and the start-up sequence.
#include "app/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/FileField.h"
#include "container/Registration.h"
#include "env/Translate.h"
#include "filetransfer/FileErrors.h"
#include "platform/BoundedFile.h"
#include "platform/FileStatus.h"
#include "platform/QuoteName.h"
#include "platform/TextFold.h"

namespace quarzel {

TOption MatchOption(std::string_view Text, std::string& Value) {
    Value.clear();
    const auto sep = Text.find_first_of(":=");
    const bool valued = sep != std::string_view::npos;
    const auto fits = KeywordsStartingWith(Text.substr(0, sep), valued);
    if (fits.empty()) return TOption::None;
    if (valued) Value.assign(Text.substr(sep + 1)); // no temporary: it could hold a password
    return fits.front()->Option;
}

void MaskPasswordArguments(int Argc, char** Argv) {
    for (int i = 1; i < Argc; ++i) {
        const std::string_view a = Argv[i];
        if (a == "--") break;
        if (a.size() < 2 || a[0] != '-') continue;
        const std::string_view text = a.substr(a[1] == '-' ? 2 : 1);
        const auto sep = text.find_first_of(":=");
        if (sep == std::string_view::npos) continue;
        for (const TKeyword* k : KeywordsStartingWith(text.substr(0, sep), true))
            if (k->Option == TOption::Password) {
                const std::size_t at = a.size() - text.size() + sep + 1;
                std::memset(Argv[i] + at, '*', a.size() - at);
                break;
            }
    }
}

std::vector<std::string> PasswordVariablesOf(int Argc, const char* const* Argv) {
    std::vector<std::string> names;
    for (int i = 1; i < Argc; ++i) {
        const std::string_view a = Argv[i];
        if (a == "--") break;
        if (a.size() < 2 || a[0] != '-') continue;
        std::string value;
        if (MatchOption(a.substr(a[1] == '-' ? 2 : 1), value) == TOption::PassEnv && !value.empty())
            names.push_back(std::move(value));
    }
    return names;
}

namespace {

bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == 0x7F;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlankOrControl(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlankOrControl(s.back()))
        s.remove_suffix(1);
    return s;
}

// The method a value names: a leading part of a method's keyword ("aes", "blowfish", "3des",
// "twofish"), the first in method order; -1 for anything else, the empty value included.
int MethodOfValue(std::string_view v) {
    if (v.empty()) return -1; // a leading part of every name, but it names none
    for (int i = 0; i < MethodCount; ++i)
        if (StartsText(v, Methods()[static_cast<std::size_t>(i)].Keyword)) return i;
    return -1;
}

// The number of files at once a value names: 1 to 64, or 0 or "auto" for one per processor; -1
// for anything else.
int JobsOfValue(std::string_view v) {
    if (v.size() == 4 && StartsText(v, "auto")) return 0;
    if (v.empty() || v.size() > 2) return -1;
    int n = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n <= 64 ? n : -1;
}

// What "-generate:VALUE" asks for: a leading part of "words", or a length of 1 to 4 digits (its
// range depends on the method, checked when the password is made).
bool GenerateValue(std::string_view v, TStartState& S) {
    if (!v.empty() && StartsText(v, "words")) {
        S.GenerateWords = true;
        return true;
    }
    if (v.empty() || v.size() > 4 ||
        !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    S.GenerateWords = false;
    S.GenerateLength = std::stoi(std::string(v));
    return S.GenerateLength > 0;
}

// Where a response-file argument came from; nullptr for the command line itself.
struct TOrigin {
    const std::string& File;
    const TResponsePiece& Piece;
};

struct TParser {
    TStartState& S;
    SecureBytes PwdText; // the typed text, narrowed once all options are known
    std::vector<std::string> Files;
    // The first password source, to refuse a second: a file named "-password:x" that a shell
    // pattern put among the arguments must not quietly replace the password asked for.
    TOption FirstSource = TOption::None;
    std::string FirstSourceValue; // a file's or a variable's name
    std::string FirstSourceShown;

    void Report(std::string Message, const TOrigin* From) {
        if (From)
            Message = SafeFormat(gettext("%s (in %s, line %d)"),
                                 {Message, QuoteName(From->File), std::int64_t{From->Piece.Line}});
        S.Errors.push_back(std::move(Message));
    }

    // False, with the error reported, when another password source came before this one. Shown
    // is the option as it is named in messages (never with a password).
    bool PasswordSource(TOption Kind, std::string_view Shown, std::string_view Value, const TOrigin* From) {
        std::string shown(Shown);
        if (From)
            shown = SafeFormat(gettext("%s (in %s, line %d)"),
                               {shown, QuoteName(From->File), std::int64_t{From->Piece.Line}});
        if (FirstSource == TOption::None) {
            FirstSource = Kind;
            if (Kind != TOption::Password) FirstSourceValue = Value; // a password stays in PwdText only
            FirstSourceShown = std::move(shown);
            return true;
        }
        const std::string_view first =
            Kind == TOption::Password
                ? std::string_view(reinterpret_cast<const char*>(PwdText.data()), PwdText.size())
                : std::string_view(FirstSourceValue);
        if (Kind == FirstSource &&
            ConstantTimeEqual(reinterpret_cast<const std::uint8_t*>(first.data()), first.size(),
                              reinterpret_cast<const std::uint8_t*>(Value.data()), Value.size()))
            return true; // the same source twice
        if (S.PasswordConflict.empty()) {
            S.PasswordConflict = SafeFormat(gettext("two password sources, %s and %s: give only one"),
                                            {FirstSourceShown, shown});
            S.Errors.push_back(S.PasswordConflict);
        }
        return false;
    }

    // Arg is the option as written, from its dash; Text the part after the dashes.
    void Option(std::string_view Arg, std::string_view Text, const TOrigin* From) {
        const auto sep = Text.find_first_of(":=");
        const bool valued = sep != std::string_view::npos;
        const std::string_view name = Text.substr(0, sep);
        // The option as written without its value, which may be a password.
        const std::string shown = QuoteName(Arg.substr(0, Arg.size() - Text.size() + name.size()));
        const auto fits = KeywordsStartingWith(name, valued);
        if (fits.empty()) {
            if (!KeywordsStartingWith(name, !valued).empty())
                Report(SafeFormat(valued ? gettext("option '%s' takes no value")
                                         : gettext("option '%s' needs a value (%s:VALUE)"),
                                  {shown, shown}),
                       From);
            else
                Report(SafeFormat(gettext("unknown option '%s'"), {shown}), From);
            return;
        }
        // One letter picks the first keyword in table order, as the window always did; a longer
        // abbreviation that fits several is refused, since a typo would silently pick one.
        if (name.size() >= 2 && fits.size() > 1) {
            std::string list;
            for (const TKeyword* k : fits)
                list += (list.empty() ? "-" : ", -") + std::string(k->Name);
            Report(SafeFormat(gettext("ambiguous option '%s' (could be %s)"), {shown, list}), From);
        }
        std::string value;
        if (valued) value.assign(Text.substr(sep + 1));
        switch (fits.front()->Option) {
        case TOption::Methode:
            if (int m = MethodOfValue(value); m >= 0)
                S.Method = m;
            else
                Report(SafeFormat(gettext("unknown method '%s' (use aes, blowfish, 3des or twofish)"),
                                  {QuoteName(value)}),
                       From);
            break;
        case TOption::Source:
            S.SourceDir = value;
            break;
        case TOption::Output:
            S.DestDir = value;
            break;
        case TOption::Password:
            // The line rules of a response file would have changed it without a word: "|" splits,
            // ";" starts a comment. Refused rather than guessed.
            if (From && From->Piece.Altered) {
                S.Errors.push_back(SafeFormat(
                    gettext(
                        "%s, line %d: a password must not share its line with \"|\" or \";\" (the line "
                        "is split or cut there); put the password alone into a file and use -passfile:FILE"),
                    {QuoteName(From->File), std::int64_t{From->Piece.Line}}));
                break;
            }
            if (!PasswordSource(TOption::Password, shown, value, From)) break;
            PwdText.assign(value.begin(), value.end());
            S.PasswordGiven = true;
            break;
        case TOption::Encrypt:
            S.InstantRun = true;
            break;
        case TOption::Decrypt:
            S.InstantRun = true;
            S.Direction = TDirection::Decrypt;
            S.DirectionGiven = true;
            break;
        case TOption::Direction:
            if (!value.empty() && StartsText(value, "encrypt"))
                S.Direction = TDirection::Encrypt;
            else if (!value.empty() && StartsText(value, "decrypt"))
                S.Direction = TDirection::Decrypt;
            else {
                Report(SafeFormat(gettext("unknown direction '%s' (use encrypt or decrypt)"), {value}), From);
                break;
            }
            S.DirectionGiven = true;
            break;
        case TOption::Wait:
            S.Prompt = true;
            break;
        case TOption::Compress:
            S.Compress = true;
            break;
        case TOption::Recurse:
            S.Recurse = true;
            break;
        case TOption::Info:
            S.Info = true;
            break;
        case TOption::Help:
            S.Help = true;
            break;
        case TOption::Version:
            S.Version = true;
            break;
        case TOption::Test:
            S.TestOnly = true;
            break;
        case TOption::List:
            S.ListOnly = true;
            break;
        case TOption::PassFile:
            if (PasswordSource(TOption::PassFile, QuoteName(Arg), value, From)) S.PasswordFile = value;
            break;
        case TOption::PassEnv:
            if (PasswordSource(TOption::PassEnv, QuoteName(Arg), value, From)) S.PasswordEnv = value;
            break;
        case TOption::CodePage:
            if (!ParsePasswordCodePage(value, S.CodePage))
                Report(SafeFormat(gettext("Unknown code page \"%s\" (use 1252 or utf8)"), {QuoteName(value)}),
                       From);
            break;
        case TOption::Jobs:
            if (int n = JobsOfValue(value); n >= 0)
                S.Jobs = n;
            else
                Report(SafeFormat(gettext("Invalid number of jobs \"%s\" (use 1 to 64, or 0 or auto for one "
                                          "per processor, at most 8)"),
                                  {QuoteName(value)}),
                       From);
            break;
        case TOption::Generate:
            S.Generate = true;
            if (valued && !GenerateValue(value, S))
                Report(SafeFormat(gettext("unknown -generate value '%s' (use -generate, -generate:words, or "
                                          "-generate:N for a password of N characters)"),
                                  {QuoteName(value)}),
                       From);
            break;
        case TOption::Lang:
        case TOption::Ini:
        case TOption::Portable:
        case TOption::None:
            break; // the translation start-up's
        }
        SecureWipeString(value);
    }

    // One argument by the steps that also apply inside a response file.
    void Piece(std::string_view Arg, const TOrigin* From) {
        if (Arg.empty()) return;
        if (Arg.front() == '-') {
            std::string_view text = Arg.substr(1);
            if (!text.empty() && text.front() == '-') text.remove_prefix(1); // "--name" as "-name"
            Option(Arg, text, From);
        } else {
            Files.emplace_back(Arg);
        }
    }
};

} // namespace

std::string ResponseFileError(const std::string& File, int Error) {
    if (Error == ENODEV)
        return SafeFormat(
            gettext("cannot read the response file %s: it is neither a regular file nor a pipe"),
            {QuoteName(File)});
    if (Error == EFBIG)
        return SafeFormat(gettext("cannot read the response file %s: it is larger than %d MiB"),
                          {QuoteName(File), static_cast<std::int64_t>(kResponseFileLimit >> 20)});
    return SafeFormat(gettext("cannot read the response file %s: %s"),
                      {QuoteName(File), std::string(std::strerror(Error))});
}

int ReadResponseFile(const std::string& Path, TResponsePieces& Pieces) {
    Pieces.clear();
    // Into wiped memory only: a response file may hold a password.
    SecureBytes bytes;
    int err = 0;
    switch (ReadBoundedFile(Path, kResponseFileLimit, TFileKinds::RegularOrPipe, bytes, err)) {
    case TBoundedRead::brOk:
        break;
    case TBoundedRead::brNotAllowed: {
        TFileStatus st;
        return PathStatus(Path, st) == 0 && st.Kind == TFileKind::Folder ? EISDIR : ENODEV;
    }
    case TBoundedRead::brTooLarge:
        return EFBIG;
    case TBoundedRead::brMissing:
    case TBoundedRead::brFailed:
        return err;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string converted;
    if (!IsValidUtf8(text)) {
        converted = Windows1252ToUtf8(text);
        text = converted;
    }
    for (int line = 1; !text.empty(); ++line) {
        const auto eol = text.find('\n');
        std::string_view l = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        bool altered = false;
        if (auto semi = l.find(';'); semi != std::string_view::npos) {
            l = l.substr(0, semi);
            altered = true;
        }
        l = Trim(l);
        if (l.empty()) continue;
        altered = altered || l.find('|') != std::string_view::npos;
        for (;;) {
            const auto bar = l.find('|');
            // Filled in place: a temporary would leave a short piece's text on the stack.
            TResponsePiece& piece = Pieces.emplace_back();
            piece.Text.assign(l.substr(0, bar));
            piece.Line = line;
            piece.Altered = altered;
            if (bar == std::string_view::npos) break;
            l.remove_prefix(bar + 1);
        }
    }
    SecureWipeString(converted);
    return 0;
}

void ParseCommandLine(const std::vector<std::string>& Args, const std::string& CurrentDir, TStartState& S) {
    if (Args.empty()) {
        S.CmdOptions = false;
        return;
    }
    S.CmdOptions = true;
    S.Direction = TDirection::Encrypt;
    S.SourceDir = CurrentDir;
    S.DestDir = CurrentDir;
    S.Compress = S.Recurse = S.Info = false;

    TParser p{S, {}, {}};
    bool optionsEnded = false;
    for (const auto& arg : Args) {
        if (arg.empty()) continue;
        if (optionsEnded) {
            // A name from a shell pattern or a file manager: one entry even when it holds ";".
            p.Files.push_back(FileFieldEntry(arg));
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg.front() == '@') {
            const std::string file = arg.substr(1);
            TResponsePieces pieces;
            if (const int err = ReadResponseFile(file, pieces)) {
                S.Errors.push_back(ResponseFileError(file, err));
                continue;
            }
            // "--" in a response file ends the options for the rest of that file.
            bool fileOptionsEnded = false;
            for (const auto& piece : pieces) {
                const TOrigin from{file, piece};
                if (piece.Text.empty()) continue; // as among the arguments
                if (fileOptionsEnded)
                    p.Files.push_back(FileFieldEntry(piece.Text));
                else if (piece.Text == "--")
                    fileOptionsEnded = true;
                else
                    p.Piece(piece.Text, &from);
            }
        } else {
            p.Piece(arg, nullptr);
        }
    }
    if (!p.Files.empty()) {
        S.HasFileArguments = true;
        S.FileField.clear();
        for (std::size_t i = 0; i < p.Files.size(); ++i) {
            if (i) S.FileField += ';';
            S.FileField += p.Files[i];
        }
    }
    if (!S.PasswordConflict.empty()) {
        // None of them is used: the run does not start (the window starts none either).
        S.PasswordGiven = S.InstantRun = false;
        S.PasswordFile.clear();
        S.PasswordEnv.clear();
    }
    if (S.PasswordGiven) {
        std::string error;
        const std::string_view text(reinterpret_cast<const char*>(p.PwdText.data()), p.PwdText.size());
        S.HasPwd = NarrowPassword(text, S.CodePage, S.Pwd, error);
        if (!S.HasPwd) S.Errors.push_back(error);
    }
}

void StartUp(const std::string& IniName, const std::vector<std::string>& Args, const std::string& CurrentDir,
             TStartState& S) {
    using namespace settings;
    S.IniName = IniName;
    TIniLoad status = TIniLoad::ilMissing;
    int error = 0;
    S.Settings = TIniFile::Load(IniName, kSettingsFileLimit, status, error);
    if (std::string w = SettingsWarning(IniName, status, error); !w.empty())
        S.Warnings.push_back(std::move(w));
    S.SourceHistory.LoadFromIni(S.Settings, SourceHistory);
    S.DestHistory.LoadFromIni(S.Settings, DestHistory);
    S.Config = ReadConfig(S.Settings);
    S.Direction = S.Config.Direction;
    S.Recurse = S.Config.Subdirectories;
    S.Compress = S.Config.Compress;
    S.Method = S.Config.Algorithm;
    S.CodePage = S.Config.CodePage;
    const auto folders = DirectionFolders(S.Direction);
    S.SourceDir = S.Config.*folders[0];
    S.DestDir = S.Config.*folders[1];
    S.LSrc = S.Config.*folders[2];
    S.LDest = S.Config.*folders[3];
    S.Pwd.clear();
    S.HasPwd = false;
    S.InstantRun = S.Prompt = false;
    ParseCommandLine(Args, CurrentDir, S);
    if (!S.HasFileArguments) {
        if (S.SourceDir.empty() && !S.SourceHistory.Empty()) S.SourceDir = S.SourceHistory.Strings(0);
        if (S.DestDir.empty() && !S.DestHistory.Empty()) S.DestDir = S.DestHistory.Strings(0);
        S.FilesHistory.LoadFromIni(S.Settings, FilesHistory);
        if (!S.FilesHistory.Empty()) S.FileField = S.FilesHistory.Strings(0);
    }
}

} // namespace quarzel
