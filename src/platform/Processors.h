// SPDX-License-Identifier: GPL-3.0-or-later
// The number of processors this process may run on.
#pragma once

namespace quarzel {

// The processors of the process's affinity mask (at least 1).
int ProcessorCount() noexcept;

} // namespace quarzel
