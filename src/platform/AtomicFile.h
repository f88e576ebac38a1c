// SPDX-License-Identifier: GPL-3.0-or-later
// Files that appear under their name whole or not at all, written in a folder held open.
#pragma once

#include <memory>
#include <string>

#include "platform/FolderHandle.h"
#include "platform/Stream.h"

namespace quarzel {

// The atomic write: the content goes into a temporary file in the folder that will hold the
// name (an unnamed one where the file system can make it, else a hidden one whose name says it is
// partial), and the file then takes the name in one step: linked under a free name (never
// replacing anything), or renamed over the file it replaces. Every step is relative to the held
// folder. Discard (and the destructor, until the file is in place) removes the temporary file, so
// that a failure leaves the folder as it was. What the name holds, and whether it may be
// replaced, is the caller's decision: nothing here looks at it.
class TAtomicFile {
  public:
    TAtomicFile() = default;
    ~TAtomicFile() { Discard(); }
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Which temporary files Create may make.
    enum class TKind : unsigned char {
        UnnamedOrHidden, // an unnamed one, else (the file system has none) a hidden one
        UnnamedOnly      // an unnamed one, or none (EOPNOTSUPP)
    };
    // Creates the temporary file in Folder. Name is the name the file is to have, for messages
    // (the stream's errors and the hidden name's folder); Mode what it is created with (less the
    // umask). Returns the system error number, 0 on success.
    int Create(std::shared_ptr<const TFolderHandle> Folder, const std::string& Name, unsigned Mode,
               TKind Kind = TKind::UnnamedOrHidden);
    // An unnamed file is in no folder until it is linked: Folder (on the same file system, or
    // the link says EXDEV) becomes the one it is linked into, under the name Name for messages.
    void Into(std::shared_ptr<const TFolderHandle> Folder, const std::string& Name);
    // The same file's bytes, time and permissions in a new temporary file in Folder (where the
    // name leads onto another file system, which neither a link nor a rename reaches).
    int MoveTo(std::shared_ptr<const TFolderHandle> Folder, const std::string& Name);

    // The stream over the temporary file; valid while IsOpen.
    TFileStream& Stream() { return *FStream; }
    bool IsOpen() const noexcept { return FStream != nullptr && FStream->Handle() >= 0; }
    // True while the file has no name.
    bool Unnamed() const noexcept { return FStream != nullptr && FTempBase.empty(); }
    // The hidden name of the temporary file, joined to its folder's (empty while it is unnamed).
    const std::string& TempName() const noexcept { return FTempName; }
    // True once the file is in place.
    bool Published() const noexcept { return FPublished; }

    // Syncs the data to disk; a file that replaces another gets this first, so that even a
    // power loss cannot cost the old file.
    int Sync();
    // Gives an unnamed file the free name Name: EEXIST when the name is taken, which is never
    // replaced. The file stays open for CloseLinked, which can then run outside a caller's lock.
    int LinkAs(const std::string& Name);
    // Closes a file just linked; a close that fails takes the name away again.
    int CloseLinked();
    // Makes the file ready to replace another: an unnamed file gets a hidden name, owner-only
    // under it whatever its permissions (a kill before the rename leaves it there) and stays
    // open until the rename gives them back; a named one is closed.
    int PrepareRename();
    // Renames the prepared file over Name (which need not exist).
    int RenameOver(const std::string& Name);
    // Removes the temporary file; nothing when it is in place.
    void Discard() noexcept;

  private:
    int OpenUnnamed(unsigned Mode) const;
    int OpenHidden(unsigned Mode);
    int LinkDescriptorAs(const std::string& Name) const;

    std::unique_ptr<TFileStream> FStream;
    std::shared_ptr<const TFolderHandle> FFolder;
    std::string FFolderName; // for messages
    std::string FLinked;     // the name LinkAs gave, until CloseLinked
    std::string FTempBase;   // its hidden name in FFolder
    std::string FTempName;   // for messages and tests
    bool FPublished = false;
    bool FCloseAfterRename = false; // an unnamed file with a hidden name, still open
    bool FRestoreMode = false;      // FFinalMode is given back after the rename
    unsigned FFinalMode = 0;
};

// Where a write to the name Base of Folder goes when that name is a link: as opening it for
// writing would, to the final target of the chain, but only where the kernel's rule for links in
// shared folders lets every link of it be followed (the rename at the end of an atomic write does
// not meet that check). On success Folder, Base and Name (how messages call it) name the target;
// a link that leads nowhere, or a chain that cannot be walked, leaves them as they were and gives
// the walk's error. A refused link gives EACCES with RefusedLink set to its name.
int FollowLinkedName(std::shared_ptr<const TFolderHandle>& Folder, std::string& Base, std::string& Name,
                     std::string& RefusedLink);

// Tests only: false makes every temporary file a named hidden one, as on file systems without
// unnamed files. Set it before any worker runs.
extern bool UseUnnamedTempFiles;
// Tests only: false links every unnamed file through its /proc name, as where the kernel refuses
// to link a descriptor. Set it before any worker runs.
extern bool LinkUnnamedByDescriptor;

} // namespace quarzel
