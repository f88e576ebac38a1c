// SPDX-License-Identifier: GPL-3.0-or-later
// What -list can tell before a run: files of the list whose outputs would meet under one name.
#pragma once

#include <vector>

namespace quarzel {

struct TPlannedFile;

// Sets SameOutputAs of every file whose output name equals that of an earlier file of another
// source, or equals it but for case where the destination folder ignores case.
void MarkSameOutputs(std::vector<TPlannedFile>& Plan);

} // namespace quarzel
