// SPDX-License-Identifier: GPL-3.0-or-later
// The serial CBC floor of the processor it runs on: SIZE MiB coded in cmCBCx as one message by
// our AES-256 and by OpenSSL's, one 1 MiB buffer coded in place over and over (so memory traffic
// and page faults stay out). Prints "ours WALL CPU" and "openssl WALL CPU" in seconds; the faster
// of the two is the floor bench/bench_one_processor.sh sets the program against.
//
//   bench_cbc_floor [SIZE_MIB]   (default 1024; run it under taskset -c N for one processor)
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "cipher/Cipher_Rijndael.h"

namespace {

using namespace quarzel;

constexpr std::size_t kBufferSize = 1 << 20;

struct Timing {
    double wall, cpu;
};

template <class F> Timing Timed(F&& code) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    code();
    const std::clock_t c1 = std::clock();
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(), static_cast<double>(c1 - c0) / CLOCKS_PER_SEC};
}

std::vector<std::uint8_t> Filled(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(seed + i * 131);
    return v;
}

} // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1024;
    if (mib <= 0) {
        std::fprintf(stderr, "usage: %s [SIZE_MIB > 0]\n", argv[0]);
        return 2;
    }
    const auto key = Filled(32, 7), iv = Filled(16, 9);
    auto buf = Filled(kBufferSize, 3);

    TCipher_Rijndael ours;
    ours.SetMode(cmCBCx);
    ours.Init(key.data(), static_cast<std::int32_t>(key.size()), nullptr, 0, 0xFF);
    const Timing a = Timed([&] {
        for (long i = 0; i < mib; ++i)
            ours.Encode(buf.data(), buf.data(), static_cast<std::int32_t>(buf.size()));
    });

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr || EVP_EncryptInit_ex2(ctx, EVP_aes_256_cbc(), key.data(), iv.data(), nullptr) != 1) {
        std::fprintf(stderr, "OpenSSL has no AES-256-CBC\n");
        return 1;
    }
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    bool ok = true;
    const Timing b = Timed([&] {
        for (long i = 0; i < mib && ok; ++i) {
            int len = 0;
            ok = EVP_EncryptUpdate(ctx, buf.data(), &len, buf.data(), static_cast<int>(buf.size())) == 1;
        }
    });
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        std::fprintf(stderr, "OpenSSL failed to encrypt\n");
        return 1;
    }
    std::printf("ours %.6f %.6f\nopenssl %.6f %.6f\n", a.wall, a.cpu, b.wall, b.cpu);
    return 0;
}
