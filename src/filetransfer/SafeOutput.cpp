// SPDX-License-Identifier: GPL-3.0-or-later
// Output files that appear under their real name only once the whole job has succeeded.
#include "filetransfer/SafeOutput.h"

#include "filetransfer/PublishGate.h"
#include "platform/FileStatus.h"
#include "platform/PathUtil.h"

#include <cerrno>

namespace quarzel {

namespace {

// What an output is created with: owner-only until its attributes are set.
constexpr unsigned kOutputMode = 0600;

} // namespace

bool IsSameFile(const std::string& A, const std::string& B) {
    TFileStatus a, b;
    if (PathStatus(A, a) != 0 || PathStatus(B, b) != 0) return false;
    return a.Id == b.Id;
}

TSafeOutputFile::~TSafeOutputFile() {
    Discard();
}

void TSafeOutputFile::SetSource(const TFileStatus& Source) noexcept {
    FHasSource = true;
    FSourceId = Source.Id;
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
    TFileStatus st;
    bool present = FDestFolder->StatAt(FDestBase, st) == 0;
    if (present && st.Kind == TFileKind::Link) {
        const int err = FollowLinkedName(FFolder, FTargetBase, FTarget, FRefusedLink);
        if (!FRefusedLink.empty()) return err;
        // A link that leads nowhere is replaced itself.
        present = FFolder->StatAt(FTargetBase, st) == 0;
    }
    if (!present) return 0;
    if (st.Kind == TFileKind::Folder) return EISDIR;
    // A FIFO, socket or device is not replaced by a file: the rename would take a device such
    // as /dev/null away from the whole system when a link points there.
    if (st.Kind != TFileKind::Regular && st.Kind != TFileKind::Link) {
        FNotRegularTarget = true;
        return EINVAL;
    }
    if (FHasSource && st.Id == FSourceId) {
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
    FDestName = FTarget = DestName;
    FDestFolder = FFolder = std::move(Folder);
    FDestBase = FTargetBase = Name;
    FRefusedLink.clear();
    FTakenBy.clear();
    FNotRegularTarget = FWouldReplaceSource = FReplaces = false;
    FLinkOnPublish = false;
    if (FDestBase.empty() || FDestBase == "." || FDestBase == "..") return EISDIR;
    if (Lookup == TLookup::AtPublish) {
        // Linked under its name by Publish, which tells when the name is taken. A folder that
        // cannot take the file is looked at first after all: the name may be a link into one
        // that can.
        if (FFile.Create(FDestFolder, FTarget, kOutputMode, TAtomicFile::TKind::UnnamedOnly) == 0) return 0;
    }
    if (const int err = LookAtTarget()) return err;
    return FFile.Create(FFolder, FTarget, kOutputMode);
}

// Copies the unnamed temporary file into a new one in FFolder, with its time and permissions: a
// link can lead to another file system, which neither a link nor a rename reaches.
int TSafeOutputFile::MoveIntoFolder() {
    return FFile.MoveTo(FFolder, FTarget);
}

int TSafeOutputFile::SetWriteTime(const FILETIME& Time) {
    if (!FFile.IsOpen()) return EBADF;
    return SetHandleWriteTime(FFile.Stream().Handle(), Time);
}

int TSafeOutputFile::SetWriteTimeIfHeld(const FILETIME& Time, bool& NotHeld) {
    NotHeld = false;
    if (!FFile.IsOpen()) return EBADF;
    return SetHandleWriteTimeIfHeld(FFile.Stream().Handle(), Time, NotHeld);
}

int TSafeOutputFile::SetAttr(const TFileAttr& Attr) {
    if (!FFile.IsOpen()) return EBADF;
    return SetHandleAttr(FFile.Stream().Handle(), Attr);
}

int TSafeOutputFile::FlushAndClose() {
    if (!FFile.IsOpen()) return EBADF;
    if (FReplaces) {
        if (const int err = FFile.Sync(); err != 0) return err;
    }
    // A new file is linked straight under its name by Publish: no name of its own, no rename.
    if (FFile.Unnamed() && !FReplaces) {
        FLinkOnPublish = true;
        return 0;
    }
    // An unnamed file gets a hidden name in the target's folder, owner-only until the rename.
    FFile.Into(FFolder, FTarget);
    return FFile.PrepareRename();
}

// Whether the name the output takes holds an output of this run from another source (TakenBy
// names that source then): what LookAtTarget saw there decides. Under the folder's lock.
bool TSafeOutputFile::TakenByRun(TPublishGate::TFolder& Folder) {
    FTakenBy = FGate->Earlier(Folder, *FFolder, FTargetBase, FReplaces ? &FTargetStat : nullptr, SourceId());
    return !FTakenBy.empty();
}

TFolderId TSafeOutputFile::SourceId() const noexcept {
    return FSourceId;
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
        const int linkErr = LinkUnderTarget();
        if (linkErr == 0) {
            FGate->Record(*folder, FTargetBase, SourceId(), FSourceName);
            lock.unlock();
            return FFile.CloseLinked();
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

// Links an unnamed new output under the target's name, which it never replaces (EEXIST).
int TSafeOutputFile::LinkUnderTarget() {
    if (!FFile.IsOpen()) return EBADF;
    FFile.Into(FFolder, FTarget);
    return FFile.LinkAs(FTargetBase);
}

int TSafeOutputFile::PublishHere() {
    if (FLinkOnPublish) {
        // A link never replaces: a file that appeared under the name meanwhile is replaced
        // through a hidden name and a rename, as any existing file is.
        if (const int linkErr = LinkUnderTarget(); linkErr != 0) {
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
        return FFile.CloseLinked();
    }
    return RenameIntoPlace();
}

int TSafeOutputFile::RenameIntoPlace() {
    return FFile.RenameOver(FTargetBase);
}

void TSafeOutputFile::Discard() noexcept {
    FFile.Discard();
}

} // namespace quarzel
