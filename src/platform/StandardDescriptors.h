// SPDX-License-Identifier: GPL-3.0-or-later
// The three standard descriptors made to exist before the program opens anything of its own.
#pragma once

namespace quarzel {

// Opens each of descriptors 0-2 that is closed on /dev/null (standard input for reading, the
// other two for writing). Called first thing in main: otherwise the next pipe or file the program
// opens becomes standard input or output, so that a password would be read from the program's own
// signal pipe, or status lines written into it. Returns false when /dev/null cannot be opened;
// the program must then end at once.
bool OpenClosedStandardDescriptors() noexcept;

} // namespace quarzel
