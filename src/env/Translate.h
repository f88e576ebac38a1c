// SPDX-License-Identifier: GPL-3.0-or-later
// Text lookups in the program's message catalogs, and the translation facility they run on
// (GNU gettext: one language for the whole run, four text domains).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarzel {

// Translation of a text of the "default" domain (the main window's run-time texts).
std::string gettext(std::string_view text);
// Translation of a text in a named domain ("dialogs" for the dialogs' run-time texts); an empty
// domain is "default".
std::string dgettext(std::string_view domain, std::string_view text);
// Resource text: searched in "default", then "tervol10", then "units"; the text itself when no
// catalog has it.
std::string ResourceText(std::string_view text);

// Code outside namespace quarzel that says "using namespace quarzel" also sees glibc's
// char* ::gettext(const char*) (the C++ library's <locale> includes <libintl.h>). These overloads
// make such a call ambiguous, a compile error, instead of silently calling glibc.
inline std::string gettext(const char* text) {
    return gettext(std::string_view(text));
}
inline std::string dgettext(const char* domain, const char* text) {
    return dgettext(std::string_view(domain), std::string_view(text));
}

// Marks a text for the catalog check where it is not looked up on the spot (a table of texts
// that is passed to ResourceText later). Returns the text unchanged.
constexpr const char* ResourceTextMark(const char* text) noexcept {
    return text;
}

// Marks a text of the "default" domain for the catalog check where gettext looks it up later
// (a table of texts). Returns the text unchanged.
constexpr const char* GettextMark(const char* text) noexcept {
    return text;
}

// The domains searched by ResourceText, in order; the list starts with "default".
const std::vector<std::string>& ResourceDomains();
// Appends a domain to that list unless it is in it already.
void AddDomainForResourceString(std::string_view domain);

// Activates a language for every domain, whatever the process's locale settings say: a code
// without catalogs (or "en") gives the English texts. An empty code takes the language of LANG
// (cut before its first "."). The code's letter case does not matter; a code that is no locale
// name (with "/", ":" or "..") gives English.
void UseLanguage(std::string_view code);
// Applies the language chosen by UseLanguage again. The window program calls it once its
// QApplication exists, whose constructor resets the locale from the environment.
void ReapplyLanguage();
// The language UseLanguage activated, its language part in lower case ("de", or "de_AT" when it
// came from LANG), or "" for none.
const std::string& CurrentLanguage();
// The folder holding <lang>/LC_MESSAGES/<domain>.mo: <ProgramFolder>/locale when it exists, else
// <ProgramFolder>/../share/quarzel/locale.
std::string CatalogFolder();
std::string CatalogFolder(const std::string& programFolder);

} // namespace quarzel
