// SPDX-License-Identifier: GPL-3.0-or-later
// The source file of a worker.
#include "filetransfer/WorkerSource.h"

#include <cerrno>

#include "env/Translate.h"
#include "filetransfer/FolderMessages.h"
#include "platform/FileUtils.h"
#include "platform/PathUtil.h"
#include "platform/QuoteName.h"
#include "platform/RegularFile.h"

namespace quarzel {

// Both the state kept at Open and the one read later by Changed are built here, so the two always
// hold the same fields and can be compared directly.
TWorkerSource::TState TWorkerSource::StateOf(const TFileStatus& St) noexcept {
    return TState{St.Size, St.Modified, St.Changed};
}

// On failure State stays untouched; Changed counts a status that cannot be read as a change.
bool TWorkerSource::StateOf(int Handle, TState& State) noexcept {
    TFileStatus st;
    if (DescriptorStatus(Handle, st) != 0) return false;
    State = StateOf(st);
    return true;
}

void TWorkerSource::SetAt(std::shared_ptr<const TFolderHandle> Folder, std::string Name) {
    FFolder = std::move(Folder);
    FBase = std::move(Name);
}

bool TWorkerSource::Open() {
    FMissing = false;
    TFileStatus st;
    int err = 0;
    TWalkReport report;
    report.Base = FolderOf(FName);
    int fd = -1;
    if (FFolder) {
        fd = OpenRegularFileIn(*FFolder, FBase, FListed, st, err, report);
    } else {
        // Named without a folder held: the folder is reached under the link rule all the same.
        TFolderHandle folder;
        err = TFolderHandle::Open(report.Base, folder, &report);
        if (err == 0) fd = OpenRegularFileIn(folder, BaseName(FName), FListed, st, err, report);
    }
    if (fd >= 0) {
        FOpenedStat = st;
        // The baseline for Changed, taken from the status that came with this descriptor and not
        // from a second look at the name.
        FState = StateOf(st);
        FStream = std::make_unique<TFileStream>(fd, FName, st.Size);
        return true;
    }
    // ENOTDIR counts as well: a part of the path that is no folder means nothing exists under the
    // name. An err of 0 without a descriptor leads to the last branch below.
    FMissing = err == ENOENT || err == ENOTDIR;
    FRecord.SysError = err;
    if (!report.RefusedLink.empty()) {
        FRecord.Detail = RefusedLinkMessage(report.RefusedLink);
    } else if (err != 0) {
        FRecord.Detail = "Cannot open file \"" + QuoteName(FName) + "\": " + SysErrorMessage(err);
    } else {
        FRecord.Detail = SafeFormat(gettext("\"%s\" is not a regular file; only regular files are encrypted "
                                            "or decrypted."),
                                    {QuoteName(FName)});
    }
    return false;
}

// Needs the stream still open, since after Close or Release it reports no change. For a size of
// 100 at Open, Consumed 90 is a change, 100 is one only if a byte can be read at offset 100, and
// -1 leaves just the size and times to compare.
bool TWorkerSource::Changed(std::int64_t Consumed) {
    if (!FStream) return false;
    TState now;
    // A byte where the size said the file ends: a file whose size understates its content (as
    // those in /proc) would be taken as whole.
    const bool changed =
        !StateOf(FStream->Handle(), now) || !(now == FState) ||
        (Consumed >= 0 && (Consumed != FState.Size || HasByteAt(FStream->Handle(), Consumed)));
    if (changed) {
        FRecord.SysError = 0;
        FRecord.Detail =
            SafeFormat(gettext("\"%s\": the file changed while it was read."), {QuoteName(FName)});
    }
    return changed;
}

void TWorkerSource::Close() {
    // If this raises, the reset is skipped and FStream stays set, so Release can still drop it.
    if (FStream) FStream->Close();
    FStream.reset();
}

void TWorkerSource::Release() noexcept {
    auto s = std::move(FStream);
    FStream.reset();
    try {
        s.reset();
    } catch (...) {
    }
}

} // namespace quarzel
