// SPDX-License-Identifier: GPL-3.0-or-later
// Seed containers for fuzz_container: every registered cipher, every chaining mode that has a MAC,
// with and without compression and info block, all under the fuzz password. Mode 1 containers
// come from the program's own writer; the other modes are laid out the same way with only the
// mode changed, so that their decoding and the inflation behind a matching MAC are reachable
// from the first run.
//
//   quarzel-fuzz-seeds FOLDER             containers
//   quarzel-fuzz-seeds --deflate FOLDER   raw deflate streams for fuzz_inflate (one leading byte)
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cipher/CryptoCipher.h"
#include "cipher/CryptoHash.h"
#include "container/Container.h"
#include "container/Registration.h"
#include "platform/Stream.h"

using namespace quarzel;

namespace {

const char kPassword[] = "quarzel-fuzz"; // fuzz_container.cpp decrypts with it

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& in, int level = Z_DEFAULT_COMPRESSION) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::vector<std::uint8_t> out(deflateBound(&z, in.size()) + 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void Put(TStream& s, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
        const auto b = static_cast<std::uint8_t>(v >> (8 * i));
        s.WriteBuffer(&b, 1);
    }
}

// One container, laid out as the writer lays it out.
void WriteSeed(const std::string& path, int cipherIndex, TCipherMode mode, int flags,
               const std::vector<std::uint8_t>& plain) {
    const TCryptoClass& cls = CipherClassOfMethod(cipherIndex);
    auto cipher = cls.CreateAs<TCryptoCipher>();
    cipher->SetMode(mode);
    const SecureBytes pwd = ToSecureBytes(kPassword);
    const SecureBytes salt = RandomBytes(16);
    cipher->Init(THash_SHA1::KDFx(pwd, salt, cls.Context().KeySize), SecureBytes{}, 0xFF);

    TMemoryStream payload;
    const auto data = flags & ContainerCompressFlag ? Deflate(plain) : plain;
    payload.WriteBuffer(data.data(), data.size());
    payload.SetPosition(0);

    TFileStream out(path, FileMode::Create);
    if (mode == cmCBCx) { // what the program writes, by the program's own writer
        TContainerFields fields;
        fields.FPwd = pwd;
        fields.FCipherClass = &cls;
        fields.FFileMode = static_cast<std::uint8_t>(flags);
        fields.FFileInfo = (flags & ContainerInfoFlag) != 0;
        fields.FAttr = 0x21;
        fields.FFileTime = 0x01DA9BBF17BA6000ull;
        WriteContainer(fields, payload, out);
        return;
    }
    Put(out, cls.Identity(), 4);
    Put(out, static_cast<std::uint64_t>(static_cast<int>(mode) | flags), 1);
    Put(out, THash_SHA1::ClassType().Identity(), 4);
    Put(out, salt.size(), 1);
    out.WriteBuffer(salt.data(), salt.size());
    if (flags & ContainerInfoFlag) {
        Put(out, 0x21, 1);
        Put(out, 0x01DA9BBF17BA6000ull, 8);
    }
    Put(out, data.size(), 8);
    cipher->EncodeStream(payload, out, static_cast<std::int64_t>(data.size()), nullptr);
    const SecureBytes mac = cipher->CalcMAC(nullptr);
    Put(out, mac.size(), 1);
    out.WriteBuffer(mac.data(), mac.size());
}

} // namespace

int DeflateSeeds(const std::string& dir) {
    std::mt19937 rng(7);
    int count = 0;
    for (int level : {0, 1, 6, 9})
        for (std::size_t n : {std::size_t{0}, std::size_t{100}, std::size_t{4102}, std::size_t{12000}})
            for (bool random : {false, true}) {
                std::vector<std::uint8_t> plain(n);
                for (std::size_t i = 0; i < n; ++i)
                    plain[i] = random ? static_cast<std::uint8_t>(rng())
                                      : static_cast<std::uint8_t>("abcab\n"[i % 6]);
                std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(count)};
                const auto d = Deflate(plain, level);
                seed.insert(seed.end(), d.begin(), d.end());
                const std::string name = dir + "/l" + std::to_string(level) + "-n" + std::to_string(n) +
                                         (random ? "-random" : "-text") + ".z";
                TFileStream out(name, FileMode::Create);
                out.WriteBuffer(seed.data(), seed.size());
                ++count;
            }
    std::printf("%d seed streams in %s\n", count, dir.c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--deflate") return DeflateSeeds(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [--deflate] FOLDER\n", argv[0]);
        return 2;
    }
    RegisterEngineClasses();
    const std::string dir = argv[1];
    std::mt19937 rng(2024);
    std::vector<std::uint8_t> text;
    for (const char* p = "Quarzel keeps this line short and repeats it. "; text.size() < 300;
         p = *p ? p + 1 : p - 46)
        if (*p) text.push_back(static_cast<std::uint8_t>(*p));
    int count = 0;
    for (int c = 0; c < MethodCount; ++c)
        for (int m = 0; m < 8; ++m) // cmECBx has no MAC
            for (int flags :
                 {0, +ContainerInfoFlag, +ContainerCompressFlag, ContainerInfoFlag | ContainerCompressFlag})
                for (std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{37}, std::size_t{300}}) {
                    if (m != 1 && (n == 0 || n == 5)) continue; // short messages code alike in every mode
                    std::vector<std::uint8_t> plain(text.begin(),
                                                    text.begin() + static_cast<std::ptrdiff_t>(n));
                    if (!(flags & ContainerCompressFlag))
                        for (auto& b : plain)
                            b = static_cast<std::uint8_t>(rng());
                    const std::string name = dir + "/c" + std::to_string(c) + "-m" + std::to_string(m) +
                                             "-f" + std::to_string(flags) + "-n" + std::to_string(n) + ".cry";
                    WriteSeed(name, c, static_cast<TCipherMode>(m), flags, plain);
                    ++count;
                }
    std::printf("%d seed containers in %s\n", count, dir.c_str());
    return 0;
}
