// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file shared by the window and the command line: its path and the "Config" section.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/Direction.h"
#include "app/Password.h"
#include "platform/IniFile.h"

namespace quarzel {

// Section and key names of the settings file, in one place.
namespace settings {
inline constexpr std::string_view Config = "Config";
inline constexpr std::string_view Top = "Top";
inline constexpr std::string_view Left = "Left";
inline constexpr std::string_view Direction = "Direction";
inline constexpr std::string_view Subdirectories = "Subdirectories";
inline constexpr std::string_view Compress = "Compress";
inline constexpr std::string_view Algorithm = "Algorithm";
inline constexpr std::string_view EnSourceDir = "EnSourceDir";
inline constexpr std::string_view EnDestDir = "EnDestDir";
inline constexpr std::string_view DeSourceDir = "DeSourceDir";
inline constexpr std::string_view DeDestDir = "DeDestDir";
// The code page passwords are narrowed to: 1252 (default) or 65001 (UTF-8).
inline constexpr std::string_view PasswordCodePage = "PasswordCodePage";
// History sections of the three input fields.
inline constexpr std::string_view SourceHistory = "Source";
inline constexpr std::string_view DestHistory = "Dest";
inline constexpr std::string_view FilesHistory = "Files";
} // namespace settings

// The "Config" section; the defaults are those of a first start.
struct TConfig {
    int Top = 296;
    int Left = 355;
    TDirection Direction = TDirection::Encrypt;
    bool Subdirectories = false;
    bool Compress = false;
    int Algorithm = 0; // 0 AES 256, 1 Blowfish, 2 Triple-DES, 3 Twofish
    std::string EnSourceDir, EnDestDir, DeSourceDir, DeDestDir;
    TPasswordCodePage CodePage = TPasswordCodePage::cp1252;
};

// The folder keys of a direction, in the window's order: its source and destination folders,
// then those of the other direction, which the window keeps for a switch: De* for decrypt, En*
// for encrypt.
std::array<std::string TConfig::*, 4> DirectionFolders(TDirection Direction);

// Folder joined with the program name; ".ini" is appended only when the name has no ".". An
// empty folder gives the name alone.
std::string SettingsFileName(std::string_view Folder, std::string_view PrgName);
// The settings file of this user: the application-data folder and the program name.
std::string DefaultSettingsFile();

// A missing file or key yields the default; booleans are integers, non-zero is true. A code page
// other than 65001 reads as Windows-1252.
TConfig ReadConfig(const TIniFile& Ini);
TConfig ReadConfig(const std::string& IniName);
// Writes the keys of the section the window saves at its end (unless it had arguments); the
// password code page is a setting edited by hand and is left as it is.
// Raises EIniFileException when the file cannot be written.
void WriteConfig(TIniFile& Ini, const TConfig& Config);
void WriteConfig(const std::string& IniName, const TConfig& Config);

// The warning for a settings file that was not read as it is, naming it; "" when it was read
// or is missing. Such a file is left as it is.
std::string SettingsWarning(const std::string& IniName, TIniLoad Status, int Error);

} // namespace quarzel
