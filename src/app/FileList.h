// Path rules and the file list of a batch run: joining, relative paths, extensions, listings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarzel {

// One "/" between directory and name; none when the directory ends with "/"; the name alone
// when the directory is empty.
std::string JoinPath(std::string_view Dir, std::string_view Name);
// The directory with a trailing "/"; an empty directory stays empty.
std::string IncludeTrailingSlash(std::string_view Dir);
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

// The entries of a file field: split at ";", not trimmed, empty entries dropped.
std::vector<std::string> SplitFileField(std::string_view Field);

struct TDirEntry {
    std::string Name;
    bool IsDir = false;
};
// The entries of a folder ("." and ".." excluded, hidden ones included), links followed for
// their kind, dangling links left out, sorted by name without regard to case (ties by bytes).
// An unreadable or missing folder lists nothing.
std::vector<TDirEntry> ListDirectory(const std::string& Dir);

// One file of the run: its path and whether it came from an absolute entry.
struct TFileEntry {
    std::string Path;
    bool Absolute = false;
    friend bool operator==(const TFileEntry&, const TFileEntry&) = default;
};

// Expands a filter entry in Dir: with Recurse the subfolders first (depth first, in listing
// order), then the matching files of Dir. A filter with a folder part ("sub/*.txt") lists that
// folder below each folder visited and keeps the folder in the paths it yields. One expansion
// never enters the same folder (device and inode) twice.
void ExpandFilter(std::string_view Filter, std::string_view Dir, bool Recurse, std::vector<TFileEntry>& Out);

// The file list of a run: every entry of the field in order; absolute entries as they are,
// filters expanded in SourceDir (empty: the current folder).
std::vector<TFileEntry> BuildFileList(std::string_view FileField, std::string_view SourceDir, bool Recurse);

} // namespace quarzel
