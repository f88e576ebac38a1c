// SPDX-License-Identifier: GPL-3.0-or-later
// Small text helpers of the application layer: case-insensitive comparison (and, through
// platform/TextFold.h, UTF-8 code points, case folding and the wildcard matcher).
#pragma once

#include <string_view>

#include "platform/TextFold.h"

namespace quarzel {

// Equal without regard to letter case (as FoldCase folds it).
bool SameText(std::string_view A, std::string_view B);
// A begins with Prefix without regard to letter case.
bool StartsText(std::string_view Prefix, std::string_view A);

} // namespace quarzel
