// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-1's compression function with the processor's SHA instructions (SHA-NI).
#pragma once

#include <cstdint>

namespace quarzel::sha1 {

// True when this processor has the instructions and QUARZEL_NO_HWACCEL does not ask for the
// portable path; decided once per process, at the first hash.
bool UseHardware() noexcept;
// "sha-ni" or "portable": the path SHA-1 blocks take in this process.
const char* Implementation() noexcept;
// One 64-byte block into the five state words (FIPS 180-4 §6.1.2); call only when UseHardware().
void CompressShaNi(std::uint32_t* state, const std::uint8_t* block) noexcept;

} // namespace quarzel::sha1
