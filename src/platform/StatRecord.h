// SPDX-License-Identifier: GPL-3.0-or-later
// For the platform layer's own files: the system's status record as the TFileStatus that
// callers outside the layer get.
#pragma once

#include <sys/stat.h>

#include "platform/FileStatus.h"

namespace quarzel {

TFileStatus StatusOf(const struct stat& St) noexcept;

} // namespace quarzel
