// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the container tests: streams as byte vectors, zlib inflate as a stage, and an
// independent reading of a container (key derivation over OpenSSL's SHA-1, cipher blocks from
// OpenSSL or libgcrypt) to check what the writer produced.
#pragma once

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cipher/BlockCipherTesting.h"
#include "container/Container.h"
#include "container/ContainerTestSeam.h"
#include "container/Registration.h"
#include "platform/Stream.h"
#include "support/KdfOracle.h"
#include "support/ZlibOracle.h"

namespace quarzel::test {

inline Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

inline std::string Hex(const Bytes& b) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t x : b) {
        s += digits[x >> 4];
        s += digits[x & 15];
    }
    return s;
}

inline Bytes Unhex(const std::string& hex) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return b;
}

inline SecureBytes ToSecure(const Bytes& b) {
    return SecureBytes(b.begin(), b.end());
}

inline Bytes Contents(TMemoryStream& s) {
    return Bytes(s.Memory(), s.Memory() + s.Size());
}

inline void Fill(TMemoryStream& s, const Bytes& b) {
    s.SetSize(0);
    s.WriteBuffer(b.data(), b.size());
    s.SetPosition(0);
}

inline Bytes Random(std::mt19937& gen, std::size_t n) {
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

using quarzel::testing::ZlibRawDeflate;

// The decompression stage as the tests supply it: 0, or 0x104 when the data do not inflate.
inline int ZlibInflate(TMemoryStream& memory, TStream& dest, std::int64_t length) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return 0x104;
    z.next_in = memory.Memory();
    z.avail_in = static_cast<uInt>(length);
    std::uint8_t buf[4096];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_OK || rc == Z_STREAM_END) dest.WriteBuffer(buf, sizeof buf - z.avail_out);
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) rc = Z_DATA_ERROR; // truncated stream
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? 0 : 0x104;
}

using quarzel::testing::OracleKdfx;

// One method of the container as an independent library computes it: the block operation of
// the whole blocks (in place, for Triple-DES TDEA) and that of the tail steps and the MAC
// (separate blocks, for Triple-DES single DES under K3).
struct OracleMethod {
    const char* name;
    int method;
    std::size_t keySize, blockSize;
    Bytes (*block)(const Bytes& key, const Bytes& in, bool encrypt);
    Bytes (*step)(const Bytes& key, const Bytes& in);
};

inline const std::vector<OracleMethod>& OracleMethods() {
    static const std::vector<OracleMethod> methods = {
        {"AES", 0, 32, 16,
         [](const Bytes& k, const Bytes& in, bool e) { return OsslCrypt("AES-256-ECB", k, {}, in, e); },
         [](const Bytes& k, const Bytes& in) { return OsslCrypt("AES-256-ECB", k, {}, in, true); }},
        {"Blowfish", 1, 56, 8,
         [](const Bytes& k, const Bytes& in, bool e) { return OsslCrypt("BF-ECB", k, {}, in, e); },
         [](const Bytes& k, const Bytes& in) { return OsslCrypt("BF-ECB", k, {}, in, true); }},
        {"TripleDES", 2, 24, 8,
         [](const Bytes& k, const Bytes& in, bool e) { return OsslCrypt("DES-EDE3-ECB", k, {}, in, e); },
         [](const Bytes& k, const Bytes& in) {
             return OsslCrypt("DES-ECB", Bytes(k.begin() + 16, k.end()), {}, in, true);
         }},
        {"Twofish", 3, 32, 16, [](const Bytes& k, const Bytes& in, bool e) { return GcryTwofish(k, in, e); },
         [](const Bytes& k, const Bytes& in) { return GcryTwofish(k, in, true); }},
    };
    return methods;
}

struct OracleReading {
    Bytes plain;
    Bytes mac; // the MAC the reader computes
};

// cmCBCx decoding by its definition: CBC over the whole blocks from the vector E(FF..FF), CFB-8
// over the tail, the MAC the step function of the final register.
inline OracleReading OracleDecodeCbcx(const OracleMethod& m, const Bytes& key, const Bytes& payload) {
    const std::size_t B = m.blockSize;
    Bytes reg = m.block(key, Bytes(B, 0xFF), true);
    OracleReading r;
    // The whole blocks in one call of the block operation (a payload may be many pieces long),
    // each then chained with the ciphertext block before it.
    const std::size_t whole = payload.size() / B * B;
    const Bytes blocks(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(whole));
    if (whole > 0) r.plain = m.block(key, blocks, false);
    for (std::size_t j = 0; j < whole; ++j)
        r.plain[j] ^= j < B ? reg[j] : blocks[j - B];
    if (whole > 0) reg.assign(blocks.end() - static_cast<std::ptrdiff_t>(B), blocks.end());
    for (std::size_t i = whole; i < payload.size(); ++i) {
        const Bytes k = m.step(key, reg);
        reg.erase(reg.begin());
        reg.push_back(payload[i]);
        r.plain.push_back(payload[i] ^ k[0]);
    }
    r.mac = m.step(key, reg);
    return r;
}

// The fields of a container, read by the layout alone.
struct ParsedContainer {
    std::uint32_t cipherId = 0, hashId = 0;
    std::uint8_t mode = 0;
    Bytes salt;
    bool info = false;
    std::uint8_t attr = 0;
    std::uint64_t fileTime = 0;
    std::int64_t dataSize = 0;
    std::size_t payloadOffset = 0;
    Bytes payload, mac;
    std::size_t end = 0;
};

inline ParsedContainer ParseContainer(const Bytes& c) {
    ParsedContainer p;
    std::size_t pos = 0;
    auto need = [&](std::size_t n) {
        if (pos + n > c.size()) throw std::runtime_error("container too short");
    };
    auto le = [&](int n) {
        need(static_cast<std::size_t>(n));
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | c[pos + static_cast<std::size_t>(i)];
        pos += static_cast<std::size_t>(n);
        return v;
    };
    auto bytes = [&](std::size_t n) {
        need(n);
        Bytes b(c.begin() + static_cast<std::ptrdiff_t>(pos),
                c.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return b;
    };
    p.cipherId = static_cast<std::uint32_t>(le(4));
    p.mode = static_cast<std::uint8_t>(le(1));
    p.hashId = static_cast<std::uint32_t>(le(4));
    p.salt = bytes(static_cast<std::size_t>(le(1)));
    p.info = (p.mode & 0x40) != 0;
    if (p.info) {
        p.attr = static_cast<std::uint8_t>(le(1));
        p.fileTime = le(8);
    }
    p.dataSize = static_cast<std::int64_t>(le(8));
    p.payloadOffset = pos;
    p.payload = bytes(static_cast<std::size_t>(p.dataSize));
    p.mac = bytes(static_cast<std::size_t>(le(1)));
    p.end = pos;
    return p;
}

// A registry as the programs have it, for every test of this folder.
class RegisteredEngine : public ::testing::Test {
  protected:
    void SetUp() override { RegisterEngineClasses(); }
};

} // namespace quarzel::test
