// SPDX-License-Identifier: GPL-3.0-or-later
// What a batch run tells its host as it goes, as values: the run's start, each file's start,
// progress and end, and the run's end. A host that shows a run reads these, never its texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "filetransfer/FileResult.h"

namespace quarzel {

// The files of the run are listed (none when the listing failed). Bytes: the size of all of them
// where the listing knew every size without a look-up of its own, else -1.
struct TRunStarted {
    std::size_t Files = 0;
    std::int64_t Bytes = -1;
};

// File Index of the list (from 0) starts, with its status line: an encryption as its worker is
// made, a container once its method is known (or once it has ended without one).
struct TFileStarted {
    std::size_t Index = 0;
    std::string Source, Dest; // Dest is empty when testing
    std::string RelativePath; // the name the status line shows
    TFileJob Job = TFileJob::Encrypt;
    int Method = -1; // method index 0-3 (of the run, or of the container), -1 for none
};

// Progress of file Index, the oldest one not yet ended. Sizes are -1 where not known.
struct TRunProgress {
    std::size_t Index = 0;
    std::int64_t FileDone = 0, FileSize = -1;
    std::int64_t RunDone = -1, RunSize = -1;
    std::string RelativePath; // the name its status line shows
};

// File Index has ended; with no TFileStarted before it when it failed before its line could mean
// anything (an absolute entry that names no file, a folder that could not be made).
struct TFileFinished {
    std::size_t Index = 0;
    TFileResult Result;
};

} // namespace quarzel
