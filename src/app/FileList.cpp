// SPDX-License-Identifier: GPL-3.0-or-later
// Path rules and directory expansion of the batch run.
#include "app/FileList.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

#include "filetransfer/FolderMessages.h"
#include "platform/FileStatus.h"
#include "platform/LinkRule.h"
#include "platform/TextFold.h"

namespace quarzel {

bool IsAbsoluteEntry(std::string_view Entry) {
    return !Entry.empty() && Entry.front() == '/';
}

std::string ExpandHome(std::string_view Dir) {
    if (Dir.empty() || Dir.front() != '~' || (Dir.size() > 1 && Dir[1] != '/')) return std::string(Dir);
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::string(Dir);
    std::string r(home);
    if (Dir.size() > 1) {
        if (!r.empty() && r.back() == '/') r.pop_back();
        r += Dir.substr(1);
    }
    return r;
}

namespace {

// The pieces of Text between the Separator characters, empty pieces dropped.
std::vector<std::string_view> SplitDroppingEmpty(std::string_view Text, char Separator) {
    std::vector<std::string_view> r;
    std::size_t start = 0;
    while (start <= Text.size()) {
        auto end = Text.find(Separator, start);
        if (end == std::string_view::npos) end = Text.size();
        if (end > start) r.push_back(Text.substr(start, end - start));
        start = end + 1;
    }
    return r;
}

// The folder components of a path (its file name excluded), empty components dropped.
std::vector<std::string_view> FolderParts(std::string_view Path) {
    const auto slash = Path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return SplitDroppingEmpty(Path.substr(0, slash), '/');
}

} // namespace

std::string ExtractRelativePath(std::string_view Base, std::string_view File) {
    // Nothing in common: an empty base, or one absolute path and one relative.
    if (Base.empty() || IsAbsoluteEntry(Base) != IsAbsoluteEntry(File)) return std::string(File);
    const auto b = FolderParts(Base);
    const auto f = FolderParts(File);
    std::size_t common = 0;
    while (common < b.size() && common < f.size() && SameText(b[common], f[common]))
        ++common;
    std::string r;
    for (std::size_t i = common; i < b.size(); ++i)
        r += "../";
    for (std::size_t i = common; i < f.size(); ++i) {
        r += f[i];
        r += '/';
    }
    const auto slash = File.rfind('/');
    r += slash == std::string_view::npos ? File : File.substr(slash + 1);
    return r;
}

std::string RemoveLastExtension(std::string_view Path) {
    for (std::size_t i = Path.size(); i-- > 0;) {
        if (Path[i] == '/') break;
        if (Path[i] == '.') return std::string(Path.substr(0, i));
    }
    return std::string(Path);
}

std::vector<TDirEntry> ListDirectory(const std::string& Dir, int* Error) {
    TFolderHandle folder;
    if (const int err = TFolderHandle::Open(Dir.empty() ? std::string(".") : Dir, folder); err != 0) {
        if (Error) *Error = err;
        return {};
    }
    return ListDirectory(folder, Error);
}

std::vector<TDirEntry> ListDirectory(const TFolderHandle& Dir, int* Error) {
    std::vector<TRawEntry> raw;
    if (const int err = Dir.List(raw); err != 0) {
        if (Error) *Error = err;
        return {};
    }
    std::vector<TDirEntry> r;
    r.reserve(raw.size());
    TFileStatus folder;
    bool folderKnown = false;
    for (TRawEntry& e : raw) {
        TEntryKind kind;
        int entryError = 0;
        bool link = false, refused = false;
        if (e.Kind == TListedKind::Folder) {
            kind = TEntryKind::ekFolder;
        } else if (e.Kind == TListedKind::Regular) {
            kind = TEntryKind::ekFile;
        } else if (e.Kind == TListedKind::Special) {
            kind = TEntryKind::ekOther;
        } else { // links, and file systems that do not report the kind; nothing is opened
            TFileStatus st;
            int err = Dir.StatAt(e.Name, st);
            if (err == 0 && st.Kind == TFileKind::Link) {
                link = true;
                if (!folderKnown) folderKnown = Dir.Stat(folder) == 0;
                if (folderKnown && !LinkMayBeFollowed(st, folder)) {
                    refused = true;
                    err = EACCES;
                } else {
                    err = Dir.StatAt(e.Name, st, true);
                }
            }
            if (err == ENOENT && link) continue; // a dangling link: nothing to process
            if (err != 0) {
                entryError = err;
                kind = TEntryKind::ekOther;
            } else {
                kind = st.Kind == TFileKind::Folder    ? TEntryKind::ekFolder
                       : st.Kind == TFileKind::Regular ? TEntryKind::ekFile
                                                       : TEntryKind::ekOther;
            }
        }
        r.push_back(TDirEntry{std::move(e.Name), kind == TEntryKind::ekFolder, kind, entryError,
                              e.Kind == TListedKind::Regular, link, refused});
    }
    if (Error) *Error = 0;
    // Fold each name once rather than on every comparison.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(r.size());
    for (std::size_t i = 0; i < r.size(); ++i)
        keys.emplace_back(FoldCase(r[i].Name), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return r[a.second].Name < r[b.second].Name;
    });
    std::vector<TDirEntry> sorted;
    sorted.reserve(r.size());
    for (const auto& k : keys)
        sorted.push_back(std::move(r[k.second]));
    return sorted;
}

std::string TListing::PathOf(std::uint32_t I) const {
    std::vector<const std::string*> names;
    for (; I != 0 && I < Folders.size(); I = Folders[I].Parent)
        names.push_back(&Folders[I].Name);
    std::string path = RootPath;
    for (std::size_t k = names.size(); k-- > 0;)
        path = JoinPath(path, *names[k]);
    return path;
}

namespace {

struct TExpansion {
    std::string_view FolderPart, Mask;
    bool Recurse = false;
    std::set<std::pair<dev_t, ino_t>> Seen;
    bool HasSkip = false;
    TFolderId Skip{};
    const TFileSink& Out;
    std::size_t& Found;
    TListProblem& Problem;
    TListing& Listing;

    bool Fail(const std::string& Path, int SysError, const std::string& Detail = {}) {
        Problem.Kind = TListProblem::lpUnreadable;
        Problem.Path = Path.empty() ? std::string(".") : Path;
        Problem.SysError = SysError;
        Problem.Detail = Detail;
        return false;
    }
    // A folder below Parent could not be opened: a refused link says so, a folder that became a
    // link since it was listed is not entered.
    bool FailBelow(const std::string& Path, int SysError, const TWalkReport& Report) {
        if (!Report.RefusedLink.empty()) return Fail(Path, SysError, RefusedLinkMessage(Report.RefusedLink));
        if (SysError == ELOOP) return Fail(Path, SysError, SourceFolderChangedMessage(Path));
        return Fail(Path, SysError);
    }
    std::uint32_t Record(std::uint32_t Parent, std::string_view Name, const TFolderHandle& H, bool ViaLink) {
        Listing.Folders.push_back(TListedFolder{Parent, std::string(Name), H.Id(), ViaLink});
        return static_cast<std::uint32_t>(Listing.Folders.size() - 1);
    }

    // Top: the folder the filter is expanded in, whose own failures are the caller's to name.
    bool Expand(const TFolderHandle& H, const std::string& Dir, std::uint32_t Index, bool Top) {
        const TFolderId id = H.Id();
        // The run's own destination below the source: its outputs are never sources.
        if (!Top && HasSkip && id == Skip) return true;
        if (!Seen.insert({id.Dev, id.Ino}).second) return true; // a link back into a folder already expanded

        std::vector<TDirEntry> here;
        int error = 0;
        if (Recurse) {
            here = ListDirectory(H, &error);
            if (error != 0) return Fail(Dir, error);
            for (const auto& e : here) {
                const std::string path = JoinPath(Dir, e.Name);
                // An entry of unknown kind might be a folder with files in it.
                if (e.Refused) return Fail(path, e.Error, RefusedLinkMessage(path));
                if (e.Error != 0) return Fail(path, e.Error);
                if (!e.IsDir) continue;
                TFolderHandle child;
                TWalkReport report;
                report.Base = Dir;
                const int err = e.Link ? H.OpenBelow(e.Name, child, &report) : H.OpenChild(e.Name, child);
                if (err != 0) return FailBelow(path, err, report);
                if (!Expand(child, path, Record(Index, e.Name, child, e.Link), false)) return false;
            }
        }
        const std::string filesDir = FolderPart.empty() ? Dir : JoinPath(Dir, FolderPart);
        TFolderHandle partHandle;
        std::uint32_t filesIndex = Index;
        if (!FolderPart.empty() || !Recurse) {
            const TFolderHandle* files = &H;
            if (!FolderPart.empty()) {
                TWalkReport report;
                report.Base = Dir;
                error = H.OpenBelow(FolderPart, partHandle, &report);
                // A folder part that is missing below one of the folders visited is no failure.
                if (error == ENOENT || error == ENOTDIR) return true;
                if (error != 0) return FailBelow(filesDir, error, report);
                // Below a folder the recursion visits, the folder part may be the destination.
                if (Recurse && HasSkip && partHandle.Id() == Skip) return true;
                files = &partHandle;
                filesIndex = Record(Index, FolderPart, partHandle, true);
            }
            here = ListDirectory(*files, &error);
            if (error != 0) return Fail(filesDir, error);
        }
        for (const auto& e : here) {
            if (!MatchesMask(e.Name, Mask)) continue;
            std::string path = JoinPath(filesDir, e.Name);
            // A name the filter asks for whose kind the system would not tell, or a link that
            // is not followed.
            if (e.Refused) return Fail(path, e.Error, RefusedLinkMessage(path));
            if (e.Error != 0) return Fail(path, e.Error);
            if (e.Kind != TEntryKind::ekFile) continue;
            // A name the system cannot open by its path would fail later, after other files.
            if (path.size() >= PATH_MAX) return Fail(path, ENAMETOOLONG);
            Out(std::move(path), false, e.Plain, filesIndex);
            ++Found;
        }
        return true;
    }
};

// Opens the folder a listing starts in; false with Problem set when it cannot be.
bool OpenSourceFolder(std::string_view SourceDir, TListing& Listing, TListProblem& Problem) {
    auto root = std::make_shared<TFolderHandle>();
    TWalkReport report;
    const std::string dir = SourceDir.empty() ? std::string(".") : std::string(SourceDir);
    const int error = TFolderHandle::Open(dir, *root, &report);
    if (error != 0) {
        Problem.Kind = TListProblem::lpNoSourceFolder;
        Problem.Path = std::string(SourceDir);
        Problem.SysError = error;
        if (!report.RefusedLink.empty()) Problem.Detail = RefusedLinkMessage(report.RefusedLink);
        return false;
    }
    Listing.Root = std::move(root);
    Listing.RootPath = std::string(SourceDir);
    Listing.Folders.assign(1, TListedFolder{0, std::string(), Listing.Root->Id(), false});
    return true;
}

} // namespace

bool ExpandFilter(std::string_view Filter, std::string_view Dir, bool Recurse, std::vector<TFileEntry>& Out,
                  TListProblem* Problem, std::string_view SkipFolder) {
    std::size_t found = 0;
    return ExpandFilter(
        Filter, Dir, Recurse,
        [&](std::string&& Path, bool Absolute, bool /*Plain*/, std::uint32_t /*Folder*/) {
            Out.push_back(TFileEntry{std::move(Path), Absolute});
        },
        found, Problem, SkipFolder);
}

bool ExpandFilter(std::string_view Filter, std::string_view Dir, bool Recurse, const TFileSink& Out,
                  std::size_t& Found, TListProblem* Problem, std::string_view SkipFolder, TListing* Listing) {
    TListProblem local;
    TListProblem& problem = Problem ? *Problem : local;
    std::string_view folder, mask = Filter;
    if (const auto slash = Filter.rfind('/'); slash != std::string_view::npos) {
        folder = Filter.substr(0, slash);
        mask = Filter.substr(slash + 1);
    }
    if (mask.empty()) return true; // "sub/" names a folder, never a file
    TListing own;
    TListing& listing = Listing ? *Listing : own;
    if (!listing.Root && !OpenSourceFolder(Dir, listing, problem)) {
        problem.Kind = TListProblem::lpUnreadable; // the caller's folder, not the run's source
        if (problem.Path.empty()) problem.Path.push_back('.');
        return false;
    }
    TExpansion x{folder, mask, Recurse, {}, false, {}, Out, Found, problem, listing};
    if (TFileStatus st;
        !SkipFolder.empty() && PathStatus(std::string(SkipFolder), st) == 0 && st.Kind == TFileKind::Folder) {
        x.HasSkip = true;
        x.Skip = st.Id;
    }
    return x.Expand(*listing.Root, std::string(Dir), 0, true);
}

std::vector<TFileEntry> BuildFileList(std::string_view FileField, std::string_view SourceDir, bool Recurse,
                                      TListProblem* Problem, std::string_view SkipFolder) {
    std::vector<TFileEntry> list;
    BuildFileList(
        FileField, SourceDir, Recurse,
        [&](std::string&& Path, bool Absolute, bool /*Plain*/, std::uint32_t /*Folder*/) {
            list.push_back(TFileEntry{std::move(Path), Absolute});
        },
        Problem, SkipFolder);
    return list;
}

void BuildFileList(std::string_view FileField, std::string_view SourceDir, bool Recurse, const TFileSink& Out,
                   TListProblem* Problem, std::string_view SkipFolder, TListing* Listing) {
    TListProblem local;
    TListProblem& problem = Problem ? *Problem : local;
    problem = {};
    TListing own;
    TListing& listing = Listing ? *Listing : own;
    std::size_t found = 0;
    std::string unmatched; // wildcard entries that found nothing, for the message when none did
    bool sourceChecked = false;
    for (auto& entry : SplitFileField(FileField)) {
        if (IsAbsoluteEntry(entry)) {
            Out(std::move(entry), true, false, kNoFolder);
            ++found;
            continue;
        }
        if (!sourceChecked) {
            sourceChecked = true;
            if (!OpenSourceFolder(SourceDir, listing, problem)) return;
        }
        std::size_t matched = 0;
        if (!ExpandFilter(entry, SourceDir, Recurse, Out, matched, &problem, SkipFolder, &listing)) return;
        found += matched;
        if (matched != 0) continue;
        // A name asked for and not found is a file the run would leave out without a word; a
        // wildcard that finds nothing beside others that do ("*.doc;*.txt") is a normal run.
        if (!HasWildcard(entry)) {
            problem.Kind = TListProblem::lpNoMatch;
            problem.Entry = entry;
            problem.Path = std::string(SourceDir);
            return;
        }
        unmatched += (unmatched.empty() ? "" : ";") + entry;
    }
    if (found == 0 && !unmatched.empty()) {
        problem.Kind = TListProblem::lpNoMatch;
        problem.Entry = unmatched;
        problem.Path = std::string(SourceDir);
    }
}

} // namespace quarzel
