// SPDX-License-Identifier: GPL-3.0-or-later
// The window as the file managers' menus and the launcher's actions start it: preset with the
// chosen files in the chosen direction, and idle until Start.
#include <QApplication>

#include "app/FileList.h"
#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

// Each row is one action's arguments ("-direction:X -- FILE", as the menus' commands hand them
// over, see test_menus.sh) on a name that holds blanks, ";" and quotes.
TEST_F(MainFormTest, MenuActionsPresetTheWindowAndRunNothing) {
    struct {
        const char* what;
        const char* direction;
        const char* name; // below the scratch folder; "" for a launcher action without files
        bool folder;
        TDirection expected;
    } cases[] = {
        {"encrypt a file", "encrypt", "a b;c 'd' \"e\" $f.txt", false, TDirection::Encrypt},
        {"decrypt a container", "decrypt", "a b;c 'd' \"e\" $f.txt.cry", false, TDirection::Decrypt},
        {"decrypt a container named with a leading quote", "decrypt", "\"q;r.cry", false,
         TDirection::Decrypt},
        // Given, the direction is not guessed from the names.
        {"encrypt a container again", "encrypt", "x.cry", false, TDirection::Encrypt},
        {"encrypt a folder", "encrypt", "dir a;b 'c'", true, TDirection::Encrypt},
        {"launcher: encrypt files", "encrypt", "", false, TDirection::Encrypt},
        {"launcher: decrypt files", "decrypt", "", false, TDirection::Decrypt},
    };
    const std::string files = Tmp / "files";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(files);
        std::filesystem::create_directories(files);
        const std::string path = files + "/" + c.name;
        std::vector<std::string> args = {std::string("-direction:") + c.direction};
        if (*c.name) {
            if (c.folder)
                Tmp.Write(std::string("files/") + c.name + "/inner.txt", "inner");
            else
                Tmp.Write(std::string("files/") + c.name, "data");
            args.insert(args.end(), {"--", path});
        }
        const auto before = TreeOf(files);

        auto f = Make(args);
        Show(*f); // an immediate run would start on this activation
        QApplication::processEvents();

        EXPECT_EQ(f->Direction(), c.expected);
        EXPECT_FALSE(f->Processing());
        EXPECT_TRUE(Status(*f).isEmpty()) << Status(*f).toStdString();
        EXPECT_EQ(TreeOf(files), before) << "nothing may run before Start";
        if (c.folder) {
            EXPECT_EQ(Text(*f, "SourceDirEdit").toStdString(), path + "/");
            EXPECT_EQ(Text(*f, "DestDirEdit").toStdString(), path + "/");
            EXPECT_EQ(Text(*f, "FileEdit"), QStringLiteral("*.*"));
            EXPECT_TRUE(Child<QCheckBox>(*f, "cbSubDir")->isChecked());
        } else if (*c.name) {
            // The field names the one file, whole, however the batch splits it.
            EXPECT_EQ(SplitFileField(Text(*f, "FileEdit").toStdString()), std::vector<std::string>{path});
        }
    }
}

} // namespace
} // namespace quarzel::test
