// SPDX-License-Identifier: GPL-3.0-or-later
// The message catalogs over GNU gettext from glibc.
#include "platform/Catalog.h"

#include <libintl.h>

namespace quarzel {

void BindCatalogDomain(const char* Domain, const char* Folder) noexcept {
    ::bindtextdomain(Domain, Folder);
    ::bind_textdomain_codeset(Domain, "UTF-8"); // else glibc converts to the locale's charset
}

const char* CatalogText(const char* Domain, const char* Key) noexcept {
    const char* r = ::dgettext(Domain, Key);
    return r == Key ? nullptr : r; // glibc hands back the key itself when there is no entry
}

void ForgetCatalogLookups() noexcept {
    ::textdomain(::textdomain(nullptr)); // setting the domain flushes glibc's cache
}

} // namespace quarzel
