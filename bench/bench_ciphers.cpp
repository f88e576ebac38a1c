// Cipher throughput on 1 MiB buffers in cmCBCx, next to OpenSSL's CBC (libgcrypt's for Twofish)
// in the same binary; prints the time ratio ours/peer per cipher and direction.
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

using PeerFn = void (*)(benchmark::State&, const char*, bool);

// Pairs of (ours, peer) benchmark names whose ratio is printed at the end.
struct Pair {
    std::string label, ours, peer;
};
std::vector<Pair>& Pairs() {
    static std::vector<Pair> pairs;
    return pairs;
}

template <class TCipher>
void AddPair(const std::string& label, const char* peerName, const char* peerLabel, PeerFn peerFn = &OpenSsl) {
    for (bool encode : {true, false}) {
        const std::string dir = encode ? "encode" : "decode";
        const std::string ours = "Ours/" + label + "/cmCBCx/" + dir;
        const std::string peer = std::string(peerLabel) + "/" + peerName + "/" + dir;
        benchmark::RegisterBenchmark(ours.c_str(), [encode](benchmark::State& s) {
            Ours<TCipher>(s, encode);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(peer.c_str(), [peerFn, peerName, encode](benchmark::State& s) {
            peerFn(s, peerName, encode);
        })->Unit(benchmark::kMicrosecond);
        Pairs().push_back({label + " " + dir, ours, peer});
    }
}

// Console output as usual, and the real time per iteration of every run kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Single runs, or the mean when repetitions are asked for.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "mean")
                FTimes[r.run_name.str()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> FTimes;
};

} // namespace

int main(int argc, char** argv) {
    // DES and Blowfish live in OpenSSL's legacy provider; loading it means loading the default too.
    OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER_load(nullptr, "legacy");
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    AddPair<TCipher_Rijndael>("TCipher_Rijndael", "AES-256-CBC", "OpenSSL");
    AddPair<TCipher_Blowfish>("TCipher_Blowfish", "BF-CBC", "OpenSSL");
    AddPair<TCipher_1DES>("TCipher_1DES", "DES-CBC", "OpenSSL");
    AddPair<TCipher_3DES>("TCipher_3DES", "DES-EDE3-CBC", "OpenSSL");
    AddPair<TCipher_Twofish>("TCipher_Twofish", "TWOFISH", "libgcrypt", &Gcrypt);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime ratio ours/peer (1 MiB buffers, > 1 means slower than the peer):\n");
    for (const Pair& p : Pairs()) {
        const auto o = reporter.FTimes.find(p.ours), q = reporter.FTimes.find(p.peer);
        if (o == reporter.FTimes.end() || q == reporter.FTimes.end() || q->second <= 0) continue;
        std::printf("  %-28s %6.2f\n", p.label.c_str(), o->second / q->second);
    }
    benchmark::Shutdown();
    return 0;
}
