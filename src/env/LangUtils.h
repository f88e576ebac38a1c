// SPDX-License-Identifier: GPL-3.0-or-later
// Translation start-up: where the language configuration file lies, which language the user
// interface speaks, and the activation of that language in the catalogs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarzel {

// Full path of the language configuration file (section "Language", key "LangID"); set by
// InitTranslation, possibly moved by the options "ini" and "portable". Only read, never written.
extern std::string LanguageConfigFile;

// The command-line arguments after the program name.
std::vector<std::string> ArgumentsOf(int argc, const char* const* argv);

// Runs once, first in each program. folder: "" or relative means below the application-data
// folder; fileName: "" means ProgramName() + ".cfg"; domains are registered for resource texts
// in order; args are the command-line arguments (without the program name), scanned for "lang",
// "ini" and "portable".
void InitTranslation(std::string_view folder, std::string_view fileName,
                     const std::vector<std::string>& domains, const std::vector<std::string>& args);

// The language code (up to two characters, possibly empty): command line or configuration file,
// else the system's language.
std::string SelectLanguage(const std::vector<std::string>& args);
// The code given by a "lang" option or, without one, read from LanguageConfigFile (possibly
// empty). The options "ini" and "portable" move LanguageConfigFile first.
std::string ReadLanguageSetting(const std::vector<std::string>& args);
// The code of the user's language from the environment (LANGUAGE, then LC_ALL, LC_MESSAGES,
// LANG: the first one that is set and not empty), by the table of 27 known languages; "" for
// any other language and for the C locale.
std::string SystemLanguageCode();
// The code for one locale name such as "de_DE.UTF-8" or "nb_NO", by the same table.
std::string LanguageCodeOfLocale(std::string_view locale);

} // namespace quarzel
