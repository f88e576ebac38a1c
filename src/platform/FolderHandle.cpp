// SPDX-License-Identifier: GPL-3.0-or-later
// Folders held open: walks below them under the link rule, listings, status and creation.
#include "platform/FolderHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "platform/Interrupted.h"
#include "platform/LinkRule.h"
#include "platform/PathUtil.h"
#include "platform/StatRecord.h"

namespace quarzel {

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

// O_PATH needs no read permission on the folder itself, and the descriptor still serves as a base
// for the *at calls and for fstat. It cannot be read, so List and IgnoresCase open "." afresh.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Set once the kernel turned openat2 down for good (too old, or a filter forbids it).
std::atomic<bool> openat2Missing{false};

int OpenAt(int Dir, const char* Name, int Flags) {
    return RetryInterrupted([&] { return ::openat(Dir, Name, Flags); });
}

// One system call for a path without any link on it; -1 with errno otherwise.
int OpenWithoutLinks(int Base, std::string_view Path) {
    // Reports the same error as a kernel without the call, so Walk has one way to fall back.
    // Relaxed order is enough: the flag guards no other data, and a stale value costs one more
    // failing call.
    if (!TFolderHandle::UseFastPath || openat2Missing.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // The kernel then fails on a link anywhere in the path, the last part included, so no link is
    // passed here without the check that Walk makes.
    how.resolve = RESOLVE_NO_SYMLINKS;
    const std::string path(Path);
    const long fd =
        RetryInterrupted([&] { return ::syscall(SYS_openat2, Base, path.c_str(), &how, sizeof how); });
    // Only these errors speak about the call itself. Others, such as ENOENT or ELOOP, concern this
    // one path and must leave the fast path on for the next.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG))
        openat2Missing.store(true, std::memory_order_relaxed);
    return static_cast<int>(fd);
}

std::string ReadLinkAt(int Dir, const std::string& Name, int& Err) {
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(Dir, Name.c_str(), link.data(), link.size());
    // readlinkat cuts a long target short without an error, so a completely filled buffer counts
    // as too long. This must be worked out before the resize, which changes the size compared
    // against.
    Err = n < 0 ? errno : static_cast<std::size_t>(n) >= link.size() ? ENAMETOOLONG : 0;
    link.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return link;
}

// Whether the link Name in the folder Dir may be followed; St receives the link's own status.
int CheckLink(int Dir, const std::string& Name, struct stat& St, bool& May) {
    struct stat folder {};
    if (::fstatat(Dir, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(Dir, &folder) != 0)
        return errno;
    // May is set for a name that is no link too, so callers test S_ISLNK on St before they heed
    // it.
    May = LinkMayBeFollowed(StatusOf(St), StatusOf(folder));
    return 0;
}

} // namespace

// Tells a missing folder from a name the file system will not take. When the folder still has
// links and Existing, if given, is still found in it, ENOENT can only be about the name and
// becomes EINVAL. Other errors pass through unchanged.
int NameRefusedAsMissing(int Err, int Folder, const char* Existing) noexcept {
    if (Err != ENOENT) return Err;
    struct stat st {};
    if (::fstat(Folder, &st) != 0 || st.st_nlink == 0) return Err; // the folder itself is gone
    if (Existing != nullptr && ::fstatat(Folder, Existing, &st, AT_SYMLINK_NOFOLLOW) != 0) return Err;
    return EINVAL;
}

bool TFolderHandle::UseFastPath = true;

TFolderHandle::~TFolderHandle() {
    if (FFd >= 0) ::close(FFd);
}

TFolderHandle::TFolderHandle(TFolderHandle&& Other) noexcept : FFd(Other.FFd), FId(Other.FId) {
    Other.FFd = -1;
}

TFolderHandle& TFolderHandle::operator=(TFolderHandle&& Other) noexcept {
    if (this != &Other) {
        if (FFd >= 0) ::close(FFd);
        FFd = Other.FFd;
        FId = Other.FId;
        Other.FFd = -1;
    }
    return *this;
}

// Takes ownership of Fd in every case: h closes it when fstat fails, after errno has been copied
// as the result. Out keeps its former folder until the new one is complete.
int TFolderHandle::Adopt(int Fd, TFolderHandle& Out) {
    TFolderHandle h(Fd);
    struct stat st {};
    if (::fstat(Fd, &st) != 0) return errno;
    h.FId = {st.st_dev, st.st_ino};
    Out = std::move(h);
    return 0;
}

int TFolderHandle::Open(std::string_view Path, TFolderHandle& Out, TWalkReport* Report) {
    return Walk(AT_FDCWD, Path, false, Out, Report);
}

int TFolderHandle::Create(std::string_view Path, TFolderHandle& Out, TWalkReport* Report, unsigned Mode) {
    return Walk(AT_FDCWD, Path, true, Out, Report, Mode);
}

int TFolderHandle::OpenBelow(std::string_view Path, TFolderHandle& Out, TWalkReport* Report) const {
    if (FFd < 0) return EBADF;
    return Walk(FFd, Path, false, Out, Report);
}

// Name should be a single component, since O_NOFOLLOW guards only the last part of a path; links
// in earlier parts would be followed unchecked.
int TFolderHandle::OpenChild(std::string_view Name, TFolderHandle& Out) const {
    const std::string name(Name);
    const int fd = OpenAt(FFd, name.c_str(), kFolderFlags);
    if (fd < 0) {
        // Saved first, because the fstatat below may overwrite errno.
        const int err = errno;
        struct stat st {};
        // Opened with O_NOFOLLOW, a link reads as "not a folder": say what it is.
        if (err == ENOTDIR && ::fstatat(FFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            return ELOOP;
        return err;
    }
    return Adopt(fd, Out);
}

// Tries the whole path in one call and, if that fails for whatever reason, goes part by part to
// create folders, judge links and find the failing place. The report's link and failure fields are
// reset on entry, but Created is only appended to, so a reused report keeps earlier entries.
int TFolderHandle::Walk(int Base, std::string_view Path, bool Create, TFolderHandle& Out, TWalkReport* Report,
                        unsigned Mode) {
    TWalkReport local;
    TWalkReport& report = Report ? *Report : local;
    report.RefusedLink.clear();
    report.FailedAt.clear();
    if (Path.empty() && Base == AT_FDCWD) Path = ".";
    int fd = OpenWithoutLinks(Base, Path.empty() ? std::string_view(".") : Path);
    std::string shown = report.Base;
    if (fd < 0) {
        // Component by component: a link (or a part to create) is met on the way.
        const bool absolute = !Path.empty() && Path.front() == '/';
        // Opening "." gives the walk a descriptor of its own, so the loop can close fd at each
        // step without closing the caller's Base. An absolute path ignores Base.
        fd = OpenAt(absolute ? AT_FDCWD : Base, absolute ? "/" : ".", kFolderFlags);
        if (fd < 0) {
            report.FailedAt = absolute ? "/" : shown;
            return errno;
        }
        if (absolute) shown = "/";
        std::vector<std::string> todo;
        PushPathParts(Path, todo);
        int links = 0, retries = 0;
        while (!todo.empty()) {
            const std::string part = std::move(todo.back());
            todo.pop_back();
            if (part == ".") continue;
            const std::string here = JoinPath(shown, part);
            int next = OpenAt(fd, part.c_str(), kFolderFlags);
            int err = next < 0 ? errno : 0;
            if (err == ENOENT && Create && part != "..") {
                if (::mkdirat(fd, part.c_str(), static_cast<mode_t>(Mode)) == 0) {
                    // Opened again without following links: should another program have put a link
                    // there since mkdirat, the open fails and the link check below decides.
                    next = OpenAt(fd, part.c_str(), kFolderFlags);
                    err = next < 0 ? errno : 0;
                    struct stat st {};
                    // The identity is taken from the opened descriptor rather than from the name,
                    // so it belongs to the folder the walk really enters.
                    if (next >= 0 && ::fstat(next, &st) == 0)
                        report.Created.emplace_back(here, TFolderId{st.st_dev, st.st_ino});
                } else if (errno == EEXIST && ++retries < kMaxLinks) {
                    todo.push_back(part); // made meanwhile: look again
                    continue;
                } else {
                    err = NameRefusedAsMissing(errno, fd);
                }
            }
            // Either error can mean a link. CheckLink settles it: for a plain file err stays
            // ENOTDIR and is reported below.
            if (err == ENOTDIR || err == ELOOP) {
                struct stat st {};
                bool may = false;
                if (const int e = CheckLink(fd, part, st, may); e != 0) {
                    err = e;
                } else if (S_ISLNK(st.st_mode)) {
                    if (!may) {
                        report.RefusedLink = here;
                        ::close(fd);
                        return EACCES;
                    }
                    // Links are counted over the whole walk, nested ones included, which ends
                    // loops such as a to b to a: 40 are followed and the 41st gives ELOOP.
                    int linkErr = ++links > kMaxLinks ? ELOOP : 0;
                    const std::string target = linkErr ? std::string() : ReadLinkAt(fd, part, linkErr);
                    if (linkErr == 0 && target.empty()) linkErr = ENOENT;
                    if (linkErr != 0) {
                        report.FailedAt = here;
                        ::close(fd);
                        return linkErr;
                    }
                    // A relative target goes on from fd, the folder that holds the link, so only
                    // an absolute one changes fd and shown.
                    if (target.front() == '/') {
                        const int root = OpenAt(AT_FDCWD, "/", kFolderFlags);
                        if (root < 0) {
                            report.FailedAt = "/";
                            ::close(fd);
                            return errno;
                        }
                        ::close(fd);
                        fd = root;
                        shown = "/";
                    }
                    PushPathParts(target, todo);
                    continue;
                }
            }
            if (err != 0) {
                report.FailedAt = here;
                ::close(fd);
                return err;
            }
            ::close(fd);
            // The child is open before its parent is closed, and fd remains the one descriptor the
            // loop has to release.
            fd = next;
            shown = here;
        }
    }
    return Adopt(fd, Out);
}

// Follows Name through a chain of links to a name that is no link. Each target is split: Walk
// opens its folder part, under the same link rule, and its last part is examined next. Folder and
// FinalName are set only when Followed is true; otherwise the caller's own folder and name stand.
int TFolderHandle::ResolveName(std::string_view Name, bool& Followed, TFolderHandle& Folder,
                               std::string& FinalName, TWalkReport* Report) const {
    Followed = false;
    int dir = FFd;
    std::string name(Name);
    TFolderHandle held;
    for (int links = 0;; ++links) {
        struct stat st {};
        bool may = false;
        const int err = CheckLink(dir, name, st, may);
        if (err != 0) return err; // ENOENT also for a link that leads nowhere
        if (!S_ISLNK(st.st_mode)) break;
        if (!may) {
            if (Report) Report->RefusedLink = JoinPath(Report->Base, name);
            return EACCES;
        }
        // links counts those already followed, so the limit is the same as in Walk: 40 pass, the
        // 41st fails.
        if (links >= kMaxLinks) return ELOOP;
        int linkErr = 0;
        const std::string target = ReadLinkAt(dir, name, linkErr);
        if (linkErr != 0) return linkErr;
        const std::string folder = FolderOf(target), base = BaseName(target);
        // Such a target has no final name that could be a file; it can only lead to a folder.
        if (base.empty() || base == "." || base == "..") return EISDIR;
        TFolderHandle next;
        TWalkReport sub;
        if (Report) sub.Base = target.front() == '/' ? std::string() : Report->Base;
        const int walkErr = Walk(target.front() == '/' ? AT_FDCWD : dir, folder, false, next, &sub);
        if (walkErr != 0) {
            if (Report) {
                Report->RefusedLink = sub.RefusedLink;
                Report->FailedAt = sub.FailedAt;
            }
            return walkErr;
        }
        // Only now may the previous folder be closed by the move: dir still named it while Walk
        // resolved a relative target. dir must then be taken anew from held.
        held = std::move(next);
        dir = held.Fd();
        name = base;
        // Later relative targets are reported from here. Base moves with each link followed, so it
        // has changed even if a later link in the chain fails.
        if (Report) Report->Base = JoinPath(sub.Base, folder);
        Followed = true;
    }
    if (Followed) {
        Folder = std::move(held);
        FinalName = std::move(name);
    }
    return 0;
}

namespace {

// DT_LNK falls to Unknown together with DT_UNKNOWN, which some file systems give for every entry.
// StatAt can settle what such a name is.
TListedKind ListedKindOf(unsigned char Type) noexcept {
    switch (Type) {
    case DT_DIR:
        return TListedKind::Folder;
    case DT_REG:
        return TListedKind::Regular;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
        return TListedKind::Special;
    default:
        return TListedKind::Unknown;
    }
}

} // namespace

int TFolderHandle::List(std::vector<TRawEntry>& Out) const {
    Out.clear();
    // A fresh open has its own read position, so each listing starts at the first entry. Unlike
    // the held descriptor, it needs read permission on the folder.
    const int fd = OpenAt(FFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        // A failed fdopendir leaves fd to be closed here; after success it belongs to d, and
        // closedir closes both.
        const int err = errno;
        ::close(fd);
        return err;
    }
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end,
        // so it must be zero before each call.
        errno = 0;
        const dirent* e = ::readdir(d);
        if (e == nullptr) {
            error = errno; // 0 at the end, else a read error: the rest of the folder is unknown
            break;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        Out.push_back(TRawEntry{std::string(name), ListedKindOf(e->d_type)});
    }
    ::closedir(d);
    // A partial list is never handed out, so a caller cannot take unread names for absent ones.
    if (error != 0) Out.clear();
    return error;
}

int TFolderHandle::Stat(TFileStatus& St) const {
    struct stat st {};
    if (::fstat(FFd, &st) != 0) return errno;
    St = StatusOf(st);
    return 0;
}

// With Follow the kernel resolves the link itself, without the check made by Walk and ResolveName.
int TFolderHandle::StatAt(std::string_view Name, TFileStatus& St, bool Follow) const {
    const std::string name(Name);
    struct stat st {};
    if (::fstatat(FFd, name.c_str(), &st, Follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return errno;
    St = StatusOf(st);
    return 0;
}

// AT_REMOVEDIR makes the kernel refuse a folder that has entries, and anything that is not a
// folder, a link to one included.
int TFolderHandle::RemoveEmptyFolder(std::string_view Name) const {
    const std::string name(Name);
    return ::unlinkat(FFd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

bool TFolderHandle::OnFuse() const {
    struct statfs fs {};
    constexpr long kFuse = 0x65735546;
    return ::fstatfs(FFd, &fs) == 0 && static_cast<long>(fs.f_type) == kFuse;
}

// Looks first at the type of the whole file system, then at this folder's own flag, since case
// folding can be set folder by folder. If neither can be read, the answer is false.
bool TFolderHandle::IgnoresCase() const {
    struct statfs fs {};
    if (::fstatfs(FFd, &fs) == 0) {
        constexpr long kExfat = 0x2011BAB0, kNtfs = 0x5346544E, kNtfs3 = 0x7366746E;
        const long type = static_cast<long>(fs.f_type);
        if (type == MSDOS_SUPER_MAGIC || type == kExfat || type == kNtfs || type == kNtfs3) return true;
    }
    // The flag is read through a descriptor that can be asked (a path-only one cannot).
    const int fd = OpenAt(FFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    ::close(fd);
    return folds;
}

} // namespace quarzel
