// SPDX-License-Identifier: GPL-3.0-or-later
// Path rules and directory expansion of the batch run.
#include "app/FileList.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <utility>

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
    std::vector<TDirEntry> r;
    int error = 0;
    const std::string where = Dir.empty() ? std::string(".") : Dir;
    DIR* d = opendir(where.c_str());
    if (!d) {
        if (Error) *Error = errno;
        return r;
    }
    const int fd = dirfd(d);
    for (;;) {
        errno = 0;
        dirent* e = readdir(d);
        if (!e) {
            error = errno; // 0 at the end, else a read error: the rest of the folder is unknown
            break;
        }
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        TEntryKind kind;
        int entryError = 0;
        if (e->d_type == DT_DIR) {
            kind = TEntryKind::ekFolder;
        } else if (e->d_type == DT_REG) {
            kind = TEntryKind::ekFile;
        } else if (e->d_type == DT_FIFO || e->d_type == DT_SOCK || e->d_type == DT_CHR ||
                   e->d_type == DT_BLK) {
            kind = TEntryKind::ekOther;
        } else { // links, and file systems that do not report the kind; fstatat opens nothing
            struct stat st {};
            if (fstatat(fd, e->d_name, &st, 0) != 0) {
                if (errno == ENOENT) continue; // a dangling link: nothing to process
                entryError = errno;
                kind = TEntryKind::ekOther;
            } else {
                kind = S_ISDIR(st.st_mode)   ? TEntryKind::ekFolder
                       : S_ISREG(st.st_mode) ? TEntryKind::ekFile
                                             : TEntryKind::ekOther;
            }
        }
        r.push_back(
            TDirEntry{std::move(name), kind == TEntryKind::ekFolder, kind, entryError, e->d_type == DT_REG});
    }
    closedir(d);
    if (error != 0) {
        if (Error) *Error = error;
        return {};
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

namespace {

using TFolderId = std::pair<dev_t, ino_t>;

struct TExpansion {
    std::string_view FolderPart, Mask;
    bool Recurse = false;
    std::set<TFolderId> Seen;
    bool HasSkip = false;
    TFolderId Skip{};
    const TFileSink& Out;
    std::size_t& Found;
    TListProblem& Problem;

    bool Fail(const std::string& Path, int SysError) {
        Problem.Kind = TListProblem::lpUnreadable;
        Problem.Path = Path.empty() ? std::string(".") : Path;
        Problem.SysError = SysError;
        return false;
    }

    // Top: the folder the filter is expanded in, whose own failures are the caller's to name.
    bool Expand(const std::string& Dir, bool Top) {
        struct stat st {};
        if (stat(Dir.empty() ? "." : Dir.c_str(), &st) != 0) return Fail(Dir, errno);
        if (!S_ISDIR(st.st_mode)) return Fail(Dir, ENOTDIR);
        const TFolderId id{st.st_dev, st.st_ino};
        // The run's own destination below the source: its outputs are never sources.
        if (!Top && HasSkip && id == Skip) return true;
        if (!Seen.insert(id).second) return true; // a link back into a folder already expanded

        std::vector<TDirEntry> here;
        int error = 0;
        if (Recurse) {
            here = ListDirectory(Dir, &error);
            if (error != 0) return Fail(Dir, error);
            for (const auto& e : here) {
                // An entry of unknown kind might be a folder with files in it.
                if (e.Error != 0) return Fail(JoinPath(Dir, e.Name), e.Error);
                if (e.IsDir && !Expand(JoinPath(Dir, e.Name), false)) return false;
            }
        }
        const std::string filesDir = FolderPart.empty() ? Dir : JoinPath(Dir, FolderPart);
        if (!FolderPart.empty() || !Recurse) {
            // Below a folder the recursion visits, the folder part may be the destination.
            if (Recurse && HasSkip && !FolderPart.empty()) {
                struct stat fs {};
                if (stat(filesDir.c_str(), &fs) == 0 && TFolderId{fs.st_dev, fs.st_ino} == Skip) return true;
            }
            here = ListDirectory(filesDir, &error);
            // A folder part that is missing below one of the folders visited is no failure.
            if (error == ENOENT && !FolderPart.empty()) return true;
            if (error == ENOTDIR && !FolderPart.empty()) return true;
            if (error != 0) return Fail(filesDir, error);
        }
        for (const auto& e : here) {
            if (!MatchesMask(e.Name, Mask)) continue;
            // A name the filter asks for whose kind the system would not tell.
            if (e.Error != 0) return Fail(JoinPath(filesDir, e.Name), e.Error);
            if (e.Kind != TEntryKind::ekFile) continue;
            std::string path = JoinPath(filesDir, e.Name);
            // A name the system cannot open by its path would fail later, after other files.
            if (path.size() >= PATH_MAX) return Fail(path, ENAMETOOLONG);
            Out(std::move(path), false, e.Plain);
            ++Found;
        }
        return true;
    }
};

} // namespace

bool ExpandFilter(std::string_view Filter, std::string_view Dir, bool Recurse, std::vector<TFileEntry>& Out,
                  TListProblem* Problem, std::string_view SkipFolder) {
    std::size_t found = 0;
    return ExpandFilter(
        Filter, Dir, Recurse,
        [&](std::string&& Path, bool Absolute, bool /*Plain*/) {
            Out.push_back(TFileEntry{std::move(Path), Absolute});
        },
        found, Problem, SkipFolder);
}

bool ExpandFilter(std::string_view Filter, std::string_view Dir, bool Recurse, const TFileSink& Out,
                  std::size_t& Found, TListProblem* Problem, std::string_view SkipFolder) {
    TListProblem local;
    TListProblem& problem = Problem ? *Problem : local;
    std::string_view folder, mask = Filter;
    if (const auto slash = Filter.rfind('/'); slash != std::string_view::npos) {
        folder = Filter.substr(0, slash);
        mask = Filter.substr(slash + 1);
    }
    if (mask.empty()) return true; // "sub/" names a folder, never a file
    TExpansion x{folder, mask, Recurse, {}, false, {}, Out, Found, problem};
    struct stat st {};
    if (!SkipFolder.empty() && stat(std::string(SkipFolder).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        x.HasSkip = true;
        x.Skip = {st.st_dev, st.st_ino};
    }
    return x.Expand(std::string(Dir), true);
}

std::vector<TFileEntry> BuildFileList(std::string_view FileField, std::string_view SourceDir, bool Recurse,
                                      TListProblem* Problem, std::string_view SkipFolder) {
    std::vector<TFileEntry> list;
    BuildFileList(
        FileField, SourceDir, Recurse,
        [&](std::string&& Path, bool Absolute, bool /*Plain*/) {
            list.push_back(TFileEntry{std::move(Path), Absolute});
        },
        Problem, SkipFolder);
    return list;
}

void BuildFileList(std::string_view FileField, std::string_view SourceDir, bool Recurse, const TFileSink& Out,
                   TListProblem* Problem, std::string_view SkipFolder) {
    TListProblem local;
    TListProblem& problem = Problem ? *Problem : local;
    problem = {};
    std::size_t found = 0;
    std::string unmatched; // wildcard entries that found nothing, for the message when none did
    bool sourceChecked = false;
    for (auto& entry : SplitFileField(FileField)) {
        if (IsAbsoluteEntry(entry)) {
            Out(std::move(entry), true, false);
            ++found;
            continue;
        }
        if (!sourceChecked) {
            sourceChecked = true;
            struct stat st {};
            const std::string dir = SourceDir.empty() ? std::string(".") : std::string(SourceDir);
            const int error = stat(dir.c_str(), &st) != 0 ? errno : !S_ISDIR(st.st_mode) ? ENOTDIR : 0;
            if (error != 0) {
                problem.Kind = TListProblem::lpNoSourceFolder;
                problem.Path = std::string(SourceDir);
                problem.SysError = error;
                return;
            }
        }
        std::size_t matched = 0;
        if (!ExpandFilter(entry, SourceDir, Recurse, Out, matched, &problem, SkipFolder)) return;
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
