// SPDX-License-Identifier: GPL-3.0-or-later
// Folder trees counted and deleted by descriptor, never through a link.
#include "platform/FolderTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/PathUtil.h"

namespace quarzel {

namespace {

struct TCounters {
    unsigned& Dirs;
    unsigned& Files;
    unsigned& Errors;
};

// Every name in the folder open as Fd except "." and "..", sorted out into subfolders and the
// rest. Entries are read from the descriptor, so the folder is the one that was opened even if
// its path changes meanwhile. Returns false when the folder cannot be listed.
bool ListFolder(int Fd, std::vector<std::string>& Dirs, std::vector<std::string>& Others) {
    const int listFd = dup(Fd);
    if (listFd < 0) return false;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return false;
    }
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Never follows a link: a link to a folder is an entry like a file.
        if (fstatat(Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            Dirs.push_back(name);
        else
            Others.push_back(name);
    }
    closedir(dir);
    return true;
}

// Empties the folder Name inside ParentFd and removes it when RemoveSelf is set. The folder is
// opened with O_NOFOLLOW relative to its parent, so a folder replaced by a link meanwhile is not
// entered.
void DeleteIn(int ParentFd, const std::string& Name, bool RemoveSelf, TCounters& C) {
    const int fd = openat(ParentFd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    unsigned found = 0;
    unsigned deleted = 0;
    if (fd >= 0) {
        std::vector<std::string> dirs;
        std::vector<std::string> others;
        ListFolder(fd, dirs, others);
        for (const std::string& d : dirs)
            DeleteIn(fd, d, true, C);
        for (const std::string& f : others) {
            ++found;
            if (unlinkat(fd, f.c_str(), 0) == 0) {
                ++deleted;
                ++C.Files;
            } else {
                ++C.Errors;
            }
        }
        close(fd);
    }
    // A folder that could not be opened is still tried: an empty one goes, any other one fails
    // and counts as an error.
    if (found == deleted && RemoveSelf) {
        if (unlinkat(ParentFd, Name.c_str(), AT_REMOVEDIR) == 0)
            ++C.Dirs;
        else
            ++C.Errors;
    }
}

// Adds the subfolders and the other entries below the folder Name inside ParentFd, entered as
// DeleteIn enters them (never through a link).
void CountIn(int ParentFd, const std::string& Name, unsigned& Dirs, unsigned& Files) {
    const int fd = openat(ParentFd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<std::string> dirs;
    std::vector<std::string> others;
    ListFolder(fd, dirs, others);
    Files += static_cast<unsigned>(others.size());
    for (const std::string& d : dirs) {
        ++Dirs;
        CountIn(fd, d, Dirs, Files);
    }
    close(fd);
}

} // namespace

void CountDirTree(const std::string& Path, unsigned& Dirs, unsigned& Files) {
    Dirs = Files = 0;
    const std::string d = ExcludeTrailingSlash(Path); // a trailing "/" would make lstat look through a link
    struct stat st {};
    if (d.empty() || lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    CountIn(AT_FDCWD, d, Dirs, Files);
}

void DeleteDirTree(const std::string& Base, const std::string& SubPath, bool RemoveTop, unsigned& DirsRemoved,
                   unsigned& FilesDeleted, unsigned& Errors) {
    const std::string d = ExcludeTrailingSlash(SubPath.empty() ? Base : JoinPath(Base, SubPath));
    if (d.empty()) return;

    struct stat st {};
    if (lstat(d.c_str(), &st) != 0) return;
    const bool removeSelf = RemoveTop || !SubPath.empty();
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (stat(d.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return;
        // A link to a folder is removed as a link; what it points to stays as it is.
        if (removeSelf) {
            if (unlink(d.c_str()) == 0)
                ++FilesDeleted;
            else
                ++Errors;
        }
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;
    TCounters c{DirsRemoved, FilesDeleted, Errors};
    DeleteIn(AT_FDCWD, d, removeSelf, c);
}

} // namespace quarzel
