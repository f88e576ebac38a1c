// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop.org trash: folders found or made, a name reserved by its info file, one rename.
#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/DescriptorIo.h"
#include "platform/PathUtil.h"

namespace quarzel {

namespace {

// Names tried for one item before the trash counts as full ("name", "name.2", ...).
constexpr int kMaxNames = 10000;

class TFd {
  public:
    TFd() = default;
    explicit TFd(int Fd) : FFd(Fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    int Get() const { return FFd; }
    void Reset(int Fd) {
        if (FFd >= 0) ::close(FFd);
        FFd = Fd;
    }

  private:
    int FFd = -1;
};

// A trash: its folder and the descriptors of files/ and info/; Base is the folder that the info
// files' paths are relative to ("" for absolute paths: the home trash).
struct TTrashDirs {
    std::string Path;
    std::string Base;
    TFd Files, Info;
};

// Opens the folder Name below Parent, making it (0700) when missing; a link or anything but a
// folder is refused. Returns 0 or the error number.
int OpenOwnFolder(int Parent, const std::string& Name, TFd& Out) {
    if (::mkdirat(Parent, Name.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    const int fd = ::openat(Parent, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? ENOTDIR : errno;
    Out.Reset(fd);
    return 0;
}

// Opens files/ and info/ of the trash folder Path (made when missing, as its parent folder allows).
TTrashResult OpenTrash(int Parent, const std::string& Name, const std::string& Path, TTrashDirs& T) {
    TFd top;
    if (int e = OpenOwnFolder(Parent, Name, top)) return {false, e, Path, {}};
    T.Path = Path;
    for (const auto& [sub, fd] : {std::pair{"files", &T.Files}, std::pair{"info", &T.Info}})
        if (int e = OpenOwnFolder(top.Get(), sub, *fd)) return {false, e, Path + "/" + sub, {}};
    return {true, 0, {}, {}};
}

// The home trash, for an item on the same file system as the data folder.
TTrashResult OpenHomeTrash(const std::string& DataHome, TTrashDirs& T) {
    std::error_code ec;
    std::filesystem::create_directories(DataHome, ec);
    const int fd = ::open(DataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {false, errno, DataHome, {}};
    TFd home(fd);
    return OpenTrash(home.Get(), "Trash", DataHome + "/Trash", T);
}

// The top folder of the file system Folder is on: the last folder upwards on the same device.
std::string TopFolderOf(const std::string& Folder, dev_t Device) {
    std::string top = Folder;
    while (top != "/") {
        const std::string parent = FolderOf(top);
        struct stat st {};
        if (::stat(parent.c_str(), &st) != 0 || st.st_dev != Device) break;
        top = parent;
    }
    return top;
}

// The trash at the top of another file system: $top/.Trash/$uid when the administrator made
// $top/.Trash a sticky folder (not a link), else $top/.Trash-$uid.
TTrashResult OpenTopTrash(const std::string& Top, TTrashDirs& T) {
    const int fd = ::open(Top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {false, errno, Top, {}};
    TFd top(fd);
    const std::string uid = std::to_string(::getuid());
    const std::string slash = Top == "/" ? "" : "/";
    T.Base = Top;
    struct stat st {};
    if (::fstatat(top.Get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_ISVTX) != 0) {
        const int shared = ::openat(top.Get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (shared >= 0) {
            TFd s(shared);
            TTrashResult r = OpenTrash(s.Get(), uid, Top + slash + ".Trash/" + uid, T);
            if (r.Ok) return r;
        }
    }
    return OpenTrash(top.Get(), ".Trash-" + uid, Top + slash + ".Trash-" + uid, T);
}

std::string DeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Moves the item under the first free name: the info file reserves the name (made exclusively),
// the rename never replaces anything. Undoes the info file on every failure.
TTrashResult MoveInto(const std::string& Item, const std::string& Base, TTrashDirs& T) {
    std::string shown = Item;
    if (!T.Base.empty()) shown = T.Base == "/" ? Item.substr(1) : Item.substr(T.Base.size() + 1);
    const std::string info =
        "[Trash Info]\nPath=" + TrashInfoPathText(shown) + "\nDeletionDate=" + DeletionDate() + "\n";
    for (int i = 1; i <= kMaxNames; ++i) {
        const std::string name = i == 1 ? Base : Base + "." + std::to_string(i);
        const std::string infoName = name + ".trashinfo";
        const int fd = ::openat(T.Info.Get(), infoName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return {false, errno, T.Path + "/info", {}};
        const bool written = WriteAllTo(fd, info.data(), info.size()) == 0;
        const int writeError = errno;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlinkat(T.Info.Get(), infoName.c_str(), 0);
            return {false, written ? EIO : writeError, T.Path + "/info", {}};
        }
        int err = 0;
        if (::renameat2(AT_FDCWD, Item.c_str(), T.Files.Get(), name.c_str(), RENAME_NOREPLACE) != 0) {
            err = errno;
            // A file system without the no-replace flag: the plain rename, after a look.
            struct stat st {};
            if (err == EINVAL && ::fstatat(T.Files.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                errno == ENOENT)
                err = ::renameat(AT_FDCWD, Item.c_str(), T.Files.Get(), name.c_str()) == 0 ? 0 : errno;
        }
        if (err == 0) return {true, 0, {}, T.Path + "/files/" + name};
        ::unlinkat(T.Info.Get(), infoName.c_str(), 0);
        if (err == EEXIST || err == ENOTEMPTY) continue; // a stray item in files/ without its info
        // Whose permission was missing: the trash's, or the item's folder's.
        const bool trashWritable = ::faccessat(T.Files.Get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
        return {false, err, trashWritable ? FolderOf(Item) : T.Path + "/files", {}};
    }
    return {false, ENOSPC, T.Path + "/files", {}};
}

} // namespace

std::string TrashInfoPathText(const std::string& Path) {
    static const char* const hex = "0123456789ABCDEF";
    std::string r;
    for (const char ch : Path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            r += ch;
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

TTrashResult MoveToTrash(const std::string& Path, const std::string& DataHome) {
    if (Path.empty()) return {false, ENOENT, Path, {}};
    if (DataHome.empty() || DataHome.front() != '/') return {false, EINVAL, DataHome, {}};
    std::error_code ec;
    const std::string item =
        ExcludeTrailingSlash(std::filesystem::absolute(Path, ec).lexically_normal().string());
    if (ec) return {false, ec.value(), Path, {}};
    const std::string base = BaseName(item);
    if (base.empty() || base == "." || base == "..") return {false, EINVAL, Path, {}};
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) return {false, errno, item, {}};

    // The home trash when it is on the item's file system (where it would be made when missing:
    // the nearest folder of the data folder that exists).
    struct stat home {};
    std::string existing = ExcludeTrailingSlash(DataHome);
    while (::stat(existing.c_str(), &home) != 0 && existing != "/")
        existing = FolderOf(existing);
    TTrashDirs trash;
    TTrashResult opened = home.st_dev == st.st_dev
                              ? OpenHomeTrash(DataHome, trash)
                              : OpenTopTrash(TopFolderOf(FolderOf(item), st.st_dev), trash);
    if (!opened.Ok) return opened;
    return MoveInto(item, base, trash);
}

} // namespace quarzel
