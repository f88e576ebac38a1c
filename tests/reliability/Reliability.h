// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the reliability tests: running the two workers on files, and the field layout of a
// container as the reader walks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarzel::testing {

// False while the tree has no workers to test; the tests that need them skip then.
bool WorkersAvailable();
#define QUARZEL_REQUIRE_WORKERS()                                                                            \
    do {                                                                                                     \
        if (!::quarzel::testing::WorkersAvailable()) {                                                       \
            GTEST_SKIP() << "the encrypt and decrypt workers are not built yet";                             \
        }                                                                                                    \
    } while (0)

// One encrypt or decrypt worker, run to its end; returns its error code. The batch gives every
// worker a buffer of 1 MiB; tests that run thousands of small jobs pass a smaller one, since
// the whole buffer is wiped at the end of each job.
constexpr int kBatchBufSize = 1 << 20;
int EncryptFile(const std::string& Source, const std::string& Dest, const std::string& Password,
                int CipherAlgo, int BufSize = kBatchBufSize);
int DecryptFile(const std::string& Source, const std::string& Dest, const std::string& Password,
                int BufSize = kBatchBufSize);

// Method values: the cipher index, plus these flags.
constexpr int kCompress = 0x80;
constexpr int kInfo = 0x40;

// Where the fields of a well-formed container lie.
struct ContainerLayout {
    std::size_t SaltLen = 0;
    bool Info = false;
    bool Compressed = false;
    std::size_t InfoAt = 0; // attribute byte, then 8 bytes of time (when Info)
    std::size_t SizeAt = 0; // 8-byte data size
    std::size_t PayloadAt = 0;
    std::int64_t DataSize = 0;
    std::size_t MacLenAt = 0; // one length byte, then the MAC
    std::size_t MacLen = 0;
    std::size_t End = 0; // one past the MAC

    static ContainerLayout Parse(const std::vector<std::uint8_t>& c);
};

std::uint64_t ReadLE(const std::vector<std::uint8_t>& c, std::size_t at, std::size_t n);
void WriteLE(std::vector<std::uint8_t>& c, std::size_t at, std::size_t n, std::uint64_t v);

// Block size of the cipher with this index (0 AES, 1 Blowfish, 2 Triple-DES, 3 Twofish).
inline std::size_t BlockSizeOf(int cipher) {
    return cipher == 1 || cipher == 2 ? 8 : 16;
}
const char* CipherLabel(int cipher);

} // namespace quarzel::testing
