// SPDX-License-Identifier: GPL-3.0-or-later
// The direction alone, as the file managers' menus and the launcher's actions give it, and the
// window started on one folder.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/FolderArgument.h"
#include "ParseArgs.h"
#include "support/TempDir.h"

using namespace quarzel;
using quarzel::testing::TTempDir;

using quarzel::test::ParseArgs;

// It presets the direction and never starts a run; a value names a direction by any leading part,
// and the option itself may be shortened as long as no other valued option starts the same way.
TEST(DirectionOption, PresetsWithoutARun) {
    struct {
        std::vector<std::string> args;
        TDirection direction;
        std::string error; // "" for none
    } cases[] = {
        {{"-direction:decrypt"}, TDirection::Decrypt, ""},
        {{"--direction=encrypt"}, TDirection::Encrypt, ""},
        {{"-direction:D"}, TDirection::Decrypt, ""},
        {{"-d:e"}, TDirection::Encrypt, ""}, // "-d" alone is still decrypt at once
        {{"-direction:decrypt", "-direction:encrypt"}, TDirection::Encrypt, ""}, // the last one counts
        {{"-direction:sideways"},
         TDirection::Encrypt,
         "unknown direction 'sideways' (use encrypt or decrypt)"},
        {{"-direction:"}, TDirection::Encrypt, "unknown direction '' (use encrypt or decrypt)"},
        {{"-direction:decrypted"},
         TDirection::Encrypt,
         "unknown direction 'decrypted' (use encrypt or decrypt)"},
        {{"-direction"}, TDirection::Encrypt, "option '-direction' needs a value (-direction:VALUE)"},
        {{"--", "-direction:decrypt"}, TDirection::Encrypt, ""}, // a file
    };
    for (const auto& c : cases) {
        const TStartState s = ParseArgs(c.args);
        EXPECT_EQ(s.Direction, c.direction) << c.args[0];
        EXPECT_FALSE(s.InstantRun) << c.args[0];
        if (c.error.empty())
            EXPECT_TRUE(s.Errors.empty()) << c.args[0] << ": " << (s.Errors.empty() ? "" : s.Errors[0]);
        else
            EXPECT_EQ(s.Errors, std::vector<std::string>{c.error}) << c.args[0];
        EXPECT_EQ(s.DirectionGiven, c.error.empty() && c.args[0] != "--") << c.args[0];
    }
    // "-d" still means decrypt at once, and says that it chose the direction.
    const TStartState d = ParseArgs({"-d"});
    EXPECT_TRUE(d.InstantRun && d.DirectionGiven);
    EXPECT_EQ(d.Direction, TDirection::Decrypt);
}

// One absolute folder is the source and destination of a run over its whole tree; anything else
// (a file, a relative name, two folders, a missing path) stays a file argument as before.
TEST(FolderArgument, OneAbsoluteFolderBecomesTheSource) {
    TTempDir tmp;
    tmp.Write("dir a;b/f.txt", "x");
    tmp.Write("file.txt", "x");
    const std::string folder = tmp / "dir a;b";
    for (const auto& [direction, filter] : {std::pair{"encrypt", "*.*"}, std::pair{"decrypt", "*.cry"}}) {
        TStartState s = ParseArgs({std::string("-direction:") + direction, "--", folder});
        ASSERT_TRUE(ApplyFolderArgument(s)) << direction;
        EXPECT_EQ(s.SourceDir, folder + "/");
        EXPECT_EQ(s.DestDir, folder + "/");
        EXPECT_EQ(s.FileField, filter);
        EXPECT_TRUE(s.Recurse);
        EXPECT_FALSE(s.InstantRun);
    }
    const std::vector<std::vector<std::string>> unchanged = {
        {tmp / "file.txt"}, {"dir a;b"}, {folder, tmp / "file.txt"}, {folder, folder}, {tmp / "missing"}, {},
    };
    for (const auto& args : unchanged) {
        TStartState s = ParseArgs(args);
        const TStartState before = s;
        EXPECT_FALSE(ApplyFolderArgument(s)) << (args.empty() ? "no argument" : args[0]);
        EXPECT_EQ(s.SourceDir, before.SourceDir);
        EXPECT_EQ(s.FileField, before.FileField);
        EXPECT_EQ(s.Recurse, before.Recurse);
    }
}
