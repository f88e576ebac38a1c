// SPDX-License-Identifier: GPL-3.0-or-later
// Folders held open: what a run reads, creates or publishes is reached relative to one of them,
// so that a folder checked once is the folder used, whatever its name means meanwhile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/FileStatus.h"

namespace quarzel {

// What a walk down a path found besides its result, in the path's own words (a link's target
// text joined to the folder that holds it).
struct TWalkReport {
    std::string Base;        // set by the caller: the name of the folder a walk below one starts at
    std::string RefusedLink; // the link the link rule refused (the error is EACCES then)
    std::string FailedAt;    // the part that could not be opened or created, on failure
    // Folders the walk created, outermost first, with their identities.
    std::vector<std::pair<std::string, TFolderId>> Created;
};

// What the listing tells of an entry without a look-up. A link, and an entry of a file system
// that does not tell, are Unknown: only a look-up says what they are.
enum class TListedKind { Folder, Regular, Special, Unknown };

// One entry of a folder as the listing gives it: the name and what the listing tells of it.
struct TRawEntry {
    std::string Name;
    TListedKind Kind = TListedKind::Unknown;
};

// A folder held open by a descriptor that reads nothing (O_PATH): it serves as the base of every
// look-up below it. Every walk goes component by component without following a link by
// itself: a link is looked at and followed only when LinkMayBeFollowed allows it.
// Err as the caller should read it after a call made on a name in the folder Folder (Existing:
// another name there that the call needed, or nullptr). A file system that refuses a name
// (exFAT through FUSE refuses ":" so) may say ENOENT although everything the call needs is
// there: that ENOENT becomes EINVAL, the error the kernel's own drivers give for such a name.
int NameRefusedAsMissing(int Err, int Folder, const char* Existing = nullptr) noexcept;

class TFolderHandle {
  public:
    TFolderHandle() = default;
    ~TFolderHandle();
    TFolderHandle(TFolderHandle&& Other) noexcept;
    TFolderHandle& operator=(TFolderHandle&& Other) noexcept;
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;

    bool Valid() const noexcept { return FFd >= 0; }
    int Fd() const noexcept { return FFd; }
    TFolderId Id() const noexcept { return FId; }

    // Opens the folder Path names (relative paths below the current folder). Returns the system
    // error number, 0 on success; EACCES with Report->RefusedLink set for a refused link.
    static int Open(std::string_view Path, TFolderHandle& Out, TWalkReport* Report = nullptr);
    // The same, creating every missing folder on the way with Mode (less the umask).
    static int Create(std::string_view Path, TFolderHandle& Out, TWalkReport* Report = nullptr,
                      unsigned Mode = 0777);
    // The same below this folder ("a/b" and links inside it included).
    int OpenBelow(std::string_view Path, TFolderHandle& Out, TWalkReport* Report = nullptr) const;
    // One component below this folder that must be a folder itself, never a link: ELOOP when it
    // is one now (nothing is followed), ENOTDIR when it is something else.
    int OpenChild(std::string_view Name, TFolderHandle& Out) const;

    // Where the name Name of this folder leads when it is a link (a chain of links followed
    // under the link rule): Followed tells whether it is one; if so, Folder holds the final
    // target's folder and FinalName its name there. Returns the system error number (ENOENT for
    // a link that leads nowhere).
    int ResolveName(std::string_view Name, bool& Followed, TFolderHandle& Folder, std::string& FinalName,
                    TWalkReport* Report = nullptr) const;

    // The entries of the folder ("." and ".." excluded), in the order of the file system.
    int List(std::vector<TRawEntry>& Out) const;
    // Status of the folder itself, or of a name in it (links not followed unless Follow).
    int Stat(TFileStatus& St) const;
    int StatAt(std::string_view Name, TFileStatus& St, bool Follow = false) const;
    // Removes the empty folder Name in this folder. Returns 0 or the system error number.
    int RemoveEmptyFolder(std::string_view Name) const;

    // Whether the folder takes names that differ only in case for one: a case-folding folder
    // (ext4, tmpfs) or a FAT, exFAT or NTFS file system. A FUSE file system cannot tell.
    bool IgnoresCase() const;
    // Whether the folder is on a FUSE file system, which may number a file anew for each of its
    // names.
    bool OnFuse() const;

    // Tests only: false leaves out the single system call for a path without links.
    static bool UseFastPath;

  private:
    explicit TFolderHandle(int Fd) noexcept : FFd(Fd) {}
    // Takes the descriptor of a folder into Out, with its identity.
    static int Adopt(int Fd, TFolderHandle& Out);
    static int Walk(int Base, std::string_view Path, bool Create, TFolderHandle& Out, TWalkReport* Report,
                    unsigned Mode = 0777);
    int FFd = -1;
    TFolderId FId;
};

} // namespace quarzel
