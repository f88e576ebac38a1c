// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged settings files: a line that opens a section and never closes it must not change what
// the other lines mean once the program writes the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "support/FileFixtures.h"

namespace quarzel::testing {
namespace {

class DamagedIniTest : public TempDirTest {};

TEST_F(DamagedIniTest, UnclosedSectionLineKeepsTheOtherKeysWhereTheyAre) {
    struct Case {
        const char* text;
        const char* section; // where the key reads before any write
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"[Config]\nTop=1\n[Confi\nLeft=355\n", "Config", "Left", "355"},
        {"[Config]\nLeft=355\n[\nDirection=1\n", "Config", "Direction", "1"},
        {"[A]\nk=v\n[B\r\nx=1\r\n", "A", "x", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = Path("s.ini");
        const std::string text = c.text;
        WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
        TIniFile ini(path);
        const std::string was = ini.ReadString(c.section, c.key, "missing");
        const auto sections = ini.ReadSections();
        for (const auto& s : sections)
            EXPECT_EQ(s.find_first_of("\r\n"), std::string::npos) << "section name with a line break";
        ini.WriteString("Other", "x", "y");
        EXPECT_EQ(ini.ReadString(c.section, c.key, "missing"), was) << "a write moved the key";
        ini.WriteString("Other", "z", "w");
        EXPECT_EQ(ini.ReadString(c.section, c.key, "missing"), was) << "a second write moved the key";
    }
}

} // namespace
} // namespace quarzel::testing

namespace quarzel::testing {
namespace {

// A second byte-order mark is text of the first line; a write must not turn it into the
// file's mark and so move the keys below it into another section.
TEST_F(DamagedIniTest, WriteKeepsASecondByteOrderMarkAsText) {
    const std::string path = Path("s.ini");
    const std::string text = "\xEF\xBB\xBF\xEF\xBB\xBF[A]\r\nk=v\r\n";
    WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    TIniFile ini(path);
    const std::string before = ini.ReadString("A", "k", "missing");
    ini.WriteString("B", "x", "y");
    EXPECT_EQ(ini.ReadString("A", "k", "missing"), before);
}

} // namespace
} // namespace quarzel::testing
