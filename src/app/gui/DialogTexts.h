// SPDX-License-Identifier: GPL-3.0-or-later
// Run-time texts of the dialogs, looked up in the "dialogs" domain.
#pragma once

#include <QString>

#include <string_view>

namespace quarzel {

// The translation of a dialog text; one the "dialogs" catalog lacks is looked up as a resource
// text (the toolkit's captions are there). A caption with a mnemonic ("&Close") that the catalog lacks
// falls back to the translation of the plain word, so a German window never shows it in English.
QString DialogText(std::string_view Text);

} // namespace quarzel
