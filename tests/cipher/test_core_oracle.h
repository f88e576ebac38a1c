// SPDX-License-Identifier: GPL-3.0-or-later
// OpenSSL as an independent oracle for the AES-based tests, plus small helpers they share.
#pragma once

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BlockCipherTesting.h"
#include "cipher/Cipher_Rijndael.h"
#include "platform/Stream.h"
#include "VectorFile.h"

namespace quarzel::test {

inline std::string AesName(std::size_t keyBytes, const std::string& mode) {
    return "AES-" + std::to_string(keyBytes * 8) + "-" + mode;
}

// AES of one block under key with OpenSSL (ECB).
inline Bytes OsslAesBlock(const Bytes& key, const Bytes& block, bool encrypt = true) {
    return OsslCrypt(AesName(key.size(), "ECB"), key, {}, block, encrypt);
}

inline Bytes Cat(const Bytes& a, const Bytes& b) {
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

inline Bytes Slice(const Bytes& a, std::size_t from, std::size_t len) {
    return Bytes(a.begin() + static_cast<std::ptrdiff_t>(from),
                 a.begin() + static_cast<std::ptrdiff_t>(from + len));
}

inline SecureBytes ToSecure(const Bytes& b) {
    return SecureBytes(b.begin(), b.end());
}
inline Bytes FromSecure(const SecureBytes& b) {
    return Bytes(b.begin(), b.end());
}

// A generator whose seed is shown with every failure inside its scope. QUARZEL_TEST_SEED replays a
// failing run.
inline std::uint32_t TestSeed() {
    if (const char* env = std::getenv("QUARZEL_TEST_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(env, nullptr, 10));
    return std::random_device{}();
}

class SeededRandom {
  public:
    SeededRandom() : SeededRandom(TestSeed()) {}
    explicit SeededRandom(std::uint32_t seed)
        : FSeed(seed),
          FTrace(__FILE__, __LINE__, "random seed " + std::to_string(seed) + " (QUARZEL_TEST_SEED)"),
          FGen(seed) {}
    std::uint32_t Seed() const { return FSeed; }
    Bytes RandomBytes(std::size_t n) {
        Bytes b(n);
        for (auto& x : b)
            x = static_cast<std::uint8_t>(FGen());
        return b;
    }
    // Uniform in [0, n).
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(FGen() % n); }

  private:
    std::uint32_t FSeed;
    ::testing::ScopedTrace FTrace;
    std::mt19937 FGen;
};

// An AES object initialised with key and an explicit vector (or the engine's E_K(FF..FF) when iv
// is empty), in the given mode.
inline std::unique_ptr<TCipher_Rijndael> MakeAes(const Bytes& key, TCipherMode mode, const Bytes& iv = {}) {
    auto c = std::make_unique<TCipher_Rijndael>();
    c->SetMode(mode);
    c->Init(key.data(), static_cast<std::int32_t>(key.size()), iv.data(),
            static_cast<std::int32_t>(iv.size()), 0xFF);
    return c;
}

} // namespace quarzel::test
