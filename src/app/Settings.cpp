// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing the "Config" section of the settings file.
#include "app/Settings.h"

#include "app/FileList.h"
#include "env/ProgramInfo.h"
#include "env/Translate.h"
#include "filetransfer/FileErrors.h"
#include "platform/QuoteName.h"

#include <cstring>

namespace quarzel {

// Maps TConfig to the keys of one ini section and back, and works out the path of that ini file.
// DefaultSettingsFile builds the path through SettingsFileName, while ReadConfig and WriteConfig
// take the path from their caller. Both use the same key constants, so a new field needs a line in
// each; the code page is only read. DirectionFolders returns member pointers, so its order can be
// applied to any TConfig.
std::array<std::string TConfig::*, 4> DirectionFolders(TDirection Direction) {
    if (Direction == TDirection::Decrypt)
        return {&TConfig::DeSourceDir, &TConfig::DeDestDir, &TConfig::EnSourceDir, &TConfig::EnDestDir};
    return {&TConfig::EnSourceDir, &TConfig::EnDestDir, &TConfig::DeSourceDir, &TConfig::DeDestDir};
}

std::string SettingsFileName(std::string_view Folder, std::string_view PrgName) {
    std::string name = JoinPath(Folder, PrgName);
    // Tests PrgName, not the joined name: a dot in the folder, as in "/home/u/.config", would
    // otherwise suppress the extension. "tool" gives "tool.ini", "tool.cfg" stays.
    if (std::string_view(PrgName).find('.') == std::string_view::npos) name += ".ini";
    return name;
}

std::string DefaultSettingsFile() {
    return SettingsFileName(GetSpecialFolder(CSIDL_APPDATA), ProgramName());
}

TConfig ReadConfig(const std::string& IniName) {
    return ReadConfig(TIniFile(IniName));
}

TConfig ReadConfig(const TIniFile& ini) {
    using namespace settings;
    TConfig c;
    c.Top = ini.ReadInteger(Config, Top, c.Top);
    c.Left = ini.ReadInteger(Config, Left, c.Left);
    c.Direction = DirectionOfSetting(ini.ReadInteger(Config, Direction, SettingOfDirection(c.Direction)));
    c.Subdirectories = ini.ReadBool(Config, Subdirectories, c.Subdirectories);
    c.Compress = ini.ReadBool(Config, Compress, c.Compress);
    c.Algorithm = ini.ReadInteger(Config, Algorithm, c.Algorithm);
    c.EnSourceDir = ini.ReadString(Config, EnSourceDir, "");
    c.EnDestDir = ini.ReadString(Config, EnDestDir, "");
    c.DeSourceDir = ini.ReadString(Config, DeSourceDir, "");
    c.DeDestDir = ini.ReadString(Config, DeDestDir, "");
    c.CodePage = ini.ReadInteger(Config, PasswordCodePage, 1252) == 65001 ? TPasswordCodePage::cpUtf8
                                                                          : TPasswordCodePage::cp1252;
    return c;
}

void WriteConfig(const std::string& IniName, const TConfig& c) {
    TIniFile ini(IniName);
    WriteConfig(ini, c);
}

void WriteConfig(TIniFile& ini, const TConfig& c) {
    using namespace settings;
    ini.WriteInteger(Config, Top, c.Top);
    ini.WriteInteger(Config, Left, c.Left);
    ini.WriteInteger(Config, Direction, SettingOfDirection(c.Direction));
    ini.WriteBool(Config, Subdirectories, c.Subdirectories);
    ini.WriteBool(Config, Compress, c.Compress);
    ini.WriteInteger(Config, Algorithm, c.Algorithm);
    ini.WriteString(Config, EnSourceDir, c.EnSourceDir);
    ini.WriteString(Config, EnDestDir, c.EnDestDir);
    ini.WriteString(Config, DeSourceDir, c.DeSourceDir);
    ini.WriteString(Config, DeDestDir, c.DeDestDir);
}

std::string SettingsWarning(const std::string& IniName, TIniLoad Status, int Error) {
    switch (Status) {
    case TIniLoad::ilRead:
    case TIniLoad::ilMissing:
        break;
    case TIniLoad::ilNotRegular:
        return SafeFormat(
            gettext("the settings file %s is not a regular file; it is neither read nor written, "
                    "the defaults apply"),
            {QuoteName(IniName)});
    case TIniLoad::ilTooLarge:
        return SafeFormat(
            gettext("the settings file %s is larger than %d MiB; it is neither read nor written, "
                    "the defaults apply"),
            {QuoteName(IniName), static_cast<std::int64_t>(kSettingsFileLimit >> 20)});
    case TIniLoad::ilUnreadable:
        return SafeFormat(
            gettext("the settings file %s cannot be read (%s); it is not written, the defaults apply"),
            {QuoteName(IniName), std::string(std::strerror(Error))});
    }
    return {};
}

} // namespace quarzel
