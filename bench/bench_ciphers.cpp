// SPDX-License-Identifier: GPL-3.0-or-later
// Cipher throughput in cmCBCx on 1 MiB, next to OpenSSL's and libgcrypt's CBC in the same binary:
// ours both as one call over the buffer and through EncodeStream/DecodeStream between memory
// streams (so the 8192-byte chunking counts); prints the speeds and the time ratio of our stream
// coding to the faster peer, per cipher and direction.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cipher/Cipher_Blowfish.h"
#include "cipher/Cipher_DES.h"
#include "cipher/Cipher_Rijndael.h"
#include "cipher/Cipher_Twofish.h"
#include "platform/Stream.h"

namespace {

using namespace quarzel;

constexpr std::size_t kBufferSize = 1 << 20;

std::vector<std::uint8_t> Filled(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(seed + i * 131);
    return v;
}

// Ours: one cipher object, Init once, one Encode/Decode over the buffer per iteration, Done in
// between so every iteration is a fresh message.
template <class TCipher> void Ours(benchmark::State& state, bool encode) {
    const auto key = Filled(static_cast<std::size_t>(TCipher::Context().KeySize), 7);
    auto buf = Filled(kBufferSize, 3);
    TCipher cipher;
    cipher.SetMode(cmCBCx);
    cipher.Init(key.data(), static_cast<std::int32_t>(key.size()), nullptr, 0, 0xFF);
    for (auto _ : state) {
        if (encode)
            cipher.Encode(buf.data(), buf.data(), static_cast<std::int32_t>(buf.size()));
        else
            cipher.Decode(buf.data(), buf.data(), static_cast<std::int32_t>(buf.size()));
        cipher.Done();
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBufferSize));
}

// Counts the reports, as cheaply as a progress sink can.
struct CountingProgress : ICryptoProgress {
    void ReportProgress(std::int64_t, std::int64_t, std::int64_t) override { ++Calls; }
    std::int64_t Calls = 0;
};

// Ours through the stream coder: 1 MiB from one memory stream into another. Without progress
// reports the whole chunks go in one call; with them (as the program runs) chunk by chunk, 8192
// bytes each.
template <class TCipher> void OursStream(benchmark::State& state, bool encode, bool report) {
    const auto key = Filled(static_cast<std::size_t>(TCipher::Context().KeySize), 7);
    const auto data = Filled(kBufferSize, 3);
    TMemoryStream source, dest;
    source.WriteBuffer(data.data(), data.size());
    dest.SetSize(static_cast<std::int64_t>(kBufferSize));
    TCipher cipher;
    cipher.SetMode(cmCBCx);
    cipher.Init(key.data(), static_cast<std::int32_t>(key.size()), nullptr, 0, 0xFF);
    CountingProgress progress;
    ICryptoProgress* sink = report ? &progress : nullptr;
    for (auto _ : state) {
        source.SetPosition(0);
        dest.SetPosition(0);
        if (encode)
            cipher.EncodeStream(source, dest, static_cast<std::int64_t>(kBufferSize), sink);
        else
            cipher.DecodeStream(source, dest, static_cast<std::int64_t>(kBufferSize), sink);
        cipher.Done();
        benchmark::DoNotOptimize(dest.Memory());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBufferSize));
}

// Peer: OpenSSL EVP in CBC without padding, one update over the buffer per iteration.
void OpenSsl(benchmark::State& state, const char* name, bool encode) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (cipher == nullptr) {
        state.SkipWithError("cipher not available in OpenSSL");
        return;
    }
    const auto key = Filled(static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)), 7);
    const auto iv = Filled(static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher)), 9);
    auto buf = Filled(kBufferSize, 3);
    std::vector<std::uint8_t> out(kBufferSize + 64);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int len = 0;
        EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.data(), encode ? 1 : 0, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, out.data(), &len, buf.data(), static_cast<int>(buf.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBufferSize));
}

// Peer: libgcrypt in CBC, for the cipher OpenSSL does not have (Twofish, 256-bit key).
void Gcrypt(benchmark::State& state, const char* name, bool encode) {
    const int algo = gcry_cipher_map_name(name);
    gcry_cipher_hd_t h = nullptr;
    if (algo == 0 || gcry_cipher_open(&h, algo, GCRY_CIPHER_MODE_CBC, 0) != 0) {
        state.SkipWithError("cipher not available in libgcrypt");
        return;
    }
    const auto key = Filled(gcry_cipher_get_algo_keylen(algo), 7);
    const auto iv = Filled(gcry_cipher_get_algo_blklen(algo), 9);
    auto buf = Filled(kBufferSize, 3);
    std::vector<std::uint8_t> out(kBufferSize);
    gcry_cipher_setkey(h, key.data(), key.size());
    for (auto _ : state) {
        gcry_cipher_setiv(h, iv.data(), iv.size());
        if (encode)
            gcry_cipher_encrypt(h, out.data(), out.size(), buf.data(), buf.size());
        else
            gcry_cipher_decrypt(h, out.data(), out.size(), buf.data(), buf.size());
        benchmark::DoNotOptimize(out.data());
    }
    gcry_cipher_close(h);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBufferSize));
}

// One row of the comparison: our stream coding, our one-call coding and the two peers.
struct Row {
    std::string label, stream, reported, buffer, openssl, gcrypt;
};
std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

// opensslName or gcryptName nullptr: that library has no such cipher.
template <class TCipher>
void AddCipher(const std::string& label, const char* opensslName, const char* gcryptName) {
    for (bool encode : {true, false}) {
        const std::string dir = encode ? "encode" : "decode";
        Row row{label + " " + dir,
                "Ours/" + label + "/cmCBCx/stream/" + dir,
                "Ours/" + label + "/cmCBCx/stream+progress/" + dir,
                "Ours/" + label + "/cmCBCx/buffer/" + dir,
                "",
                ""};
        benchmark::RegisterBenchmark(row.stream.c_str(), [encode](benchmark::State& s) {
            OursStream<TCipher>(s, encode, false);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(row.reported.c_str(), [encode](benchmark::State& s) {
            OursStream<TCipher>(s, encode, true);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(row.buffer.c_str(), [encode](benchmark::State& s) {
            Ours<TCipher>(s, encode);
        })->Unit(benchmark::kMicrosecond);
        if (opensslName != nullptr) {
            row.openssl = std::string("OpenSSL/") + opensslName + "/" + dir;
            benchmark::RegisterBenchmark(row.openssl.c_str(), [opensslName, encode](benchmark::State& s) {
                OpenSsl(s, opensslName, encode);
            })->Unit(benchmark::kMicrosecond);
        }
        if (gcryptName != nullptr) {
            row.gcrypt = std::string("libgcrypt/") + gcryptName + "/" + dir;
            benchmark::RegisterBenchmark(row.gcrypt.c_str(), [gcryptName, encode](benchmark::State& s) {
                Gcrypt(s, gcryptName, encode);
            })->Unit(benchmark::kMicrosecond);
        }
        Rows().push_back(row);
    }
}

// Console output as usual, and the real time per iteration of every run kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Single runs, or the median when repetitions are asked for.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                FTimes[r.run_name.str()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per 1 MiB, or 0 when the benchmark did not run.
    double Time(const std::string& name) const {
        const auto it = FTimes.find(name);
        return it == FTimes.end() ? 0.0 : it->second * 1e-6;
    }
    std::map<std::string, double> FTimes;
};

std::string Speed(double seconds) {
    if (seconds <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(kBufferSize) / seconds / 1e6);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // DES and Blowfish live in OpenSSL's legacy provider; loading it means loading the default too.
    OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER_load(nullptr, "legacy");
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    AddCipher<TCipher_Rijndael>("TCipher_Rijndael", "AES-256-CBC", "AES256");
    AddCipher<TCipher_Blowfish>("TCipher_Blowfish", "BF-CBC", "BLOWFISH");
    AddCipher<TCipher_1DES>("TCipher_1DES", "DES-CBC", "DES");
    AddCipher<TCipher_3DES>("TCipher_3DES", "DES-EDE3-CBC", "3DES");
    AddCipher<TCipher_Twofish>("TCipher_Twofish", nullptr, "TWOFISH");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    {
        TCipher_Rijndael probe;
        const std::uint8_t key[32] = {};
        probe.Init(key, 32, nullptr, 0, 0xFF);
        std::printf("\nAES path: %s (QUARZEL_NO_HWACCEL=1 forces the portable one)", probe.Implementation());
    }
    std::printf("\nMB/s on 1 MiB in CBC; ratio = time of our stream coding / time of the faster peer "
                "(> 1: slower than the peer); progress: the stream coding with progress reports\n");
    std::printf("  %-26s %8s %8s %8s %8s %10s %7s\n", "cipher", "stream", "progress", "buffer", "OpenSSL",
                "libgcrypt", "ratio");
    for (const Row& r : Rows()) {
        const double ours = reporter.Time(r.stream), ossl = reporter.Time(r.openssl),
                     gcry = reporter.Time(r.gcrypt);
        double best = 0;
        for (double t : {ossl, gcry})
            if (t > 0 && (best == 0 || t < best)) best = t;
        char ratio[16] = "-";
        if (ours > 0 && best > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ours / best);
        std::printf("  %-26s %8s %8s %8s %8s %10s %7s\n", r.label.c_str(), Speed(ours).c_str(),
                    Speed(reporter.Time(r.reported)).c_str(), Speed(reporter.Time(r.buffer)).c_str(),
                    Speed(ossl).c_str(), Speed(gcry).c_str(), ratio);
    }
    benchmark::Shutdown();
    return 0;
}
