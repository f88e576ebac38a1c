// SPDX-License-Identifier: GPL-3.0-or-later
// Translation of a window's texts through a message domain, and Qt's own texts for the language.
#pragma once

#include <string_view>

class QCoreApplication;
class QWidget;

namespace quarzel {

// Replaces every user-visible text of the window and its children (title, texts, tool tips,
// placeholders, item texts of fixed combo boxes, group titles, tab and action texts) by its
// translation in the domain (empty: "default"). Runs once per window: a second call does
// nothing, so a translation is never looked up again as if it were an English text. Editable
// combo boxes and line-edit contents are user data and stay; a widget with the dynamic property
// "noTranslate" set is skipped with its children.
void TranslateComponent(QWidget* Window, std::string_view Domain);

// Installs Qt's own catalog (standard buttons, file dialog) when the language code is German.
// Returns true when a catalog was installed. Call after the application object exists.
bool InstallToolkitTranslation(QCoreApplication& App, std::string_view LanguageCode);
// Takes Qt's catalog out again (tests switch languages within one run).
void RemoveToolkitTranslation();

} // namespace quarzel
