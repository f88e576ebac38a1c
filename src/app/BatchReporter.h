// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a batch run: each file's status line and outcome in list order, whatever order
// the files end in.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "app/BatchQueue.h"

namespace quarzel {

class TBatchHost;
struct TBatchOutcome;

// A file's line shows once it is the oldest file not yet reported and has begun (a container's
// once its method is known); its outcome follows once it has ended. The first failure in list
// order ends the report: the files after it are left out, as if they had never started. Lives
// on the batch's thread.
class TBatchReporter {
  public:
    // Method: the method index of an encryption run. Outcome receives the count, the last
    // file's name, the failure and the method name of the last decrypted file.
    TBatchReporter(TBatchHost& Host, const TBatchInputs& In, int Method, TBatchOutcome& Outcome);

    // Takes the news of the coding threads.
    void Take(std::vector<TBatchNews>& News);
    // Shows the line of file Index as its worker is being made: with one job an encryption's
    // line comes before the file's progress.
    void ShowFirst(std::size_t Index, const TPlannedFile& File);
    // Reports what it can, in list order; returns the number of files reported so far.
    std::size_t Report();

    bool Ended() const noexcept { return FEnded; } // a failure was reported
    std::size_t Reported() const noexcept { return FReported; }
    // The shown name of the first file not reported yet, if it has begun; else "".
    std::string NextName() const;

  private:
    struct TSlot {
        TPlannedFile File;
        bool Begun = false, Shown = false, Done = false;
        bool Announced = false;
        int Method = -1; // announced
        TFileResult Result;
    };
    TSlot& At(std::size_t Index);
    bool Show(std::size_t Index, TSlot& S);

    TBatchHost& FHost;
    const bool FDecrypt, FTestOnly;
    const TFileJob FJob;
    const int FMethod;
    TBatchOutcome& FO;
    std::deque<TSlot> FSlots; // from FReported on
    std::size_t FReported = 0;
    bool FEnded = false;
};

} // namespace quarzel
