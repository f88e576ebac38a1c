// SPDX-License-Identifier: GPL-3.0-or-later
// The inputs of a batch run and its file list: the files in list order with their destinations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/Direction.h"
#include "app/FileList.h"

namespace quarzel {

// The inputs of one run, taken once at its start.
struct TBatchInputs {
    TDirection Direction = TDirection::Encrypt;
    int Method = 0; // 0 AES 256, 1 Blowfish, 2 Triple-DES, 3 Twofish; others count as AES
    bool Compress = false;
    bool Info = false;
    bool Recurse = false;
    bool TestOnly = false; // decrypt direction only: check containers, write nothing
    std::string SourceDir, DestDir, FileField;
    // Files coded at once. 1 runs them one after the other; with more, the status lines and the
    // outcome stay those of the run one at a time (see TBatchReporter).
    int Jobs = 1;
    // Threads the deflate stage of one large file may use when the files go one at a time
    // (with several at once they share them). 1 keeps zlib's own bytes.
    int DeflateThreads = 1;

    // The run reads containers: it decrypts, or tests them.
    bool Decrypts() const noexcept { return Direction == TDirection::Decrypt || TestOnly; }
};

// One file of a run with its paths.
struct TPlannedFile {
    std::string Source;
    std::string Dest;         // empty in test mode
    std::string RelativePath; // shown in the status line
    bool Absolute = false;
    bool Listed = false;              // the folder listing showed a regular file itself (no link)
    std::uint32_t Folder = kNoFolder; // its folder in the run's listing
    // Decryption only: the name has no ".cry" extension, and the output would be the file
    // itself (the worker refuses that); -list marks both.
    bool NoCryName = false;
    bool ReplacesSource = false;
    // An earlier file of another source whose output has the same name (or one the destination
    // folder takes for it): the run will refuse this one; -list marks it (see MarkSameOutputs).
    std::string SameOutputAs;
};

// The files of a run, kept small: one path a file, in one block, and a word of offset and flag.
// Destinations and shown names are derived as each file starts.
class TBatchPlan {
  public:
    TBatchPlan(const TBatchInputs& In, TListProblem* Problem);

    std::size_t Size() const noexcept { return FItems.size(); }
    // The folders the listing went through, the source folder held open.
    const TListing& Listing() const noexcept { return FListing; }
    // The folder relative names are resolved against (the process's current folder).
    const std::string& Cwd() const noexcept { return FCwd; }

    // File I with its destination and shown name; Full adds what only the listing shows.
    TPlannedFile File(std::size_t I, bool Full = false) const;

  private:
    const std::string FBase, FDestDir;
    const bool FDecrypt, FTestOnly;
    std::string FCwd;
    std::string FPaths;                // the sources, each ended by a zero byte
    std::vector<std::uint64_t> FItems; // offset of each source in FPaths << 2 | listed plain | absolute entry
    std::vector<std::uint32_t> FFolders; // the listing's folder of each source
    TListing FListing;
};

} // namespace quarzel
