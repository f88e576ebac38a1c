// SPDX-License-Identifier: GPL-3.0-or-later
// Output files that appear under their real name only once the whole job has succeeded.
#include "filetransfer/SafeOutput.h"

#include "platform/HexText.h"
#include "platform/LinkRule.h"
#include "platform/PathUtil.h"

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

} // namespace

bool UseUnnamedTempFiles = true;

bool IsSameFile(const std::string& A, const std::string& B) {
    struct stat a {
    }, b{};
    if (::stat(A.c_str(), &a) != 0 || ::stat(B.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TSafeOutputFile::~TSafeOutputFile() {
    Discard();
}

int TSafeOutputFile::Create(const std::string& DestName) {
    Discard();
    FPublished = false;
    FTarget = DestName;
    FRefusedLink.clear();
    FNotRegularTarget = false;
    // Writing to a link replaces the file it points to, as opening it for writing would, and
    // only where opening it would follow it: the rename at the end does not meet the kernel's
    // check for links in shared folders, so the same check is made here.
    struct stat st {};
    bool present = ::lstat(DestName.c_str(), &st) == 0;
    if (present && S_ISLNK(st.st_mode)) {
        std::string real;
        const int err = ResolveLinks(DestName, real, FRefusedLink);
        if (!FRefusedLink.empty()) return err;
        if (err == 0) FTarget = real;
        present = ::stat(FTarget.c_str(), &st) == 0;
    }
    FReplaces = false;
    if (present) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        // A FIFO, socket or device is not replaced by a file: the rename would take a device such
        // as /dev/null away from the whole system when a link points there.
        if (!S_ISREG(st.st_mode)) {
            FNotRegularTarget = true;
            return EINVAL;
        }
        FReplaces = true;
    }
    FFolder = FolderOf(FTarget);
    FLinkOnPublish = FCloseAfterRename = FRestoreMode = false;
    // An unnamed file is put in place through /proc/self/fd; without /proc it could not be.
    int fd = ProcFdAvailable() ? OpenUnnamed(FFolder) : (errno = EOPNOTSUPP, -1);
    if (fd < 0 && UnnamedUnsupported(errno)) fd = OpenHidden(FFolder, FTempName);
    if (fd < 0) return errno;
    FStream = std::make_unique<TFileStream>(fd, FTarget);
    return 0;
}

int TSafeOutputFile::SetWriteTime(const FILETIME& Time) {
    if (!FStream) return EBADF;
    return SetHandleWriteTime(FStream->Handle(), Time);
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
        const std::string self = "/proc/self/fd/" + std::to_string(FStream->Handle());
        int err = EEXIST;
        for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
            const std::string name = JoinPath(FFolder, kPartialPrefix + RandomSuffix());
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                FTempName = name;
                err = 0;
            } else {
                err = errno;
            }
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
        const std::string self = "/proc/self/fd/" + std::to_string(FStream->Handle());
        // linkat never replaces: a file that appeared under the name meanwhile is replaced
        // through a hidden name and a rename, as any existing file is.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, FTarget.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno != EEXIST) return errno;
            FLinkOnPublish = false;
            FReplaces = true;
            const int err = FlushAndClose();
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
