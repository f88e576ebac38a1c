// SPDX-License-Identifier: GPL-3.0-or-later
// The typed events a run tells its host: their sequence for every job count, beside the status lines.
#include <gtest/gtest.h>

#include <mutex>

#include "app/BatchRun.h"
#include "FakeBatch.h"
#include "support/TempDir.h"

using namespace quarzel;
using namespace quarzel::test;
using namespace quarzel::testing;

namespace {

// Gives a failure code as the decimal text the host records after an end event's index, so 0 reads
// as "end 0 0" for a file that went well.
std::string Code(std::int32_t C) {
    return std::to_string(C);
}

// One run and the events it must tell. Failures holds only the failure part: the fake worker is
// given fcWriteFile, and the expected end event carries it joined with the action, fcActionEncrypt
// | fcWriteFile.
struct TEventCase {
    const char* Name;
    TDirection Direction;
    bool TestOnly;
    std::string Field;
    std::map<std::string, std::int32_t> Failures; // file name -> failure part
    std::string StopAt;                           // the run is stopped as this file's worker is made
    std::vector<std::string> Expected;            // with "$" for the temporary folder
};

// The number closing a start event is the method: 2 when encrypting, from the inputs, and 3 when
// decrypting or testing, from the fake's Algo. The last number of a finish event counts the files
// reported, a failing one included, so three files of which the third fails give "finish 6 3".
std::vector<TEventCase> EventCases() {
    const std::string ok = Code(0);
    return {
        {"a failure ends the events with it",
         TDirection::Encrypt,
         false,
         "*.txt",
         {{"f3.txt", fcWriteFile}},
         "",
         {"run 5 -1", "start 0 f1.txt encrypt 2", "end 0 " + ok, "start 1 f2.txt encrypt 2", "end 1 " + ok,
          "start 2 f3.txt encrypt 2", "end 2 " + Code(fcActionEncrypt | fcWriteFile), "finish 6 3"}},
        {"a wrong password while decrypting",
         TDirection::Decrypt,
         false,
         "*.txt",
         {{"f2.txt", fcDecryptFailed}},
         "",
         {"run 5 -1", "start 0 f1.txt decrypt 3", "end 0 " + ok, "start 1 f2.txt decrypt 3",
          "end 1 " + Code(fcActionDecrypt | fcDecryptFailed), "finish 6 2"}},
        {"a stop lets the files begun end",
         TDirection::Encrypt,
         false,
         "*.txt",
         {},
         "f3.txt",
         {"run 5 -1", "start 0 f1.txt encrypt 2", "end 0 " + ok, "start 1 f2.txt encrypt 2", "end 1 " + ok,
          "start 2 f3.txt encrypt 2", "end 2 " + ok, "finish 5 3 stopped"}},
        {"a test run with a stop",
         TDirection::Decrypt,
         true,
         "*.txt",
         {},
         "f2.txt",
         {"run 5 -1", "start 0 f1.txt test 3", "end 0 " + ok, "start 1 f2.txt test 3", "end 1 " + ok,
          "finish 5 2 stopped"}},
        // An absolute entry that names no file fails before its line: its end comes alone.
        {"a file that fails without a line",
         TDirection::Encrypt,
         false,
         "f1.txt;$/none.txt;f2.txt",
         {},
         "",
         {"run 3 -1", "start 0 f1.txt encrypt 2", "end 0 " + ok,
          "end 1 " + Code(fcActionEncrypt | fcOpenFile), "finish 6 2"}},
    };
}

} // namespace

TEST(BatchEvents, ComeInListOrderWithTheStatusLinesForEveryJobCount) {
    for (const TEventCase& c : EventCases()) {
        // Outlives the loop over the jobs: the pass with one job fills it and the pass with four
        // is compared with it, so 1 must come first in that list.
        std::vector<std::string> serialTexts;
        for (const int jobs : {1, 4}) {
            SCOPED_TRACE(std::string(c.Name) + ", jobs " + std::to_string(jobs));
            TTempDir tmp;
            // Five files, which is why a case with "*.txt" opens with "run 5"; the case that lists
            // three entries opens with "run 3".
            for (int i = 1; i <= 5; ++i)
                tmp.Write("src/f" + std::to_string(i) + ".txt", "data");
            TRecordingHost host;
            host.Answers = {"password1"};
            TFakeFactory fake;
            fake.Algo = 3;
            // The fake looks failures up by the full source path, so the bare names of the case
            // are put under the source folder here.
            for (const auto& [name, failure] : c.Failures)
                fake.Failures[tmp / ("src/" + name)] = failure;
            // The factory is handed to the run's constructor yet has to stop that same run, so it
            // goes through this pointer, which must be set before Run makes the first worker.
            TBatchRun* running = nullptr;
            TBatchRun run(host, [&, inner = fake.Make()](const TWorkerRequest& R) {
                // The stop comes before this file's worker is made, and the worker is still made
                // and ends: stopping at f3.txt still gives "end 2 0", then "finish 5 3 stopped".
                // The leading slash makes the whole file name match, not just its tail.
                if (!c.StopAt.empty() && R.Source.ends_with("/" + c.StopAt)) running->Stop();
                return inner(R);
            });
            running = &run;
            TBatchInputs in;
            in.Direction = c.Direction;
            in.TestOnly = c.TestOnly;
            in.Method = 2;
            in.SourceDir = tmp / "src";
            in.DestDir = tmp / "out";
            in.FileField = c.Field;
            // Each "$" becomes the source folder, so "f1.txt;$/none.txt;f2.txt" gets an absolute
            // middle entry. The search starts over after each replacement, so it ends only if the
            // folder's own path has no "$".
            for (std::size_t at; (at = in.FileField.find('$')) != std::string::npos;)
                in.FileField.replace(at, 1, tmp / "src");
            in.Jobs = jobs;
            run.Run(in);

            std::vector<std::string> expected = c.Expected;
            EXPECT_EQ(host.Events, expected);
            // Each file's start comes with its status line, in the same order.
            std::vector<std::string> shown;
            // The search for a space starts at 6, just past "start ", and so finds the one after
            // the index: "start 0 f1.txt encrypt 2" leaves "f1.txt encrypt 2".
            for (const std::string& e : host.Events)
                if (e.starts_with("start ")) shown.push_back(e.substr(e.find(' ', 6) + 1));
            std::vector<std::string> lines;
            // Keeps what follows the last ": " of a status line, so that "Encrypting: f1.txt"
            // leaves "f1.txt". Other texts of the run are passed over by their first word.
            for (const std::string& t : host.Texts)
                if (const auto colon = t.rfind(": ");
                    colon != std::string::npos &&
                    (t.starts_with("Encrypting") || t.starts_with("Decrypting") || t.starts_with("Testing")))
                    lines.push_back(t.substr(colon + 2));
            // Must stop the test when it fails, as the loop below uses one index for both lists.
            ASSERT_EQ(lines.size(), shown.size());
            // The added space makes the whole name match, not just the beginning of a longer one.
            for (std::size_t k = 0; k < lines.size(); ++k)
                EXPECT_TRUE(shown[k].starts_with(lines[k] + " ")) << shown[k] << " / " << lines[k];
            if (jobs == 1)
                serialTexts = host.Texts;
            else
                EXPECT_EQ(host.Texts, serialTexts) << "the status lines are those of one job";
        }
    }
}

// The typed progress names the file whose start came last (with its size), never a later one, and
// the run's bytes stay unknown: the listing does not learn sizes.
TEST(BatchEvents, ProgressIsOfTheFileStartedLast) {
    // Lock guards Seen, since several coding threads may report at once. The base host knows
    // nothing of this lock and fills Events without it, which is why Events is read only with one
    // job.
    struct TProgressHost : TRecordingHost {
        std::mutex Lock;
        std::vector<std::string> Seen;
        bool OneJob = true; // the batch's thread tells nothing while a file is coded: Events may be read
        bool WantsProgress() const override { return true; }
        void Progress(const TRunProgress& p) override {
            std::lock_guard<std::mutex> l(Lock);
            const std::string started = OneJob && !Events.empty() ? Events.back() : "";
            // Cuts the last event down to its kind and index, so "start 0 f1.txt ..." ends the
            // entry as "after start 0". With several jobs the text is empty, and the entry ends in
            // "after ".
            Seen.push_back(std::to_string(p.Index) + " " + p.RelativePath + " " + std::to_string(p.FileDone) +
                           "/" + std::to_string(p.FileSize) + " run " + std::to_string(p.RunDone) + "/" +
                           std::to_string(p.RunSize) + " after " + started.substr(0, started.find(' ', 6)));
        }
    };
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        TTempDir tmp;
        // Sizes of 10, 20 and 30 bytes, all different, so that progress carrying another file's
        // size would show.
        for (int i = 1; i <= 3; ++i)
            tmp.Write("src/f" + std::to_string(i) + ".txt",
                      std::string(static_cast<std::size_t>(i) * 10, 'x'));
        TProgressHost host;
        host.Answers = {"password1"};
        host.OneJob = jobs == 1;
        TGatedFactory gated;
        // Opened before the run because Run holds this thread until the end: nobody could open a
        // gate later.
        gated.OpenAll();
        TBatchRun run(host, gated.Make());
        TBatchInputs in;
        in.SourceDir = tmp / "src";
        in.DestDir = tmp / "out";
        in.FileField = "*.txt";
        in.Jobs = jobs;
        ASSERT_EQ(run.Run(in).Result, TRunResult::rrSuccess);
        if (jobs == 1) {
            // One job: each file's line is out before its worker reports.
            EXPECT_EQ(host.Seen, (std::vector<std::string>{"0 f1.txt 1/10 run -1/-1 after start 0",
                                                           "1 f2.txt 1/20 run -1/-1 after start 1",
                                                           "2 f3.txt 1/30 run -1/-1 after start 2"}));
        } else {
            // With four jobs the order of the reports is not fixed, so each entry is checked by
            // itself.
            for (const std::string& s : host.Seen) {
                const std::string index = s.substr(0, s.find(' '));
                EXPECT_NE(s.find(" run -1/-1 "), std::string::npos) << s;
                // The name must follow the index at once and be one higher: for index 0, " f1.txt
                // " has to stand at position 1, right after the "0".
                EXPECT_EQ(s.find(" f" + std::to_string(std::stoi(index) + 1) + ".txt "), index.size()) << s;
            }
        }
    }
}
