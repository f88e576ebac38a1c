// SPDX-License-Identifier: GPL-3.0-or-later
// What a path names, by stat.
#include "platform/FileStatus.h"

#include <sys/stat.h>

#include <cerrno>

namespace quarzel {

int PathStatus(const std::string& Path, TFileStatus& Out) noexcept {
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0) return errno;
    Out.Kind = S_ISREG(st.st_mode)   ? TFileKind::Regular
               : S_ISDIR(st.st_mode) ? TFileKind::Folder
                                     : TFileKind::Other;
    Out.Size = static_cast<std::int64_t>(st.st_size);
    Out.Id = {st.st_dev, st.st_ino};
    return 0;
}

} // namespace quarzel
