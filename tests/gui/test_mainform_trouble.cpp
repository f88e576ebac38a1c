// SPDX-License-Identifier: GPL-3.0-or-later
// The window when things go wrong: a wrong password is asked for again, Stop shows at once and a
// second press cancels the file, long status texts stay readable, and every window fits a small
// screen.
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "app/gui/SelectDlg.h"
#include "app/gui/ShowMessageDlg.h"
#include "app/Settings.h"
#include "filetransfer/FileErrors.h"
#include <cstdlib>

#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

// A worker that neither writes nor ends until the test releases it or the run cancels it, as a
// large file would.
class TStallingWorker : public TBatchWorker {
  public:
    explicit TStallingWorker(const std::atomic<bool>& Released, std::int32_t Failure = 0)
        : FReleased(Released), FFailure(Failure) {}
    bool Done() const override { return FReleased.load() || FCancelled.load(); }
    bool CipherAnnounced() const override { return Done(); }
    int CipherAlgo() const override { return 0; }
    TFileResult Result() const override {
        return TFileResult::FromCode(FCancelled.load() ? fcActionEncrypt | fcUserBreak : FFailure);
    }
    void Cancel() override { FCancelled = true; }

  private:
    const std::atomic<bool>& FReleased;
    const std::int32_t FFailure; // reported when released
    std::atomic<bool> FCancelled{false};
};

class MainFormTroubleTest : public MainFormTest {
  protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // In the run's order: sub/e.txt, a.txt, b.txt, c.txt, d.txt.
        Tmp.Write("src/sub/e.txt", "echo\n");
        Tmp.Write("src/a.txt", "alpha\n");
        Tmp.Write("src/b.txt", std::string(3000, 'b'));
        Tmp.Write("src/c.txt", "");
        Tmp.Write("src/d.txt", "delta\n");
    }
    void Prepare(THauptForm& F, const std::string& Source, const std::string& Dest,
                 const std::string& Files) {
        SetText(F, "SourceDirEdit", Source);
        SetText(F, "DestDirEdit", Dest);
        SetText(F, "FileEdit", Files);
        Child<QCheckBox>(F, "cbSubDir")->setChecked(true);
    }
    static QPushButton* Start(THauptForm& F) { return Child<QPushButton>(F, "btnProcess"); }
    static TStatusLine* Line(THauptForm& F) { return Child<TStatusLine>(F, "StatusBar"); }
};

// A decryption that fails on its MAC does not keep the password: the next Start asks again, and
// the right password then opens the file. The line names the file, its tooltip says why.
TEST_F(MainFormTroubleTest, WrongPasswordIsAskedForAgain) {
    auto f = Make();
    Show(*f);
    Prepare(*f, Tmp / "src", Tmp / "enc", "a.txt");
    AnswerPassword(QStringLiteral("password1"));
    Start(*f)->click();
    ASSERT_EQ(Status(*f), QStringLiteral(" 1 file(s) encrypted"));

    Child<QRadioButton>(*f, "rbDecrypt")->click();
    Prepare(*f, Tmp / "enc", Tmp / "out", "*.cry");
    AnswerPassword(QStringLiteral("password2"));
    Start(*f)->click();
    EXPECT_EQ(f->StatusColor(), TStatusColor::scRed);
    EXPECT_TRUE(Status(*f).endsWith(QStringLiteral(": a.txt.cry"))) << Status(*f).toStdString();
    EXPECT_TRUE(f->Pwd().empty());
    EXPECT_TRUE(Line(*f)->toolTip().startsWith(Status(*f))) << Line(*f)->toolTip().toStdString();
    // The line, the run's detail of the failure, and the window's note, one per line.
    const QStringList tip = Line(*f)->toolTip().split(QLatin1Char('\n'));
    ASSERT_EQ(tip.size(), 3) << Line(*f)->toolTip().toStdString();
    EXPECT_TRUE(tip[1].contains(QStringLiteral("wrong password"))) << tip[1].toStdString();
    EXPECT_TRUE(tip[2].contains(QStringLiteral("The password may be wrong")));
    EXPECT_FALSE(std::filesystem::exists(Tmp / "out/a.txt"));

    // The strict modal hooks fail the test if this Start asks nothing.
    AnswerPassword(QStringLiteral("password1"));
    Start(*f)->click();
    EXPECT_EQ(Status(*f), QStringLiteral(" 1 file(s) decrypted (AES 256)"));
    EXPECT_EQ(ReadAll(Tmp / "out/a.txt"), "alpha\n");
    EXPECT_FALSE(Line(*f)->toolTip().contains(QStringLiteral("The password may be wrong")));
}

// Why a run failed is shown under the status line, in both languages, wrapped at whole words and
// never clipped; the next run that succeeds takes it away.
TEST_F(MainFormTroubleTest, FailureReasonIsVisibleWithoutHovering) {
    for (const char* lang : {"en", "de"}) {
        SCOPED_TRACE(lang);
        TLanguage language(lang);
        auto f = Make();
        Show(*f);
        const std::string enc = Tmp / (std::string("enc-") + lang), out = Tmp / (std::string("out-") + lang);
        Prepare(*f, Tmp / "src", enc, "a.txt");
        AnswerPassword(QStringLiteral("password1"));
        Start(*f)->click();
        auto* detail = Child<QLabel>(*f, "laStatusDetail");
        ASSERT_EQ(f->StatusColor(), TStatusColor::scBlue) << Status(*f).toStdString();
        EXPECT_FALSE(detail->isVisible());

        Child<QRadioButton>(*f, "rbDecrypt")->click();
        Prepare(*f, enc, out, "*.cry");
        AnswerPassword(QStringLiteral("password2"));
        Start(*f)->click();
        ASSERT_EQ(f->StatusColor(), TStatusColor::scRed);
        QCoreApplication::processEvents();
        ASSERT_TRUE(detail->isVisible());
        // The tooltip's lines after the status line, and nothing else.
        QStringList tip = Line(*f)->toolTip().split(QLatin1Char('\n'));
        tip.removeFirst();
        EXPECT_EQ(detail->text(), tip.join(QLatin1Char('\n')));
        EXPECT_EQ(tip.size(), 2) << detail->text().toStdString();
        EXPECT_TRUE(detail->wordWrap());
        // Whole, inside the window, as high as its wrapped lines need.
        EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
        EXPECT_TRUE(f->rect().contains(QRect(detail->mapTo(f.get(), QPoint(0, 0)), detail->size())));
        // No word is wider than the line: wrapping never has to cut one.
        const QFontMetrics fm(detail->font());
        for (const QString& word : detail->text().split(QRegularExpression(QStringLiteral("\\s+"))))
            EXPECT_LE(fm.horizontalAdvance(word), detail->contentsRect().width()) << word.toStdString();

        AnswerPassword(QStringLiteral("password1"));
        Start(*f)->click();
        EXPECT_EQ(f->StatusColor(), TStatusColor::scBlue);
        EXPECT_FALSE(detail->isVisible());
        f.reset();
        std::filesystem::remove(Ini()); // the next language starts as the first did
    }
}

// Stop, pressed during the second file: once, the run ends after that file; twice, that file is
// cancelled. Either way the window shows it at once and the summary counts what was done; a file
// that fails meanwhile is reported as any failure is.
TEST_F(MainFormTroubleTest, StopShowsAtOnceAndASecondPressCancelsTheFile) {
    struct TCase {
        const char* Name;
        const char* Language;
        int Presses;
        const char* Button;       // caption right after the presses
        const char* Stopping;     // status right after the presses
        const char* Summary;      // status after the run (none: the failure's message)
        std::int32_t Failure = 0; // what the second file ends with when it is let go
        TStatusColor Color = TStatusColor::scBlue;
    };
    const TCase cases[] = {
        {"once", "en", 1, "Cancel &file", "Stopping after the current file; press again to cancel it.",
         "Stopped: 2 of 5 file(s) encrypted"},
        {"twice", "en", 2, "Cancel &file", "Cancelling the current file.",
         "Stopped: 1 of 5 file(s) encrypted; cancelled: a.txt"},
        {"einmal", "de", 1, "Datei a&bbrechen",
         "Halte nach der laufenden Datei an; erneut drücken bricht sie ab.",
         "Angehalten: 2 von 5 Datei(en) verschlüsselt"},
        {"zweimal", "de", 2, "Datei a&bbrechen", "Die aktuelle Datei wird abgebrochen.",
         "Angehalten: 1 von 5 Datei(en) verschlüsselt; abgebrochen: a.txt"},
        {"once, and the file fails", "en", 1, "Cancel &file",
         "Stopping after the current file; press again to cancel it.", nullptr, fcActionEncrypt | fcWriteFile,
         TStatusColor::scRed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLanguage language(c.Language);
        auto f = Make({});
        Show(*f);
        const std::string dest = Tmp / (std::string("run-") + std::to_string(&c - cases));
        Prepare(*f, Tmp / "src", dest, "*.*");
        std::atomic<bool> released{false};
        int calls = 0;
        QString button, status;
        bool enabled = true;
        THauptForm* form = f.get();
        f->SetWorkerFactory([&, form](const TWorkerRequest& R) -> std::unique_ptr<TBatchWorker> {
            if (++calls != 2) return DefaultWorkerFactory()(R);
            const auto signal = R.OnSignal;
            QTimer::singleShot(0, form, [&, form, signal] {
                for (int i = 0; i < c.Presses; ++i)
                    Start(*form)->click();
                button = Start(*form)->text();
                status = Status(*form);
                enabled = Start(*form)->isEnabled();
                if (c.Presses == 1) released = true;
                signal();
            });
            return std::make_unique<TStallingWorker>(released, c.Failure);
        });
        AnswerPassword(QStringLiteral("password1"));
        Start(*f)->click();
        EXPECT_EQ(calls, 2) << "no file starts after Stop";
        EXPECT_EQ(status, QString::fromUtf8(c.Stopping));
        if (c.Presses == 1) {
            EXPECT_EQ(button, QString::fromUtf8(c.Button));
        }
        EXPECT_EQ(enabled, c.Presses == 1) << "nothing is left to press after the cancel";
        EXPECT_EQ(Status(*f), c.Summary ? QString::fromUtf8(c.Summary)
                                        : QString::fromStdString(FileErrorMessage(c.Failure) + ": a.txt"));
        EXPECT_EQ(f->StatusColor(), c.Color);
        EXPECT_EQ(f->StopState(), THauptForm::ssNone);
        EXPECT_TRUE(Start(*f)->isEnabled());
        EXPECT_TRUE(std::filesystem::exists(dest + "/sub/e.txt.cry"));
        EXPECT_FALSE(std::filesystem::exists(dest + "/a.txt.cry"));
        EXPECT_FALSE(std::filesystem::exists(dest + "/b.txt.cry"));
        f->SetWorkerFactory({});
    }
}

// A status text wider than the line keeps its end in view (the middle goes), never widens the
// window, and its tooltip holds the whole text and the failure's detail.
TEST_F(MainFormTroubleTest, LongStatusElidesInTheMiddleWithTheWholeTextAsTooltip) {
    auto f = Make();
    Show(*f);
    const int width = f->width();
    const QString name = QStringLiteral("deep/") + QString(40, QLatin1Char('x')) + QStringLiteral("/") +
                         QString(60, QLatin1Char('y')) + QStringLiteral("_last-part.txt.cry");
    const QString text =
        QStringLiteral("Fehler - Entschlüsselung fehlgeschlagen (-> Entschlüsseln): ") + name;
    f->SetStatusColor(TStatusColor::scRed);
    f->SetStatusText(text.toStdString());
    f->SetStatusDetail("the MAC does not match: wrong password or damaged file");
    QCoreApplication::processEvents();

    TStatusLine* line = Line(*f);
    EXPECT_EQ(line->text(), text);
    const QString shown = line->DisplayedText();
    EXPECT_NE(shown, text);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Fehler"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("_last-part.txt.cry"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width());
    EXPECT_EQ(f->width(), width);
    EXPECT_EQ(line->toolTip(),
              text + QStringLiteral("\nthe MAC does not match: wrong password or damaged file"));

    // The next text starts afresh: no detail of the earlier failure stays in the tooltip.
    f->SetStatusColor(TStatusColor::scBlack);
    f->SetStatusText("Encrypting: a.txt");
    EXPECT_EQ(line->DisplayedText(), QStringLiteral("Encrypting: a.txt"));
    EXPECT_EQ(line->toolTip(), QStringLiteral("Encrypting: a.txt"));
}

// The password dialog opens with its top-left corner at the Start button's bottom-right corner.
TEST_F(MainFormTroubleTest, PasswordDialogOpensAtTheStartButtonsCorner) {
    auto f = Make();
    Show(*f);
    Prepare(*f, Tmp / "src", Tmp / "enc", "a.txt");
    QPushButton* start = Start(*f);
    const QPoint corner = start->mapToGlobal(QPoint(start->width(), start->height()));
    QPoint at;
    PushModalHook([&at](QDialog& d) {
        at = d.frameGeometry().topLeft();
        d.reject();
    });
    start->click();
    EXPECT_EQ(at, corner);
}

// A small work area (a 1280 x 800 screen at scale 2, less a panel) and a position saved on a
// larger screen: the window and every dialog lie inside the area, and the window's controls
// scroll. Where the designed size fits, it holds and nothing scrolls.
TEST_F(MainFormTroubleTest, WindowAndDialogsFitTheWorkArea) {
    struct TCase {
        const char* Name;
        QRect Area;
        bool Fits; // the designed size fits
    };
    const TCase cases[] = {{"scale 2 on 1280 x 800", QRect(0, 24, 640, 376), false},
                           {"panel on the left", QRect(60, 0, 580, 380), false},
                           {"full HD", QRect(0, 0, 1920, 1080), true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TConfig stored;
        stored.Left = 1500;
        stored.Top = 900;
        WriteConfig(Ini(), stored);
        UseWorkArea(c.Area);
        auto f = Make();
        Show(*f);
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.Area.contains(f->frameGeometry()))
            << f->frameGeometry().x() << "," << f->frameGeometry().y() << " " << f->width() << "x"
            << f->height();
        auto* controls = Child<QScrollArea>(*f, "sbxControls");
        EXPECT_EQ(controls->verticalScrollBar()->maximum() > 0, !c.Fits);
        if (c.Fits) {
            EXPECT_EQ(f->height(), f->maximumHeight());
        }

        // Each dialog records where it opened.
        std::vector<std::pair<std::string, QRect>> seen;
        const auto record = [&seen](const char* Name, int Result) {
            PushModalHook([&seen, Name, Result](QDialog& d) {
                seen.emplace_back(Name, d.frameGeometry());
                d.done(Result);
            });
        };
        Prepare(*f, Tmp / "src", Tmp / "enc", "a.txt");
        record("password dialog", QDialog::Rejected);
        Start(*f)->click();
        record("about box", 0);
        f->InfoBtnClick();
        record("directory picker", QDialog::Rejected);
        Child<QToolButton>(*f, "SourceSelectBtn")->click();
        record("question", QDialog::Rejected);
        RunSelectDialog(QStringLiteral("Delete directory"), QStringLiteral("Delete \"/a/b\""), mtConfirmation,
                        fsBold, {QStringLiteral("Definitely"), QStringLiteral("To Trash")});
        record("long message", QDialog::Rejected);
        ShowMsgError(QString(200, QLatin1Char('M')) + QStringLiteral("\n") + QString(200, QLatin1Char('M')));
        ASSERT_EQ(seen.size(), 5u);
        for (const auto& [name, g] : seen)
            EXPECT_TRUE(c.Area.contains(g))
                << name << " at " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
        f.reset();
        std::filesystem::remove(Ini());
    }
}

// The same on the real (offscreen) screen at scale factor 3, where it is a third as large in the
// window's pixels: this program runs again with that scale and checks the screen it is given.
TEST_F(MainFormTroubleTest, WindowAndPickerFitTheScreenAtScaleThree) {
    const char* scale = std::getenv("QUARZEL_TEST_SCALE_FACTOR");
    if (!scale || !*scale) {
        ExpectPassesInChild("MainFormTroubleTest.WindowAndPickerFitTheScreenAtScaleThree",
                            {{"QUARZEL_TEST_SCALE_FACTOR", QStringLiteral("3")}});
        return;
    }
    SetWorkAreaProvider({}); // the screen itself
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(area.height(), 398) << "the screen is large enough for the designed window";
    TConfig stored;
    stored.Left = 1500;
    stored.Top = 900;
    WriteConfig(Ini(), stored);
    auto f = Make();
    Show(*f);
    EXPECT_TRUE(area.contains(f->frameGeometry()))
        << f->frameGeometry().x() << "," << f->frameGeometry().y() << " " << f->width() << "x" << f->height();
    QRect picker;
    PushModalHook([&picker](QDialog& d) {
        picker = d.frameGeometry();
        d.reject();
    });
    Child<QToolButton>(*f, "SourceSelectBtn")->click();
    EXPECT_TRUE(area.contains(picker))
        << picker.x() << "," << picker.y() << " " << picker.width() << "x" << picker.height();
}

} // namespace
} // namespace quarzel::test
