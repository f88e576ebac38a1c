// SPDX-License-Identifier: GPL-3.0-or-later
// The folders of a run, held open: each file's source folder found again below the listed
// source folder, each destination folder made or opened under the link rule, the run's publish
// gate, and the subfolders a failed run made taken away again.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/FileList.h"
#include "filetransfer/FileResult.h"
#include "filetransfer/PublishGate.h"
#include "platform/FolderHandle.h"

namespace quarzel {

struct TPlannedFile;
struct TWorkerRequest;

class TRunFolders {
  public:
    // Listing: the folders the run's listing went through (it outlives the run's folders).
    explicit TRunFolders(const TListing& Listing) : FListing(Listing) {}

    // The folders one thread opened last: the files of a list come folder by folder, so a
    // folder is walked to once, not once a file.
    struct TCache {
        std::vector<std::pair<std::uint32_t, std::shared_ptr<const TFolderHandle>>> Source; // root first
        std::string DestPath;
        std::shared_ptr<const TFolderHandle> Dest;
    };

    // Opens the folders of file P (making the destination's missing ones) and puts them into
    // the worker's request with the names there. Returns None, or the file's failure
    // (OpenFile, CreateFile) with the detail line in Why.
    TFailure Prepare(const TPlannedFile& P, TCache& Cache, TWorkerRequest& Request, std::string& Why);
    // Removes the folders the run made that are still empty, innermost first.
    void RemoveEmptyCreated();

  private:
    TFailure OpenSource(std::uint32_t Folder, TCache& Cache, std::string& Why);
    TFailure OpenDest(const std::string& Folder, TCache& Cache, std::string& Why);

    const TListing& FListing;
    TPublishGate FGate;
    std::mutex FLock; // guards what follows
    std::vector<std::pair<std::string, TFolderId>> FCreated;
    std::unordered_map<std::string, TFolderId> FDestSeen; // every destination folder the run used
};

} // namespace quarzel
