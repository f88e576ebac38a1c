// SPDX-License-Identifier: GPL-3.0-or-later
// One output per name in a run: what the run has published, by folder, name, file and source.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/FolderHandle.h"

namespace quarzel {

// Two sources of one run whose outputs meet under one name (equal names, or names a folder that
// ignores case or folds Unicode takes for one) would replace each other without a word: the gate
// remembers every output of the run, so the later one is refused whatever the folder makes of
// names. An output is known by its name, and by its device and inode once a name that is taken
// has to be told apart: those are read then, once an output, so that a run into a new folder
// costs no look-up. Looking and publishing are one step per destination folder (Lock).
class TPublishGate {
  public:
    struct TFolder;
    // The record of one destination folder; its Lock is held while one output is checked and
    // put in place there (see LockFolder).
    TFolder& Enter(TFolderId Folder);
    static std::unique_lock<std::mutex> LockFolder(TFolder& Folder);
    // The source of an output this run put in Folder that the name Name now holds (Existing: its
    // status, nullptr when the name is free), unless it came from the same source file; empty
    // when there is none. Handle is the folder held open. Under the folder's lock.
    std::string Earlier(TFolder& Folder, const TFolderHandle& Handle, std::string_view Name,
                        const TFileStatus* Existing, TFolderId Source);
    // An output now in place under Name, from the source Source named SourceName. Under the
    // folder's lock.
    void Record(TFolder& Folder, std::string Name, TFolderId Source, std::string SourceName);

    // Tests only: true makes every folder take names that differ only in case for one, as a
    // folder that ignores case does. Set it before any worker runs.
    static bool TestFoldsCase;

  private:
    struct TOutput {
        TFolderId Source;
        std::string SourceName;
    };
    struct THash {
        std::size_t operator()(const TFolderId& Id) const noexcept {
            return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(Id.Ino) * 31u + Id.Dev);
        }
    };

  public:
    struct TFolder {
        std::mutex Lock;
        std::unordered_map<std::string, TOutput> ByName;
        std::vector<std::string> Unread;                          // names whose file is not known yet
        std::unordered_map<TFolderId, std::string, THash> ByFile; // device and inode -> name
        std::unordered_map<std::string, std::string> Folded;      // TestFoldsCase only
        int MayFold = -1; // unknown until a name is taken; kFuseFolds on a FUSE file system
    };
    static constexpr int kFuseFolds = 2;
    TFolder& FolderOf(TFolderId Id);
    static bool MayFold(const TFolderHandle& Folder, TFolder& F);
    static const TOutput* SpelledOtherwise(TFolder& F, const TFolderHandle& Folder, std::string_view Name);

    std::mutex FLock; // guards FFolders, not the folders' outputs
    std::unordered_map<TFolderId, std::unique_ptr<TFolder>, THash> FFolders;
};

} // namespace quarzel
