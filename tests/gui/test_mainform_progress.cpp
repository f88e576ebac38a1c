// SPDX-License-Identifier: GPL-3.0-or-later
// The window's progress of a whole run, from the run's events: the files done of the files
// listed, the run's bar and the current file's bar, with one job and with several, in English and
// in German.
#include <QProgressBar>
#include <QTimer>

#include <thread>

#include "app/FakeBatch.h"
#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

class MainFormProgressTest : public MainFormTest {
  protected:
    // What the window showed when a file's worker was made (with one job, on the window's thread).
    struct TSeen {
        QString Count;
        int Run;
    };

    // Files f1.txt ... fN.txt in src, each Size bytes.
    void MakeFiles(int N, std::size_t Size = 100) {
        for (int i = 1; i <= N; ++i)
            Tmp.Write("src/f" + std::to_string(i) + ".txt", std::string(Size, 'x'));
    }
    std::unique_ptr<THauptForm> Ready(const TWorkerFactory& Factory, bool Watch = true) {
        auto f = Make({"-p:password1"});
        Show(*f);
        THauptForm* form = f.get();
        f->SetWorkerFactory([this, form, Factory, Watch](const TWorkerRequest& R) {
            if (Watch) Seen.push_back({Count(*form), RunBar(*form)->value()});
            return Factory(R);
        });
        SetText(*f, "SourceDirEdit", Tmp / "src");
        SetText(*f, "DestDirEdit", Tmp / "enc");
        SetText(*f, "FileEdit", "*.txt");
        return f;
    }
    static QString Count(QWidget& F) { return Child<QLabel>(F, "laCount")->text(); }
    static QProgressBar* RunBar(QWidget& F) { return Child<QProgressBar>(F, "pbRun"); }
    static QProgressBar* FileBar(QWidget& F) { return Child<QProgressBar>(F, "pbFile"); }
    static std::vector<QString> Counts(const std::vector<TSeen>& S) {
        std::vector<QString> out;
        for (const TSeen& s : S)
            out.push_back(s.Count);
        return out;
    }

    std::vector<TSeen> Seen;
};

TEST_F(MainFormProgressTest, AFailedFileIsNotDoneAndTheCountStaysWhereTheRunEnded) {
    MakeFiles(3);
    TFakeFactory fakes;
    fakes.Failures[Tmp / "src/f2.txt"] = fcWriteFile;
    auto f = Ready(fakes.Make());
    Child<QPushButton>(*f, "btnProcess")->click();

    EXPECT_EQ(Counts(Seen), (std::vector<QString>{QStringLiteral("0 / 3"), QStringLiteral("1 / 3")}));
    EXPECT_EQ(f->StatusColor(), TStatusColor::scRed);
    EXPECT_TRUE(Status(*f).endsWith(QStringLiteral(": f2.txt"))) << Status(*f).toStdString();
    EXPECT_EQ(Count(*f), QStringLiteral("1 / 3"));
    EXPECT_EQ(Child<QProgressBar>(*f, "pbRun")->accessibleDescription(), QStringLiteral("1 / 3"));
    EXPECT_LT(RunBar(*f)->value(), RunBar(*f)->maximum());
}

// The count and the bars follow the run's events in any language: nothing reads the status texts.
TEST_F(MainFormProgressTest, AWholeRunReachesAllOfItsFilesAndFullBarsInBothLanguages) {
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        const TLanguage lang(language);
        std::filesystem::remove_all(Tmp / "enc");
        MakeFiles(5);
        Seen.clear();
        TFakeFactory fakes;
        auto f = Ready(fakes.Make());
        Child<QPushButton>(*f, "btnProcess")->click();

        EXPECT_EQ(Counts(Seen), (std::vector<QString>{QStringLiteral("0 / 5"), QStringLiteral("1 / 5"),
                                                      QStringLiteral("2 / 5"), QStringLiteral("3 / 5"),
                                                      QStringLiteral("4 / 5")}));
        for (std::size_t i = 1; i < Seen.size(); ++i)
            EXPECT_GT(Seen[i].Run, Seen[i - 1].Run) << "file " << i + 1;
        EXPECT_EQ(f->StatusColor(), TStatusColor::scBlue) << Status(*f).toStdString();
        EXPECT_EQ(Count(*f), QStringLiteral("5 / 5"));
        EXPECT_EQ(RunBar(*f)->value(), RunBar(*f)->maximum());
        EXPECT_EQ(FileBar(*f)->value(), FileBar(*f)->maximum());
    }
}

// With several files at once they finish in any order; the run reports them in list order, and
// neither the count nor the run's bar ever goes back.
TEST_F(MainFormProgressTest, WithFourJobsTheCountNeverGoesBack) {
    MakeFiles(8);
    TGatedFactory gates;
    auto f = Ready(gates.Make(), false);
    f->SetJobs(4);
    // The files finish last to first within each round of four.
    std::thread driver([&gates] {
        for (const char* name :
             {"f4.txt", "f3.txt", "f2.txt", "f1.txt", "f8.txt", "f7.txt", "f6.txt", "f5.txt"}) {
            if (!gates.WaitStarted(name)) return; // the test fails on the count it then sees
            gates.Open(name);
            gates.WaitFinished(name);
        }
    });
    std::vector<std::pair<int, int>> samples; // files done, run bar
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const QString c = Count(*f);
        samples.emplace_back(c.section(QLatin1Char('/'), 0, 0).trimmed().toInt(), RunBar(*f)->value());
    });
    sampler.start(0);
    Child<QPushButton>(*f, "btnProcess")->click();
    sampler.stop();
    driver.join();

    EXPECT_EQ(f->StatusColor(), TStatusColor::scBlue) << Status(*f).toStdString();
    EXPECT_EQ(Count(*f), QStringLiteral("8 / 8"));
    EXPECT_EQ(RunBar(*f)->value(), RunBar(*f)->maximum());
    ASSERT_FALSE(samples.empty());
    for (std::size_t i = 1; i < samples.size(); ++i) {
        EXPECT_GE(samples[i].first, samples[i - 1].first) << "sample " << i;
        EXPECT_GE(samples[i].second, samples[i - 1].second) << "sample " << i;
    }
}

// The events as the run sends them, straight to the window: where the run knows its bytes the
// run's bar follows them, else the files; an update that comes late moves nothing back.
TEST_F(MainFormProgressTest, TheRunBarFollowsTheBytesWhereTheRunKnowsThemElseTheFiles) {
    auto f = Make();
    Show(*f);
    const auto shown = [&f](int Run, int File) {
        QTRY_VERIFY(RunBar(*f)->value() == Run && FileBar(*f)->value() == File)
            << "run " << RunBar(*f)->value() << ", file " << FileBar(*f)->value();
    };
    TFileResult failed;
    failed.Failure = TFailure::WriteFile;

    // Bytes known: 4 files of 1000 bytes in all.
    f->RunStarted({4, 1000});
    EXPECT_EQ(Count(*f), QStringLiteral("0 / 4"));
    f->FileStarted({0, "a", "a.cry", "a", TFileJob::Encrypt, 0});
    f->Progress({0, 50, 100, 50, -1, "a"}); // the run's size as RunStarted gave it
    shown(50, 500);
    f->Progress({0, 100, 100, 100, 1000, "a"});
    shown(100, 1000);
    f->FileFinished({0, {}});
    EXPECT_EQ(Count(*f), QStringLiteral("1 / 4"));
    EXPECT_EQ(RunBar(*f)->value(), 100); // by bytes, not a quarter of the files
    f->FileStarted({1, "b", "b.cry", "b", TFileJob::Encrypt, 0});
    EXPECT_EQ(FileBar(*f)->value(), 0);
    f->Progress({1, 30, 300, 130, 1000, "b"});
    shown(130, 100);
    // The first file's last word, late: neither bar goes back or shows the other file.
    f->Progress({0, 100, 100, 100, 1000, "a"});
    QCoreApplication::processEvents();
    shown(130, 100);
    f->FileFinished({1, failed});
    EXPECT_EQ(Count(*f), QStringLiteral("1 / 4"));
    TBatchOutcome o;
    o.Result = TRunResult::rrFailed;
    f->RunFinished(o);
    EXPECT_EQ(RunBar(*f)->value(), 130);

    // Bytes not known: the files move the bar; a run that did them all fills both bars.
    f->RunStarted({4, -1});
    EXPECT_EQ(RunBar(*f)->value(), 0);
    EXPECT_EQ(Count(*f), QStringLiteral("0 / 4"));
    f->FileStarted({0, "a", "a.cry", "a", TFileJob::Encrypt, 0});
    f->Progress({0, 10, 100, -1, -1, "a"});
    shown(0, 100);
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) f->FileStarted({i, "n", "n.cry", "n", TFileJob::Encrypt, 0});
        f->FileFinished({i, {}});
        EXPECT_EQ(RunBar(*f)->value(), static_cast<int>(250 * (i + 1)));
    }
    EXPECT_EQ(Count(*f), QStringLiteral("4 / 4"));
    o.Result = TRunResult::rrSuccess;
    f->RunFinished(o);
    EXPECT_EQ(RunBar(*f)->value(), 1000);
    EXPECT_EQ(FileBar(*f)->value(), 1000);
    // After the run an update still on its way shows nothing.
    f->Progress({3, 1, 100, -1, -1, "n"});
    QCoreApplication::processEvents();
    EXPECT_EQ(FileBar(*f)->value(), 1000);
}

} // namespace
} // namespace quarzel::test
