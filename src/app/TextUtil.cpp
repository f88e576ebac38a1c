// SPDX-License-Identifier: GPL-3.0-or-later
// Case-insensitive comparison of UTF-8 texts.
#include "app/TextUtil.h"

#include <cstddef>

namespace quarzel {

namespace {

// Compares the folded code points of A with those of B's beginning; true when all of A
// matched, with Rest telling whether B goes on.
bool FoldedPrefix(std::string_view A, std::string_view B, bool& Rest) {
    std::size_t i = 0, j = 0;
    while (i < A.size()) {
        if (j >= B.size()) return false;
        if (FoldCodePoint(DecodeUtf8(A, i)) != FoldCodePoint(DecodeUtf8(B, j))) return false;
    }
    Rest = j < B.size();
    return true;
}

} // namespace

bool SameText(std::string_view A, std::string_view B) {
    bool rest = false;
    return FoldedPrefix(A, B, rest) && !rest;
}

bool StartsText(std::string_view Prefix, std::string_view A) {
    bool rest = false;
    return FoldedPrefix(Prefix, A, rest);
}

} // namespace quarzel
