// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 decoding, case folding through a UTF-8 C locale, and the wildcard matcher.
#include "platform/TextFold.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <vector>

namespace quarzel {

char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto at = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F);
    };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
        char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | at(1);
        i += 2;
        return c;
    }
    if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
        char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
            i += 3;
            return c;
        }
    }
    if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
        char32_t c = (static_cast<char32_t>(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            i += 4;
            return c;
        }
    }
    ++i;
    return InvalidUtf8Byte | b0;
}

void AppendUtf8(char32_t c, std::string& out) {
    if (c & InvalidUtf8Byte) {
        out += static_cast<char>(c & 0xFF);
    } else if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// A UTF-8 character-type locale of its own: the process may run under "C" or a legacy locale,
// and the names on disk are UTF-8 either way. Made once, never freed (it lives as long as the
// process).
locale_t Utf8Locale() {
    static const locale_t loc = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
        return static_cast<locale_t>(nullptr);
    }();
    return loc;
}

// Used only where no UTF-8 locale is installed at all: the letters of the common European
// scripts.
char32_t FoldWithoutLocale(char32_t c) {
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32; // Latin-1
    if (c >= 0x100 && c <= 0x17F) {                         // Latin Extended-A
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        if (c == 0x178) return 0xFF; // Ÿ's small letter is in Latin-1
        return (c & 1) ? c : c + 1;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32; // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;               // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

std::vector<char32_t> FoldedCodePoints(std::string_view s) {
    std::vector<char32_t> r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        r.push_back(FoldCodePoint(DecodeUtf8(s, i)));
    return r;
}

} // namespace

char32_t FoldCodePoint(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c & InvalidUtf8Byte) return c;
    const locale_t loc = Utf8Locale();
    if (loc == static_cast<locale_t>(nullptr)) return FoldWithoutLocale(c);
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), loc));
}

std::string FoldCase(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size();)
        AppendUtf8(FoldCodePoint(DecodeUtf8(Text, i)), out);
    return out;
}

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

bool HasWildcard(std::string_view Text) {
    return Text.find_first_of("*?") != std::string_view::npos;
}

bool MatchesMask(std::string_view Name, std::string_view Mask) {
    if (Mask == "*.*") return true; // the default filter: also names without a dot
    const auto n = FoldedCodePoints(Name);
    const auto m = FoldedCodePoints(Mask);
    // Iterative glob with one backtrack point: linear in practice, no recursion.
    std::size_t ni = 0, mi = 0, starM = SIZE_MAX, starN = 0;
    while (ni < n.size()) {
        if (mi < m.size() && (m[mi] == U'?' || (m[mi] != U'*' && m[mi] == n[ni]))) {
            ++ni;
            ++mi;
        } else if (mi < m.size() && m[mi] == U'*') {
            starM = mi++;
            starN = ni;
        } else if (starM != SIZE_MAX) {
            mi = starM + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (mi < m.size() && m[mi] == U'*')
        ++mi;
    return mi == m.size();
}

} // namespace quarzel
