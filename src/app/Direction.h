// SPDX-License-Identifier: GPL-3.0-or-later
// The direction of a run, and its value in the settings file.
#pragma once

#include <cstdint>

namespace quarzel {

// Testing containers is no direction of its own: it is decryption that writes nothing (the
// TestOnly flag of a run and of the command line).
enum class TDirection : std::uint8_t { Encrypt, Decrypt };

// The settings file stores the direction as 0 (encrypt) and 1 (decrypt); every other value
// found there reads as encrypt.
constexpr TDirection DirectionOfSetting(int Value) noexcept {
    return Value == 1 ? TDirection::Decrypt : TDirection::Encrypt;
}
constexpr int SettingOfDirection(TDirection Direction) noexcept {
    return Direction == TDirection::Decrypt ? 1 : 0;
}

} // namespace quarzel
