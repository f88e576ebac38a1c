// SPDX-License-Identifier: GPL-3.0-or-later
// What escapes a run reaches the window, not Qt's event loop: the run ends in red with what
// happened, the window is unlocked, and Start runs again with the password it had.
#include <QProgressBar>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>

#include "app/Cli.h"
#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

// The window with a seam in two of its host calls, which the batch makes on its own thread and
// does not guard: the prompt, and the status line of each file.
class TThrowingForm : public THauptForm {
  public:
    using THauptForm::THauptForm;
    // While a hook is empty the form behaves like its base class, so a test sets only the one it
    // needs.
    std::function<void()> OnPrompt;
    std::function<void(const std::string&)> OnStatusText;

    // The hook comes first: if it throws, the base prompt never opens and Pwd is left as it was.
    bool AskPassword(const TPasswordRequest& Request, SecureBytes& Pwd) override {
        if (OnPrompt) OnPrompt();
        return THauptForm::AskPassword(Request, Pwd);
    }
    // A throwing hook also keeps this text from being shown, as the base call is not reached.
    void SetStatusText(const std::string& Text) override {
        if (OnStatusText) OnStatusText(Text);
        THauptForm::SetStatusText(Text);
    }
};

class MainFormEscapeTest : public MainFormTest {
  protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // Each file holds 5000 copies of its first letter, so a.txt is 5000 times "a".
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            Tmp.Write(std::string("src/") + name, std::string(5000, name[0]));
    }
    std::unique_ptr<TThrowingForm> MakeThrowing() {
        auto f = std::make_unique<TThrowingForm>(TMainFormStart{{}, Ini(), Cwd()});
        f->CreateDialogs();
        return f;
    }
};

// Each case breaks one run by a single throw, checks the unlocked window, then presses Start again
// on the same form to show that nothing of the broken run stands in the way.
TEST_F(MainFormEscapeTest, AnExceptionEndsTheRunInRedAndStartWorksAgain) {
    struct TCase {
        const char* Name;
        bool InPrompt; // else when the second file starts
        std::function<void()> Throw;
        QString Status, Detail;
        int ExitStatus;
    };
    // Lack of memory, threads or descriptors gives ecResources, the rest ecFailure. The detail
    // line is filled only where what() adds something: for EACCES the status has the plain system
    // message and the detail the full what() with "priority" in it. The thrown int has no text, so
    // its detail stays empty.
    const TCase cases[] = {
        {"out of memory in the prompt", true, [] { throw std::bad_alloc(); },
         QStringLiteral("Processing was broken off: out of memory"), QString(), ecResources},
        {"no thread during the run", false,
         [] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); },
         QStringLiteral("Processing was broken off: cannot start a thread: ") +
             QString::fromStdString(std::generic_category().message(EAGAIN)),
         QString(), ecResources},
        {"no descriptor during the run", false,
         [] { throw std::system_error(EMFILE, std::generic_category(), "open"); },
         QStringLiteral("Processing was broken off: the limit of open files is reached"), QString(),
         ecResources},
        {"another system error", false,
         [] { throw std::system_error(EACCES, std::generic_category(), "priority"); },
         QStringLiteral("Processing was broken off: ") +
             QString::fromStdString(std::generic_category().message(EACCES)),
         QString::fromStdString(std::system_error(EACCES, std::generic_category(), "priority").what()),
         ecFailure},
        {"any other exception", false, [] { throw std::runtime_error("the list is out of order"); },
         QStringLiteral("Processing was broken off: an unexpected error"),
         QStringLiteral("the list is out of order"), ecFailure},
        {"not even an exception", false, [] { throw 42; },
         QStringLiteral("Processing was broken off: an unexpected error"), QString(), ecFailure},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto f = MakeThrowing();
        Show(*f);
        // The cases share Tmp, so each gets its own destination. Otherwise the files of an earlier
        // case could satisfy the existence checks at the end.
        const std::string dest = Tmp / (std::string("enc-") + c.Name);
        SetText(*f, "SourceDirEdit", Tmp / "src");
        SetText(*f, "DestDirEdit", dest);
        SetText(*f, "FileEdit", "*.txt");
        bool armed = true;
        if (c.InPrompt)
            f->OnPrompt = [&] {
                // exchange disarms the hook before throwing, so the second run passes through it.
                if (std::exchange(armed, false)) c.Throw();
            };
        else
            f->OnStatusText = [&](const std::string& Text) {
                // The order of the two conditions matters: the hook may be disarmed only by a text
                // that names b.txt, not by an earlier status line.
                if (Text.find("b.txt") != std::string::npos && std::exchange(armed, false)) c.Throw();
            };
        // In the prompt case the throw comes before the dialog opens, so an answer queued here
        // would go unused.
        if (!c.InPrompt) AnswerPassword(QStringLiteral("password1"));
        auto* start = Child<QPushButton>(*f, "btnProcess");
        start->click();

        // Proves that the throw took place; the checks below would otherwise describe some other
        // ending.
        EXPECT_FALSE(armed);
        EXPECT_EQ(Status(*f), c.Status);
        EXPECT_EQ(Child<QLabel>(*f, "laStatusDetail")->text(), c.Detail);
        EXPECT_EQ(f->StatusColor(), TStatusColor::scRed);
        EXPECT_EQ(f->ExitStatus(), c.ExitStatus);
        EXPECT_FALSE(f->Processing());
        EXPECT_EQ(start->text(), QStringLiteral("&Start"));
        EXPECT_EQ(start->toolTip(), QStringLiteral("Start processing"));
        EXPECT_TRUE(start->isEnabled());
        EXPECT_FALSE(Child<TActivityIndicator>(*f, "aiCipher")->Animate());
        EXPECT_TRUE(Child<QWidget>(*f, "rgpDirection")->isEnabled());
        EXPECT_TRUE(Child<QWidget>(*f, "SourceDirEdit")->isEnabled());
        EXPECT_TRUE(f->acceptDrops());

        // Start again: the run goes through, with the password the broken run had (the prompt
        // case had none yet and asks).
        if (c.InPrompt) AnswerPassword(QStringLiteral("password1"));
        start->click();
        // The count starts afresh: all three files are encrypted, including any that the broken
        // run had already dealt with. The leading space is part of the text.
        EXPECT_EQ(Status(*f), QStringLiteral(" 3 file(s) encrypted"));
        EXPECT_EQ(f->StatusColor(), TStatusColor::scBlue);
        EXPECT_EQ(f->ExitStatus(), ecSuccess);
        for (const char* name : {"a.txt.cry", "b.txt.cry", "c.txt.cry"})
            EXPECT_TRUE(std::filesystem::exists(dest + "/" + name)) << name;
        EXPECT_EQ(Child<QLabel>(*f, "laCount")->text(), QStringLiteral("3 / 3"));
    }
}

} // namespace
} // namespace quarzel::test
