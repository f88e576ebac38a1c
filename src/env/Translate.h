// Text lookups in the program's message catalogs.
#pragma once

#include <string>
#include <string_view>

namespace quarzel {

// Translation of a text of the "default" domain (the main window's run-time texts).
std::string gettext(std::string_view text);
// Translation of a text in a named domain ("dialogs" for the dialogs' run-time texts).
std::string dgettext(std::string_view domain, std::string_view text);
// Resource text: searched in "default", then "tervol10", then "units"; the text itself when no
// catalog has it.
std::string ResourceText(std::string_view text);

} // namespace quarzel
