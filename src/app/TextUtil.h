// Small text helpers of the application layer: case-insensitive comparison and wildcard matching.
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

// Lower-case form of a UTF-8 text for comparisons: ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic letters are folded; other code points and invalid bytes are kept as they are.
std::string FoldCase(std::string_view Text);

// Equal without regard to letter case (as FoldCase folds it).
bool SameText(std::string_view A, std::string_view B);
// A begins with Prefix without regard to letter case.
bool StartsText(std::string_view Prefix, std::string_view A);

// Whole-name wildcard match without regard to letter case: "*" is any run of characters, "?"
// one character (code point). "*.*" matches every name, also one without a dot.
bool MatchesMask(std::string_view Name, std::string_view Mask);

} // namespace quarzel
