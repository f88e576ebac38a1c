// SPDX-License-Identifier: GPL-3.0-or-later
// Path rules and the file list of a batch run: joining, relative paths, extensions, listings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/FileField.h"
#include "platform/FolderHandle.h"
#include "platform/PathUtil.h"

namespace quarzel {

// A file-field entry is absolute when it begins with "/".
bool IsAbsoluteEntry(std::string_view Entry);
// A leading "~" (alone or before "/") becomes the home folder.
std::string ExpandHome(std::string_view Dir);

// Path of File relative to Base (Base ends with "/" or is empty): the common leading folders
// (compared without regard to case) are dropped, "../" stands for each remaining folder of Base.
// When Base is empty, or one of the two is absolute and the other is not, File comes back
// unchanged.
std::string ExtractRelativePath(std::string_view Base, std::string_view File);
// Scans back from the end to a "." or a "/"; a "." found first is removed with what follows.
std::string RemoveLastExtension(std::string_view Path);

// The kind of a folder entry, links followed: only regular files are ever sources.
enum class TEntryKind { ekFile, ekFolder, ekOther };

struct TDirEntry {
    std::string Name;
    bool IsDir = false;
    TEntryKind Kind = TEntryKind::ekFile; // FIFOs, sockets and devices are ekOther
    int Error = 0;        // why the kind of a link could not be learnt (not a dangling one): ekOther then
    bool Plain = false;   // the listing itself says regular file: no link, no look-up behind it
    bool Link = false;    // a link (followed for its kind where the link rule allows)
    bool Refused = false; // a link the link rule does not follow: Error is EACCES then
};
// The entries of a folder ("." and ".." excluded, hidden ones included), links followed for
// their kind (without opening anything), dangling links left out, sorted by name without regard
// to case (ties by bytes). A folder that cannot be opened or read to its end lists nothing, with
// the system error number in *Error (0 on success); an entry whose kind cannot be learnt for
// another reason than a dangling link (a link loop, say) is listed with its Error, for the
// caller to decide whether it matters.
std::vector<TDirEntry> ListDirectory(const std::string& Dir, int* Error = nullptr);
// The same for a folder held open.
std::vector<TDirEntry> ListDirectory(const TFolderHandle& Dir, int* Error = nullptr);

// A folder the listing went through, so that the run can find it again and tell whether it is
// still the one listed: Name below the folder Parent (one part, or a filter's folder part such as
// "sub/x"), with the identity the listing saw.
struct TListedFolder {
    std::uint32_t Parent = 0;
    std::string Name;
    TFolderId Id;
    bool ViaLink = false; // reached through a link the rule allowed (or a folder part of a filter)
};
inline constexpr std::uint32_t kNoFolder = 0xFFFFFFFFu; // the files of absolute entries

// The folders of a listing: folder 0 is the source folder itself, held open in Root.
struct TListing {
    std::shared_ptr<const TFolderHandle> Root;
    std::string RootPath;
    std::vector<TListedFolder> Folders;
    // The path of folder I, for messages.
    std::string PathOf(std::uint32_t I) const;
};

// One file of the run: its path and whether it came from an absolute entry.
struct TFileEntry {
    std::string Path;
    bool Absolute = false;
    friend bool operator==(const TFileEntry&, const TFileEntry&) = default;
};

// What kept a file list from being complete. The first problem ends the listing.
struct TListProblem {
    enum TKind {
        lpNone,
        lpNoSourceFolder, // Path: the source folder, SysError: why it is none
        lpNoMatch,        // Entry: a filter that matched nothing, Path: the folder it was expanded in
        lpUnreadable      // Path: a folder or file that could not be listed or reached, SysError: why
    };
    TKind Kind = lpNone;
    std::string Path;
    std::string Entry;
    int SysError = 0;
    std::string Detail; // the detail line, when the system's message would not say it
    explicit operator bool() const noexcept { return Kind != lpNone; }
};

// Receives the files of a listing one by one, in order: a long list need not be held twice.
// Plain: the folder listing showed the name as a regular file itself (not a link). Folder: the
// index of its folder in the listing (kNoFolder for an absolute entry).
using TFileSink = std::function<void(std::string&& Path, bool Absolute, bool Plain, std::uint32_t Folder)>;

// Expands a filter entry in Dir: with Recurse the subfolders first (depth first, in listing
// order), then the matching regular files of Dir (folders, FIFOs, sockets and devices never
// match). A filter with a folder part ("sub/*.txt") lists that folder below each folder visited
// and keeps the folder in the paths it yields. One expansion never enters the same folder
// (device and inode) twice, nor the folder SkipFolder names (a destination inside the tree).
// Returns false, with Problem filled, when a folder or an entry could not be listed or reached.
bool ExpandFilter(std::string_view Filter, std::string_view Dir, bool Recurse, std::vector<TFileEntry>& Out,
                  TListProblem* Problem = nullptr, std::string_view SkipFolder = {});
// The same, each file handed to Out as it is found; Found counts them. Every folder is reached
// relative to the one above it, under the link rule; with Listing (whose Root holds Dir open)
// the folders are recorded there.
bool ExpandFilter(std::string_view Filter, std::string_view Dir, bool Recurse, const TFileSink& Out,
                  std::size_t& Found, TListProblem* Problem = nullptr, std::string_view SkipFolder = {},
                  TListing* Listing = nullptr);

// The file list of a run: every entry of the field in order; absolute entries as they are,
// filters expanded in SourceDir (empty: the current folder). A missing source folder, a name
// without wildcards that matches nothing and a folder or entry that cannot be read end the
// listing with Problem set; what was found before stays in the result. Wildcard entries that
// find nothing are a problem only when the whole list is empty (Entry then names them all).
std::vector<TFileEntry> BuildFileList(std::string_view FileField, std::string_view SourceDir, bool Recurse,
                                      TListProblem* Problem = nullptr, std::string_view SkipFolder = {});
// The same, each file handed to Out as it is found (the batch keeps its own compact list), the
// folders recorded in Listing when given.
void BuildFileList(std::string_view FileField, std::string_view SourceDir, bool Recurse, const TFileSink& Out,
                   TListProblem* Problem = nullptr, std::string_view SkipFolder = {},
                   TListing* Listing = nullptr);

} // namespace quarzel
