// SPDX-License-Identifier: GPL-3.0-or-later
// The file list of a run and each file's destination.
#include "app/BatchPlan.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/PathUtil.h"
#include "platform/TextFold.h"

namespace quarzel {

namespace {

bool HasCryExtension(const std::string& Path) {
    constexpr std::string_view ext = ".cry";
    const auto slash = Path.rfind('/');
    const std::string_view name = std::string_view(Path).substr(slash == std::string::npos ? 0 : slash + 1);
    return name.size() > ext.size() && SameText(name.substr(name.size() - ext.size()), ext);
}

} // namespace

TBatchPlan::TBatchPlan(const TBatchInputs& In, TListProblem* Problem)
    : FBase(IncludeTrailingSlash(ExpandHome(In.SourceDir))), FDestDir(ExpandHome(In.DestDir)),
      FDecrypt(In.Decrypts()), FTestOnly(In.TestOnly) {
    std::error_code ec;
    FCwd = std::filesystem::current_path(ec).string();
    const std::string src = ExpandHome(In.SourceDir);
    // The outputs of this run (and of the runs before it) are no sources: the recursion
    // leaves the destination folder out when it lies inside the source tree.
    const std::string skip =
        In.Recurse && !In.TestOnly ? (FDestDir.empty() ? std::string(".") : FDestDir) : std::string();
    BuildFileList(
        In.FileField, src, In.Recurse,
        [this](std::string&& Path, bool Absolute, bool Plain, std::uint32_t Folder) {
            FItems.push_back(static_cast<std::uint64_t>(FPaths.size()) << 2 | (Plain ? 2 : 0) |
                             (Absolute ? 1 : 0));
            FFolders.push_back(Folder);
            FPaths += Path;
            FPaths += '\0';
        },
        Problem, skip, &FListing);
    FPaths.shrink_to_fit();
    FItems.shrink_to_fit();
    FFolders.shrink_to_fit();
}

TPlannedFile TBatchPlan::File(std::size_t I, bool Full) const {
    TPlannedFile p;
    p.Source = FPaths.c_str() + (FItems[I] >> 2);
    p.Absolute = (FItems[I] & 1) != 0;
    p.Listed = (FItems[I] & 2) != 0;
    p.Folder = FFolders[I];
    p.RelativePath = ExtractRelativePath(FBase, p.Source);
    // Linux has no drives: an absolute entry's output always goes beside its file.
    if (!FTestOnly) {
        std::string dest = p.Absolute ? p.Source : IncludeTrailingSlash(FDestDir) + p.RelativePath;
        p.Dest = FDecrypt ? RemoveLastExtension(dest) : dest + ".cry";
    }
    if (FDecrypt && Full) {
        p.NoCryName = !HasCryExtension(p.Source);
        p.ReplacesSource = !FTestOnly && PathKey(p.Dest, FCwd) == PathKey(p.Source, FCwd);
    }
    return p;
}

} // namespace quarzel
