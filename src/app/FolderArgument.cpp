// SPDX-License-Identifier: GPL-3.0-or-later
// The window started on one folder: the fields it gets.
#include "app/FolderArgument.h"

#include "app/FileField.h"
#include "platform/PathUtil.h"

namespace quarzel {

bool ApplyFolderArgument(TStartState& S) {
    if (!S.HasFileArguments) return false;
    const std::vector<std::string> entries = SplitFileField(S.FileField);
    if (entries.size() != 1) return false;
    const std::string& folder = entries.front();
    if (folder.empty() || folder.front() != '/' || !IsFolder(folder)) return false;
    S.SourceDir = S.DestDir = IncludeTrailingSlash(folder);
    S.FileField = S.Direction == TDirection::Decrypt ? "*.cry" : "*.*";
    S.Recurse = true;
    return true;
}

} // namespace quarzel
