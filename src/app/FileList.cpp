// Path rules and directory expansion of the batch run.
#include "app/FileList.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "app/TextUtil.h"

namespace quarzel {

std::string IncludeTrailingSlash(std::string_view Dir) {
    std::string r(Dir);
    if (!r.empty() && r.back() != '/') r += '/';
    return r;
}

std::string JoinPath(std::string_view Dir, std::string_view Name) {
    std::string r = IncludeTrailingSlash(Dir);
    r += Name;
    return r;
}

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

// The folder components of a path (its file name excluded), empty components dropped.
std::vector<std::string_view> FolderParts(std::string_view Path) {
    std::vector<std::string_view> r;
    const auto slash = Path.rfind('/');
    if (slash == std::string_view::npos) return r;
    std::string_view dirs = Path.substr(0, slash);
    std::size_t start = 0;
    while (start <= dirs.size()) {
        auto end = dirs.find('/', start);
        if (end == std::string_view::npos) end = dirs.size();
        if (end > start) r.push_back(dirs.substr(start, end - start));
        start = end + 1;
    }
    return r;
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

std::vector<std::string> SplitFileField(std::string_view Field) {
    std::vector<std::string> r;
    std::size_t start = 0;
    while (start <= Field.size()) {
        auto end = Field.find(';', start);
        if (end == std::string_view::npos) end = Field.size();
        if (end > start) r.emplace_back(Field.substr(start, end - start));
        start = end + 1;
    }
    return r;
}

std::vector<TDirEntry> ListDirectory(const std::string& Dir) {
    std::vector<TDirEntry> r;
    const std::string where = Dir.empty() ? std::string(".") : Dir;
    DIR* d = opendir(where.c_str());
    if (!d) return r;
    const int fd = dirfd(d);
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isDir;
        if (e->d_type == DT_DIR) {
            isDir = true;
        } else if (e->d_type == DT_REG) {
            isDir = false;
        } else { // links, and file systems that do not report the kind
            struct stat st {};
            if (fstatat(fd, e->d_name, &st, 0) != 0) continue; // dangling link: nothing to process
            isDir = S_ISDIR(st.st_mode);
        }
        r.push_back(TDirEntry{std::move(name), isDir});
    }
    closedir(d);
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

void Expand(std::string_view FolderPart, std::string_view Mask, const std::string& Dir, bool Recurse,
            std::set<TFolderId>& Seen, std::vector<TFileEntry>& Out) {
    struct stat st {};
    if (stat(Dir.empty() ? "." : Dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (!Seen.insert({st.st_dev, st.st_ino}).second) return; // a link back into a folder already expanded

    std::vector<TDirEntry> here;
    if (Recurse) {
        here = ListDirectory(Dir);
        for (const auto& e : here)
            if (e.IsDir) Expand(FolderPart, Mask, JoinPath(Dir, e.Name), true, Seen, Out);
    }
    const std::string filesDir = FolderPart.empty() ? Dir : JoinPath(Dir, FolderPart);
    if (!FolderPart.empty() || !Recurse) here = ListDirectory(filesDir);
    for (const auto& e : here)
        if (!e.IsDir && MatchesMask(e.Name, Mask))
            Out.push_back(TFileEntry{JoinPath(filesDir, e.Name), false});
}

} // namespace

void ExpandFilter(std::string_view Filter, std::string_view Dir, bool Recurse, std::vector<TFileEntry>& Out) {
    std::string_view folder, mask = Filter;
    if (const auto slash = Filter.rfind('/'); slash != std::string_view::npos) {
        folder = Filter.substr(0, slash);
        mask = Filter.substr(slash + 1);
    }
    if (mask.empty()) return; // "sub/" names a folder, never a file
    std::set<TFolderId> seen;
    Expand(folder, mask, std::string(Dir), Recurse, seen, Out);
}

std::vector<TFileEntry> BuildFileList(std::string_view FileField, std::string_view SourceDir, bool Recurse) {
    std::vector<TFileEntry> list;
    for (const auto& entry : SplitFileField(FileField)) {
        if (IsAbsoluteEntry(entry))
            list.push_back(TFileEntry{entry, true});
        else
            ExpandFilter(entry, SourceDir, Recurse, list);
    }
    return list;
}

} // namespace quarzel
