// SPDX-License-Identifier: GPL-3.0-or-later
// Files that appear under their name whole or not at all, written in a folder held open.
#include "platform/AtomicFile.h"

#include "platform/HexText.h"
#include "platform/Interrupted.h"
#include "platform/PathUtil.h"
#include "platform/SecureMemory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarzel {

bool UseUnnamedTempFiles = true;
bool LinkUnnamedByDescriptor = true;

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

// EOPNOTSUPP (and EISDIR, EINVAL on old kernels) mean the file system has no unnamed files.
bool UnnamedUnsupported(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// Whether /proc/self/fd can put an unnamed file in place; asked once per process.
bool ProcFdAvailable() {
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

// Set once linkat has refused a descriptor without a name (it needs a privilege, or a recent
// kernel): from then on only the /proc name is used.
std::atomic<bool> emptyPathRefused{false};

int CloseStream(TFileStream& Stream) {
    try {
        Stream.Close();
    } catch (const EStreamError& e) {
        return e.Code() != 0 ? e.Code() : EIO;
    }
    return 0;
}

} // namespace

// An unnamed file in Folder, or -1 with errno.
int TAtomicFile::OpenUnnamed(unsigned Mode) const {
    // An unnamed file is put in place through /proc/self/fd; without /proc it could not be.
    if (!UseUnnamedTempFiles || !ProcFdAvailable()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return RetryInterrupted([&] {
        return ::openat(FFolder->Fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(Mode));
    });
}

// A new hidden file in FFolder, named in FTempBase and FTempName; -1 with errno.
int TAtomicFile::OpenHidden(unsigned Mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string base = kPartialPrefix + RandomSuffix();
        const int fd = RetryInterrupted([&] {
            return ::openat(FFolder->Fd(), base.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                            static_cast<mode_t>(Mode));
        });
        if (fd >= 0) {
            FTempBase = base;
            FTempName = JoinPath(FFolderName, base);
            return fd;
        }
        if (errno != EEXIST) break; // a name taken meanwhile: another one
    }
    return -1;
}

int TAtomicFile::Create(std::shared_ptr<const TFolderHandle> Folder, const std::string& Name, unsigned Mode,
                        TKind Kind) {
    Discard();
    FPublished = FCloseAfterRename = FRestoreMode = false;
    FFolder = std::move(Folder);
    FFolderName = FolderOf(Name);
    int fd = OpenUnnamed(Mode);
    if (fd < 0 && Kind == TKind::UnnamedOrHidden && UnnamedUnsupported(errno)) fd = OpenHidden(Mode);
    if (fd < 0) return errno;
    FStream = std::make_unique<TFileStream>(fd, Name);
    return 0;
}

void TAtomicFile::Into(std::shared_ptr<const TFolderHandle> Folder, const std::string& Name) {
    if (!Unnamed() || Folder == FFolder) return;
    FFolder = std::move(Folder);
    FFolderName = FolderOf(Name);
}

int TAtomicFile::MoveTo(std::shared_ptr<const TFolderHandle> Folder, const std::string& Name) {
    if (!IsOpen()) return EBADF;
    const int from = FStream->Handle();
    struct stat st {};
    if (::fstat(from, &st) != 0) return errno;
    const auto mode = static_cast<mode_t>(FRestoreMode ? FFinalMode : st.st_mode & 0777);
    // The old file stays what Discard removes until the copy is complete.
    TAtomicFile to;
    if (const int err = to.Create(std::move(Folder), Name, 0600); err != 0) return err;
    int err = 0;
    SecureBytes buffer(1 << 20); // the content may be plaintext
    for (off_t at = 0; err == 0;) {
        const ssize_t n = RetryInterrupted([&] { return ::pread(from, buffer.data(), buffer.size(), at); });
        if (n <= 0) {
            if (n < 0) err = errno;
            break;
        }
        try {
            to.Stream().WriteBuffer(buffer.data(), static_cast<std::size_t>(n));
        } catch (const EStreamError& e) {
            err = e.Code() != 0 ? e.Code() : EIO;
        }
        at += n;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    const int fd = to.FStream->Handle();
    if (err == 0 && (::futimens(fd, times) != 0 || ::fchmod(fd, mode) != 0)) err = errno;
    if (err != 0) return err; // to removes its file
    Discard();
    FStream = std::move(to.FStream);
    FFolder = std::move(to.FFolder);
    FFolderName = std::move(to.FFolderName);
    FTempBase = std::move(to.FTempBase);
    FTempName = std::move(to.FTempName);
    to.FTempBase.clear();
    FCloseAfterRename = FRestoreMode = false;
    return 0;
}

int TAtomicFile::Sync() {
    if (!IsOpen()) return EBADF;
    return ::fsync(FStream->Handle()) == 0 ? 0 : errno;
}

// The open file's descriptor linked as Name in its folder. The descriptor itself is linked
// where the kernel allows it, which spares the lookup of its /proc name; the kernel says ENOENT
// when it does not, so the /proc name decides then.
int TAtomicFile::LinkDescriptorAs(const std::string& Name) const {
    const int fd = FStream->Handle();
    if (LinkUnnamedByDescriptor && !emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", FFolder->Fd(), Name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT) return errno;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), FFolder->Fd(), Name.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    emptyPathRefused.store(true, std::memory_order_relaxed);
    return 0;
}

int TAtomicFile::LinkAs(const std::string& Name) {
    if (!IsOpen() || !FTempBase.empty()) return EBADF;
    if (const int err = NameRefusedAsMissing(LinkDescriptorAs(Name), FFolder->Fd()); err != 0) return err;
    FLinked = Name;
    return 0;
}

int TAtomicFile::CloseLinked() {
    if (FLinked.empty() || !FStream) return EBADF;
    const int err = CloseStream(*FStream);
    FStream.reset();
    // Not a result after all: the name goes again.
    if (err != 0) ::unlinkat(FFolder->Fd(), FLinked.c_str(), 0);
    FLinked.clear();
    FPublished = err == 0;
    return err;
}

int TAtomicFile::PrepareRename() {
    if (!IsOpen()) return EBADF;
    if (!FTempBase.empty()) return CloseStream(*FStream);
    // linkat cannot replace, so the final step is a rename either way. The descriptor stays open
    // until then, for the permissions (the data is on disk already where it matters, so closing
    // it afterwards has nothing left to report).
    struct stat st {};
    if (::fstat(FStream->Handle(), &st) != 0) return errno;
    FFinalMode = static_cast<unsigned>(st.st_mode & 0777); // never a set-id or sticky bit
    FRestoreMode = (FFinalMode & 077) != 0;
    if (FRestoreMode && ::fchmod(FStream->Handle(), static_cast<mode_t>(FFinalMode & 07700)) != 0)
        return errno;
    FCloseAfterRename = true;
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        const std::string base = kPartialPrefix + RandomSuffix();
        err = LinkDescriptorAs(base);
        if (err == 0) {
            FTempBase = base;
            FTempName = JoinPath(FFolderName, base);
        }
    }
    return err;
}

int TAtomicFile::RenameOver(const std::string& Name) {
    if (FTempBase.empty()) return EBADF;
    const bool open = IsOpen();
    if (open != FCloseAfterRename) return EBADF;
    if (::renameat(FFolder->Fd(), FTempBase.c_str(), FFolder->Fd(), Name.c_str()) != 0)
        return NameRefusedAsMissing(errno, FFolder->Fd(), FTempBase.c_str());
    FTempBase.clear();
    FTempName.clear();
    FPublished = true;
    int err = 0;
    if (FCloseAfterRename) {
        FCloseAfterRename = false;
        if (FRestoreMode && ::fchmod(FStream->Handle(), static_cast<mode_t>(FFinalMode)) != 0) err = errno;
        if (const int closeErr = CloseStream(*FStream); err == 0) err = closeErr;
    }
    FStream.reset();
    return err;
}

void TAtomicFile::Discard() noexcept {
    if (FStream) {
        try {
            FStream->Close();
        } catch (...) {
        }
        FStream.reset();
    }
    if (!FTempBase.empty() && FFolder) ::unlinkat(FFolder->Fd(), FTempBase.c_str(), 0);
    FLinked.clear(); // a name LinkAs gave is a result already
    FTempBase.clear();
    FTempName.clear();
}

int FollowLinkedName(std::shared_ptr<const TFolderHandle>& Folder, std::string& Base, std::string& Name,
                     std::string& RefusedLink) {
    bool followed = false;
    auto to = std::make_shared<TFolderHandle>();
    std::string final;
    TWalkReport report;
    report.Base = FolderOf(Name);
    const int err = Folder->ResolveName(Base, followed, *to, final, &report);
    if (!report.RefusedLink.empty()) {
        RefusedLink = report.RefusedLink;
        return err;
    }
    if (err == 0 && followed) {
        Folder = std::move(to);
        Base = std::move(final);
        Name = JoinPath(report.Base, Base);
    }
    return err;
}

} // namespace quarzel
