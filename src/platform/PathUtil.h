// SPDX-License-Identifier: GPL-3.0-or-later
// Path pieces and the small file-system questions every subsystem asks: folder and name of a
// path, joining, the real path, whether a folder exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarzel {

// One "/" between directory and name; none when the directory ends with "/"; the name alone
// when the directory is empty.
std::string JoinPath(std::string_view Dir, std::string_view Name);
// The directory with a trailing "/"; an empty directory stays empty.
std::string IncludeTrailingSlash(std::string_view Dir);
// The path without trailing "/"s; the root stays "/".
std::string ExcludeTrailingSlash(std::string_view Path);
// The part before the last "/": "." for a bare name, "/" for a name directly below the root.
// A trailing "/" counts as the last one ("a/b/" gives "a/b").
std::string FolderOf(std::string_view Path);
// The last component, trailing "/"s ignored ("a/b/" gives "b"); empty for "/" and "".
std::string BaseName(std::string_view Path);

// A path as a key for comparing names: absolute (relative ones below Cwd) and without empty,
// "." or ".." components, so that two spellings of one name meet. Links are not followed.
std::string PathKey(std::string_view Path, std::string_view Cwd);
// A 64-bit hash of PathKey(Path, Cwd), found without building the key where the path needs no
// tidying (as the names of a folder listing): cheap enough to tell apart the files in progress
// under a lock. Two names that merely share a hash compare equal.
std::uint64_t PathKeyHash(std::string_view Path, std::string_view Cwd);
// A 64-bit hash of Path as it is written, its ASCII letters folded to lower case: two names that
// a folder ignoring case takes for one hash alike.
std::uint64_t FoldedPathHash(std::string_view Path);

// The absolute path with every link, "." and ".." resolved; nothing when a component is
// missing or cannot be searched.
std::optional<std::string> RealPath(const std::string& Path);
// Whether Path names a folder (a link to one counts).
bool IsFolder(const std::string& Path);

} // namespace quarzel
