// SPDX-License-Identifier: GPL-3.0-or-later
// What -list can tell before a run: files of the list whose outputs would meet under one name.
#include "app/PlanMarks.h"

#include <filesystem>
#include <unordered_map>

#include "app/BatchRun.h"
#include "filetransfer/PublishGate.h"
#include "platform/FileStatus.h"
#include "platform/FolderHandle.h"
#include "platform/PathUtil.h"
#include "platform/TextFold.h"

namespace quarzel {

namespace {

// Whether the folder that will hold Dest ignores case: the nearest folder of it that exists
// tells (a folder still to be made gets its parent's ways).
bool DestFolderIgnoresCase(const std::string& Dest) {
    if (TPublishGate::TestFoldsCase) return true;
    for (std::string folder = FolderOf(Dest);; folder = FolderOf(folder)) {
        TFolderHandle h;
        if (TFolderHandle::Open(folder, h) == 0) return h.IgnoresCase();
        if (folder == "/" || folder == ".") return false;
    }
}

} // namespace

void MarkSameOutputs(std::vector<TPlannedFile>& Plan) {
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    std::unordered_map<std::string, std::size_t> exact, folded;
    std::unordered_map<std::string, bool> ignoresCase; // by destination folder
    std::vector<TFolderId> sources(Plan.size());
    for (std::size_t i = 0; i < Plan.size(); ++i) {
        TPlannedFile& p = Plan[i];
        if (p.Dest.empty()) continue;
        if (TFileStatus st; PathStatus(p.Source, st) == 0) sources[i] = st.Id;
        const std::string key = PathKey(p.Dest, cwd);
        const std::string folder = FolderOf(key);
        auto [caseless, fresh] = ignoresCase.emplace(folder, false);
        if (fresh) caseless->second = DestFolderIgnoresCase(key);
        // The same file listed twice gives the same output again, as it always has.
        const auto other = [&](std::size_t j) {
            return !(sources[j] == sources[i]) || sources[i] == TFolderId{};
        };
        if (const auto [at, added] = exact.emplace(key, i); !added && other(at->second)) {
            p.SameOutputAs = Plan[at->second].Source;
            continue;
        }
        if (!caseless->second) continue;
        if (const auto [at, added] = folded.emplace(FoldCase(key), i); !added && other(at->second))
            p.SameOutputAs = Plan[at->second].Source;
    }
}

} // namespace quarzel
