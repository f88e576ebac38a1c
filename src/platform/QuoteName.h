// SPDX-License-Identifier: GPL-3.0-or-later
// Names and other outside text made safe to print: nothing in them can move the cursor, retitle
// the terminal, turn the text around or forge a line.
#pragma once

#include <string>
#include <string_view>

namespace quarzel {

// Whether Text holds a C0 or C1 control character, DEL, a bidirectional control (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) or bytes that are not valid UTF-8.
bool NeedsQuoting(std::string_view Text);

// Text unchanged when it needs no quoting; otherwise one shell word that stands for exactly its
// bytes, as GNU ls --quoting-style=shell-escape writes it: 'e'$'\033''[2Jf.txt'. Ordinary
// characters stay in single quotes, each byte of an unsafe character becomes a $'\ooo' escape
// (\a \b \t \n \v \f \r by letter), and a quote becomes '\''.
std::string QuoteName(std::string_view Text);

} // namespace quarzel
