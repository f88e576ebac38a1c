// Text lookups in the program's message catalogs (English until the translation start-up runs).
#include "env/Translate.h"

namespace quarzel {

std::string gettext(std::string_view text) { return std::string(text); }
std::string dgettext(std::string_view, std::string_view text) { return std::string(text); }
std::string ResourceText(std::string_view text) { return std::string(text); }

} // namespace quarzel
