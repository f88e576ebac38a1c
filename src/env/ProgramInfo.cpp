// SPDX-License-Identifier: GPL-3.0-or-later
// Program information and system folders on Linux: /proc/self/exe, the XDG folders and the
// password database stand in for the shell's special folders and the version resources.
#include "env/ProgramInfo.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/FileStatus.h"
#include "platform/PathUtil.h"
#include "platform/SystemAccount.h"

namespace quarzel {

namespace {

// An unset variable and one set to an empty value both give "", so the callers only test for
// empty. The value is copied at once because the pointer from getenv may go stale when the
// environment changes.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// XDG base folders count only when absolute; a relative value is to be ignored.
std::string XdgBase(const char* variable, const char* fallbackBelowHome) {
    std::string v = Env(variable);
    if (!v.empty() && v.front() == '/') return ExcludeTrailingSlash(v);
    return ExcludeTrailingSlash(HomeFolder()) + "/" + fallbackBelowHome;
}

// One entry of user-dirs.dirs, written as XDG_<NAME>_DIR="$HOME/..." or XDG_<NAME>_DIR="/...".
// Returns "" when the entry is missing or malformed.
std::string XdgUserDir(const std::string& name) {
    // A file that cannot be opened makes the first getline fail, so the result stays "" and
    // UserFolder goes on to its fallbacks.
    std::ifstream in(XdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    const std::string key = "XDG_" + name + "_DIR";
    std::string line, result;
    while (std::getline(in, line)) {
        std::size_t p = line.find_first_not_of(" \t");
        // The key must be the first text on the line after blanks, which also drops lines that
        // start with "#". A longer name that begins with the key is dropped by the test for "="
        // below.
        if (p == std::string::npos || line.compare(p, key.size(), key) != 0) continue;
        p = line.find_first_not_of(" \t", p + key.size());
        if (p == std::string::npos || line[p] != '=') continue;
        p = line.find_first_not_of(" \t", p + 1);
        if (p == std::string::npos || line[p] != '"') continue;
        ++p;
        std::string value;
        bool closed = false;
        // A backslash makes the next character literal, so \" adds a quote instead of ending the
        // value. A backslash at the very end of the line is kept as it is, but the value is then
        // unclosed and the line is dropped. Text after the closing quote is ignored.
        for (; p < line.size(); ++p) {
            if (line[p] == '\\' && p + 1 < line.size())
                value += line[++p];
            else if (line[p] == '"') {
                closed = true;
                break;
            } else
                value += line[p];
        }
        if (!closed) continue;
        // Only the whole word $HOME counts. With the home folder "/home/u", "$HOME/Docs" becomes
        // "/home/u/Docs", while "$HOMEX/Docs" fails here and, not starting with "/", is skipped
        // below.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            value = ExcludeTrailingSlash(HomeFolder()) + value.substr(5);
        else if (value.empty() || value.front() != '/')
            continue;
        result = ExcludeTrailingSlash(value); // the last valid entry wins, as in a shell
    }
    return result;
}

// The XDG user folder, else ~/<english> when it exists, else the home folder.
std::string UserFolder(const char* xdgName, const char* english) {
    // A configured folder is returned without a check that it exists; only the English fallback
    // name has to be present on disk.
    std::string v = XdgUserDir(xdgName);
    if (!v.empty()) return v;
    const std::string home = ExcludeTrailingSlash(HomeFolder());
    // The home folder "/" is emptied first, so that the result is "/Desktop" and not "//Desktop".
    const std::string candidate = (home == "/" ? std::string() : home) + "/" + english;
    return IsFolder(candidate) ? candidate : home;
}

// Works byte by byte, so the result has the same length and the same offsets as the input;
// ReplaceAllNoCase depends on that. The cast is needed because tolower is undefined for negative
// char values.
std::string ToLower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Replaces every occurrence of placeholder (ASCII case ignored) in text by value; the inserted
// value is not searched again.
void ReplaceAllNoCase(std::string& text, std::string_view placeholder, const std::string& value) {
    // The search runs in the lower-case copy, while the pieces are cut from the original so that
    // their letter case survives. The placeholder must be lower case to be found, and not empty,
    // or the loop would never advance.
    std::string lower = ToLower(text);
    std::string out;
    std::size_t from = 0;
    // For "/x/%AppData%/y" and "%appdata%", at is 3: "/x/" and the value are appended, from
    // becomes 12, and the append after the loop adds "/y".
    for (std::size_t at; (at = lower.find(placeholder, from)) != std::string::npos;
         from = at + placeholder.size()) {
        out.append(text, from, at - from);
        out += value;
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

std::string EnvOr(const char* variable, int csidl) {
    const std::string v = Env(variable);
    return v.empty() ? GetSpecialFolder(csidl) : v;
}

// The all-users and public folders of the original platform.
std::string AllUsersFolder() {
    return "/etc/xdg";
}
std::string PublicFolder() {
    return {};
}

// Value is a function, not a stored text, so a folder or account is looked up only when its
// placeholder occurs.
struct TPlaceholder {
    std::string_view Name; // lower case
    bool Folder;           // a trailing "/" is removed from the value
    std::string (*Value)();
};

// The order of rows matters: each row works on the result of the rows before it, so a placeholder
// brought in by a value is expanded only if its own row comes later. Names include both percent
// signs, so "%user%" does not match inside "%username%".
const TPlaceholder kFirstTable[] = {
    {"%perspath%", true, [] { return GetSpecialFolder(CSIDL_PERSONAL); }},
    {"%apppath%", true, [] { return GetSpecialFolder(CSIDL_APPDATA); }},
    {"%profile%", true, [] { return GetSpecialFolder(CSIDL_PROFILE); }},
    {"%desktop%", true, [] { return GetSpecialFolder(CSIDL_DESKTOP); }},
    {"%favorites%", true, [] { return GetSpecialFolder(CSIDL_FAVORITES); }},
    {"%progfiles%", true, [] { return GetSpecialFolder(CSIDL_PROGRAM_FILES); }},
    {"%progpath%", true, [] { return ProgramFolder(); }},
    {"%username%", false, [] { return UserName(); }},
    {"%computername%", false, [] { return ComputerName(); }},
    {"%user%", false, [] { return std::string(); }},
    {"%computer%", false, [] { return std::string(); }},
};

const TPlaceholder kSecondTable[] = {
    {"%appdata%", true, [] { return GetSpecialFolder(CSIDL_APPDATA); }},
    {"%localappdata%", true, [] { return GetSpecialFolder(CSIDL_LOCAL_APPDATA); }},
    {"%allusersprofile%", true, [] { return AllUsersFolder(); }},
    {"%public%", true, [] { return PublicFolder(); }},
    {"%programfiles%", true, [] { return EnvOr("ProgramW6432", CSIDL_PROGRAM_FILES); }},
    {"%commonprogramfiles%", true, [] { return EnvOr("CommonProgramW6432", CSIDL_PROGRAM_FILES_COMMON); }},
    {"%programfiles(x86)%", true, [] { return EnvOr("ProgramFiles(x86)", CSIDL_PROGRAM_FILES); }},
    {"%commonprogramfiles(x86)%", true,
     [] { return EnvOr("CommonProgramFiles(x86)", CSIDL_PROGRAM_FILES_COMMON); }},
    {"%programdata%", true, [] { return GetSpecialFolder(CSIDL_COMMON_APPDATA); }},
    {"%userprofile%", true, [] { return GetSpecialFolder(CSIDL_PROFILE); }},
};

} // namespace

const std::string& ProgramFile() {
    static const std::string file = ExecutablePath();
    return file;
}

// The trailing "/" is part of the contract: ReadLanguageSetting tells a folder from a file by it
// and appends relative folders directly.
const std::string& ProgramFolder() {
    static const std::string folder = [] {
        const std::string& exe = ProgramFile();
        const auto slash = exe.rfind('/');
        return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
    }();
    return folder;
}

const std::string& ProgramName() {
    static const std::string name = "quarzel";
    return name;
}

// $HOME is taken as it stands, possibly with a trailing "/", which is why the callers here strip
// it before they append anything.
std::string HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    return AccountHomeFolder();
}

// The order is the reverse of HomeFolder: the account entry wins and the environment only fills in
// when that is empty.
std::string UserName() {
    if (std::string name = AccountName(); !name.empty()) return name;
    std::string v = Env("USER");
    return v.empty() ? Env("LOGNAME") : v;
}

std::string ComputerName() {
    return HostName();
}

std::string GetSpecialFolder(int csidl) {
    switch (csidl) {
    case CSIDL_DESKTOP:
        return UserFolder("DESKTOP", "Desktop");
    case CSIDL_PERSONAL:
        return UserFolder("DOCUMENTS", "Documents");
    case CSIDL_FAVORITES:
        return {};
    case CSIDL_APPDATA:
        return XdgBase("XDG_CONFIG_HOME", ".config");
    case CSIDL_LOCAL_APPDATA:
        return XdgBase("XDG_DATA_HOME", ".local/share");
    case CSIDL_COMMON_APPDATA:
        return "/var/lib";
    case CSIDL_PROGRAM_FILES:
        return "/usr";
    case CSIDL_PROFILE:
        return ExcludeTrailingSlash(HomeFolder());
    case CSIDL_PROGRAM_FILES_COMMON:
        return "/usr/share";
    default:
        return {};
    }
}

std::string ExpandPlaceholders(std::string_view text) {
    std::string result(text);
    if (result.empty()) return result;
    // A generic lambda, because the two tables differ in length and therefore in array type.
    const auto work = [&result](const auto& table) {
        for (const TPlaceholder& row : table) {
            // The text is lowered again for each row, since an earlier row may have changed it.
            if (ToLower(result).find(row.Name) == std::string::npos) continue;
            std::string value = row.Value();
            // "%progpath%/x" with the program folder "/opt/q/" gives "/opt/q/x". A value of just
            // "/" becomes "", so "%profile%/x" still gives "/x".
            if (row.Folder && !value.empty() && value.back() == '/') value.pop_back();
            ReplaceAllNoCase(result, row.Name, value);
        }
    };
    work(kFirstTable);
    work(kSecondTable);
    return result;
}

bool ReadFileVersionInfo(const std::string& fileName, TFileVersionInfo& info) {
    // Cleared before any test, so a record the caller reuses keeps no old values when the result
    // is false.
    info = TFileVersionInfo{};
    TFileStatus want;
    if (fileName.empty() || PathStatus(fileName, want) != 0) return false;
    // Same file as the running executable, or the shared program name in the program's folder.
    bool own = false;
    // Files are compared by the Id from PathStatus, not by path text, so a different spelling of
    // the same path still matches. A candidate without a status is passed over and the other one
    // can still match.
    for (const std::string& candidate : {ProgramFile(), ProgramFolder() + ProgramName()}) {
        TFileStatus have;
        if (!candidate.empty() && PathStatus(candidate, have) == 0 && have.Id == want.Id) own = true;
    }
    if (!own) return false;
    info.Version = QUARZEL_FILE_VERSION;
    info.InternalName = QUARZEL_INTERNAL_NAME;
    return true;
}

std::string ShortVersion(std::string_view version) {
    const auto dot = version.rfind('.');
    return std::string(dot == std::string_view::npos ? version : version.substr(0, dot));
}

std::string GetVersionString(const std::string& fileName, std::string_view defaultName,
                             std::string_view defaultVersion) {
    TFileVersionInfo info;
    std::string name, version;
    if (ReadFileVersionInfo(fileName, info)) {
        name = info.InternalName;
        version = ShortVersion(info.Version);
    } else {
        // The default version is used in full, whereas the record's version loses its last part:
        // "Demo" and "2.0.1" give "Demo (Vers. 2.0.1)".
        name = defaultName;
        version = defaultVersion;
    }
    return name + " (Vers. " + version + ")";
}

} // namespace quarzel
