// Password narrowing through iconv, and the Windows-1252 decoding of response files.
#include "app/Password.h"

#include <iconv.h>

#include <cerrno>

#include "app/TextUtil.h"
#include "env/Translate.h"

namespace quarzel {

namespace {

// Unicode values of the bytes 0x80..0x9F in Windows-1252 (0 marks the five undefined bytes).
constexpr char16_t kHigh1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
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
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t c;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b < 0xE0) {
            n = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b < 0xF0) {
            n = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b < 0xF5) {
            n = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) return false;
            c = (c << 6) | (cb & 0x3F);
        }
        if ((n == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
            (n == 3 && (c < 0x10000 || c > 0x10FFFF)))
            return false;
        i += n + 1;
    }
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
    if (cd == reinterpret_cast<iconv_t>(-1)) {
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
