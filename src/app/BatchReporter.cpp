// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a batch run in list order: status lines, the host's events and the outcome.
#include "app/BatchReporter.h"

#include "app/BatchRun.h"
#include "env/Translate.h"
#include "platform/QuoteName.h"

namespace quarzel {

// The job is fixed for the whole run, with TestOnly taking precedence over the direction. Outcome
// is kept by reference and filled in as files are reported.
TBatchReporter::TBatchReporter(TBatchHost& Host, const TBatchInputs& In, int Method, TBatchOutcome& Outcome)
    : FHost(Host), FDecrypt(In.Decrypts()), FTestOnly(In.TestOnly), FJob(In.TestOnly ? TFileJob::Test
                                                                         : FDecrypt  ? TFileJob::Decrypt
                                                                                     : TFileJob::Encrypt),
      FMethod(Method), FO(Outcome) {}

// FSlots holds files from FReported on, so with FReported 3 and one slot held, Index 5 grows it to
// three slots and returns FSlots[2]. Index must not be below FReported: the unsigned difference
// would wrap to a huge number.
TBatchReporter::TSlot& TBatchReporter::At(std::size_t Index) {
    while (Index - FReported >= FSlots.size())
        FSlots.emplace_back();
    return FSlots[Index - FReported];
}

void TBatchReporter::Take(std::vector<TBatchNews>& News) {
    for (TBatchNews& n : News) {
        if (n.Index < FReported) continue; // cannot be: a file is reported once it has ended
        TSlot& s = At(n.Index);
        switch (n.Kind) {
        case TBatchNews::TKind::Begun:
            // ShowFirst has stored the file already when its line is out, so that copy stays.
            if (!s.Shown) s.File = std::move(n.File);
            s.Begun = true;
            break;
        case TBatchNews::TKind::Announced:
            s.Announced = true;
            s.Method = n.Method;
            break;
        case TBatchNews::TKind::Finished:
            if (!s.Begun) { // failed before its line could mean anything: it has none
                if (!s.Shown) s.File = std::move(n.File);
                // Marking it shown lets Report pass the file without calling Show: the host gets
                // FileFinished for it but no FileStarted.
                s.Begun = s.Shown = true;
            }
            s.Done = true;
            s.Result = std::move(n.Result);
            break;
        case TBatchNews::TKind::Signalled:
            break;
        }
    }
}

void TBatchReporter::ShowFirst(std::size_t Index, const TPlannedFile& File) {
    TSlot& s = At(Index);
    s.File = File;
    Show(Index, s);
}

// The status line of file Index; false while a container's method is not known yet.
bool TBatchReporter::Show(std::size_t Index, TSlot& S) {
    const std::string& rel = S.File.RelativePath;
    int method = FMethod;
    if (!FDecrypt) {
        FHost.SetStatusText(gettext("Encrypting: ") + QuoteName(rel));
    } else if (S.Done || S.Announced) {
        // The result's method wins once the file has ended, as no announcement need have come by
        // then.
        method = S.Done ? S.Result.Method : S.Method;
        FO.MethodName = MethodName(method);
        FHost.SetStatusText((FTestOnly ? gettext("Testing") : gettext("Decrypting")) + " (" + FO.MethodName +
                            "): " + QuoteName(rel));
    } else {
        return false;
    }
    S.Shown = true;
    FHost.FileStarted({Index, S.File.Source, S.File.Dest, rel, FJob, method});
    return true;
}

std::size_t TBatchReporter::Report() {
    while (!FEnded && !FSlots.empty()) {
        TSlot& s = FSlots.front();
        // The oldest slot holds back the ones behind it, even those already done; this keeps list
        // order.
        if (!s.Shown && (!s.Begun || !Show(FReported, s))) break;
        if (!s.Done) break;
        // Counted before the result is looked at, so the failed file is included.
        ++FO.Count;
        FO.RelativePath = std::move(s.File.RelativePath);
        if (!s.Result.Ok()) {
            // The detail and the host's event both read the result, so it is moved into Failure
            // only after them.
            FO.Detail = FailureDetail(s.Result);
            if (IsResourceFault(s.Result.Fault)) FO.Fault = s.Result.Fault;
        } else if (s.Result.DateNotSet) {
            FHost.FileNote(gettext("the stored date lies outside what the file system can hold and was not "
                                   "set; the file keeps the time it was written"));
        }
        FHost.FileFinished({FReported, s.Result});
        if (!s.Result.Ok()) {
            FO.Failure = std::move(s.Result);
            FEnded = true;
        }
        FSlots.pop_front();
        ++FReported;
    }
    return FReported;
}

std::string TBatchReporter::NextName() const {
    // Begun is also set for a file that failed before its line, so that one is named too.
    return !FSlots.empty() && FSlots.front().Begun ? FSlots.front().File.RelativePath : std::string();
}

} // namespace quarzel
