// SPDX-License-Identifier: GPL-3.0-or-later
// One output per name in a run: what the run has published, by folder, name, file and source.
#include "filetransfer/PublishGate.h"

#include "platform/CpuRelax.h"
#include "platform/TextFold.h"

namespace quarzel {

bool TPublishGate::TestFoldsCase = false;

TPublishGate::TFolder& TPublishGate::Enter(TFolderId Id) {
    std::lock_guard<std::mutex> l(FLock);
    auto& f = FFolders[Id];
    if (!f) f = std::make_unique<TFolder>();
    return *f;
}

std::unique_lock<std::mutex> TPublishGate::LockFolder(TFolder& Folder) {
    // Held for a link or a rename: a short wait is spent spinning rather than asleep.
    std::unique_lock<std::mutex> l(Folder.Lock, std::try_to_lock);
    for (int i = 0; i < 200 && !l.owns_lock(); ++i) {
        CpuRelax();
        l.try_lock();
    }
    if (!l.owns_lock()) l.lock();
    return l;
}

std::string TPublishGate::Earlier(TFolder& f, const TFolderHandle& Folder, std::string_view Name,
                                  const TFileStatus* Existing, TFolderId Source) {
    const TOutput* found = nullptr;
    if (const auto named = f.ByName.find(std::string(Name)); named != f.ByName.end()) {
        found = &named->second;
    } else if (Existing != nullptr && MayFold(Folder, f)) {
        // Another name of the run may lead to the same file: learn the files of the names not
        // read yet (each once), then ask by device and inode.
        for (const std::string& name : f.Unread) {
            TFileStatus st;
            if (Folder.StatAt(name, st) == 0) f.ByFile[st.Id] = name;
        }
        f.Unread.clear();
        if (const auto file = f.ByFile.find(Existing->Id); file != f.ByFile.end())
            found = &f.ByName[file->second];
        else if (f.MayFold == kFuseFolds)
            found = SpelledOtherwise(f, Folder, Name);
    } else if (Existing == nullptr && TestFoldsCase) {
        if (const auto folded = f.Folded.find(FoldCase(Name)); folded != f.Folded.end())
            found = &f.ByName[folded->second];
    }
    // The same file listed twice gives the same output again, as it always has.
    if (found == nullptr || found->Source == Source) return {};
    return found->SourceName;
}

// A FUSE file system may number a file anew for each name it is asked by, so that two names of
// one file do not share an inode: there the folder's own listing tells. A name that is taken but
// not listed as spelled leads to an entry listed under another spelling; when that entry is an
// output of this run, the name is that output's.
const TPublishGate::TOutput* TPublishGate::SpelledOtherwise(TFolder& F, const TFolderHandle& Folder,
                                                            std::string_view Name) {
    std::vector<TRawEntry> entries;
    if (Folder.List(entries) != 0) return nullptr;
    const TOutput* other = nullptr;
    for (const TRawEntry& e : entries) {
        if (e.Name == Name) return nullptr; // the name is its own entry: not another output's
        if (other == nullptr && SameText(e.Name, Name))
            if (const auto named = F.ByName.find(e.Name); named != F.ByName.end()) other = &named->second;
    }
    return other;
}

bool TPublishGate::MayFold(const TFolderHandle& Folder, TFolder& F) {
    // Only a folder that takes two names for one can hold an output under another name; a FUSE
    // file system cannot say whether it does.
    if (F.MayFold < 0) {
        F.MayFold = Folder.OnFuse() ? kFuseFolds : TestFoldsCase || Folder.IgnoresCase() ? 1 : 0;
    }
    return F.MayFold != 0;
}

void TPublishGate::Record(TFolder& f, std::string Name, TFolderId Source, std::string SourceName) {
    if (TestFoldsCase) f.Folded[FoldCase(Name)] = Name;
    if (f.ByName.find(Name) == f.ByName.end()) f.Unread.push_back(Name);
    f.ByName[std::move(Name)] = TOutput{Source, std::move(SourceName)};
}

} // namespace quarzel
