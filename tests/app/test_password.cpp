// SPDX-License-Identifier: GPL-3.0-or-later
// Password narrowing against an independent table of Windows-1252, and UTF-8 validation.
#include <gtest/gtest.h>
#include <iconv.h>

#include "app/Password.h"
#include "platform/TextFold.h"

using namespace quarzel;

namespace {
std::string Narrow(std::string_view text, TPasswordCodePage cp, bool& ok, std::string& err) {
    SecureBytes out;
    ok = NarrowPassword(text, cp, out, err);
    return std::string(out.begin(), out.end());
}
} // namespace

TEST(NarrowPassword, Windows1252Table) {
    struct {
        const char* utf8;
        const char* cp1252; // nullptr: refused
    } cases[] = {
        {"plain ascii 123", "plain ascii 123"},
        {"Grüße", "Gr\xFC\xDF"
                  "e"},
        {"€‚ƒ„…†‡ˆ‰Š‹ŒŽ", "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"},
        {"‘’“”•–—˜™š›œžŸ", "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"},
        {"\xC2\xA0ÿ", "\xA0\xFF"},
        {"", ""},
        {"ключ", nullptr},                          // Cyrillic
        {"a\xE2\x82\xAC\xF0\x9F\x94\x91", nullptr}, // an emoji after a euro sign
        {"\xC2\x81", nullptr},                      // U+0081: a byte Windows-1252 leaves undefined
        {"\xFF\xFE", nullptr},                      // no UTF-8 at all
        {"\xC0\xAF", nullptr},                      // overlong
    };
    for (const auto& c : cases) {
        bool ok;
        std::string err;
        const std::string got = Narrow(c.utf8, TPasswordCodePage::cp1252, ok, err);
        if (c.cp1252) {
            EXPECT_TRUE(ok) << c.utf8 << ": " << err;
            EXPECT_EQ(got, c.cp1252) << c.utf8;
        } else {
            EXPECT_FALSE(ok) << c.utf8;
            EXPECT_TRUE(got.empty());
            EXPECT_FALSE(err.empty());
            EXPECT_EQ(err.find(c.utf8), std::string::npos) << "the message never repeats the password";
        }
    }
}

TEST(NarrowPassword, Utf8CodePageKeepsBytesButNeedsValidText) {
    bool ok;
    std::string err;
    EXPECT_EQ(Narrow("ключ€", TPasswordCodePage::cpUtf8, ok, err), "ключ€");
    EXPECT_TRUE(ok);
    Narrow("\xED\xA0\x80", TPasswordCodePage::cpUtf8, ok, err); // a surrogate
    EXPECT_FALSE(ok);
}

TEST(Utf8Validity, BoundariesOfEachSequenceLength) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII \x7F", true},
        {"\xC2\x80", true},             // lowest two-byte form
        {"\xC1\xBF", false},            // overlong two-byte form
        {"\xC0\x80", false},            // overlong NUL
        {"\xE0\xA0\x80", true},         // lowest three-byte form
        {"\xE0\x9F\xBF", false},        // overlong three-byte form
        {"\xED\x9F\xBF", true},         // just below the surrogates
        {"\xED\xBF\xBF", false},        // low surrogate
        {"\xEE\x80\x80", true},         // just above the surrogates
        {"\xF0\x90\x80\x80", true},     // lowest four-byte form
        {"\xF0\x8F\xBF\xBF", false},    // overlong four-byte form
        {"\xF4\x8F\xBF\xBF", true},     // U+10FFFF
        {"\xF4\x90\x80\x80", false},    // beyond U+10FFFF
        {"\xF5\x80\x80\x80", false},    // lead byte that never starts a sequence
        {"\x80", false},                // continuation byte alone
        {"a\xC3", false},               // cut at the end
        {"\xE2\x82", false},            // cut three-byte form
        {"\xE2\x82\x41", false},        // a non-continuation inside
        {"\xF0\x9F\x94\x91 key", true}, // four-byte character followed by text
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(std::string(c.text));
}

TEST(Windows1252, DecodesEveryByteAndRoundTrips) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string utf8 = Windows1252ToUtf8(all);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(Windows1252ToUtf8("\x80\x81\xE4"), "€\xC2\x81ä");
    // Everything except the five undefined bytes narrows back to itself.
    std::string defined;
    for (char c : all)
        if (std::string_view("\x81\x8D\x8F\x90\x9D").find(c) == std::string_view::npos) defined += c;
    bool ok;
    std::string err;
    EXPECT_EQ(Narrow(Windows1252ToUtf8(defined), TPasswordCodePage::cp1252, ok, err), defined);
}

TEST(CodePageNames, Parse) {
    TPasswordCodePage cp{};
    for (const char* s : {"1252", "CP1252", "windows-1252", "ANSI"}) {
        ASSERT_TRUE(ParsePasswordCodePage(s, cp)) << s;
        EXPECT_EQ(cp, TPasswordCodePage::cp1252);
    }
    for (const char* s : {"utf8", "UTF-8", "65001"}) {
        ASSERT_TRUE(ParsePasswordCodePage(s, cp)) << s;
        EXPECT_EQ(cp, TPasswordCodePage::cpUtf8);
    }
    EXPECT_FALSE(ParsePasswordCodePage("latin1", cp));
}

// The table against iconv's WINDOWS-1252, character by character over the whole Basic
// Multilingual Plane and a sample above it: the same byte, or the same refusal.
TEST(NarrowPassword, AgreesWithIconvOnEveryCharacter) {
    iconv_t cd = iconv_open("WINDOWS-1252", "UTF-8");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)); // NOLINT(performance-no-int-to-ptr)
    int differences = 0;
    for (char32_t c = 1; c < 0x11000 && differences < 10; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue; // surrogates are no UTF-8
        std::string utf8;
        AppendUtf8(c, utf8);
        char in[8], out[8];
        utf8.copy(in, utf8.size());
        char* inp = in;
        char* outp = out;
        std::size_t inLeft = utf8.size(), outLeft = sizeof out;
        const bool iconvOk = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        bool ok;
        std::string err;
        const std::string ours = Narrow(utf8, TPasswordCodePage::cp1252, ok, err);
        const std::string theirs = iconvOk ? std::string(out, static_cast<std::size_t>(outp - out)) : "";
        if (ok != iconvOk || ours != theirs) {
            ++differences;
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c);
        }
    }
    iconv_close(cd);
}
