// SPDX-License-Identifier: GPL-3.0-or-later
// The system's message catalogs: domains bound to a folder, texts looked up in them.
#pragma once

namespace quarzel {

// Binds the message domain to the catalogs below Folder, its texts handed out as UTF-8 whatever
// the locale's character set.
void BindCatalogDomain(const char* Domain, const char* Folder) noexcept;

// The domain's translation of Key, or nullptr when no catalog has an entry for it.
const char* CatalogText(const char* Domain, const char* Key) noexcept;

// Forgets the lookups made so far, so that a language chosen since takes effect.
void ForgetCatalogLookups() noexcept;

} // namespace quarzel
