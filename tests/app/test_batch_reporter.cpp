// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a run, alone: news of the coding threads in any order, status lines and outcome
// in list order.
#include <gtest/gtest.h>

#include "app/BatchReporter.h"
#include "app/BatchRun.h"
#include "FakeBatch.h"

using namespace quarzel;
using namespace quarzel::test;

namespace {

using TKind = TBatchNews::TKind;

// N counts from 0 like the index in the news, while the names count from 1: File(2) is f3.txt.
TPlannedFile File(int N) {
    TPlannedFile p;
    p.RelativePath = "f" + std::to_string(N + 1) + ".txt";
    p.Source = "/s/" + p.RelativePath;
    p.Dest = "/d/" + p.RelativePath + ".cry";
    return p;
}

// Job supplies the action part of the code: a Decrypt job with OpenFile is told as fcActionDecrypt
// | fcOpenFile.
TFileResult Failed(TFileJob Job, TFailure Failure) {
    TFileResult r;
    r.Job = Job;
    r.Failure = Failure;
    r.Detail = "fake detail";
    return r;
}

// The reporter fills host and outcome as it reports, so the tests read both afterwards. Each test
// makes its own reporter, once the inputs are set.
struct ReporterFixture : ::testing::Test {
    TRecordingHost host;
    TBatchOutcome outcome;
    TBatchInputs in;

    // Hands the news over one step at a time and reports after each.
    std::vector<std::size_t> Feed(TBatchReporter& R, std::vector<std::vector<TBatchNews>> Steps) {
        // Report returns the files reported so far, not those of the last step, so these are
        // running totals.
        std::vector<std::size_t> reported;
        for (auto& step : Steps) {
            R.Take(step);
            reported.push_back(R.Report());
        }
        return reported;
    }
};

} // namespace

TEST_F(ReporterFixture, FilesEndingOutOfOrderAreReportedInListOrder) {
    // The third argument is the method number that an encryption's start events carry: 0 here, 1
    // for the reporter with a shown line in the last test.
    TBatchReporter r(host, in, 0, outcome);
    std::vector<std::vector<TBatchNews>> steps;
    steps.push_back({});
    steps.back().emplace_back(TKind::Begun, 2, File(2));
    // A Finished without a result stands for success and gives "end 2 0"; the file's name is known
    // from its Begun.
    steps.back().emplace_back(TKind::Finished, 2);
    steps.back().emplace_back(TKind::Begun, 1, File(1));
    steps.push_back({});
    steps.back().emplace_back(TKind::Begun, 0, File(0));
    steps.push_back({});
    steps.back().emplace_back(TKind::Finished, 0);
    steps.push_back({});
    steps.back().emplace_back(TKind::Finished, 1);
    // Nothing counts until the first file ends, though the third is done in the first step. The
    // end of the second then releases the waiting third as well, and the total goes from 1 to 3.
    EXPECT_EQ(Feed(r, std::move(steps)), (std::vector<std::size_t>{0, 0, 1, 3}));
    EXPECT_EQ(host.Texts,
              (std::vector<std::string>{"Encrypting: f1.txt", "Encrypting: f2.txt", "Encrypting: f3.txt"}));
    // A file's start is told only after the end of the one before it, even where its Begun came
    // first.
    EXPECT_EQ(host.Events,
              (std::vector<std::string>{"start 0 f1.txt encrypt 0", "end 0 0", "start 1 f2.txt encrypt 0",
                                        "end 1 0", "start 2 f3.txt encrypt 0", "end 2 0"}));
    EXPECT_EQ(outcome.Count, 3);
    EXPECT_EQ(outcome.RelativePath, "f3.txt");
    EXPECT_TRUE(outcome.Failure.Ok());
}

TEST_F(ReporterFixture, TheFirstFailureInListOrderEndsTheReport) {
    TBatchReporter r(host, in, 0, outcome);
    std::vector<std::vector<TBatchNews>> steps(1);
    for (std::size_t i = 0; i < 4; ++i)
        steps[0].emplace_back(TKind::Begun, i, File(static_cast<int>(i)));
    // The third fails first, then the second; the fourth was done all along.
    steps[0].emplace_back(TKind::Finished, 3);
    // This failure comes first in time but must not end the report: two files before it in the
    // list are still open.
    steps[0].emplace_back(TKind::Finished, 2, TPlannedFile{}, Failed(TFileJob::Encrypt, TFailure::ReadFile));
    steps.push_back({});
    steps.back().emplace_back(TKind::Finished, 1, TPlannedFile{},
                              Failed(TFileJob::Encrypt, TFailure::CreateFile));
    steps.push_back({});
    steps.back().emplace_back(TKind::Finished, 0);
    // The total stays 0 until the first file ends, then takes in that file and the failing second,
    // and stops there. The third and fourth, though finished, get neither line nor event.
    EXPECT_EQ(Feed(r, std::move(steps)), (std::vector<std::size_t>{0, 0, 2}));
    EXPECT_TRUE(r.Ended());
    EXPECT_EQ(host.Texts, (std::vector<std::string>{"Encrypting: f1.txt", "Encrypting: f2.txt"}));
    EXPECT_EQ(outcome.Failure.Failure, TFailure::CreateFile) << "the earlier one in the list";
    EXPECT_EQ(outcome.RelativePath, "f2.txt");
    EXPECT_EQ(outcome.Count, 2);
    EXPECT_EQ(outcome.Detail, FailureDetail(Failed(TFileJob::Encrypt, TFailure::CreateFile)));
    // Nothing after the failure is reported, whatever still comes.
    std::vector<TBatchNews> late;
    // News of a file not seen before, to show that an ended report takes up no new one: the events
    // stay at four, a start and an end for each of the first two files.
    late.emplace_back(TKind::Begun, 4, File(4));
    late.emplace_back(TKind::Finished, 4);
    r.Take(late);
    EXPECT_EQ(r.Report(), 2u);
    EXPECT_EQ(host.Events.size(), 4u);
}

// A container's line waits for its method; a file that failed before its line has none, and a
// line shown as the worker is made (one job) is not shown again.
TEST_F(ReporterFixture, LinesComeWhenTheyMeanSomething) {
    in.Direction = TDirection::Decrypt;
    TBatchReporter r(host, in, 0, outcome);
    TFileResult done;
    done.Job = TFileJob::Decrypt;
    done.Method = 3;
    std::vector<std::vector<TBatchNews>> steps(1);
    steps[0].emplace_back(TKind::Begun, 0, File(0));
    steps[0].emplace_back(TKind::Begun, 1, File(1));
    steps.push_back({});
    // Announces method 2 for the first file, which is enough for its line; the result below says 3
    // and does not change it.
    steps.back().emplace_back(TKind::Announced, 0, TPlannedFile{}, TFileResult{}, 2);
    steps.push_back({});
    steps.back().emplace_back(TKind::Finished, 0, TPlannedFile{}, done); // the method read before counts
    steps.back().emplace_back(TKind::Finished, 1, TPlannedFile{}, done); // ended without an announcement
    // No Begun came for this file, so its Finished brings the planned file along. It gets an end
    // event but no start and no line.
    steps.back().emplace_back(TKind::Finished, 2, File(2), Failed(TFileJob::Decrypt, TFailure::OpenFile));
    EXPECT_EQ(Feed(r, std::move(steps)), (std::vector<std::size_t>{0, 0, 3}));
    EXPECT_EQ(host.Texts,
              (std::vector<std::string>{"Decrypting (Triple-DES): f1.txt", "Decrypting (Twofish): f2.txt"}));
    EXPECT_EQ(host.Events,
              (std::vector<std::string>{"start 0 f1.txt decrypt 2", "end 0 0", "start 1 f2.txt decrypt 3",
                                        "end 1 0", "end 2 " + std::to_string(fcActionDecrypt | fcOpenFile)}));
    // Still the method of the second file, although the failed third was reported after it.
    EXPECT_EQ(outcome.MethodName, "Twofish");

    TRecordingHost one;
    TBatchOutcome o;
    TBatchReporter first(one, TBatchInputs{}, 1, o);
    // Shows the line before any news is taken. The Begun that follows still gives the start event,
    // but the text must appear only once.
    first.ShowFirst(0, File(0));
    std::vector<TBatchNews> news;
    news.emplace_back(TKind::Begun, 0, File(0));
    news.emplace_back(TKind::Finished, 0);
    first.Take(news);
    EXPECT_EQ(first.Report(), 1u);
    EXPECT_EQ(one.Texts, (std::vector<std::string>{"Encrypting: f1.txt"}));
    EXPECT_EQ(one.Events, (std::vector<std::string>{"start 0 f1.txt encrypt 1", "end 0 0"}));
}
