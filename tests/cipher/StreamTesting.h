// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the stream-coding tests: a progress recorder and a table entry naming a cipher.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cipher/CryptoCipher.h"

namespace quarzel::test {

// Keeps every progress report in order, so two runs can be compared call by call.
struct Recorder : ICryptoProgress {
    void ReportProgress(std::int64_t Min, std::int64_t Max, std::int64_t Pos) override {
        Calls.push_back({Min, Max, Pos});
    }
    std::vector<std::array<std::int64_t, 3>> Calls;
};

using Factory = std::function<std::unique_ptr<TCryptoCipher>()>;
struct CipherCase {
    const char* name;
    Factory make;
};

} // namespace quarzel::test
