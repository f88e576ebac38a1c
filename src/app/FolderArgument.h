// SPDX-License-Identifier: GPL-3.0-or-later
// The window started on one folder (a file manager's "Encrypt with Quarzel" on a folder).
#pragma once

#include "app/CommandLine.h"

namespace quarzel {

// When the file arguments are one entry, an absolute path to a folder, the window is preset as a drop of
// that folder would preset it, for its whole tree: the folder becomes the source and the
// destination (each output beside its file, as for files given by path), every file of the
// direction is chosen and subfolders are included. Nothing runs; the user sees it all and presses
// Start. Returns whether it applied.
bool ApplyFolderArgument(TStartState& S);

} // namespace quarzel
