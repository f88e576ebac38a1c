// SPDX-License-Identifier: GPL-3.0-or-later
// Passwords as bytes: narrowing the typed text to the container's code page.
#pragma once

#include <string>
#include <string_view>

#include "platform/SecureMemory.h"

namespace quarzel {

// The code page a password is narrowed to. Windows-1252 is the default, so that containers made
// on Windows open with the same password; UTF-8 keeps the text's bytes.
enum class TPasswordCodePage { cp1252 = 1252, cpUtf8 = 65001 };

// "1252", "cp1252", "windows-1252", "ansi" / "utf8", "utf-8", "65001" (any case).
bool ParsePasswordCodePage(std::string_view Text, TPasswordCodePage& CodePage);

// Narrows a UTF-8 text to the code page. A character the code page cannot represent, or text that
// is no valid UTF-8, fails with a message in Error naming the problem (never the password) and
// leaves Out empty. Every intermediate copy is wiped.
bool NarrowPassword(std::string_view Text, TPasswordCodePage CodePage, SecureBytes& Out, std::string& Error);

// A Windows-1252 text as UTF-8 (the five bytes the code page leaves undefined map to the C1
// controls of the same value).
std::string Windows1252ToUtf8(std::string_view Text);
// True when the bytes are valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view Text);

} // namespace quarzel
