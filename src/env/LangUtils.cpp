// SPDX-License-Identifier: GPL-3.0-or-later
// Translation start-up: the place of the language configuration file, the choice of language
// (command line, then that file, then the system) and its activation.
#include "env/LangUtils.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "env/ProgramInfo.h"
#include "env/Translate.h"
#include "platform/IniFile.h"
#include "platform/PathUtil.h"
#include "platform/SystemAccount.h"

namespace quarzel {

// Chooses the interface language at start-up and hands it to the translation layer.
// InitTranslation builds the default path in LanguageConfigFile, registers the text domains, then
// passes the result of SelectLanguage to UseLanguage. SelectLanguage asks ReadLanguageSetting
// first, which may move LanguageConfigFile before reading it, and turns to the environment only
// when that yields nothing. The path must therefore be set before the options are scanned, since
// the scan reuses its file name and sometimes its folder.
std::string LanguageConfigFile;

namespace {

// What became of a language file that was there but not read, for the one warning.
std::optional<TIniLoad> gLanguageFileRefused;
static_assert(kSettingsFileLimit == std::size_t{4} << 20, "the warning says 4 MiB");

// At most two characters (UTF-8 sequences are kept whole).
std::string CutToTwo(std::string_view s) {
    std::size_t end = 0;
    for (int chars = 0; chars < 2 && end < s.size(); ++chars) {
        // Takes the lead byte, then the loop below takes its continuation bytes (10xxxxxx), so a
        // cut never splits a character: "de_DE" gives "de", while "éab" gives the three bytes of
        // "éa".
        ++end;
        while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            ++end;
    }
    return std::string(s.substr(0, end));
}

std::string FolderPart(std::string_view path) { // up to and including the last "/"
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string NamePart(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Replaces the last extension (from the last "." of the name on) or appends one.
std::string ChangeExtension(std::string_view name, std::string_view ext) {
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot)) + std::string(ext);
}

// Resolves "." and ".." of an absolute path without touching the file system.
std::string Normalise(std::string_view path) {
    // Works as a stack: a name is pushed, ".." pops one and is dropped at the root, empty parts
    // and "." vanish. "/a/./b/../c/" becomes "/a/c", so a trailing "/" is lost.
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        const auto slash = path.find('/', i);
        const std::string_view part =
            path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        if (slash == std::string_view::npos) break;
        i = slash + 1;
    }
    std::string r;
    for (const std::string& p : parts)
        r += "/" + p;
    return r.empty() ? "/" : r;
}

std::string CurrentFolder() {
    return WorkingFolder();
}

// Only name is folded, so keyword must be given in lower case. "L" and "lan" both match "lang";
// "language" is longer than the keyword and does not.
bool IsPrefixNoCase(std::string_view name, std::string_view keyword) {
    if (name.size() > keyword.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != keyword[i]) return false;
    return true;
}

// The option rule of both programs: "-" or "--" before the name, a value after the first ":" or
// "=", a name matching a keyword it is a case-insensitive prefix of.
struct TOption {
    std::string_view Name;
    bool HasValue = false;
    std::string_view Value;
};

TOption SplitOption(std::string_view body) {
    TOption o;
    // Only the first separator splits, so "ini:/a=b" has the value "/a=b". Without one, sep is
    // npos and the whole body is the name. The views point into the caller's argument, which must
    // outlive the result.
    const auto sep = body.find_first_of(":=");
    o.Name = body.substr(0, sep);
    if (sep != std::string_view::npos) {
        o.HasValue = true;
        o.Value = body.substr(sep + 1);
    }
    return o;
}

// Windows primary language numbers of the system language table, with the Linux codes that
// fall on them (Norwegian Bokmål and Nynorsk share "no"; Serbian and Bosnian share "hr").
struct TLinuxLanguage {
    std::string_view Code;
    unsigned PrimaryId;
};
constexpr TLinuxLanguage kLinuxLanguages[] = {
    {"bg", 0x02}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A},
    {"fi", 0x0B}, {"fr", 0x0C}, {"hu", 0x0E}, {"it", 0x10}, {"nl", 0x13}, {"no", 0x14}, {"nb", 0x14},
    {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sr", 0x1A},
    {"bs", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"tr", 0x1F}, {"uk", 0x22}, {"sl", 0x24},
    {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
};

// The way back from number to code, with one code per number. That is how several Linux codes
// collapse: "nn" leads to 0x14 and from there to "no".
struct TSystemLanguage {
    unsigned PrimaryId;
    std::string_view Code;
};
constexpr TSystemLanguage kSystemLanguages[27] = {
    {0x02, "bg"}, {0x05, "cs"}, {0x06, "da"}, {0x07, "de"}, {0x08, "el"}, {0x09, "en"}, {0x0A, "es"},
    {0x0B, "fi"}, {0x0C, "fr"}, {0x0E, "hu"}, {0x10, "it"}, {0x13, "nl"}, {0x14, "no"}, {0x15, "pl"},
    {0x16, "pt"}, {0x18, "ro"}, {0x19, "ru"}, {0x1A, "hr"}, {0x1B, "sk"}, {0x1C, "sq"}, {0x1D, "sv"},
    {0x1F, "tr"}, {0x22, "uk"}, {0x24, "sl"}, {0x25, "et"}, {0x26, "lv"}, {0x27, "lt"},
};

} // namespace

std::vector<std::string> ArgumentsOf(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // Reserved: a regrowth would leave unwiped copies of short arguments (a password) behind.
    args.reserve(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    // Starts at 1 to skip the program name. A null entry becomes an empty string, because building
    // a std::string from null is undefined.
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    return args;
}

std::string LanguageCodeOfLocale(std::string_view locale) {
    // Cuts territory, charset and modifier: "pt_BR.UTF-8" and "pt-BR" both leave "pt". Without a
    // separator the whole name is compared.
    std::string lang(locale.substr(0, locale.find_first_of("_.@-")));
    for (char& c : lang)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const TLinuxLanguage& l : kLinuxLanguages) {
        if (l.Code != lang) continue;
        for (const TSystemLanguage& s : kSystemLanguages)
            if (s.PrimaryId == l.PrimaryId) return std::string(s.Code);
    }
    return {}; // also "C" and "POSIX"
}

// Must run before UseLanguage, which overwrites LANGUAGE with the activated code; a later call
// would read back that choice instead of the user's setting.
std::string SystemLanguageCode() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(variable);
        if (!v || !*v) continue;
        std::string_view value(v);
        if (std::string_view(variable) == "LANGUAGE") { // a list "de:en"; its first entry counts
            const auto first = value.find_first_not_of(':');
            value = first == std::string_view::npos ? std::string_view() : value.substr(first);
            value = value.substr(0, value.find(':'));
            if (value.empty()) continue;
        }
        // The first usable variable decides even if its language is unknown: LC_ALL=C with
        // LANG=de_DE gives "", not "de".
        return LanguageCodeOfLocale(value);
    }
    return {};
}

std::string ReadLanguageSetting(const std::vector<std::string>& args) {
    std::string code, given;
    bool portable = false;
    for (const std::string& arg : args) {
        if (arg == "--") break; // the rest are file arguments
        if (arg.empty() || arg.front() != '-') continue;
        std::string_view body = std::string_view(arg).substr(1);
        if (!body.empty() && body.front() == '-') body.remove_prefix(1);
        const TOption o = SplitOption(body);
        if (o.HasValue && IsPrefixNoCase(o.Name, "lang")) {
            code = CutToTwo(o.Value);
        } else if (o.HasValue && IsPrefixNoCase(o.Name, "ini")) {
            given = ExpandPlaceholders(o.Value);
        } else if (!o.HasValue && IsPrefixNoCase(o.Name, "portable")) {
            portable = true;
            if (given.empty()) given = ProgramFolder();
        }
    }

    if (!given.empty()) {
        const std::string currentName = NamePart(LanguageConfigFile);
        if (given.back() == '/') {
            LanguageConfigFile = given + currentName;
        } else {
            const std::string name = portable ? ChangeExtension(NamePart(given), ".cfg") : currentName;
            const bool hasFolder = given.find('/') != std::string::npos;
            std::string folder;
            if (given.front() == '/')
                folder = FolderPart(given);
            else if (portable)
                folder = hasFolder ? Normalise(ProgramFolder() + FolderPart(given)) : ProgramFolder();
            else
                folder = hasFolder ? Normalise(CurrentFolder() + "/" + FolderPart(given))
                                   : FolderPart(LanguageConfigFile);
            LanguageConfigFile = JoinPath(folder, name);
        }
    }

    if (!code.empty()) return code;
    TIniLoad status = TIniLoad::ilMissing;
    int error = 0;
    const TIniFile file = TIniFile::Load(LanguageConfigFile, kSettingsFileLimit, status, error);
    // Read as it is told to the user: once the language is in use (see InitTranslation).
    if (status == TIniLoad::ilNotRegular || status == TIniLoad::ilTooLarge) gLanguageFileRefused = status;
    return CutToTwo(file.ReadString("Language", "LangID", ""));
}

std::string SelectLanguage(const std::vector<std::string>& args) {
    std::string code = CutToTwo(ReadLanguageSetting(args));
    if (code.empty()) code = SystemLanguageCode();
    return code;
}

void InitTranslation(std::string_view folder, std::string_view fileName,
                     const std::vector<std::string>& domains, const std::vector<std::string>& args) {
    const std::string name = fileName.empty() ? ProgramName() + ".cfg" : std::string(fileName);
    const bool relative = folder.empty() || folder.front() != '/';
    const std::string dir =
        relative ? JoinPath(GetSpecialFolder(CSIDL_APPDATA), folder) : std::string(folder);
    LanguageConfigFile = JoinPath(dir, name);
    for (const std::string& d : domains)
        AddDomainForResourceString(d);
    gLanguageFileRefused.reset();
    UseLanguage(SelectLanguage(args));
    // Nothing else here reports a problem, but a language file that is not read must not go
    // unmentioned: the language would change without a word.
    if (gLanguageFileRefused) {
        // The text before and after the file's name, so that no format string takes outside text.
        const std::string text = *gLanguageFileRefused == TIniLoad::ilTooLarge
                                     ? gettext("the language file is larger than 4 MiB and is not read:")
                                     : gettext("the language file is not a regular file and is not read:");
        (void)std::fprintf(stderr, "%s: %s %s\n", program_invocation_short_name, text.c_str(),
                           LanguageConfigFile.c_str());
    }
}

} // namespace quarzel
