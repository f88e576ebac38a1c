// SPDX-License-Identifier: GPL-3.0-or-later
// One output per name in a run: what the run has published, by folder, file and source.
#include "filetransfer/PublishGate.h"

#include "platform/TextFold.h"

namespace quarzel {

bool TPublishGate::TestFoldsCase = false;

TPublishGate::TFolder& TPublishGate::FolderOf(TFolderId Id) {
    std::lock_guard<std::mutex> l(FLock);
    auto& f = FFolders[Id];
    if (!f) f = std::make_unique<TFolder>();
    return *f;
}

std::unique_lock<std::mutex> TPublishGate::Lock(TFolderId Folder) {
    return std::unique_lock<std::mutex>(FolderOf(Folder).Lock);
}

std::string TPublishGate::Earlier(TFolderId Folder, std::string_view Name, const struct stat* Existing,
                                  dev_t SourceDev, ino_t SourceIno) {
    const TFolder& f = FolderOf(Folder);
    TFolderId output;
    if (Existing != nullptr) {
        output = {Existing->st_dev, Existing->st_ino};
    } else if (TestFoldsCase) {
        const auto it = f.Folded.find(FoldCase(Name));
        if (it == f.Folded.end()) return {};
        output = it->second;
    } else {
        return {};
    }
    const auto it = f.Outputs.find(output);
    if (it == f.Outputs.end()) return {};
    // The same file listed twice gives the same output again, as it always has.
    if (it->second.Source == TFolderId{SourceDev, SourceIno}) return {};
    return it->second.SourceName;
}

void TPublishGate::Record(TFolderId Folder, std::string Name, const struct stat& Output, dev_t SourceDev,
                          ino_t SourceIno, std::string SourceName) {
    TFolder& f = FolderOf(Folder);
    const TFolderId output{Output.st_dev, Output.st_ino};
    if (TestFoldsCase) f.Folded[FoldCase(Name)] = output;
    f.Outputs[output] = TOutput{std::move(Name), {SourceDev, SourceIno}, std::move(SourceName)};
}

} // namespace quarzel
