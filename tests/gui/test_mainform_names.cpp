// SPDX-License-Identifier: GPL-3.0-or-later
// The window and names that try to act: files from a file manager after "--" (a ";" in a
// container's name), two password sources on its command line, names picked in the file dialog,
// and a name with an escape sequence in the status line and its tooltip.
#include "app/FileField.h"
#include "MainFormSupport.h"
#include "support/FileFixtures.h"

namespace quarzel::test {
namespace {

using quarzel::testing::DirSnapshot;

class MainFormNamesTest : public MainFormTest {
  protected:
    void SetUp() override {
        MainFormTest::SetUp();
        Tmp.Write("src/a;b.txt", "a name with a semicolon\n");
        Tmp.Write("src/a", "what a split at the semicolon would name");
        Tmp.Write("src/c.txt", "see\n");
        Tmp.Write("src/e\033[2Jf.txt", "an escape in the name\n");
        Pw = Tmp.Write("pw.txt", "password1\n");
    }
    // Runs the window's immediate run and waits for its summary.
    void RunAtOnce(const std::vector<std::string>& Args, const QString& Summary) {
        auto f = Make(Args);
        f->show();
        f->activateWindow();
        QTRY_VERIFY(!f->isVisible());
        EXPECT_EQ(Status(*f), Summary);
    }
    std::string Pw;
};

// Opened from a file manager (Exec=quarzel -- %F): a container with ";" in its name is one file,
// so the window turns to Decrypt and restores exactly it.
TEST_F(MainFormNamesTest, AContainerWithASemicolonFromAFileManagerIsDecrypted) {
    RunAtOnce({"-e", "-p:password1", "-s:" + (Tmp / "src"), "-o:" + (Tmp / "cry"), "--", "a;b.txt"},
              QStringLiteral(" 1 file(s) encrypted"));
    ASSERT_TRUE(std::filesystem::exists(Tmp / "cry/a;b.txt.cry"));
    EXPECT_FALSE(std::filesystem::exists(Tmp / "cry/a.cry"));

    const std::string container = Tmp / "cry/a;b.txt.cry";
    auto f = Make({"--", container});
    Show(*f);
    EXPECT_EQ(f->Direction(), TDirection::Decrypt);
    EXPECT_EQ(Text(*f, "FileEdit").toStdString(), "\"" + container + "\"");
    QString title;
    AnswerPassword(QStringLiteral("password1"), &title);
    Child<QPushButton>(*f, "btnProcess")->click();
    EXPECT_EQ(Status(*f), QStringLiteral(" 1 file(s) decrypted (AES 256)"));
    EXPECT_EQ(ReadAll(Tmp / "cry/a;b.txt"), "a name with a semicolon\n");
}

TEST_F(MainFormNamesTest, TwoPasswordSourcesShowTheErrorAndStartNoRun) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        std::string Error;
    };
    const TCase cases[] = {
        {"password and file", {"-e", "-p:password1", "-passfile:" + Pw}, "-p and -passfile:" + Pw},
        {"two passwords", {"-e", "-p:password1", "-p:password2"}, "-p and -p"},
        {"a shell pattern without --",
         {"-e", "-passfile:" + Pw, "-password:evil"},
         "-passfile:" + Pw + " and -password"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"-s:" + (Tmp / "src"), "-o:" + (Tmp / "out"), "c.txt"});
        const DirSnapshot before = DirSnapshot::Take(Tmp.Str());
        auto f = Make(args);
        Show(*f);
        QCoreApplication::processEvents();
        EXPECT_TRUE(f->isVisible()) << "no immediate run, so the window stays";
        EXPECT_FALSE(f->Processing());
        EXPECT_EQ(Status(*f).toStdString(), "two password sources, " + c.Error + ": give only one");
        EXPECT_EQ(f->StatusColor(), TStatusColor::scRed);
        EXPECT_TRUE(f->Pwd().empty()) << "neither password is kept";
        f->close();
        EXPECT_TRUE(before == DirSnapshot::Take(Tmp.Str())) << DirSnapshot::Take(Tmp.Str()).Describe();
    }
}

TEST_F(MainFormNamesTest, NamesPickedInTheFileDialogStayWhole) {
    auto f = Make();
    Show(*f);
    SetText(*f, "SourceDirEdit", Tmp / "src");
    SetText(*f, "DestDirEdit", Tmp / "out");
    AnswerFileDialog(QStringLiteral("\"a;b.txt\" \"c.txt\""));
    Child<QToolButton>(*f, "FileBtn")->click();
    EXPECT_EQ(Text(*f, "FileEdit"), QStringLiteral("\"a;b.txt\";c.txt"));
    AnswerPassword(QStringLiteral("password1"));
    Child<QPushButton>(*f, "btnProcess")->click();
    EXPECT_EQ(Status(*f), QStringLiteral(" 2 file(s) encrypted"));
    EXPECT_EQ(TreeOf(Tmp / "out").size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(Tmp / "out/a;b.txt.cry"));
    EXPECT_TRUE(std::filesystem::exists(Tmp / "out/c.txt.cry"));
}

// The status line and its tooltip show a name as text: an escape the way the terminal shows it,
// markup as it is written.
TEST_F(MainFormNamesTest, NamesShowAsTextInTheStatusLineAndItsTooltip) {
    struct TCase {
        const char* Name;
        std::string File;
        QString Shown, InTip;
    };
    const TCase cases[] = {
        {"escape", "e\033[2Jf.txt", QStringLiteral("'e'$'\\033''[2Jf.txt'"),
         QStringLiteral("'e'$'\\033''[2Jf.txt'")},
        {"markup", "<img src=x>.txt", QStringLiteral("<img src=x>.txt"),
         QStringLiteral("&lt;img src=x&gt;.txt")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Tmp.Write("names/" + c.File, "not a container");
        auto f = Make();
        f->SetDirection(TDirection::Decrypt); // a failure that names the file
        Show(*f);
        SetText(*f, "SourceDirEdit", Tmp / "names");
        SetText(*f, "DestDirEdit", Tmp / "out");
        SetText(*f, "FileEdit", FileFieldEntry(c.File));
        AnswerPassword(QStringLiteral("password1"));
        Child<QPushButton>(*f, "btnProcess")->click();
        EXPECT_EQ(f->StatusColor(), TStatusColor::scRed);
        EXPECT_TRUE(Status(*f).endsWith(QStringLiteral(": ") + c.Shown)) << Status(*f).toStdString();
        const QString tip = Child<QLabel>(*f, "StatusBar")->toolTip();
        EXPECT_TRUE(tip.contains(c.InTip)) << tip.toStdString();
        EXPECT_FALSE(tip.contains(QChar(0x1B)) || Status(*f).contains(QChar(0x1B)));
        std::filesystem::remove(Tmp / ("names/" + c.File));
    }
}

} // namespace
} // namespace quarzel::test
