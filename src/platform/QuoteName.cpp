// SPDX-License-Identifier: GPL-3.0-or-later
// Shell-escape quoting of names that hold control characters or invalid UTF-8.
#include "platform/QuoteName.h"

#include "platform/TextFold.h"

namespace quarzel {

namespace {

bool IsUnsafe(char32_t C) {
    if (C & InvalidUtf8Byte) return true;
    if (C < 0x20 || (C >= 0x7F && C <= 0x9F)) return true; // C0, DEL, C1
    return C == 0x061C || C == 0x200E || C == 0x200F || (C >= 0x202A && C <= 0x202E) ||
           (C >= 0x2066 && C <= 0x2069);
}

void AppendEscape(unsigned char B, std::string& Out) {
    Out += '\\';
    switch (B) {
    case '\a':
        Out += 'a';
        return;
    case '\b':
        Out += 'b';
        return;
    case '\t':
        Out += 't';
        return;
    case '\n':
        Out += 'n';
        return;
    case '\v':
        Out += 'v';
        return;
    case '\f':
        Out += 'f';
        return;
    case '\r':
        Out += 'r';
        return;
    default:
        // Always three octal digits, so that a digit following in the text cannot be read as part
        // of the escape: 0x1B gives 0, 3, 3.
        Out += static_cast<char>('0' + (B >> 6));
        Out += static_cast<char>('0' + ((B >> 3) & 7));
        Out += static_cast<char>('0' + (B & 7));
    }
}

} // namespace

bool NeedsQuoting(std::string_view Text) {
    // DecodeUtf8 moves i past what it read, so the loop has no step of its own.
    for (std::size_t i = 0; i < Text.size();)
        if (IsUnsafe(DecodeUtf8(Text, i))) return true;
    return false;
}

std::string QuoteName(std::string_view Text) {
    if (!NeedsQuoting(Text)) return std::string(Text);
    std::string out = "'";
    bool inEscapes = false; // inside a $'...' run
    for (std::size_t i = 0; i < Text.size();) {
        const std::size_t start = i;
        const char32_t c = DecodeUtf8(Text, i);
        if (IsUnsafe(c)) {
            // Closes the plain quote and opens $'; unsafe characters that follow directly join the
            // same run.
            if (!inEscapes) out += "'$'";
            inEscapes = true;
            // Byte by byte, since one character may take several: U+0085 is written \302\205.
            for (std::size_t k = start; k < i; ++k)
                AppendEscape(static_cast<unsigned char>(Text[k]), out);
        } else if (c == '\'') {
            out += "'\\''"; // ends either kind of quoting and opens a plain one
            inEscapes = false;
        } else {
            // Ends the $'...' run and opens a plain quote again: a, line feed, b becomes
            // 'a'$'\n''b'.
            if (inEscapes) out += "''";
            inEscapes = false;
            out.append(Text.substr(start, i - start));
        }
    }
    // Closes whichever quote is still open, plain or $'.
    out += '\'';
    return out;
}

} // namespace quarzel
