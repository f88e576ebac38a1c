// SPDX-License-Identifier: GPL-3.0-or-later
// The key derivation KDFx by its definition, over OpenSSL's SHA-1: the tests' reference for the
// cipher engine's own and for the keys of a container.
#pragma once

#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarzel::testing {

// Key byte i is the xor of the digest bytes of SHA-1(i, K[0..i-1], index, |seed|, seed, |data|,
// data), numbers as 32-bit big-endian.
inline std::vector<std::uint8_t> OracleKdfx(const std::vector<std::uint8_t>& data,
                                            const std::vector<std::uint8_t>& seed, std::size_t size,
                                            std::uint32_t index = 1) {
    auto be32 = [](std::vector<std::uint8_t>& m, std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            m.push_back(static_cast<std::uint8_t>(v >> s));
    };
    std::vector<std::uint8_t> key;
    for (std::size_t i = 0; i < size; ++i) {
        std::vector<std::uint8_t> m;
        be32(m, static_cast<std::uint32_t>(i));
        m.insert(m.end(), key.begin(), key.end());
        be32(m, index);
        be32(m, static_cast<std::uint32_t>(seed.size()));
        m.insert(m.end(), seed.begin(), seed.end());
        be32(m, static_cast<std::uint32_t>(data.size()));
        m.insert(m.end(), data.begin(), data.end());
        std::uint8_t d[SHA_DIGEST_LENGTH];
        SHA1(m.data(), m.size(), d);
        std::uint8_t x = 0;
        for (std::uint8_t b : d)
            x ^= b;
        key.push_back(x);
    }
    return key;
}

} // namespace quarzel::testing
