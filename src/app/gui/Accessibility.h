// SPDX-License-Identifier: GPL-3.0-or-later
// What screen readers need from a built window: names for controls that show only a symbol, names
// for views and progress bars, radio roles for one-of-many buttons, and live status lines.
#pragma once

#include <QString>

#include <string_view>

class QProgressBar;
class QWidget;

namespace quarzel {

// One pass over a window whose texts are already translated (call it after TranslateComponent):
// - a button that shows only a symbol is named by its tooltip, and follows later changes of it;
// - the checkable buttons of an exclusive group are exposed as radio buttons (not check boxes);
// - views, progress bars and indicators known by object name get their names, looked up in the
//   window's message domain;
// - the buttons' symbols stay visible on dark themes (see ReadableIcon);
// - a status line (object name "StatusBar") is exposed as a status bar named by its text and is
//   reachable by keyboard: a new text is a name change, which screen readers speak.
void MakeAccessible(QWidget* Window, std::string_view Domain);

// The count of files done ("5 / 5") carried by the progress bar as its description (empty: none).
void SetAccessibleCount(QProgressBar* Bar, const QString& Count);

} // namespace quarzel
