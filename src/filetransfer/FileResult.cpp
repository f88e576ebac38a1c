// SPDX-License-Identifier: GPL-3.0-or-later
// The outcome of one file and the texts made from it.
#include "filetransfer/FileResult.h"

namespace quarzel {

// Turns the typed outcome of a file into one packed number and back, and fetches the status texts
// by that number. Code joins an action field with the failure field FailureCode gives; FromCode
// splits them again, using FailureOfCode for the failure. Both text functions go through Code, so
// a new failure kind needs an entry in both switches, or it reads as a write failure.
std::int32_t FailureCode(TFailure Failure) noexcept {
    switch (Failure) {
    case TFailure::None:
        return 0;
    case TFailure::CreateFile:
        return fcCreateFile;
    case TFailure::OpenFile:
        return fcOpenFile;
    case TFailure::CloseFile:
        return fcCloseFile;
    case TFailure::ReadFile:
        return fcReadFile;
    case TFailure::WriteFile:
        return fcWriteFile;
    case TFailure::SetAttributes:
        return fcSetAttributes;
    case TFailure::LowDiskSpace:
        return fcLowDiskSpace;
    case TFailure::DecryptFailed:
        return fcDecryptFailed;
    case TFailure::UserBreak:
        return fcUserBreak;
    case TFailure::StageRead:
        return fcStageRead;
    case TFailure::StageWrite:
        return fcStageWrite;
    case TFailure::StageDiskFull:
        return fcStageDiskFull;
    }
    return fcWriteFile;
}

TFailure FailureOfCode(std::int32_t Code) noexcept {
    // A cancel is a cancel whatever stage raised it.
    if ((Code & fcFailureMask) == fcUserBreak) return TFailure::UserBreak;
    // Prefix and failure number have to match together, and bits outside the two masks are
    // ignored. fcWriteFile has no case of its own: it reaches the default, like an unknown
    // combination.
    switch (Code & (fcPrefixMask | fcFailureMask)) {
    case 0:
        return TFailure::None;
    case fcCreateFile:
        return TFailure::CreateFile;
    case fcOpenFile:
        return TFailure::OpenFile;
    case fcCloseFile:
        return TFailure::CloseFile;
    case fcReadFile:
        return TFailure::ReadFile;
    case fcSetAttributes:
        return TFailure::SetAttributes;
    case fcLowDiskSpace:
        return TFailure::LowDiskSpace;
    case fcDecryptFailed:
        return TFailure::DecryptFailed;
    case fcStageRead:
        return TFailure::StageRead;
    case fcStageWrite:
        return TFailure::StageWrite;
    case fcStageDiskFull:
        return TFailure::StageDiskFull;
    default:
        return TFailure::WriteFile;
    }
}

std::int32_t TFileResult::Code() const noexcept {
    if (Failure == TFailure::None) return 0;
    // Test shares the decrypt action, so a failed test that is packed and read back by FromCode
    // becomes Decrypt.
    return (Job == TFileJob::Encrypt ? fcActionEncrypt : fcActionDecrypt) | FailureCode(Failure);
}

// SysError, DateNotSet and Method are not carried by the code and keep their defaults here.
TFileResult TFileResult::FromCode(std::int32_t Code, std::string Detail, TFileFault Fault) {
    TFileResult r;
    r.Job = (Code & fcActionMask) == fcActionDecrypt ? TFileJob::Decrypt : TFileJob::Encrypt;
    r.Failure = FailureOfCode(Code);
    r.Detail = std::move(Detail);
    r.Fault = Fault;
    return r;
}

std::string FailureMessage(const TFileResult& Result) {
    return FileErrorMessage(Result.Code());
}

std::string FailureDetail(const TFileResult& Result) {
    // Where a call gave only its error number, the system's words for it.
    if (Result.Detail.empty() && Result.SysError != 0)
        return FileErrorDetail(Result.Code(), SysErrorMessage(Result.SysError), Result.Fault);
    // Words already in Detail win over SysError; with neither, an empty text is passed on.
    return FileErrorDetail(Result.Code(), Result.Detail, Result.Fault);
}

} // namespace quarzel
