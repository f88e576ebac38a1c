// SPDX-License-Identifier: GPL-3.0-or-later
// Password narrowing by the Windows-1252 table, and the Windows-1252 decoding of response files.
#include "app/Password.h"

#include "env/Translate.h"
#include "platform/TextFold.h"

namespace quarzel {

namespace {

// Unicode values of the bytes 0x80..0x9F in Windows-1252 (0 marks the five undefined bytes).
constexpr char16_t kHigh1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 byte of a character, -1 for none.
int Windows1252ByteOf(char32_t C) {
    if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) return static_cast<int>(C);
    for (int b = 0; b < 32; ++b)
        if (kHigh1252[b] != 0 && kHigh1252[b] == C) return 0x80 + b;
    return -1;
}

} // namespace

bool ParsePasswordCodePage(std::string_view Text, TPasswordCodePage& CodePage) {
    for (const char* s : {"1252", "cp1252", "windows-1252", "ansi"})
        if (SameText(Text, s)) {
            CodePage = TPasswordCodePage::cp1252;
            return true;
        }
    for (const char* s : {"utf8", "utf-8", "65001"})
        if (SameText(Text, s)) {
            CodePage = TPasswordCodePage::cpUtf8;
            return true;
        }
    return false;
}

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (DecodeUtf8(s, i) & InvalidUtf8Byte) return false;
    return true;
}

std::string Windows1252ToUtf8(std::string_view Text) {
    std::string out;
    // Room for the longest result (three bytes per byte), so that no regrowth leaves an unwiped
    // copy behind when the text holds a password.
    out.reserve(3 * Text.size());
    for (char ch : Text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b < 0xA0 && kHigh1252[b - 0x80] != 0)
            AppendUtf8(kHigh1252[b - 0x80], out);
        else
            AppendUtf8(b, out);
    }
    return out;
}

bool NarrowPassword(std::string_view Text, TPasswordCodePage CodePage, SecureBytes& Out, std::string& Error) {
    Out.clear();
    Error.clear();
    if (!IsValidUtf8(Text)) {
        Error = gettext("The password is not valid UTF-8 text.");
        return false;
    }
    if (CodePage == TPasswordCodePage::cpUtf8) {
        Out = ToSecureBytes(Text);
        return true;
    }
    // Our own table, not iconv: opening a converter loads the C library's conversion modules,
    // which fails without a word of the reason under a tight descriptor limit. A character
    // without a Windows-1252 form is refused, never replaced, or the password would silently
    // become weaker (the C1 controls and the five undefined bytes have none, as for iconv).
    SecureBytes buf;
    buf.reserve(Text.size()); // Windows-1252 never needs more bytes than UTF-8; no regrowth
    for (std::size_t i = 0; i < Text.size();) {
        const char32_t c = DecodeUtf8(Text, i);
        const int b = Windows1252ByteOf(c);
        if (b < 0) {
            Error = gettext("The password contains a character that Windows-1252 cannot represent. "
                            "Change the password, or choose UTF-8 as its code page.");
            return false;
        }
        buf.push_back(static_cast<std::uint8_t>(b));
    }
    Out = std::move(buf);
    return true;
}

} // namespace quarzel
