// SPDX-License-Identifier: GPL-3.0-or-later
// Program information and system folders: own name, folder and version, the user's special
// folders, and the expansion of path placeholders such as "%appdata%".
#pragma once

#include <string>
#include <string_view>

namespace quarzel {

// The folder of the running executable with a trailing "/"; fixed for the run.
const std::string& ProgramFolder();
// The name both programs share ("quarzel"), so that the window and the command line use one
// settings file and one language file.
const std::string& ProgramName();
// Full path of the running executable.
const std::string& ProgramFile();

// Special folders by their classic numbers. Only these are known; any other number gives "".
inline constexpr int CSIDL_DESKTOP = 0;
inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_FAVORITES = 6;
inline constexpr int CSIDL_APPDATA = 26;
inline constexpr int CSIDL_LOCAL_APPDATA = 28;
inline constexpr int CSIDL_COMMON_APPDATA = 35; // program data
inline constexpr int CSIDL_PROGRAM_FILES = 38;
inline constexpr int CSIDL_PROFILE = 40;
inline constexpr int CSIDL_PROGRAM_FILES_COMMON = 43;

// The folder's path without a trailing "/" (except "/" itself), "" when there is none. Read from
// the environment at each call (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, user-dirs.dirs):
//   0 desktop and 5 documents: the XDG user folder, else ~/Desktop or ~/Documents when it
//   exists, else the home folder; 6 favourites: ""; 26: $XDG_CONFIG_HOME or ~/.config;
//   28: $XDG_DATA_HOME or ~/.local/share; 35: /var/lib; 38: /usr; 40: the home folder;
//   43: /usr/share.
std::string GetSpecialFolder(int csidl);

// The home folder: $HOME when set, else the password database's entry.
std::string HomeFolder();
// The login name (password database, else $USER / $LOGNAME) and the host name.
std::string UserName();
std::string ComputerName();

// Replaces every known placeholder, compared without regard to case ("%perspath%", "%appdata%",
// "%username%", ...); folder values lose a trailing "/", so "%appdata%/x" has exactly one.
std::string ExpandPlaceholders(std::string_view text);

struct TFileVersionInfo {
    std::string Company;
    std::string Description;
    std::string Version;
    std::string InternalName;
    std::string Copyright;
    std::string Comments;
};

// Linux files carry no version resources; the program's own record comes from the build. It is
// found for the running executable and for ProgramFolder() + ProgramName(); every other file
// gives false (and a cleared record).
bool ReadFileVersionInfo(const std::string& fileName, TFileVersionInfo& info);
// "<name> (Vers. <version>)": the record's InternalName and Version without its last dotted
// part, or the defaults for a file without a record.
std::string GetVersionString(const std::string& fileName, std::string_view defaultName,
                             std::string_view defaultVersion);
// A version without its last dotted part: "3.1.0.0" -> "3.1.0"; "7" stays "7".
std::string ShortVersion(std::string_view version);

} // namespace quarzel
