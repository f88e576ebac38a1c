// SPDX-License-Identifier: GPL-3.0-or-later
// Tests only: a fixed salt for WriteContainer, so tests can check container bytes.
#pragma once

#include "platform/SecureMemory.h"

namespace quarzel::container_test_seam {

// While an instance lives, WriteContainer on the same thread writes this salt (of any length up
// to 255 bytes) instead of 16 fresh random bytes.
class TScopedFixedSalt {
  public:
    explicit TScopedFixedSalt(SecureBytes salt);
    ~TScopedFixedSalt();
    TScopedFixedSalt(const TScopedFixedSalt&) = delete;
    TScopedFixedSalt& operator=(const TScopedFixedSalt&) = delete;

  private:
    SecureBytes FSalt;
    const SecureBytes* FPrevious;
};

} // namespace quarzel::container_test_seam
