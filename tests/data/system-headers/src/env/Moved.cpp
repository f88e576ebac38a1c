// SPDX-License-Identifier: GPL-3.0-or-later
// A file that went through the platform layer but kept its line in the allow-list: the check must
// ask for the line to go.
#include "platform/FolderHandle.h"
