// SPDX-License-Identifier: GPL-3.0-or-later
// Error codes to the user's line, and the formatting that catalog texts go through.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "filetransfer/FileErrors.h"

using namespace quarzel;

namespace {

// Checks the texts built from error codes and the formatter, with one table or more per function:
// FileErrorMessage gives the line with failure, file name, detail and action, SafeFormat fills
// placeholders, and FileErrorDetail gives the words for the cause. SystemErrorText has two direct
// checks. File names and details count as arguments, so a "%" in them must come out unchanged.
// Failure labels print the codes in hex, as the tables write them.
struct MessageCase {
    std::int32_t code;
    const char* fileName;
    const char* detail;
    std::string expected;
};

class FileErrorMessageTable : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FileErrorMessageTable, GivesTheLineTheUserSees) {
    const MessageCase& c = GetParam();
    EXPECT_EQ(FileErrorMessage(c.code, c.fileName, c.detail), c.expected) << std::hex << c.code;
}

// The hex digits of a code carry three things. In 0x5107 the 5 adds "(-> Encrypt)", the 1 puts
// "Error - " in front and 07 selects "Low disk space". A 0 for the first or second digit adds
// nothing, and neither do the 8 in 0x8005 and the 4 in 0x0401. An unknown failure prints the full
// code with eight digits and keeps its action, as 0x6027 does.
INSTANTIATE_TEST_SUITE_P(
    Codes, FileErrorMessageTable,
    ::testing::Values(
        MessageCase{0x600B, "", "", "Decryption failed (-> Decrypt)"},
        MessageCase{0x5107, "", "", "Error - Low disk space (-> Encrypt)"},
        MessageCase{0x0002, "", "", "Could not open file"},
        MessageCase{0x6027, "", "", "Unknown error code ($00006027) (-> Decrypt)"},
        MessageCase{0x2380, "", "", "Error(2) - Terminated by user (-> gzip)"},
        MessageCase{0x8005, "", "", "Could not write to file"},
        MessageCase{0x5002, "a.txt", "", "Could not open file: \"a.txt\" (-> Encrypt)"},
        // Failure 0 shows the system's message for error 0 and drops the prefix.
        MessageCase{0x0100, "", "", std::strerror(0)},
        MessageCase{0x6100, "", "", std::string(std::strerror(0)) + " (-> Decrypt)"},
        // Every tail form.
        MessageCase{0x0002, "a.txt", "", "Could not open file: \"a.txt\""},
        MessageCase{0x0002, "a.txt", "busy", "Could not open file: \"a.txt\" (busy)"},
        MessageCase{0x5002, "a.txt", "busy", "Could not open file: \"a.txt\" (busy) (-> Encrypt)"},
        // A "%" in a name or detail is an argument, never a placeholder.
        MessageCase{0x6001, "100%s.txt", "50%d", "Could not create file: \"100%s.txt\" (50%d) (-> Decrypt)"},
        // Prefixes, actions and the ends of the text table.
        MessageCase{0x0201, "", "", "Warning - Could not create file"},
        MessageCase{0x0401, "", "", "Could not create file"},
        MessageCase{0x1026, "", "", "Error deleting file (-> Copy)"},
        MessageCase{0x3014, "", "", "File already exists (-> gunzip)"},
        MessageCase{0x4009, "", "", "Corrupt file (-> Zip)"},
        MessageCase{0x7021, "", "", "Could not extract file (-> Unzip)"},
        MessageCase{0x5105, "", "", "Error - Could not write to file (-> Encrypt)"},
        MessageCase{0x6104, "", "", "Error - Could not read from file (-> Decrypt)"},
        MessageCase{0x5080, "", "", "Terminated by user (-> Encrypt)"},
        MessageCase{0x0081, "", "", "Unknown error code ($00000081)"},
        MessageCase{static_cast<std::int32_t>(0xFFFF00FFu), "", "", "Unknown error code ($FFFF00FF)"}));

// The type held by an argument takes part in the result: an integer for %s or %f is an error, not
// a conversion. I, U and S below therefore fix the type of the integers and strings.
struct FormatCase {
    const char* fmt;
    std::vector<FormatArg> args;
    std::string expected;
};

class SafeFormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SafeFormatTable, FormatsOrReportsTheFormat) {
    const FormatCase& c = GetParam();
    // A format that does not fit its arguments comes back as text and not as an exception, so an
    // error message can still be shown.
    EXPECT_EQ(SafeFormat(c.fmt, c.args), c.expected) << c.fmt;
}

using I = std::int64_t;
using U = std::uint64_t;
using S = std::string;

// A signed -1 is taken as 32 bits wide and gives 4294967295 for %u and FFFFFFFF for %X, while the
// largest U value prints in full. Precision pads digits without counting the sign: %.5d turns -42
// into -00042. The number before a colon is an argument index from 0, and arguments left over are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Placeholders, SafeFormatTable,
    ::testing::Values(FormatCase{"%d items", {I{-5}}, "-5 items"}, FormatCase{"%u", {I{-1}}, "4294967295"},
                      FormatCase{"%u", {U{18446744073709551615ull}}, "18446744073709551615"},
                      FormatCase{"%x", {U{255}}, "FF"}, FormatCase{"%X", {I{-1}}, "FFFFFFFF"},
                      FormatCase{"($%.8x)", {I{0x6027}}, "($00006027)"}, FormatCase{"%.5d", {I{42}}, "00042"},
                      FormatCase{"%.5d", {I{-42}}, "-00042"},
                      FormatCase{"%s and %s", {S{"a"}, S{"b"}}, "a and b"},
                      FormatCase{"%1:s %0:s", {S{"a"}, S{"b"}}, "b a"},
                      FormatCase{"[%5s|%-5s]", {S{"ab"}, S{"cd"}}, "[   ab|cd   ]"},
                      FormatCase{"%.2s", {S{"abcdef"}}, "ab"}, FormatCase{"%f", {3.14159}, "3.14"},
                      FormatCase{"%.3f", {2.5}, "2.500"}, FormatCase{"%.0f", {-0.4}, "-0"},
                      FormatCase{"100%%", {}, "100%"}, FormatCase{"%s", {S{"used"}, S{"extra"}}, "used"},
                      FormatCase{"plain", {}, "plain"}));

// The whole format is echoed, plain text included, with nothing filled in. %2:s fails with two
// arguments because their indexes are 0 and 1, and %.x because no digits follow the dot.
INSTANTIATE_TEST_SUITE_P(
    Mismatches, SafeFormatTable,
    ::testing::Values(FormatCase{"%u", {S{"text"}}, "Format error: %u"},
                      FormatCase{"%u", {}, "Format error: %u"}, FormatCase{"%d", {2.5}, "Format error: %d"},
                      FormatCase{"%s", {I{1}}, "Format error: %s"},
                      FormatCase{"%f", {I{3}}, "Format error: %f"},
                      FormatCase{"size %q", {I{1}}, "Format error: size %q"},
                      FormatCase{"trailing %", {}, "Format error: trailing %"},
                      FormatCase{"%.x", {I{1}}, "Format error: %.x"},
                      FormatCase{"%2:s", {S{"a"}, S{"b"}}, "Format error: %2:s"},
                      // The tails a file name adds: one argument short gives the format error, not a guess.
                      FormatCase{"Could not open file: \"%s\" (-> %s)",
                                 {S{"a.txt"}},
                                 "Format error: Could not open file: \"%s\" (-> %s)"}));

TEST(SystemErrorText, NamesTheSystemMessageAndTheNumber) {
    // strerror supplies the expected text, as its wording depends on the system. ENOSPC is 28 on
    // Linux, shown as 0000001C in eight upper-case digits.
    EXPECT_EQ(SystemErrorText(ENOENT),
              std::string("System error: ") + std::strerror(ENOENT) + " (0x00000002)");
    EXPECT_EQ(SystemErrorText(ENOSPC),
              std::string("System error: ") + std::strerror(ENOSPC) + " (0x0000001C)");
}

} // namespace

// Every code the workers produce has its own words, which the codec's finding overrides; the
// system's text follows them, and a code without words gives the system's text alone.
TEST(FileErrorDetail, SaysWhatHappenedInTheUsersWords) {
    struct {
        // The action and prefix digits count here too, not the failure byte alone: 0x6005 is a
        // container that cannot be read, 0x5005 one that cannot be written and 0x6105 an output
        // that cannot be written.
        std::int32_t code;
        // An empty text adds no colon either, so 0x5003 ends at its own words, and for 0x6027,
        // which has none, the result is empty too.
        const char* system;
        // A value other than ffNone replaces the words of the code, and the system text is left
        // out as well: with ffTruncated, "Stream read error" does not appear.
        TFileFault fault;
        std::string expected;
    } cases[] = {
        {0x600B, "", TFileFault::ffNone, "wrong password, or the container is damaged"},
        {0x6005, "", TFileFault::ffUnknownFormat, "not an encrypted container (unknown format)"},
        {0x6005, "Class 1234ABCD is not registered", TFileFault::ffUnknownFormat,
         "not an encrypted container (unknown format)"},
        {0x6005, "Stream read error", TFileFault::ffTruncated, "the container is truncated"},
        {0x6005, "", TFileFault::ffUnknownMethod, "the container names a method this program does not know"},
        {0x6005, "Stream read error \"x\": Input/output error", TFileFault::ffNone,
         "the container could not be read: Stream read error \"x\": Input/output error"},
        {0x5005, "No space left on device", TFileFault::ffNone,
         "the container could not be written: No space left on device"},
        {0x5001, "Permission denied", TFileFault::ffNone,
         "the output file cannot be created: Permission denied"},
        {0x6002, "No such file or directory", TFileFault::ffNone,
         "the file cannot be opened: No such file or directory"},
        {0x5003, "", TFileFault::ffNone, "the file could not be closed"},
        {0x6006, "Operation not permitted", TFileFault::ffNone,
         "the date or the permissions of the output could not be set: Operation not permitted"},
        {0x5104, "Input/output error", TFileFault::ffNone, "the file could not be read: Input/output error"},
        {0x6105, "File too large", TFileFault::ffNone, "the output could not be written: File too large"},
        {0x5107, "No space left on device", TFileFault::ffNone,
         "the destination is full: No space left on device"},
        {0x5080, "", TFileFault::ffNone, "cancelled; the unfinished output was removed"},
        {0x6080, "", TFileFault::ffNone, "cancelled; the unfinished output was removed"},
        {0x6027, "engine text", TFileFault::ffNone, "engine text"},
        {0x6027, "", TFileFault::ffNone, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileErrorDetail(c.code, c.system, c.fault), c.expected) << std::hex << c.code;
}
