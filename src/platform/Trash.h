// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a file or folder to the user's trash, as the freedesktop.org trash standard (version 1.0)
// lays it out: the home trash for items on its file system, a trash at the top of the item's
// own file system otherwise. Only ever a rename: nothing is copied, so nothing can be left half
// moved, and nothing can spin or wait.
#pragma once

#include <string>

namespace quarzel {

struct TTrashResult {
    bool Ok = false;
    int Error = 0;       // the system's error number of the step that failed
    std::string Where;   // the folder or name that step concerned
    std::string InTrash; // on success: where the item is now
};

// Moves Path (a link itself, never its target) into the trash below DataHome (the user's
// $XDG_DATA_HOME, absolute) or into the trash at the top of Path's file system. On failure
// nothing has changed: no info file is left and the item is where it was. Trash folders that are
// missing are made (mode 0700); a trash folder that is a link, or is not a folder, is refused.
TTrashResult MoveToTrash(const std::string& Path, const std::string& DataHome);

// The "Path=" value of a .trashinfo file: every byte outside the unreserved set and "/" is
// escaped as %XX (RFC 3986).
std::string TrashInfoPathText(const std::string& Path);

} // namespace quarzel
