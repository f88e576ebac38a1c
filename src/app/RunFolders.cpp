// SPDX-License-Identifier: GPL-3.0-or-later
// The folders of a run, held open, and the subfolders a failed run made taken away again.
#include "app/RunFolders.h"

#include <cerrno>

#include "app/BatchRun.h"
#include "env/Translate.h"
#include "filetransfer/FileErrors.h"
#include "filetransfer/FolderMessages.h"
#include "platform/QuoteName.h"

namespace quarzel {

TFailure TRunFolders::OpenSource(std::uint32_t Folder, TCache& Cache, std::string& Why) {
    std::vector<std::uint32_t> chain; // the folder and those above it, up to the source folder
    for (std::uint32_t i = Folder; i != 0; i = FListing.Folders[i].Parent)
        chain.push_back(i);
    if (Cache.Source.empty()) Cache.Source.emplace_back(0, FListing.Root);
    // Keep what the folder shares with the one opened before.
    std::size_t keep = 1;
    while (keep < Cache.Source.size() && keep <= chain.size() &&
           Cache.Source[keep].first == chain[chain.size() - keep])
        ++keep;
    Cache.Source.resize(keep);
    for (std::size_t k = keep; k <= chain.size(); ++k) {
        const std::uint32_t i = chain[chain.size() - k];
        const TListedFolder& f = FListing.Folders[i];
        const TFolderHandle& parent = *Cache.Source.back().second;
        auto next = std::make_shared<TFolderHandle>();
        TWalkReport report;
        report.Base = FListing.PathOf(f.Parent);
        // A folder the listing saw as a folder is entered only as one: a link there now is not
        // followed, wherever it leads.
        const int err =
            f.ViaLink ? parent.OpenBelow(f.Name, *next, &report) : parent.OpenChild(f.Name, *next);
        if (!report.RefusedLink.empty()) {
            Why = RefusedLinkMessage(report.RefusedLink);
            return TFailure::OpenFile;
        }
        if (err == ELOOP || (err == 0 && !(next->Id() == f.Id))) {
            Why = SourceFolderChangedMessage(FListing.PathOf(i));
            return TFailure::OpenFile;
        }
        if (err != 0) {
            Cache.Source.resize(1);
            Why = SafeFormat(gettext("Cannot open the folder \"%s\": %s"),
                             {QuoteName(FListing.PathOf(i)), SysErrorMessage(err)});
            return TFailure::OpenFile;
        }
        Cache.Source.emplace_back(i, std::move(next));
    }
    return TFailure::None;
}

TFailure TRunFolders::OpenDest(const std::string& Folder, TCache& Cache, std::string& Why) {
    if (Cache.Dest && Cache.DestPath == Folder) return TFailure::None;
    Cache.Dest.reset();
    Cache.DestPath.clear();
    auto handle = std::make_shared<TFolderHandle>();
    TWalkReport report;
    const int err = TFolderHandle::Create(Folder, *handle, &report);
    std::lock_guard<std::mutex> l(FLock);
    FCreated.insert(FCreated.end(), report.Created.begin(), report.Created.end());
    if (err != 0) {
        Why = !report.RefusedLink.empty()
                  ? RefusedLinkMessage(report.RefusedLink)
                  : FolderCreateMessage(report.FailedAt.empty() ? Folder : report.FailedAt, err);
        return TFailure::CreateFile;
    }
    // A folder the run wrote into before is written into again only when it is still that one.
    const auto [seen, added] = FDestSeen.emplace(Folder, handle->Id());
    if (!added && !(seen->second == handle->Id())) {
        Why = DestFolderChangedMessage(Folder);
        return TFailure::CreateFile;
    }
    Cache.Dest = std::move(handle);
    Cache.DestPath = Folder;
    return TFailure::None;
}

TFailure TRunFolders::Prepare(const TPlannedFile& P, TCache& Cache, TWorkerRequest& Request,
                              std::string& Why) {
    // An absolute entry's folder is opened by the worker, under the same rule.
    if (P.Folder != kNoFolder && FListing.Root) {
        if (const TFailure failure = OpenSource(P.Folder, Cache, Why); failure != TFailure::None)
            return failure;
        Request.SourceFolder = Cache.Source.back().second;
        Request.SourceBase = BaseName(P.Source);
    }
    if (!P.Dest.empty()) {
        // An absolute entry's output goes beside it: a folder that cannot be reached there is the
        // source's own folder, and the file is the one that cannot be opened.
        if (const TFailure failure = OpenDest(FolderOf(P.Dest), Cache, Why); failure != TFailure::None)
            return P.Absolute ? TFailure::OpenFile : failure;
        Request.DestFolder = Cache.Dest;
        Request.DestBase = BaseName(P.Dest);
        Request.Gate = &FGate;
    }
    return TFailure::None;
}

void TRunFolders::RemoveEmptyCreated() {
    std::lock_guard<std::mutex> l(FLock);
    for (std::size_t k = FCreated.size(); k-- > 0;) { // innermost first
        const auto& [path, id] = FCreated[k];
        TFolderHandle parent;
        if (TFolderHandle::Open(FolderOf(path), parent) != 0) continue;
        TFileStatus st;
        const std::string name = BaseName(path);
        // Only the folder the run made, and only while it is empty (rmdir refuses otherwise).
        if (parent.StatAt(name, st) != 0 || st.Kind != TFileKind::Folder || !(st.Id == id)) continue;
        (void)parent.RemoveEmptyFolder(name);
    }
    FCreated.clear();
}

} // namespace quarzel
