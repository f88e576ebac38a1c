// Small text helpers of the application layer: case-insensitive comparison and wildcard matching.
#pragma once

#include <string>
#include <string_view>

namespace quarzel {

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
