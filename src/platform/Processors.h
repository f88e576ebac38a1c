// The number of processors this process may run on.
#pragma once

namespace quarzel {

// The processors of the process's affinity mask (at least 1).
int ProcessorCount() noexcept;

} // namespace quarzel
