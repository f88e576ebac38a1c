// SPDX-License-Identifier: GPL-3.0-or-later
// Every AES implementation this processor runs (portable tables, AES-NI, VAES) against the
// published vectors and OpenSSL, called through the implementation seam directly; SHA-1's block
// path; the switch that forces the portable paths; and the whole cipher suite rerun with that
// switch set.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <openssl/sha.h>

#include "cipher/Cipher_Rijndael.h"
#include "cipher/CryptoHash.h"
#include "cipher/CryptoHash_SHANI.h"
#include "test_core_oracle.h"
#include "VectorFile.h"

namespace quarzel {
namespace {

using test::Bytes;
using test::ToHex;

constexpr const char* kSwitch = "QUARZEL_NO_HWACCEL";

std::vector<const TRijndaelImplementation*> Available() {
    std::vector<const TRijndaelImplementation*> list{&rijndael::Portable()};
    // In the order Choose() prefers them last to first.
    for (const TRijndaelImplementation* impl : {rijndael::AesNi(), rijndael::Vaes256(), rijndael::Vaes()})
        if (impl != nullptr) list.push_back(impl);
    return list;
}

// A key schedule in one implementation's layout.
struct Schedule {
    Schedule(const TRijndaelImplementation& impl, const Bytes& key) : Impl(impl) {
        Rounds = key.size() == 16 ? 10 : key.size() == 24 ? 12 : 14;
        Impl.ExpandKey(key.data(), static_cast<std::int32_t>(key.size() / 4), Rounds, Enc, Dec);
    }
    const TRijndaelImplementation& Impl;
    std::int32_t Rounds;
    std::uint32_t Enc[60], Dec[60];
};

// Sets or clears the switch for one scope.
class SwitchScope {
  public:
    explicit SwitchScope(const char* value) {
        const char* old = std::getenv(kSwitch);
        FHad = old != nullptr;
        if (FHad) FOld = old;
        if (value != nullptr)
            setenv(kSwitch, value, 1);
        else
            unsetenv(kSwitch);
    }
    ~SwitchScope() {
        if (FHad)
            setenv(kSwitch, FOld.c_str(), 1);
        else
            unsetenv(kSwitch);
    }

  private:
    bool FHad = false;
    std::string FOld;
};

TEST(AesPaths, EveryImplementationMeetsThePublishedVectorsInBothForms) {
    std::vector<test::VectorRecord> records;
    for (const char* file : {"fips197.vec", "aes.vec"})
        for (auto& r :
             test::ReadVectorFile(test::VectorPath(file), {"Key", "In", "Out"}, {"Key", "In", "Out"}))
            records.push_back(std::move(r));
    ASSERT_GT(records.size(), 100u);
    for (const TRijndaelImplementation* impl : Available()) {
        for (const auto& r : records) {
            const Schedule s(*impl, r.Get("Key"));
            const Bytes& in = r.Get("In");
            const Bytes& expect = r.Get("Out");
            for (std::size_t i = 0; i + 16 <= in.size(); i += 16) {
                Bytes sep(16), same(in.begin() + static_cast<std::ptrdiff_t>(i),
                                    in.begin() + static_cast<std::ptrdiff_t>(i + 16));
                impl->Encrypt(s.Enc, s.Rounds, in.data() + i, sep.data());
                impl->Encrypt(s.Enc, s.Rounds, same.data(), same.data());
                const Bytes want(expect.begin() + static_cast<std::ptrdiff_t>(i),
                                 expect.begin() + static_cast<std::ptrdiff_t>(i + 16));
                ASSERT_EQ(ToHex(sep), ToHex(want)) << impl->Name << " " << r.Name();
                ASSERT_EQ(ToHex(same), ToHex(want)) << impl->Name << " " << r.Name();
                impl->Decrypt(s.Dec, s.Rounds, want.data(), sep.data());
                impl->Decrypt(s.Dec, s.Rounds, same.data(), same.data());
                const Bytes plain(in.begin() + static_cast<std::ptrdiff_t>(i),
                                  in.begin() + static_cast<std::ptrdiff_t>(i + 16));
                ASSERT_EQ(ToHex(sep), ToHex(plain)) << impl->Name << " " << r.Name();
                ASSERT_EQ(ToHex(same), ToHex(plain)) << impl->Name << " " << r.Name();
            }
        }
    }
}

// The CBC loops interleave 8 (AES-NI) or 16 (VAES) blocks, so the counts straddle those steps.
TEST(AesPaths, CbcLoopsEqualOpenSslAtEveryInterleavingBoundary) {
    test::SeededRandom rng;
    const std::size_t counts[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 47, 48, 49, 100, 515};
    for (const TRijndaelImplementation* impl : Available()) {
        for (std::size_t keyLen : {16u, 24u, 32u}) {
            const Bytes key = rng.RandomBytes(keyLen), iv = rng.RandomBytes(16);
            const Schedule s(*impl, key);
            for (std::size_t blocks : counts) {
                const Bytes plain = rng.RandomBytes(16 * blocks);
                const Bytes cipher =
                    blocks == 0 ? Bytes{}
                                : test::OsslCrypt(test::AesName(keyLen, "CBC"), key, iv, plain, true);
                const Bytes lastCipher = blocks == 0 ? iv : Bytes(cipher.end() - 16, cipher.end());
                for (bool inPlace : {false, true}) {
                    const std::string what = std::string(impl->Name) + " key " + std::to_string(keyLen) +
                                             " blocks " + std::to_string(blocks) +
                                             (inPlace ? " in place" : " separate");
                    // Guard bytes after the run catch a loop that writes one block too many.
                    Bytes out(plain.size() + 16, 0xA5), reg = iv;
                    Bytes src = plain;
                    src.resize(plain.size() + 16, 0xA5);
                    std::uint8_t* dst = inPlace ? src.data() : out.data();
                    impl->EncryptCBC(s.Enc, s.Rounds, src.data(), dst, blocks, reg.data());
                    ASSERT_EQ(ToHex(Bytes(dst, dst + plain.size())), ToHex(cipher)) << what;
                    ASSERT_EQ(ToHex(Bytes(dst + plain.size(), dst + plain.size() + 16)),
                              ToHex(Bytes(16, 0xA5)))
                        << what;
                    ASSERT_EQ(ToHex(reg), ToHex(lastCipher)) << what << ": register after encoding";

                    reg = iv;
                    Bytes back(plain.size() + 16, 0xA5);
                    Bytes csrc = cipher;
                    csrc.resize(plain.size() + 16, 0xA5);
                    std::uint8_t* bdst = inPlace ? csrc.data() : back.data();
                    impl->DecryptCBC(s.Dec, s.Rounds, csrc.data(), bdst, blocks, reg.data());
                    ASSERT_EQ(ToHex(Bytes(bdst, bdst + plain.size())), ToHex(plain)) << what;
                    ASSERT_EQ(ToHex(Bytes(bdst + plain.size(), bdst + plain.size() + 16)),
                              ToHex(Bytes(16, 0xA5)))
                        << what;
                    ASSERT_EQ(ToHex(reg), ToHex(lastCipher)) << what << ": register after decoding";
                }
            }
        }
    }
}

// A stream of 1 MiB through the cipher class gives the same bytes and MAC on every path; the
// unaligned start catches a path that assumes aligned buffers.
TEST(AesPaths, WholeMessagesAgreeAcrossPaths) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32);
    const Bytes plain = rng.RandomBytes((1u << 20) + 21);
    Bytes reference, referenceMac;
    for (const char* value : std::initializer_list<const char*>{"1", nullptr}) {
        SwitchScope scope(value);
        TCipher_Rijndael aes;
        aes.SetMode(cmCBCx);
        aes.Init(key.data(), 32, nullptr, 0, 0xFF);
        Bytes buf(plain.size() + 1);
        std::copy(plain.begin(), plain.end(), buf.begin() + 1);
        aes.Encode(buf.data() + 1, buf.data() + 1, static_cast<std::int32_t>(plain.size()));
        const Bytes coded(buf.begin() + 1, buf.end());
        const Bytes mac = test::FromSecure(aes.CalcMAC());
        aes.Decode(buf.data() + 1, buf.data() + 1, static_cast<std::int32_t>(plain.size()));
        EXPECT_EQ(Bytes(buf.begin() + 1, buf.end()), plain) << aes.Implementation();
        EXPECT_EQ(test::FromSecure(aes.CalcMAC()), mac) << aes.Implementation();
        if (reference.empty()) {
            reference = coded;
            referenceMac = mac;
        } else {
            EXPECT_TRUE(coded == reference) << aes.Implementation() << " differs from the portable path";
            EXPECT_EQ(ToHex(mac), ToHex(referenceMac)) << aes.Implementation();
        }
    }
}

TEST(AesPaths, SwitchValuesAndTheReportedImplementation) {
    const std::string fastest = Available().back()->Name;
    struct Case {
        const char* value; // nullptr: not set
        std::string expect;
    };
    const Case cases[] = {
        {nullptr, fastest}, {"", fastest}, {"0", fastest}, {"1", "portable"}, {"yes", "portable"}};
    for (const Case& c : cases) {
        SwitchScope scope(c.value);
        TCipher_Rijndael aes;
        aes.Init(Bytes(32, 1).data(), 32, nullptr, 0, 0xFF);
        EXPECT_EQ(aes.Implementation(), c.expect) << (c.value != nullptr ? c.value : "(unset)");
    }
    // The path is chosen at key set-up: a key made before the switch keeps its path.
    TCipher_Rijndael aes;
    {
        SwitchScope scope(nullptr);
        aes.Init(Bytes(32, 2).data(), 32, nullptr, 0, 0xFF);
    }
    SwitchScope scope("1");
    EXPECT_EQ(aes.Implementation(), fastest);
}

// The block path of this process (SHA-NI unless switched off) against OpenSSL, over lengths that
// end on both sides of the padding boundary and span many blocks.
TEST(Sha1Paths, BlocksOfThisProcessEqualOpenSslAndTheSwitchIsHonoured) {
    const bool switchedOff = rijndael::HardwareAccelerationDisabled();
    if (switchedOff) {
        EXPECT_STREQ(sha1::Implementation(), "portable");
    }
    test::SeededRandom rng;
    for (std::size_t len : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 4096u, 100003u}) {
        const Bytes data = rng.RandomBytes(len);
        THash_SHA1 h;
        h.Init();
        h.Calc(data.data(), static_cast<std::int32_t>(data.size()));
        h.Done();
        const SecureBytes ours = h.DigestStr();
        Bytes want(SHA_DIGEST_LENGTH);
        SHA1(data.data(), data.size(), want.data());
        EXPECT_EQ(ToHex(test::FromSecure(ours)), ToHex(want))
            << sha1::Implementation() << ", " << len << " bytes";
    }
}

// Every test of this program once more with the portable path forced, so each vector, oracle
// and mode test runs on both paths. Skipped inside that rerun.
TEST(AesPaths, WholeSuitePassesOnThePortablePath) {
    if (const char* v = std::getenv(kSwitch); v != nullptr && v[0] != '\0' && std::string(v) != "0")
        GTEST_SKIP() << "already the portable rerun";
    if (Available().size() == 1) GTEST_SKIP() << "no hardware path on this processor";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv(kSwitch, "1", 1);
        // The rerun is the whole suite, also when this process is one shard of a sharded run.
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        const char* filter = "--gtest_filter=-AesPaths.WholeSuitePassesOnThePortablePath";
        // Quiet unless something fails: the parent only looks at the exit status.
        execl(self, self, filter, "--gtest_brief=1", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "some test failed with " << kSwitch << "=1 (its output is above)";
}

} // namespace
} // namespace quarzel
