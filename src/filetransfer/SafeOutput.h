// SPDX-License-Identifier: GPL-3.0-or-later
// Output files that appear under their real name only once the whole job has succeeded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filetransfer/PublishGate.h"
#include "platform/AtomicFile.h"
#include "platform/FileUtils.h"
#include "platform/FolderHandle.h"
#include "platform/Stream.h"

namespace quarzel {

// The output of one worker, written by the atomic write (TAtomicFile) into a new file in the
// destination's folder: an unnamed one where the file system supports it, else a hidden,
// owner-only file whose name says it is partial. This class decides what the destination's name
// may be replaced with (links under the link rule, no device, not the source, one output per name
// in a run); Publish then puts the file in place of the destination in one step, and Discard (and
// the destructor, when Publish did not succeed) removes it, so that a failure leaves an existing
// destination exactly as it was.
class TSafeOutputFile {
  public:
    TSafeOutputFile() = default;
    ~TSafeOutputFile();
    TSafeOutputFile(const TSafeOutputFile&) = delete;
    TSafeOutputFile& operator=(const TSafeOutputFile&) = delete;

    // When the destination is looked at: before the temporary file is created, or only when
    // putting it in place finds the name taken (the file system says so anyway: a new name, the
    // usual case, then costs no look-up). A file system without unnamed files is always looked
    // at first.
    enum class TLookup : std::uint8_t { AtCreate, AtPublish };

    // Creates the temporary file for DestName (a link to a file stands for its final target).
    // Returns the system error number, 0 on success; EACCES with RefusedLink set when a link on
    // the way is one the kernel would not follow (see ResolveLinks): nothing is created then.
    // With AtPublish these refusals, those of NotRegularTarget and WouldReplaceSource and EISDIR
    // can come from Publish instead, with the temporary file left to Discard.
    // The folder of DestName is opened under the link rule on every part of its path.
    int Create(const std::string& DestName, TLookup Lookup = TLookup::AtCreate);
    // The same in a folder already held: Name is the output's name in Folder, DestName how the
    // messages call it. Everything the output does happens relative to the folder.
    int Create(std::shared_ptr<const TFolderHandle> Folder, const std::string& Name,
               const std::string& DestName, TLookup Lookup = TLookup::AtCreate);
    // The run's gate: Publish refuses (EEXIST, TakenBy set) to replace an output that this run
    // published from another source. Set before Create; SourceName names this output's source.
    void SetGate(TPublishGate* Gate, std::string SourceName) noexcept {
        FGate = Gate;
        FSourceName = std::move(SourceName);
    }
    // The source of the earlier output that Publish refused to replace; empty otherwise.
    const std::string& TakenBy() const noexcept { return FTakenBy; }
    // The job's source, which the output never replaces (a second name of it, or a link to it,
    // as the destination): Create or Publish refuse with EEXIST and WouldReplaceSource. Set
    // before Create.
    void SetSource(const TFileStatus& Source) noexcept;
    bool WouldReplaceSource() const noexcept { return FWouldReplaceSource; }
    // The link Create refused to follow; empty otherwise.
    const std::string& RefusedLink() const noexcept { return FRefusedLink; }
    // True when Create refused because the target exists and is no regular file or folder (a
    // FIFO, socket or device, perhaps behind a link): nothing replaces it (the result is EINVAL).
    bool NotRegularTarget() const noexcept { return FNotRegularTarget; }
    // The stream over the temporary file; valid between Create and Commit or Discard.
    TFileStream& Stream() { return FFile.Stream(); }

    // Time and attributes of the temporary file. Return the system error number.
    int SetWriteTime(const FILETIME& Time);
    // The same, not applied when the file system cannot hold the time (NotHeld then).
    int SetWriteTimeIfHeld(const FILETIME& Time, bool& NotHeld);
    int SetAttr(const TFileAttr& Attr);

    // Steps of putting the file in place, each returning the system error number:
    // FlushAndClose syncs the data to disk when an existing file is replaced (so that even a
    // power loss cannot cost the old file), gives the file a hidden name and closes it;
    // Publish renames it over the destination. While it has that hidden name, the file is
    // owner-only; an unnamed one gets its final permissions back right after the rename. An
    // unnamed file for a destination that did not
    // exist keeps no name of its own: FlushAndClose leaves it open and Publish links it under
    // the destination's name (which never replaces anything) and then closes it.
    int FlushAndClose();
    int Publish();
    // Removes the temporary file; nothing when it is already in place.
    void Discard() noexcept;

    // Where the output goes (the destination, or the final target of a link).
    const std::string& TargetName() const noexcept { return FTarget; }
    // True when the target existed when the output was created.
    bool Replaces() const noexcept { return FReplaces; }
    // The hidden name of the temporary file (empty while it is unnamed).
    const std::string& TempName() const noexcept { return FFile.TempName(); }

  private:
    int LookAtTarget();
    int MoveIntoFolder();
    int PublishHere();
    int RenameIntoPlace();
    bool TakenByRun(TPublishGate::TFolder& Folder);
    TFolderId SourceId() const noexcept;
    int LinkUnderTarget();

    TAtomicFile FFile;
    std::string FDestName;
    std::shared_ptr<const TFolderHandle> FDestFolder; // holds the destination's name FDestBase
    std::string FDestBase;
    std::string FTarget;                          // for messages
    std::shared_ptr<const TFolderHandle> FFolder; // holds the target's name FTargetBase
    std::string FTargetBase;
    std::string FRefusedLink;
    TPublishGate* FGate = nullptr;
    std::string FSourceName;
    std::string FTakenBy;
    bool FNotRegularTarget = false;
    bool FWouldReplaceSource = false;
    bool FHasSource = false;
    TFolderId FSourceId;
    bool FReplaces = false;
    TFileStatus FTargetStat;     // the file it replaces, as LookAtTarget saw it
    bool FLinkOnPublish = false; // an unnamed new file, linked under its name by Publish
};

// True when both names exist and are the same file (links followed).
bool IsSameFile(const std::string& A, const std::string& B);

} // namespace quarzel
