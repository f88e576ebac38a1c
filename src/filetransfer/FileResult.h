// SPDX-License-Identifier: GPL-3.0-or-later
// The outcome of one file: what was done, what went wrong and the words for it. Workers hand it to
// the batch, the batch to its hosts; the packed number the error texts are looked up by is made
// from it only where a text is shown.
#pragma once

#include <cstdint>
#include <string>

#include "filetransfer/FileErrors.h"

namespace quarzel {

// What the worker did with the file.
enum class TFileJob : std::uint8_t { Encrypt, Decrypt, Test };

// What went wrong, in the terms of the status line's texts.
enum class TFailure : std::uint8_t {
    None,
    CreateFile, // the destination could not be created or published
    OpenFile,   // the source could not be opened
    CloseFile,
    ReadFile,
    WriteFile, // also any failure inside the container codec
    SetAttributes,
    LowDiskSpace,
    DecryptFailed, // the MAC does not match: a wrong password or a damaged container
    UserBreak,     // cancelled
    // A compression stage failed reading its input, writing its output, or for want of room.
    StageRead,
    StageWrite,
    StageDiskFull,
};

struct TFileResult {
    TFileJob Job = TFileJob::Encrypt;
    TFailure Failure = TFailure::None;
    int SysError = 0;   // the system's error number, 0 for none
    std::string Detail; // the system's or the codec's words, if any
    TFileFault Fault = TFileFault::ffNone;
    bool DateNotSet = false; // done, but the stored date could not be given to the output
    int Method = -1;         // decrypt and test: method index 0-3 of the container, -1 for none

    bool Ok() const noexcept { return Failure == TFailure::None; }
    // The packed code the error texts are looked up by; 0 when the file succeeded.
    std::int32_t Code() const noexcept;
    // The result a packed code stands for (action and failure fields; a code this program's
    // workers never produce reads as a write failure).
    static TFileResult FromCode(std::int32_t Code, std::string Detail = {},
                                TFileFault Fault = TFileFault::ffNone);
};

// The packed failure field (with its severity prefix) of a failure kind, and back.
std::int32_t FailureCode(TFailure Failure) noexcept;
TFailure FailureOfCode(std::int32_t Code) noexcept;

// The status line's headline for a failed file ("Could not create file").
std::string FailureMessage(const TFileResult& Result);
// The detail line: what happened in the user's words, with the system's or the codec's text.
std::string FailureDetail(const TFileResult& Result);

} // namespace quarzel
