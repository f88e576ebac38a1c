// SPDX-License-Identifier: GPL-3.0-or-later
// Password narrowing through iconv, and the Windows-1252 decoding of response files.
#include "app/Password.h"

#include <iconv.h>

#include <cerrno>

#include "env/Translate.h"
#include "platform/TextFold.h"

namespace quarzel {

namespace {

// Unicode values of the bytes 0x80..0x9F in Windows-1252 (0 marks the five undefined bytes).
constexpr char16_t kHigh1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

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
    // No //TRANSLIT or //IGNORE: a character without a Windows-1252 form must be refused, not
    // replaced, or the password would silently become weaker.
    iconv_t cd = iconv_open("WINDOWS-1252", "UTF-8");
    if (cd ==
        reinterpret_cast<iconv_t>(-1)) { // NOLINT(performance-no-int-to-ptr): iconv_open's failure value
        Error = gettext("The conversion of the password to Windows-1252 is not available.");
        return false;
    }
    SecureBytes in = ToSecureBytes(Text);
    SecureBytes buf(Text.size() + 1); // Windows-1252 never needs more bytes than UTF-8
    char* inp = reinterpret_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outp = reinterpret_cast<char*>(buf.data());
    std::size_t outLeft = buf.size();
    const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    const int err = errno;
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) {
        Error = err == EILSEQ
                    ? gettext("The password contains a character that Windows-1252 cannot represent. "
                              "Change the password, or choose UTF-8 as its code page.")
                    : gettext("The password could not be converted to Windows-1252.");
        return false;
    }
    buf.resize(buf.size() - outLeft);
    Out = std::move(buf);
    return true;
}

} // namespace quarzel
