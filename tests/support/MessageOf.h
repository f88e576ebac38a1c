// SPDX-License-Identifier: GPL-3.0-or-later
// What a call raises, as text, so that a test compares the whole message.
#pragma once

#include <string>

#include "cipher/CryptoUtil.h"

namespace quarzel::testing {

// The message of the exception of type E that f raises, or "(no exception)" when f returns. An
// exception of another type goes on to the test, which fails with it.
template <class E = ECryptoException, class F> std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace quarzel::testing
