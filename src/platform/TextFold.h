// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 code points, case folding as the C library does it, and the one wildcard matcher that
// listings and file searches share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarzel {

// Marks a byte that starts no valid UTF-8 sequence in DecodeUtf8's result; never a code point.
inline constexpr char32_t InvalidUtf8Byte = 0x80000000u;

// Decodes the code point at Text[I] and moves I past it. Overlong forms, surrogates, values
// beyond U+10FFFF and cut sequences are invalid: such a byte comes back as itself ored with
// InvalidUtf8Byte, and I moves by one.
char32_t DecodeUtf8(std::string_view Text, std::size_t& I);
// Appends a code point as UTF-8; a value marked InvalidUtf8Byte appends its byte unchanged.
void AppendUtf8(char32_t C, std::string& Out);

// The lower-case form of one code point as towlower gives it in a UTF-8 locale, whatever the
// process's own locale is (all of Unicode, not only the letters of one script). Invalid bytes
// come back unchanged.
char32_t FoldCodePoint(char32_t C);

// Lower-case form of a UTF-8 text for comparisons, code point by code point as FoldCodePoint
// folds it; invalid bytes are kept as they are.
std::string FoldCase(std::string_view Text);

// Equal without regard to letter case (code point by code point, as FoldCodePoint folds).
bool SameText(std::string_view A, std::string_view B);
// A begins with Prefix without regard to letter case.
bool StartsText(std::string_view Prefix, std::string_view A);

// Whole-name wildcard match without regard to letter case (FoldCodePoint on both sides, as
// fnmatch with FNM_CASEFOLD compares): "*" is any run of characters, "?" one character (code
// point), every other character stands for itself ("[" and "\" included). "*.*" matches every
// name, also one without a dot.
bool MatchesMask(std::string_view Name, std::string_view Mask);

// Whether the text holds a wildcard ("*" or "?").
bool HasWildcard(std::string_view Text);

} // namespace quarzel
