// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's settings: what a start restores, what the end writes (only after a start
// without arguments), the folders of each direction, the histories, and the command line's
// presets, also for a container opened from a file manager.
#include <sys/stat.h>

#include <fstream>

#include "app/HistoryList.h"
#include "app/Settings.h"
#include "MainFormSupport.h"

namespace quarzel::test {
namespace fs = std::filesystem;
namespace {

// Follows the settings across window lifetimes: a window is changed and closed, then the ini file
// is read directly or a second window is built from it. Inner blocks end the first window before
// anything is read, because saving belongs to its end. Other tests write a known TConfig first and
// check what a start with arguments takes from it and leaves in it. Such a start does not write
// the configuration, yet it still saves the histories.
class MainFormSettingsTest : public MainFormTest {};

TEST_F(MainFormSettingsTest, WrittenAtQuitAndRestoredPerDirection) {
    {
        auto f = Make();
        Show(*f);
        SetText(*f, "SourceDirEdit", "/en/src/");
        SetText(*f, "DestDirEdit", "/en/dst/");
        // Both directions share the same two edit fields, so the window has to put the encryption
        // folders aside at this switch, before the next lines overwrite them.
        Child<QRadioButton>(*f, "rbDecrypt")->click();
        SetText(*f, "SourceDirEdit", "/de/src/");
        SetText(*f, "DestDirEdit", "/de/dst/");
        Child<QCheckBox>(*f, "cbSubDir")->setChecked(true);
        Child<QCheckBox>(*f, "cbComp")->setChecked(true);
        Child<QCheckBox>(*f, "cbInfo")->setChecked(true);
        Child<QComboBox>(*f, "cbxCipher")->setCurrentIndex(2);
        f->move(420, 310);
        Child<QPushButton>(*f, "EndeBtn")->click();
        EXPECT_FALSE(f->isVisible());
    }
    // Read from the file itself, so a value that is saved wrongly cannot be hidden by a matching
    // mistake in restoring it.
    const TConfig c = ReadConfig(Ini());
    EXPECT_EQ(c.Left, 420);
    EXPECT_EQ(c.Top, 310);
    EXPECT_EQ(c.Direction, TDirection::Decrypt);
    EXPECT_TRUE(c.Subdirectories);
    EXPECT_TRUE(c.Compress);
    EXPECT_EQ(c.Algorithm, 2);
    EXPECT_EQ(c.DeSourceDir, "/de/src/");
    EXPECT_EQ(c.DeDestDir, "/de/dst/");
    EXPECT_EQ(c.EnSourceDir, "/en/src/");
    EXPECT_EQ(c.EnDestDir, "/en/dst/");

    auto f = Make();
    // Set before the window is shown: the hide rule applies, the folders stay as read.
    EXPECT_EQ(f->Direction(), TDirection::Decrypt);
    // isHidden tells whether the widget itself was hidden; isVisible would be false for every
    // child of a window not yet shown.
    EXPECT_TRUE(Child<QWidget>(*f, "cbxCipher")->isHidden());
    EXPECT_EQ(f->pos(), QPoint(420, 310));
    EXPECT_EQ(Text(*f, "SourceDirEdit"), QStringLiteral("/de/src/"));
    EXPECT_EQ(Text(*f, "DestDirEdit"), QStringLiteral("/de/dst/"));
    EXPECT_TRUE(Child<QCheckBox>(*f, "cbSubDir")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(*f, "cbComp")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(*f, "cbInfo")->isChecked()); // never stored
    EXPECT_EQ(Child<QComboBox>(*f, "cbxCipher")->currentIndex(), 2);
    Show(*f);
    // The new window never had the encryption folders typed in, so they can only come from the
    // file.
    Child<QRadioButton>(*f, "rbEncrypt")->click();
    EXPECT_EQ(Text(*f, "SourceDirEdit"), QStringLiteral("/en/src/"));
    EXPECT_EQ(Text(*f, "DestDirEdit"), QStringLiteral("/en/dst/"));
}

TEST_F(MainFormSettingsTest, AnyArgumentKeepsTheConfigAsItWas) {
    TConfig before;
    before.Left = 111;
    before.Top = 222;
    before.Algorithm = 1;
    before.EnSourceDir = "/kept/";
    // Written once for all passes: a change made by one argument set would also show in the passes
    // after it.
    WriteConfig(Ini(), before);
    // An option, a file name, the wait switch and an ini option: a single argument of whichever
    // kind must be enough to keep the file unchanged.
    const std::vector<std::vector<std::string>> argumentSets = {
        {"-lang:de"}, {"notes.txt"}, {"-w"}, {"-ini:elsewhere"}};
    for (const auto& args : argumentSets) {
        SCOPED_TRACE(args[0]);
        {
            auto f = Make(args);
            EXPECT_TRUE(f->CmdOptions());
            Show(*f);
            // This and the next lines change values that a normal end would save, so a write would
            // show up below as 3, Decrypt, 500 or 400.
            Child<QComboBox>(*f, "cbxCipher")->setCurrentIndex(3);
            Child<QRadioButton>(*f, "rbDecrypt")->click();
            f->move(500, 400);
            f->close();
        }
        const TConfig after = ReadConfig(Ini());
        EXPECT_EQ(after.Left, 111);
        EXPECT_EQ(after.Top, 222);
        // The stored configuration left the direction at its default; a write by this window would
        // have turned it into Decrypt.
        EXPECT_EQ(after.Direction, TDirection::Encrypt);
        EXPECT_EQ(after.Algorithm, 1);
        EXPECT_EQ(after.EnSourceDir, "/kept/");
    }
}

TEST_F(MainFormSettingsTest, HistoriesAreSavedAndRestored) {
    Tmp.Write("one/a.txt", "a");
    Tmp.Write("two/b.txt", "b");
    const std::string one = Tmp / "one", two = Tmp / "two";
    {
        auto f = Make();
        Show(*f);
        // Each answer is queued just before its click, since the click opens the dialog and waits
        // for it.
        AnswerPicker(one);
        Child<QToolButton>(*f, "SourceSelectBtn")->click();
        AnswerPicker(two);
        Child<QToolButton>(*f, "SourceSelectBtn")->click();
        AnswerPicker(two); // the first source pick filled the empty destination with "one"
        Child<QToolButton>(*f, "DestSelectBtn")->click();
        AnswerFileDialog(QStringLiteral("b.txt"));
        Child<QToolButton>(*f, "FileBtn")->click();
        // Histories are also saved by a start with arguments; here there are none.
    }
    auto f = Make();
    const auto items = [&](const char* Name) {
        return Child<THistoryCombo>(*f, Name)->HistoryList().Items();
    };
    // The newest entry comes first, so picking "one" and then "two" gives two, one. The picked
    // folders are stored with a closing slash.
    EXPECT_EQ(items("SourceDirEdit"), (std::vector<std::string>{two + "/", one + "/"}));
    // "one" is in this list although it was never picked here: it came from the filled-in
    // destination, and "two" was then put before it.
    EXPECT_EQ(items("DestDirEdit"), (std::vector<std::string>{two + "/", one + "/"}));
    EXPECT_EQ(items("FileEdit"), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(Text(*f, "FileEdit"), QStringLiteral("b.txt")); // the most recent entry
    // The drop-down list of the widget must match the history behind it, not just the history
    // itself.
    EXPECT_EQ(Child<QComboBox>(*f, "SourceDirEdit")->count(), 2);

    // With arguments the fields show the command line's values, and the histories still save.
    f.reset();
    {
        auto g = Make({"-s:/from/args/"});
        EXPECT_EQ(Text(*g, "SourceDirEdit"), QStringLiteral("/from/args/"));
        // Nothing is picked or run in this window, so the entry is added directly to give the
        // history something new to save.
        Child<THistoryCombo>(*g, "SourceDirEdit")->AddItem(QStringLiteral("/from/args/"));
    }
    // Loaded into a separate list after the window is gone, which shows what is in the file. The
    // new entry stands in front and the two older ones are kept.
    THistoryList saved;
    saved.LoadFromIni(Ini(), "Source");
    EXPECT_EQ(saved.Items(), (std::vector<std::string>{"/from/args/", two + "/", one + "/"}));
}

TEST_F(MainFormSettingsTest, CommandLinePresetsTheFields) {
    // These values differ from the expected defaults to show what a start with arguments takes
    // over: method 2 stays, while compression and decryption are dropped unless the arguments ask
    // for them.
    TConfig stored;
    stored.Algorithm = 2;
    stored.Compress = true;
    stored.Direction = TDirection::Decrypt;
    WriteConfig(Ini(), stored);
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        TDirection Direction;
        int Method;
        bool Compress, Recurse, Info;
        std::string Source, Dest, Files;
    };
    // Without "-s" and "-o", both folders are expected to be the current directory.
    const std::string cwd = Cwd();
    // clang-format off
    const TCase cases[] = {
        // name, arguments, direction, method, compress, recurse, info, source, destination, files
        {"defaults of a start with arguments", {"-w"}, TDirection::Encrypt, 2, false, false, false, cwd, cwd, ""},
        {"options", {"-m:two", "-s:/in/", "-o:/out/", "-c", "-r", "-i"}, TDirection::Encrypt, 3, true, true, true,
         "/in/", "/out/", ""},
        {"decrypt", {"-d", "-w"}, TDirection::Decrypt, 2, false, false, false, cwd, cwd, ""},
        {"a container from a file manager", {"/home/u/report.pdf.cry"}, TDirection::Decrypt, 2, false, false, false,
         cwd, cwd, "/home/u/report.pdf.cry"},
        {"two containers", {"/a/x.cry", "/a/y.CRY"}, TDirection::Decrypt, 2, false, false, false, cwd, cwd,
         "/a/x.cry;/a/y.CRY"},
        {"any other file", {"/home/u/report.pdf"}, TDirection::Encrypt, 2, false, false, false, cwd, cwd,
         "/home/u/report.pdf"},
        {"a container with a direction given", {"-e", "-w", "/a/x.cry"}, TDirection::Encrypt, 2, false, false, false,
         cwd, cwd, "/a/x.cry"},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto f = Make(c.Args);
        // Container names alone select decryption, also with ".CRY" in capitals, but a given
        // direction wins: "/a/x.cry" with "-e" stays at Encrypt.
        EXPECT_EQ(f->Direction(), c.Direction);
        // "-m:two" selects index 3; the cases without "-m" show the stored 2.
        EXPECT_EQ(Child<QComboBox>(*f, "cbxCipher")->currentIndex(), c.Method);
        EXPECT_EQ(Child<QCheckBox>(*f, "cbComp")->isChecked(), c.Compress);
        EXPECT_EQ(Child<QCheckBox>(*f, "cbSubDir")->isChecked(), c.Recurse);
        EXPECT_EQ(Child<QCheckBox>(*f, "cbInfo")->isChecked(), c.Info);
        EXPECT_EQ(Text(*f, "SourceDirEdit").toStdString(), c.Source);
        EXPECT_EQ(Text(*f, "DestDirEdit").toStdString(), c.Dest);
        // Several file arguments end up in the one field, joined by semicolons:
        // "/a/x.cry;/a/y.CRY".
        EXPECT_EQ(Text(*f, "FileEdit").toStdString(), c.Files);
        EXPECT_EQ(Child<QWidget>(*f, "cbxCipher")->isHidden(), c.Direction == TDirection::Decrypt);
        f->close(); // "-e" asks for an immediate run that no test wants here
    }
}

// A start reads the settings file once; the end writes it once, the "Config" section and the
// three histories together, with or without arguments.
TEST_F(MainFormSettingsTest, OneReadAtTheStartAndOneWriteAtTheEnd) {
    TConfig stored;
    stored.EnSourceDir = "/stored/";
    WriteConfig(Ini(), stored);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-w"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(args.size());
        const TIniFileCounts before = TIniFile::Counts();
        {
            auto f = Make(args);
            SetText(*f, "SourceDirEdit", "/typed/");
            Child<THistoryCombo>(*f, "SourceDirEdit")->AddItem(QStringLiteral("/typed/"));
            Child<THistoryCombo>(*f, "FileEdit")->AddItem(QStringLiteral("*.txt"));
            EXPECT_EQ(TIniFile::Counts().Reads - before.Reads, 1u);
        }
        EXPECT_EQ(TIniFile::Counts().Reads - before.Reads, 1u);
        EXPECT_EQ(TIniFile::Counts().Writes - before.Writes, 1u);
        THistoryList saved;
        saved.LoadFromIni(Ini(), "Files");
        EXPECT_EQ(saved.Items(), std::vector<std::string>{"*.txt"});
        EXPECT_EQ(ReadConfig(Ini()).EnSourceDir, args.empty() ? "/typed/" : "/stored/");
    }
}

// A FIFO in place of the settings file would hold the window up before it ever appears; a file
// larger than the bound would cost its size in every read. Both give the defaults and stay as
// they are when the window closes.
TEST_F(MainFormSettingsTest, ASettingsFileThatIsNotReadIsNotWritten) {
    fs::create_directories(fs::path(Ini()).parent_path());
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "too large");
        fs::remove(Ini());
        if (fifo)
            ASSERT_EQ(mkfifo(Ini().c_str(), 0600), 0);
        else
            std::ofstream(Ini()) << "[Config]\nLeft=5\n" << std::string(kSettingsFileLimit, ';') << "\n";
        const auto size = fifo ? 0 : fs::file_size(Ini());
        {
            auto f = Make();
            EXPECT_EQ(f->pos(), QPoint(TConfig().Left, TConfig().Top)) << "the defaults apply";
            Child<THistoryCombo>(*f, "FileEdit")->AddItem(QStringLiteral("*.txt"));
        }
        EXPECT_EQ(fs::status(Ini()).type(), fifo ? fs::file_type::fifo : fs::file_type::regular);
        if (!fifo) {
            EXPECT_EQ(fs::file_size(Ini()), size);
        }
    }
}

} // namespace
} // namespace quarzel::test
