// SPDX-License-Identifier: GPL-3.0-or-later
// Output files that appear under their real name only once the whole job has succeeded.
#include "filetransfer/SafeOutput.h"

#include "filetransfer/PublishGate.h"
#include "platform/HexText.h"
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

// Gives the open file fd the name Name in Folder; never replaces (EEXIST when the name is
// taken). The descriptor itself is linked where the kernel allows it, which spares the lookup of
// its /proc name; the kernel says ENOENT when it does not, so the /proc name decides then.
int LinkDescriptor(int fd, const TFolderHandle& Folder, const std::string& Name) {
    if (LinkUnnamedByDescriptor && !emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", Folder.Fd(), Name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT) return errno;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), Folder.Fd(), Name.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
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

// An unnamed file in FFolder, or -1 with errno. EOPNOTSUPP (and EISDIR, EINVAL on old kernels)
// mean the file system cannot do it.
int TSafeOutputFile::Unnamed() const {
    if (!UseUnnamedTempFiles) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int fd;
    do {
        fd = ::openat(FFolder->Fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A new hidden, owner-only file in FFolder, named in FTempBase and FTempName; -1 with errno.
int TSafeOutputFile::Hidden() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string base = kPartialPrefix + RandomSuffix();
        const int fd =
            ::openat(FFolder->Fd(), base.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            FTempBase = base;
            FTempName = JoinPath(FolderOf(FTarget), base);
            return fd;
        }
        if (errno != EEXIST && errno != EINTR) break;
    }
    return -1;
}

int TSafeOutputFile::LinkAs(const std::string& Base) {
    return LinkDescriptor(FStream->Handle(), *FFolder, Base);
}

// What the destination is now: sets the target, FReplaces and the reason of a refusal. Returns
// the system error number.
int TSafeOutputFile::LookAtTarget() {
    FTarget = FDestName;
    FFolder = FDestFolder;
    FTargetBase = FDestBase;
    FReplaces = false;
    // Writing to a link replaces the file it points to, as opening it for writing would, and
    // only where opening it would follow it: the rename at the end does not meet the kernel's
    // check for links in shared folders, so the same check is made here.
    struct stat st {};
    bool present = FDestFolder->StatAt(FDestBase, st) == 0;
    if (present && S_ISLNK(st.st_mode)) {
        bool followed = false;
        auto folder = std::make_shared<TFolderHandle>();
        std::string base;
        TWalkReport report;
        report.Base = FolderOf(FDestName);
        const int err = FDestFolder->ResolveName(FDestBase, followed, *folder, base, &report);
        if (!report.RefusedLink.empty()) {
            FRefusedLink = report.RefusedLink;
            return err;
        }
        if (err == 0 && followed) {
            FFolder = std::move(folder);
            FTargetBase = std::move(base);
            FTarget = JoinPath(report.Base, FTargetBase);
        }
        // A link that leads nowhere is replaced itself.
        present = FFolder->StatAt(FTargetBase, st) == 0;
    }
    if (!present) return 0;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // A FIFO, socket or device is not replaced by a file: the rename would take a device such
    // as /dev/null away from the whole system when a link points there.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        FNotRegularTarget = true;
        return EINVAL;
    }
    if (FHasSource && st.st_dev == FSourceDev && st.st_ino == FSourceIno) {
        FWouldReplaceSource = true;
        return EEXIST;
    }
    FReplaces = true;
    FTargetStat = st;
    return 0;
}

int TSafeOutputFile::Create(const std::string& DestName, TLookup Lookup) {
    Discard();
    FRefusedLink.clear();
    auto folder = std::make_shared<TFolderHandle>();
    TWalkReport report;
    const std::string dir = FolderOf(DestName);
    if (const int err = TFolderHandle::Open(dir, *folder, &report); err != 0) {
        FTarget = DestName;
        FRefusedLink = report.RefusedLink;
        return err;
    }
    return Create(std::move(folder), BaseName(DestName), DestName, Lookup);
}

int TSafeOutputFile::Create(std::shared_ptr<const TFolderHandle> Folder, const std::string& Name,
                            const std::string& DestName, TLookup Lookup) {
    Discard();
    FPublished = false;
    FDestName = FTarget = DestName;
    FDestFolder = FFolder = std::move(Folder);
    FDestBase = FTargetBase = Name;
    FTempName.clear();
    FTempBase.clear();
    FRefusedLink.clear();
    FTakenBy.clear();
    FNotRegularTarget = FWouldReplaceSource = FReplaces = false;
    FLinkOnPublish = FCloseAfterRename = FRestoreMode = false;
    if (FDestBase.empty() || FDestBase == "." || FDestBase == "..") return EISDIR;
    // An unnamed file is put in place through /proc/self/fd; without /proc it could not be.
    const bool unnamed = ProcFdAvailable();
    int fd = -1;
    if (Lookup == TLookup::AtPublish && unnamed) {
        // Linked under its name by Publish, which tells when the name is taken. A folder that
        // cannot take the file is looked at first after all: the name may be a link into one
        // that can.
        fd = Unnamed();
    }
    if (fd < 0) {
        if (const int err = LookAtTarget()) return err;
        fd = unnamed ? Unnamed() : (errno = EOPNOTSUPP, -1);
        if (fd < 0 && UnnamedUnsupported(errno)) fd = Hidden();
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
    FTempBase.clear();
    FTempName.clear();
    int fd = Unnamed();
    if (fd < 0 && UnnamedUnsupported(errno)) fd = Hidden();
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
        if (!FTempBase.empty()) ::unlinkat(FFolder->Fd(), FTempBase.c_str(), 0);
        FTempBase.clear();
        FTempName.clear();
        return err;
    }
    try {
        FStream->Close();
    } catch (const EStreamError&) { // the copy is what counts now
    }
    FStream = std::move(to);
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
    if (FTempBase.empty() && !FReplaces) {
        FLinkOnPublish = true;
        return 0;
    }
    if (FTempBase.empty()) {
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
            const std::string base = kPartialPrefix + RandomSuffix();
            err = LinkAs(base);
            if (err == 0) {
                FTempBase = base;
                FTempName = JoinPath(FolderOf(FTarget), base);
            }
        }
        return err;
    }
    try {
        FStream->Close();
    } catch (const EStreamError& e) {
        return e.Code() != 0 ? e.Code() : EIO;
    }
    return 0;
}

// Whether the name the output takes holds an output of this run from another source (TakenBy
// names that source then): what LookAtTarget saw there decides. Under the folder's lock.
bool TSafeOutputFile::TakenByRun(TPublishGate::TFolder& Folder) {
    FTakenBy = FGate->Earlier(Folder, *FFolder, FTargetBase, FReplaces ? &FTargetStat : nullptr, SourceId());
    return !FTakenBy.empty();
}

TFolderId TSafeOutputFile::SourceId() const noexcept {
    return {static_cast<dev_t>(FSourceDev), static_cast<ino_t>(FSourceIno)};
}

int TSafeOutputFile::Publish() {
    if (FGate == nullptr) return PublishHere();
    // Looking at what the name holds and taking it are one step for all outputs of the run in
    // the folder; what takes long (syncing a file that replaces another, closing) happens
    // outside that step. A new name is taken by linking, which says when it is not new after all.
    TPublishGate::TFolder* folder = &FGate->Enter(FFolder->Id());
    auto lock = TPublishGate::LockFolder(*folder);
    if ((!FLinkOnPublish || TPublishGate::TestFoldsCase) && TakenByRun(*folder)) return EEXIST;
    if (FLinkOnPublish) {
        if (!FStream || FStream->Handle() < 0) return EBADF;
        const int linkErr = LinkAs(FTargetBase);
        if (linkErr == 0) {
            FGate->Record(*folder, FTargetBase, SourceId(), FSourceName);
            lock.unlock();
            return CloseLinked();
        }
        if (linkErr != EEXIST) return linkErr;
        // The name is taken (perhaps only now): what is there decides, as in Create.
        FLinkOnPublish = false;
        if (const int err = LookAtTarget()) return err;
        if (!(FFolder->Id() == FDestFolder->Id())) { // a link into another folder
            lock.unlock();
            folder = &FGate->Enter(FFolder->Id());
            lock = TPublishGate::LockFolder(*folder);
        }
        if (TakenByRun(*folder)) return EEXIST;
        lock.unlock();
        FReplaces = true;
        int err = FlushAndClose();
        if (err == EXDEV) {
            err = MoveIntoFolder();
            if (err == 0) err = FlushAndClose();
        }
        if (err != 0) return err;
        lock.lock();
        if (TakenByRun(*folder)) return EEXIST;
    }
    const int err = RenameIntoPlace();
    if (err == 0) FGate->Record(*folder, FTargetBase, SourceId(), FSourceName);
    return err;
}

// Closes an output just linked under its name; a close that fails takes the name away again.
int TSafeOutputFile::CloseLinked() {
    try {
        FStream->Close();
    } catch (const EStreamError& e) {
        // Not a result after all: the name goes again.
        ::unlinkat(FFolder->Fd(), FTargetBase.c_str(), 0);
        FStream.reset();
        return e.Code() != 0 ? e.Code() : EIO;
    }
    FStream.reset();
    FPublished = true;
    return 0;
}

int TSafeOutputFile::PublishHere() {
    if (FLinkOnPublish) {
        if (!FStream || FStream->Handle() < 0) return EBADF;
        // linkat never replaces: a file that appeared under the name meanwhile is replaced
        // through a hidden name and a rename, as any existing file is.
        if (const int linkErr = LinkAs(FTargetBase); linkErr != 0) {
            if (linkErr != EEXIST) return linkErr;
            // The name is taken (perhaps only now): what is there decides, as in Create.
            FLinkOnPublish = false;
            int err = LookAtTarget();
            if (err != 0) return err;
            FReplaces = true;
            err = FlushAndClose();
            if (err == EXDEV) {
                err = MoveIntoFolder();
                if (err == 0) err = FlushAndClose();
            }
            return err != 0 ? err : PublishHere();
        }
        FLinkOnPublish = false;
        return CloseLinked();
    }
    return RenameIntoPlace();
}

int TSafeOutputFile::RenameIntoPlace() {
    if (FTempBase.empty()) return EBADF;
    const bool open = FStream && FStream->Handle() >= 0;
    if (open != FCloseAfterRename) return EBADF;
    if (::renameat(FFolder->Fd(), FTempBase.c_str(), FFolder->Fd(), FTargetBase.c_str()) != 0) return errno;
    FTempBase.clear();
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
    if (!FTempBase.empty() && FFolder) {
        ::unlinkat(FFolder->Fd(), FTempBase.c_str(), 0);
    }
    FTempBase.clear();
    FTempName.clear();
}

} // namespace quarzel
