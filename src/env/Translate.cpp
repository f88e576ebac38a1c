// SPDX-License-Identifier: GPL-3.0-or-later
// Text lookups in the message catalogs. The language is forced through LANGUAGE, which glibc
// honours in every locale except "C"; so the messages locale is moved off "C" first.
#include "env/Translate.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "env/ProgramInfo.h"
#include "platform/Catalog.h"
#include "platform/Environment.h"
#include "platform/PathUtil.h"

namespace quarzel {

namespace {

// Written during start-up only (UseLanguage, AddDomainForResourceString); read by the lookups.
std::vector<std::string>& Domains() {
    static std::vector<std::string> domains{"default"};
    return domains;
}
std::string& Language() {
    static std::string language;
    return language;
}

// The four domains of the program; all are bound, whatever is registered for resource texts.
constexpr const char* kDomains[] = {"default", "tervol10", "units", "dialogs"};

// The language part in lower case, the rest as given: "DE" -> "de", "pt_BR" stays "pt_BR".
std::string NormaliseCode(std::string_view code) {
    std::string r(code);
    for (char& c : r) {
        if (c == '_' || c == '.' || c == '@') break;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return r;
}

void Bind(const std::string& folder) {
    for (const char* d : kDomains)
        BindCatalogDomain(d, folder.c_str());
    for (const std::string& d : Domains())
        BindCatalogDomain(d.c_str(), folder.c_str());
}

// The lookup key has no CR; a text written with CR LF gets its translation back with CR LF.
std::string Lookup(const char* domain, std::string_view text, bool& found) {
    found = false;
    if (text.empty()) return {}; // "" would find the catalog's header entry
    std::string key;
    key.reserve(text.size());
    bool hadCr = false;
    for (const char c : text) {
        if (c == '\r')
            hadCr = true;
        else
            key += c;
    }
    const char* r = CatalogText(domain, key.c_str());
    if (!r) return std::string(text);
    found = true;
    if (!hadCr) return r;
    std::string out;
    for (const char* p = r; *p; ++p) {
        if (*p == '\n' && (p == r || p[-1] != '\r')) out += '\r';
        out += *p;
    }
    return out;
}

} // namespace

std::string gettext(std::string_view text) {
    bool found;
    return Lookup("default", text, found);
}

std::string dgettext(std::string_view domain, std::string_view text) {
    bool found;
    return Lookup(domain.empty() ? "default" : std::string(domain).c_str(), text, found);
}

std::string ResourceText(std::string_view text) {
    for (const std::string& d : Domains()) {
        bool found;
        std::string r = Lookup(d.c_str(), text, found);
        if (found && r != text) return r;
    }
    return std::string(text);
}

const std::vector<std::string>& ResourceDomains() {
    return Domains();
}

void AddDomainForResourceString(std::string_view domain) {
    for (const std::string& d : Domains())
        if (d == domain) return;
    Domains().emplace_back(domain);
    BindCatalogDomain(Domains().back().c_str(), CatalogFolder().c_str());
}

std::string CatalogFolder(const std::string& programFolder) {
    std::string beside = programFolder + "locale";
    if (IsFolder(beside)) return beside;
    const std::string installed = programFolder + "../share/quarzel/locale";
    if (IsFolder(installed)) {
        if (std::optional<std::string> real = RealPath(installed)) return *real;
    }
    return beside;
}

std::string CatalogFolder() {
    return CatalogFolder(ProgramFolder());
}

void UseLanguage(std::string_view code) {
    std::string lang;
    if (!code.empty()) {
        lang = NormaliseCode(code);
    } else if (const char* env = std::getenv("LANG")) {
        const std::string_view v(env);
        lang = NormaliseCode(v.substr(0, v.find('.')));
    }
    if (lang == "c" || lang == "posix") lang.clear();
    // The code becomes part of the catalog path and of a ":"-separated list: anything but a
    // locale name ("..", "/", ":") would reach outside the catalog folder, so it means English.
    const bool safe = !lang.empty() && std::isalpha(static_cast<unsigned char>(lang.front())) &&
                      std::all_of(lang.begin(), lang.end(),
                                  [](char c) {
                                      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
                                             c == '@' || c == '.' || c == '-';
                                  }) &&
                      lang.find("..") == std::string::npos;
    if (!safe) lang.clear();
    Language() = lang;
    ReapplyLanguage();
}

void ReapplyLanguage() {
    // glibc ignores LANGUAGE while the messages locale is "C" (also when LANG names a locale
    // that is not installed, since setlocale then fails and leaves "C").
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    if (!current || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0) {
        if (!std::setlocale(LC_MESSAGES, "C.UTF-8")) (void)std::setlocale(LC_MESSAGES, "C.utf8");
    }
    // "C" as the only entry makes every lookup return the English text. Unchanged, the variable is
    // left alone: by a second call other threads may be running, and setenv is not thread-safe.
    const char* wanted = Language().empty() ? "C" : Language().c_str();
    if (const char* now = std::getenv("LANGUAGE"); !now || std::strcmp(now, wanted) != 0)
        SetEnvironmentVariable("LANGUAGE", wanted);
    Bind(CatalogFolder());
    ForgetCatalogLookups();
}

const std::string& CurrentLanguage() {
    return Language();
}

} // namespace quarzel
