// SPDX-License-Identifier: GPL-3.0-or-later
// The identity (device and inode) of what a path names, read by the test itself.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/FolderHandle.h"

namespace quarzel::testing {

inline TFolderId IdOf(const std::string& Path) {
    struct stat st {};
    EXPECT_EQ(::stat(Path.c_str(), &st), 0) << Path;
    return {st.st_dev, st.st_ino};
}

} // namespace quarzel::testing
