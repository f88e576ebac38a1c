// The command-line parser with its prefix rule and response files, and the start-up sequence.
#include "app/CommandLine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/TextUtil.h"
#include "env/Translate.h"
#include "filetransfer/FileErrors.h"
#include "platform/Stream.h"

namespace quarzel {

const std::vector<TKeyword>& Keywords() {
    static const std::vector<TKeyword> table = {
        {"methode", TOption::Methode, true},
        {"source", TOption::Source, true},
        {"output", TOption::Output, true},
        {"password", TOption::Password, true},
        {"encrypt", TOption::Encrypt, false},
        {"decrypt", TOption::Decrypt, false},
        {"wait", TOption::Wait, false},
        {"compress", TOption::Compress, false},
        {"recurse", TOption::Recurse, false},
        {"info", TOption::Info, false},
        // Added later, and placed after the first ten so that their prefixes keep their meaning.
        {"help", TOption::Help, false},
        {"version", TOption::Version, false},
        {"test", TOption::Test, false},
        {"list", TOption::List, false},
        {"passfile", TOption::PassFile, true},
        {"passenv", TOption::PassEnv, true},
        {"codepage", TOption::CodePage, true},
        {"jobs", TOption::Jobs, true},
    };
    return table;
}

TOption MatchOption(std::string_view Text, std::string& Value) {
    Value.clear();
    const auto sep = Text.find_first_of(":=");
    const bool valued = sep != std::string_view::npos;
    const std::string_view name = valued ? Text.substr(0, sep) : Text;
    for (const auto& k : Keywords()) {
        if (k.Valued != valued || !StartsText(name, k.Name)) continue;
        if (valued) Value = std::string(Text.substr(sep + 1));
        return k.Option;
    }
    return TOption::None;
}

void MaskPasswordArguments(int Argc, char** Argv) {
    bool optionsEnded = false;
    for (int i = 1; i < Argc; ++i) {
        std::string_view a = Argv[i];
        if (a == "--") optionsEnded = true;
        if (optionsEnded || a.size() < 2 || a[0] != '-') continue;
        std::string_view text = a.substr(a[1] == '-' ? 2 : 1);
        std::string value;
        if (MatchOption(text, value) == TOption::Password) {
            const auto sep = a.find_first_of(":=");
            std::memset(Argv[i] + sep + 1, '*', a.size() - sep - 1);
        }
        SecureWipeString(value);
    }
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

// The method a value names: a leading part of "aes", "blowfish", "3des" or "twofish", in that
// order; -1 for anything else.
int MethodOfValue(std::string_view v) {
    const char* names[] = {"aes", "blowfish", "3des", "twofish"};
    for (int i = 0; i < 4; ++i)
        if (StartsText(v, names[i])) return i;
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

struct TParser {
    TStartState& S;
    SecureBytes PwdText; // the typed text, narrowed once all options are known
    std::vector<std::string> Files;

    void Option(std::string_view Text) {
        std::string value;
        switch (MatchOption(Text, value)) {
        case TOption::Methode:
            if (int m = MethodOfValue(value); m >= 0) S.Method = m;
            break;
        case TOption::Source:
            S.SourceDir = value;
            break;
        case TOption::Output:
            S.DestDir = value;
            break;
        case TOption::Password:
            PwdText = ToSecureBytes(value);
            S.PasswordGiven = true;
            break;
        case TOption::Encrypt:
            S.InstantRun = true;
            break;
        case TOption::Decrypt:
            S.InstantRun = true;
            S.Direction = 1;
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
            S.PasswordFile = value;
            break;
        case TOption::PassEnv:
            S.PasswordEnv = value;
            break;
        case TOption::CodePage:
            if (!ParsePasswordCodePage(value, S.CodePage))
                S.Errors.push_back(
                    SafeFormat(gettext("Unknown code page \"%s\" (use 1252 or utf8)"), {value}));
            break;
        case TOption::Jobs:
            if (int n = JobsOfValue(value); n >= 0)
                S.Jobs = n;
            else
                S.Errors.push_back(
                    SafeFormat(gettext("Invalid number of jobs \"%s\" (use 1 to 64, or 0 or auto for one per "
                                       "processor)"),
                               {value}));
            break;
        case TOption::None:
            break; // options of other parts of the program, and unknown ones
        }
        SecureWipeString(value);
    }

    // One argument by the steps that also apply inside a response file.
    void Piece(std::string_view Arg) {
        if (Arg.empty()) return;
        if (Arg.front() == '-') {
            std::string_view text = Arg.substr(1);
            if (!text.empty() && text.front() == '-') text.remove_prefix(1); // "--name" as "-name"
            Option(text);
        } else {
            Files.emplace_back(Arg);
        }
    }
};

} // namespace

namespace {

// The file's bytes, read into wiped memory only: a response file may hold a password. A read
// error ends the data like the end of the file.
bool ReadWholeFile(const std::string& Path, SecureBytes& Out) {
    std::unique_ptr<TFileStream> f;
    try {
        f = std::make_unique<TFileStream>(Path, FileMode::OpenRead);
    } catch (const EStreamError&) {
        return false;
    }
    std::size_t used = 0;
    try {
        for (;;) {
            if (Out.size() - used < 4096) Out.resize(std::max<std::size_t>(2 * Out.size(), 4096));
            const std::size_t n = f->Read(Out.data() + used, Out.size() - used);
            if (n == 0) break;
            used += n;
        }
    } catch (const EStreamError&) {
    }
    Out.resize(used);
    return true;
}

} // namespace

bool ReadResponseFile(const std::string& Path, std::vector<std::string>& Pieces) {
    Pieces.clear();
    struct stat st {};
    if (stat(Path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    SecureBytes bytes;
    if (!ReadWholeFile(Path, bytes)) return false;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string converted;
    if (!IsValidUtf8(text)) {
        converted = Windows1252ToUtf8(text);
        text = converted;
    }
    // Never longer than the text: each line break becomes at most one "|".
    std::string joined;
    joined.reserve(text.size());
    while (!text.empty()) {
        const auto eol = text.find('\n');
        std::string_view l = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (auto semi = l.find(';'); semi != std::string_view::npos) l = l.substr(0, semi);
        l = Trim(l);
        if (l.empty()) continue;
        if (!joined.empty()) joined += '|';
        joined += l;
    }
    SecureWipeString(converted);
    if (joined.empty()) return true;
    std::size_t start = 0;
    while (start <= joined.size()) {
        auto end = joined.find('|', start);
        if (end == std::string::npos) end = joined.size();
        Pieces.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    SecureWipeString(joined);
    return true;
}

void ParseCommandLine(const std::vector<std::string>& Args, const std::string& CurrentDir, TStartState& S) {
    if (Args.empty()) {
        S.CmdOptions = false;
        return;
    }
    S.CmdOptions = true;
    S.Direction = 0;
    S.SourceDir = CurrentDir;
    S.DestDir = CurrentDir;
    S.Compress = S.Recurse = S.Info = false;

    TParser p{S, {}, {}};
    bool optionsEnded = false;
    for (const auto& arg : Args) {
        if (arg.empty()) continue;
        if (optionsEnded) {
            p.Files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg.front() == '@') {
            std::vector<std::string> pieces;
            if (ReadResponseFile(arg.substr(1), pieces))
                for (auto& piece : pieces) {
                    if (piece != "--") p.Piece(piece);
                    SecureWipeString(piece); // a response file may hold a password
                }
        } else {
            p.Piece(arg);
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
    if (S.PasswordGiven) {
        std::string error;
        const std::string_view text(reinterpret_cast<const char*>(p.PwdText.data()), p.PwdText.size());
        if (!NarrowPassword(text, S.CodePage, S.Pwd, error)) S.Errors.push_back(error);
    }
}

void StartUp(const std::string& IniName, const std::vector<std::string>& Args, const std::string& CurrentDir,
             TStartState& S) {
    using namespace settings;
    S.IniName = IniName;
    S.SourceHistory.LoadFromIni(IniName, SourceHistory);
    S.DestHistory.LoadFromIni(IniName, DestHistory);
    S.Config = ReadConfig(IniName);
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
    S.InstantRun = S.Prompt = false;
    ParseCommandLine(Args, CurrentDir, S);
    if (!S.HasFileArguments) {
        if (S.SourceDir.empty() && !S.SourceHistory.Empty()) S.SourceDir = S.SourceHistory.Strings(0);
        if (S.DestDir.empty() && !S.DestHistory.Empty()) S.DestDir = S.DestHistory.Strings(0);
        S.FilesHistory.LoadFromIni(IniName, FilesHistory);
        if (!S.FilesHistory.Empty()) S.FileField = S.FilesHistory.Strings(0);
    }
}

} // namespace quarzel
