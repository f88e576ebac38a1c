// SPDX-License-Identifier: GPL-3.0-or-later
// Output files that appear under their real name only once the whole job has succeeded.
#include "filetransfer/SafeOutput.h"

#include "platform/HexText.h"
#include "platform/LinkRule.h"
#include "platform/PathUtil.h"
#include "platform/SecureMemory.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarzel {

namespace {

// Prefix of a temporary file that has a name: hidden, and plainly not a result.
constexpr const char* kPartialPrefix = ".quarzel-partial-";

std::string RandomSuffix() {
    unsigned char b[6] = {};
    if (::getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
        const unsigned long v =
            static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::clock());
        std::memcpy(b, &v, std::min(sizeof v, sizeof b));
    }
    return HexText(b, sizeof b);
}

// An unnamed file in folder, or -1 with errno. EOPNOTSUPP (and EISDIR, EINVAL on old kernels)
// mean the file system cannot do it.
int OpenUnnamed(const std::string& folder) {
    if (!UseUnnamedTempFiles) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int fd;
    do {
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool UnnamedUnsupported(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// A new hidden, owner-only file in folder; its name goes into name. -1 with errno on failure.
int OpenHidden(const std::string& folder, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = JoinPath(folder, kPartialPrefix + RandomSuffix());
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST && errno != EINTR) break;
    }
    name.clear();
    return -1;
}

// Whether /proc/self/fd can put an unnamed file in place; asked once per process.
bool ProcFdAvailable() {
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

// Set once linkat has refused a descriptor without a name (it needs a privilege, or a recent
// kernel): from then on only the /proc name is used.
std::atomic<bool> emptyPathRefused{false};

// Gives the open file fd the name Name; never replaces (EEXIST when the name is taken). The
// descriptor itself is linked where the kernel allows it, which spares the lookup of its /proc
// name; the kernel says ENOENT when it does not, as it does for a folder that is gone, so the
// /proc name decides then.
int LinkDescriptor(int fd, const std::string& Name) {
    if (LinkUnnamedByDescriptor && !emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, Name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT) return errno;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    emptyPathRefused.store(true, std::memory_order_relaxed);
    return 0;
}

} // namespace

bool UseUnnamedTempFiles = true;
bool LinkUnnamedByDescriptor = true;

bool IsSameFile(const std::string& A, const std::string& B) {
    struct stat a {
    }, b{};
    if (::stat(A.c_str(), &a) != 0 || ::stat(B.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TSafeOutputFile::~TSafeOutputFile() {
    Discard();
}

void TSafeOutputFile::SetSource(const struct stat& Source) noexcept {
    FHasSource = true;
    FSourceDev = Source.st_dev;
    FSourceIno = Source.st_ino;
}

// What the destination is now: sets FTarget, FReplaces and the reason of a refusal. Returns the
// system error number.
int TSafeOutputFile::LookAtTarget() {
    FTarget = FDestName;
    FReplaces = false;
    // Writing to a link replaces the file it points to, as opening it for writing would, and
    // only where opening it would follow it: the rename at the end does not meet the kernel's
    // check for links in shared folders, so the same check is made here.
    struct stat st {};
    bool present = ::lstat(FDestName.c_str(), &st) == 0;
    if (present && S_ISLNK(st.st_mode)) {
        std::string real;
        const int err = ResolveLinks(FDestName, real, FRefusedLink);
        if (!FRefusedLink.empty()) return err;
        if (err == 0) FTarget = real;
        present = ::stat(FTarget.c_str(), &st) == 0;
    }
    if (!present) return 0;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // A FIFO, socket or device is not replaced by a file: the rename would take a device such
    // as /dev/null away from the whole system when a link points there.
    if (!S_ISREG(st.st_mode)) {
        FNotRegularTarget = true;
        return EINVAL;
    }
    if (FHasSource && st.st_dev == FSourceDev && st.st_ino == FSourceIno) {
        FWouldReplaceSource = true;
        return EEXIST;
    }
    FReplaces = true;
    return 0;
}

int TSafeOutputFile::Create(const std::string& DestName, TLookup Lookup) {
    Discard();
    FPublished = false;
    FDestName = FTarget = DestName;
    FRefusedLink.clear();
    FNotRegularTarget = FWouldReplaceSource = FReplaces = false;
    FLinkOnPublish = FCloseAfterRename = FRestoreMode = false;
    // An unnamed file is put in place through /proc/self/fd; without /proc it could not be.
    const bool unnamed = ProcFdAvailable();
    int fd = -1;
    if (Lookup == TLookup::AtPublish && unnamed) {
        // Linked under its name by Publish, which tells when the name is taken. A folder that
        // cannot take the file is looked at first after all: the name may be a link into one
        // that can.
        FFolder = FolderOf(FTarget);
        fd = OpenUnnamed(FFolder);
    }
    if (fd < 0) {
        if (const int err = LookAtTarget()) return err;
        FFolder = FolderOf(FTarget);
        fd = unnamed ? OpenUnnamed(FFolder) : (errno = EOPNOTSUPP, -1);
        if (fd < 0 && UnnamedUnsupported(errno)) fd = OpenHidden(FFolder, FTempName);
        if (fd < 0) return errno;
    }
    FStream = std::make_unique<TFileStream>(fd, FTarget);
    return 0;
}

// Copies the unnamed temporary file into a new one in FFolder, with its time and permissions: a
// link can lead to another file system, which neither a link nor a rename reaches.
int TSafeOutputFile::MoveIntoFolder() {
    const int from = FStream->Handle();
    struct stat st {};
    if (::fstat(from, &st) != 0) return errno;
    const auto mode = static_cast<mode_t>(FRestoreMode ? FFinalMode : st.st_mode & 0777);
    std::string name;
    int fd = OpenUnnamed(FFolder);
    if (fd < 0 && UnnamedUnsupported(errno)) fd = OpenHidden(FFolder, name);
    if (fd < 0) return errno;
    auto to = std::make_unique<TFileStream>(fd, FTarget);
    int err = 0;
    SecureBytes buffer(1 << 20); // the output may be plaintext
    for (off_t at = 0; err == 0;) {
        const ssize_t n = ::pread(from, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) err = errno;
            break;
        }
        try {
            to->WriteBuffer(buffer.data(), static_cast<std::size_t>(n));
        } catch (const EStreamError& e) {
            err = e.Code() != 0 ? e.Code() : EIO;
        }
        at += n;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (err == 0 && (::futimens(fd, times) != 0 || ::fchmod(fd, mode) != 0)) err = errno;
    if (err != 0) {
        to.reset();
        if (!name.empty()) ::unlink(name.c_str());
        return err;
    }
    try {
        FStream->Close();
    } catch (const EStreamError&) { // the copy is what counts now
    }
    FStream = std::move(to);
    FTempName = name;
    FCloseAfterRename = FRestoreMode = false;
    return 0;
}

int TSafeOutputFile::SetWriteTime(const FILETIME& Time) {
    if (!FStream) return EBADF;
    return SetHandleWriteTime(FStream->Handle(), Time);
}

int TSafeOutputFile::SetWriteTimeIfHeld(const FILETIME& Time, bool& NotHeld) {
    NotHeld = false;
    if (!FStream) return EBADF;
    return SetHandleWriteTimeIfHeld(FStream->Handle(), Time, NotHeld);
}

int TSafeOutputFile::SetAttr(const TFileAttr& Attr) {
    if (!FStream) return EBADF;
    return SetHandleAttr(FStream->Handle(), Attr);
}

int TSafeOutputFile::FlushAndClose() {
    if (!FStream) return EBADF;
    if (FReplaces && ::fsync(FStream->Handle()) != 0) return errno;
    // A new file is linked straight under its name by Publish: no name of its own, no rename.
    if (FTempName.empty() && !FReplaces) {
        FLinkOnPublish = true;
        return 0;
    }
    if (FTempName.empty()) {
        // Give the unnamed file a hidden name; linkat cannot replace, so the final step is a
        // rename either way. Under that name the file is owner-only, whatever its final
        // permissions: a kill before the rename leaves it there. Publish gives them back after
        // the rename, through the descriptor, which stays open until then (the data is already
        // on disk, so closing it afterwards has nothing left to report).
        struct stat st {};
        if (::fstat(FStream->Handle(), &st) != 0) return errno;
        FFinalMode = static_cast<unsigned>(st.st_mode & 0777); // never a set-id or sticky bit
        FRestoreMode = (FFinalMode & 077) != 0;
        if (FRestoreMode && ::fchmod(FStream->Handle(), static_cast<mode_t>(FFinalMode & 07700)) != 0)
            return errno;
        FCloseAfterRename = true;
        int err = EEXIST;
        for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
            const std::string name = JoinPath(FFolder, kPartialPrefix + RandomSuffix());
            err = LinkDescriptor(FStream->Handle(), name);
            if (err == 0) FTempName = name;
        }
        if (err != 0) return err;
        return 0;
    }
    try {
        FStream->Close();
    } catch (const EStreamError& e) {
        return e.Code() != 0 ? e.Code() : EIO;
    }
    return 0;
}

int TSafeOutputFile::Publish() {
    if (FLinkOnPublish) {
        if (!FStream || FStream->Handle() < 0) return EBADF;
        // linkat never replaces: a file that appeared under the name meanwhile is replaced
        // through a hidden name and a rename, as any existing file is.
        if (const int linkErr = LinkDescriptor(FStream->Handle(), FTarget); linkErr != 0) {
            if (linkErr != EEXIST) return linkErr;
            // The name is taken (perhaps only now): what is there decides, as in Create.
            FLinkOnPublish = false;
            int err = LookAtTarget();
            if (err != 0) return err;
            FFolder = FolderOf(FTarget);
            FReplaces = true;
            err = FlushAndClose();
            if (err == EXDEV) {
                err = MoveIntoFolder();
                if (err == 0) err = FlushAndClose();
            }
            return err != 0 ? err : Publish();
        }
        FLinkOnPublish = false;
        try {
            FStream->Close();
        } catch (const EStreamError& e) {
            // Not a result after all: the name goes again.
            ::unlink(FTarget.c_str());
            FStream.reset();
            return e.Code() != 0 ? e.Code() : EIO;
        }
        FStream.reset();
        FPublished = true;
        return 0;
    }
    if (FTempName.empty()) return EBADF;
    const bool open = FStream && FStream->Handle() >= 0;
    if (open != FCloseAfterRename) return EBADF;
    if (::rename(FTempName.c_str(), FTarget.c_str()) != 0) return errno;
    FTempName.clear();
    FPublished = true;
    int err = 0;
    if (FCloseAfterRename) {
        FCloseAfterRename = false;
        if (FRestoreMode && ::fchmod(FStream->Handle(), static_cast<mode_t>(FFinalMode)) != 0) err = errno;
        try {
            FStream->Close();
        } catch (const EStreamError& e) {
            if (err == 0) err = e.Code() != 0 ? e.Code() : EIO;
        }
    }
    FStream.reset();
    return err;
}

void TSafeOutputFile::Discard() noexcept {
    if (FStream) {
        try {
            FStream->Close();
        } catch (...) {
        }
        FStream.reset();
    }
    if (!FTempName.empty()) {
        ::unlink(FTempName.c_str());
        FTempName.clear();
    }
}

} // namespace quarzel
