// SPDX-License-Identifier: GPL-3.0-or-later
// Runs driven through the main window with the real workers: status texts and colours, Start and
// Stop, the locked inputs, stopping and closing during a run, and the immediate run.
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QTimer>

#include "app/Cli.h"
#include "app/Settings.h"
#include "container/CipherTools.h"
#include "env/Translate.h"
#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

// Drives whole runs by clicking the window's own button, then checks the files on disk and what
// the window showed meanwhile. SetUp writes a source tree of five files. Instrument swaps in a
// worker factory that records the window's state at each new worker and can hold one worker until
// an action has run on the event loop; Prepare fills in the fields, and the click starts the run.
// The checks right after a click rely on the run having ended by then. The last two tests start
// without a click: from the command line, and as a separate process.
class MainFormRunTest : public MainFormTest {
  protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // Sorted listing with recursion: the subfolder's file first, then a, b, c, d.
        Tmp.Write("src/sub/e.txt", std::string(70000, 'e'));
        Tmp.Write("src/a.txt", "alpha\n");
        Tmp.Write("src/b.txt", std::string(3000, 'b'));
        // An empty file counts like the others: the totals of 5 below hold only if zero bytes also
        // give a container.
        Tmp.Write("src/c.txt", "");
        Tmp.Write("src/d.txt", "delta delta delta\n");
    }

    // What the window showed when a file's worker was created.
    struct TSnapshot {
        QString Status, Button, ButtonHint;
        TStatusColor Color;
        bool Animating, DirectionLocked, SourceLocked;
        QString Count;
        // The cache key of the button's icon: two keys differ when the icons do, so no pixels need
        // comparing.
        qint64 Icon;
    };

    // Real workers; the one for file GateAt (from 1) holds its end until Act has run on the
    // window's event loop, the way a user acts while a file is being processed.
    void Instrument(THauptForm& F, int GateAt = 0, std::function<void()> Act = {}) {
        // Each call starts afresh with a shut gate and the count at 0, so one test can instrument
        // the same window several times.
        FOpen = false;
        FCalls = 0;
        Snapshots.clear();
        // The factory outlives this call, so GateAt and Act are copied into it. The window and the
        // fixture are held by reference and must still exist whenever a worker is created.
        F.SetWorkerFactory([this, &F, GateAt, Act](const TWorkerRequest& R) -> std::unique_ptr<TBatchWorker> {
            // Counted from 1, so the default GateAt of 0 matches no call and nothing is held.
            ++FCalls;
            // Taken before the worker exists, so the count covers finished files only: "0 / 5" at
            // the first file, "4 / 5" at the fifth.
            Snapshots.push_back({Status(F), Child<QPushButton>(F, "btnProcess")->text(),
                                 Child<QPushButton>(F, "btnProcess")->toolTip(), F.StatusColor(),
                                 Child<TActivityIndicator>(F, "aiCipher")->Animate(),
                                 !Child<QWidget>(F, "rgpDirection")->isEnabled(),
                                 !Child<QWidget>(F, "SourceDirEdit")->isEnabled(),
                                 Child<QLabel>(F, "laCount")->text(),
                                 Child<QPushButton>(F, "btnProcess")->icon().cacheKey()});
            // The real worker is built for the gated file too, so that file is still written; the
            // gate only holds back its end.
            auto w = DefaultWorkerFactory()(R);
            if (FCalls != GateAt) return w;
            // Copied because the timer's lambda runs after this call has returned, when the
            // request R may be gone.
            const auto signal = R.OnSignal;
            // A zero timer fires only once control is back in the event loop, so the factory has
            // returned its worker by then. With F as context it does not fire for a destroyed
            // window.
            QTimer::singleShot(0, &F, [this, Act, signal] {
                Act();
                // The gate opens after Act has returned, so a stop request, or the answer to a
                // question Act opened, is in before this file can end. The signal goes last: sent
                // earlier, it would lead the run to a gate still shut.
                FOpen = true;
                signal();
            });
            return std::make_unique<TGatedWorker>(std::move(w), FOpen);
        });
    }
    // Set the direction before calling this: it selects the pattern, "*.cry" for decryption, and
    // changing it later would also change the folders.
    void Prepare(THauptForm& F, const std::string& Source, const std::string& Dest) {
        SetText(F, "SourceDirEdit", Source);
        SetText(F, "DestDirEdit", Dest);
        SetText(F, "FileEdit", F.Direction() == TDirection::Decrypt ? "*.cry" : "*.*");
        Child<QCheckBox>(F, "cbSubDir")->setChecked(true);
    }
    // Counts regular files at every depth and leaves folders out: "enc" with five containers, one
    // of them in "sub", gives 5. A missing folder throws, which fails the test.
    static std::size_t FilesIn(const std::string& Dir) {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(Dir))
            n += e.is_regular_file();
        return n;
    }

    std::atomic<bool> FOpen{false};
    int FCalls = 0;
    std::vector<TSnapshot> Snapshots;
};

// One window makes all three runs, so what it keeps between them is tested too; the third run
// reads the containers written by the first.
TEST_F(MainFormRunTest, EncryptStopAndDecryptBackThroughTheWindow) {
    auto f = Make();
    Show(*f);
    auto* start = Child<QPushButton>(*f, "btnProcess");

    // 1. The whole tree, compressed, with the password typed into the dialog.
    Instrument(*f);
    Prepare(*f, Tmp / "src", Tmp / "enc");
    Child<QCheckBox>(*f, "cbComp")->setChecked(true);
    // The third part expects this entry to be reported as Twofish when the containers are
    // decrypted.
    Child<QComboBox>(*f, "cbxCipher")->setCurrentIndex(3);
    QString title;
    // Queued before the click, because the click itself opens the modal dialog and does not return
    // while it is open.
    AnswerPassword(QStringLiteral("password1"), &title);
    start->click();
    EXPECT_EQ(title, QStringLiteral("Encryption password"));
    // Asserted rather than expected: the lines below index entries 0 and 4.
    ASSERT_EQ(Snapshots.size(), 5u) << Status(*f).toStdString() << " processing " << f->Processing();
    const TSnapshot& first = Snapshots[0];
    EXPECT_EQ(first.Status, QStringLiteral("Encrypting: sub/e.txt"));
    EXPECT_EQ(first.Color, TStatusColor::scBlack);
    EXPECT_EQ(first.Button, QStringLiteral("Sto&p"));
    EXPECT_EQ(first.ButtonHint, QStringLiteral("Cancel processing"));
    EXPECT_TRUE(first.Animating);
    EXPECT_TRUE(first.DirectionLocked);
    EXPECT_TRUE(first.SourceLocked);
    EXPECT_EQ(first.Count, QStringLiteral("0 / 5"));
    EXPECT_NE(first.Icon, start->icon().cacheKey()); // the stop symbol during the run
    EXPECT_EQ(Snapshots[4].Status, QStringLiteral("Encrypting: d.txt"));
    EXPECT_EQ(Snapshots[4].Count, QStringLiteral("4 / 5"));

    EXPECT_EQ(Status(*f), QStringLiteral(" 5 file(s) encrypted"));
    EXPECT_EQ(f->StatusColor(), TStatusColor::scBlue);
    EXPECT_EQ(start->text(), QStringLiteral("&Start"));
    EXPECT_EQ(start->toolTip(), QStringLiteral("Start processing"));
    EXPECT_FALSE(Child<TActivityIndicator>(*f, "aiCipher")->Animate());
    EXPECT_TRUE(Child<QWidget>(*f, "rgpDirection")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(*f, "cbxCipher")->isEnabled());
    EXPECT_EQ(Child<QLabel>(*f, "laCount")->text(), QStringLiteral("5 / 5"));
    auto* bar = Child<QProgressBar>(*f, "pbFile");
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(std::filesystem::exists(Tmp / "enc/sub/e.txt.cry"));
    EXPECT_EQ(FilesIn(Tmp / "enc"), 5u);

    // 2. Again into another folder, without a prompt (the password is kept), stopped by a click
    // on Stop during the third file: that file is finished, no further one is started.
    Instrument(*f, 3, [start] { start->click(); });
    Prepare(*f, Tmp / "src", Tmp / "enc2");
    start->click();
    EXPECT_EQ(FCalls, 3);
    EXPECT_EQ(Status(*f), QStringLiteral("Stopped: 3 of 5 file(s) encrypted"));
    EXPECT_EQ(f->StatusColor(), TStatusColor::scBlue);
    EXPECT_EQ(FilesIn(Tmp / "enc2"), 3u);
    EXPECT_TRUE(std::filesystem::exists(Tmp / "enc2/b.txt.cry"));
    EXPECT_FALSE(std::filesystem::exists(Tmp / "enc2/c.txt.cry"));
    EXPECT_EQ(Child<QLabel>(*f, "laCount")->text(), QStringLiteral("3 / 5"));
    EXPECT_EQ(start->text(), QStringLiteral("&Start"));

    // 3. The switch clears the password: decrypting asks again, with one field.
    Child<QRadioButton>(*f, "rbDecrypt")->click();
    Instrument(*f);
    Prepare(*f, Tmp / "enc", Tmp / "out");
    AnswerPassword(QStringLiteral("password1"));
    start->click();
    ASSERT_EQ(Snapshots.size(), 5u) << Status(*f).toStdString()
                                    << Child<QLabel>(*f, "StatusBar")->toolTip().toStdString();
    EXPECT_EQ(Status(*f), QStringLiteral(" 5 file(s) decrypted (Twofish)"));
    EXPECT_EQ(f->StatusColor(), TStatusColor::scBlue);
    // The whole trees are compared, so a lost subfolder or a name that kept its ".cry" would fail
    // here.
    EXPECT_EQ(TreeOf(Tmp / "out"), TreeOf(Tmp / "src"));
}

TEST_F(MainFormRunTest, FailuresAreRedWithTheFileAndCancelledPromptsDoNothing) {
    auto f = Make();
    // Comes before Prepare, which then selects "*.cry".
    f->SetDirection(TDirection::Decrypt);
    Show(*f);
    Tmp.Write("bad/a.cry", "this is no container at all, just text");
    Prepare(*f, Tmp / "bad", Tmp / "out");
    AnswerNextDialog(QDialog::Rejected);
    Child<QPushButton>(*f, "btnProcess")->click();
    EXPECT_EQ(Status(*f), QStringLiteral("Nothing to do!"));
    // A cancelled prompt leaves no password behind, so the next click asks again and needs the
    // answer queued below.
    EXPECT_TRUE(f->Pwd().empty());

    AnswerPassword(QStringLiteral("password1"));
    Child<QPushButton>(*f, "btnProcess")->click();
    // Text that is no container is a different failure from a wrong password, so the password
    // survives it and the third click opens no dialog.
    EXPECT_EQ(f->StatusColor(), TStatusColor::scRed);
    EXPECT_TRUE(Status(*f).endsWith(QStringLiteral(": a.cry"))) << Status(*f).toStdString();
    // The output for "a.cry" would be named "a"; a failed file must not leave one.
    EXPECT_FALSE(std::filesystem::exists(Tmp / "out/a"));

    SetText(*f, "FileEdit", "*.none");
    Child<QPushButton>(*f, "btnProcess")->click(); // the password is kept: no dialog
    EXPECT_EQ(Status(*f), QStringLiteral("No matching files found"));
    EXPECT_EQ(f->StatusColor(), TStatusColor::scRed);
}

TEST_F(MainFormRunTest, ClosingDuringARunAsksToStopAfterTheCurrentFile) {
    struct TCase {
        const char* Name;
        QMessageBox::StandardButton Answer;
        std::size_t Files;
        bool Open;
    };
    // The question comes up while the second file is held. Yes lets that file finish, giving 2
    // containers and a closed window; No goes on to all 5 and keeps the window open.
    const TCase cases[] = {{"stop and quit", QMessageBox::Yes, 2, false},
                           {"go on", QMessageBox::No, 5, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A folder for each case, "enc-quit" and "enc-on", so the second count does not include
        // the first case's containers.
        const std::string dest = Tmp / (std::string("enc-") + (c.Open ? "on" : "quit"));
        // The password comes as an argument so that no prompt appears: the hook below casts the
        // next dialog to QMessageBox, which a password dialog is not.
        auto f = Make({"-p:password1"});
        Show(*f);
        QString question;
        PushModalHook([&question, &c](QDialog& d) {
            auto& box = static_cast<QMessageBox&>(d);
            question = box.text();
            box.button(c.Answer)->click();
        });
        // The action is stored in a std::function, which must be copyable, so it gets a plain
        // pointer while f keeps the ownership. Closing only hides the window, and the checks below
        // can still read it.
        THauptForm* form = f.get();
        Instrument(*f, 2, [form] { form->close(); });
        Prepare(*f, Tmp / "src", dest);
        Child<QPushButton>(*f, "btnProcess")->click();
        EXPECT_TRUE(question.contains(QStringLiteral("Stop after the current file")))
            << question.toStdString();
        EXPECT_EQ(FilesIn(dest), c.Files);
        EXPECT_EQ(f->isVisible(), c.Open);
        EXPECT_EQ(f->StatusColor(), TStatusColor::scBlue);
    }
}

TEST_F(MainFormRunTest, ImmediateRunEndsTheProgramUnlessToldToWait) {
    struct TCase {
        const char* Name;
        bool Wait;
    };
    for (const TCase c : {TCase{"ends", false}, TCase{"waits", true}}) {
        SCOPED_TRACE(c.Name);
        const std::string dest = Tmp / c.Name;
        // Each of the five source files ends in ".txt", so this pattern with "-r" selects the
        // whole tree.
        std::vector<std::string> args = {"-e",         "-p:password1", "-s:" + (Tmp / "src"),
                                         "-o:" + dest, "-r",           "*.txt"};
        if (c.Wait) args.push_back("-w");
        auto f = Make(args);
        f->show(); // the run may end before the window is even exposed
        f->activateWindow();
        if (c.Wait) {
            // No click starts this run, so the test has to turn the event loop and poll until the
            // result appears.
            QTRY_COMPARE(Status(*f), QStringLiteral(" 5 file(s) encrypted"));
            EXPECT_TRUE(f->isVisible());
            EXPECT_FALSE(f->Processing());
        } else {
            QTRY_VERIFY(!f->isVisible());
            EXPECT_EQ(Status(*f), QStringLiteral(" 5 file(s) encrypted"));
        }
        EXPECT_EQ(FilesIn(dest), 5u);
        EXPECT_TRUE(std::filesystem::exists(dest + "/sub/e.txt.cry"));
        // A second activation of the window that waited does not run the batch again.
        if (c.Wait) {
            // With the folder gone, a second run would betray itself by creating it again.
            std::filesystem::remove_all(dest);
            f->FormActivate();
            EXPECT_FALSE(std::filesystem::exists(dest));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Ini())); // arguments: no settings written
}

// An immediate run that does not succeed keeps the window open on its result, whatever "wait"
// says, and the window's exit status is quarzel-cli's for that outcome; a run that succeeds ends
// the program with 0, as does a window that made no run.
TEST_F(MainFormRunTest, ImmediateRunThatFailsStaysOpenWithItsExitStatus) {
    Tmp.Write("bad/a.cry", "this is no container at all, just text");
    // A container under the empty password, as other writers of the format may have made one.
    std::filesystem::create_directories(Tmp / "empty");
    TWorkerOptions job;
    job.Source = Tmp / "src/a.txt";
    job.Dest = Tmp / "empty/a.txt.cry";
    TEncryptThread empty(std::move(job));
    empty.RunHere();
    ASSERT_TRUE(empty.Result().Ok());
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        bool Prompted; // the prompt opens and is cancelled
        int Status;
        bool Open;
    };
    const std::string src = "-s:" + (Tmp / "src"), bad = "-s:" + (Tmp / "bad");
    const TCase cases[] = {
        {"succeeds", {"-e", "-p:password1", src, "-o:" + (Tmp / "ok"), "a.txt"}, false, 0, false},
        {"prompt cancelled", {"-e", src, "-o:" + (Tmp / "no"), "a.txt"}, true, ecUsage, true},
        {"no such file",
         {"-e", "-p:password1", src, "-o:" + (Tmp / "no"), "none.txt"},
         false,
         ecNoFiles,
         true},
        {"not a container",
         {"-d", "-p:password1", bad, "-o:" + (Tmp / "no"), "*.cry"},
         false,
         ecNotContainer,
         true},
        // "-password:" with nothing after it is an empty password, not none: no prompt.
        {"an empty password given",
         {"-d", "-p:", "-s:" + (Tmp / "empty"), "-o:" + (Tmp / "ok"), "a.txt.cry"},
         false,
         0,
         false},
        {"an empty password given, encrypting",
         {"-e", "-p:", src, "-o:" + (Tmp / "no"), "a.txt"},
         false,
         ecUsage,
         true},
        {"fails although told to wait",
         {"-w", "-d", "-p:password1", bad, "-o:" + (Tmp / "no"), "*.cry"},
         false,
         ecNotContainer,
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto f = Make(c.Args);
        EXPECT_EQ(f->ExitStatus(), 0); // no run yet
        Instrument(*f);
        bool prompted = false;
        if (c.Prompted)
            PushModalHook([&prompted](QDialog& d) {
                prompted = true;
                d.reject();
            });
        f->show();
        f->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f->isVisible() || !Status(*f).isEmpty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(prompted, c.Prompted);
        EXPECT_EQ(f->isVisible(), c.Open) << Status(*f).toStdString();
        EXPECT_EQ(f->ExitStatus(), c.Status) << Status(*f).toStdString();
        EXPECT_FALSE(f->Processing());
        if (c.Open) {
            EXPECT_NE(f->StatusColor(), TStatusColor::scBlue) << Status(*f).toStdString();
            // Kept open, it never starts the run again, however often it is activated.
            // (A second prompt would count as a dialog nobody answered.)
            const QString shown = Status(*f);
            const int workers = FCalls;
            f->FormActivate();
            QEvent activate(QEvent::WindowActivate);
            QCoreApplication::sendEvent(f.get(), &activate);
            QCoreApplication::processEvents();
            EXPECT_EQ(Status(*f), shown);
            EXPECT_EQ(FCalls, workers);
        }
    }
}

// A file whose stored date was not set succeeded: the note on it stays under the run's summary,
// since the next file's line replaces its own at once.
TEST_F(MainFormRunTest, ANoteOnAFileStaysUnderTheSummary) {
    // The real worker, saying that the output's date could not be set (the file system decides
    // that for real; here every file says so).
    class TUndatedWorker final : public TBatchWorker {
      public:
        explicit TUndatedWorker(std::unique_ptr<TBatchWorker> Inner) : FInner(std::move(Inner)) {}
        bool Done() const override { return FInner->Done(); }
        bool CipherAnnounced() const override { return FInner->CipherAnnounced(); }
        int CipherAlgo() const override { return FInner->CipherAlgo(); }
        TFileResult Result() const override {
            TFileResult r = FInner->Result();
            r.DateNotSet = true;
            return r;
        }
        void Cancel() override { FInner->Cancel(); }
        bool RunHere() override { return FInner->RunHere(); }

      private:
        std::unique_ptr<TBatchWorker> FInner;
    };
    auto f = Make();
    Show(*f);
    f->SetWorkerFactory(
        [real = DefaultWorkerFactory()](const TWorkerRequest& R) -> std::unique_ptr<TBatchWorker> {
            return std::make_unique<TUndatedWorker>(real(R));
        });
    Prepare(*f, Tmp / "src", Tmp / "enc");
    SetText(*f, "FileEdit", "a.txt;d.txt");
    Child<QCheckBox>(*f, "cbSubDir")->setChecked(false);
    AnswerPassword(QStringLiteral("password1"));
    Child<QPushButton>(*f, "btnProcess")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f->Processing(); }));
    EXPECT_EQ(f->StatusColor(), TStatusColor::scBlue) << Status(*f).toStdString();
    const QString note =
        QString::fromStdString(gettext("the stored date lies outside what the file system can hold and was "
                                       "not set; the file keeps the time it "
                                       "was written"));
    const QString detail = Child<QLabel>(*f, "laStatusDetail")->text();
    EXPECT_EQ(detail,
              QStringLiteral("Encrypting: a.txt: ") + note + QStringLiteral("\nEncrypting: d.txt: ") + note);
    EXPECT_TRUE(Child<QLabel>(*f, "laStatusDetail")->isVisibleTo(f.get()));
}

// The program itself, as a script would start it: it runs, writes the containers and ends.
TEST_F(MainFormRunTest, TheProgramRunsUnattendedAndEnds) {
    const QString program = QStringLiteral(QUARZEL_BINARY_DIR "/quarzel");
    // Skipped rather than failed, since the tests can be built without the program.
    if (!QFileInfo::exists(program)) GTEST_SKIP() << "quarzel is not built";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program open its window on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Points the program's configuration below Tmp, away from that of the user who runs the tests.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(Tmp / "config"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(Cwd()));
    const std::string dest = Tmp / "cli";
    // QProcess passes the arguments without a shell, so "*.*" arrives unexpanded and paths need no
    // quotes.
    p.start(program, {QStringLiteral("-e"), QStringLiteral("-p:password1"), QStringLiteral("-r"),
                      QString::fromStdString("-s:" + (Tmp / "src")), QString::fromStdString("-o:" + dest),
                      QStringLiteral("*.*")});
    ASSERT_TRUE(p.waitForFinished(60000)) << p.readAllStandardError().toStdString();
    // Checked before the exit code, which means nothing after a crash.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(FilesIn(dest), 5u);
    EXPECT_FALSE(std::filesystem::exists(Ini()));
}

} // namespace
} // namespace quarzel::test
