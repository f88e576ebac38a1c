// SPDX-License-Identifier: GPL-3.0-or-later
// What the container format notices and what it lets pass: every byte and header bit of small
// containers changed in turn, truncation at every length, appended bytes, and the forgery that
// the MAC's construction allows. The table below is the format's coverage map; a change that
// the table does not list must be refused with an error and leave the destination folder as it
// was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "reliability/Reliability.h"
#include "support/FileFixtures.h"

namespace quarzel::testing {
namespace {

const std::string kPassword = "tamper-test";
constexpr int kSmallBuffer = 4096; // thousands of jobs; the buffer size does not change the bytes

// What a change of one byte is expected to do.
enum class Expect {
    Refused,    // non-zero code, destination folder unchanged
    Identical,  // code 0, the original plaintext restored
    Undetected, // code 0 although the bytes were changed: the MAC does not cover them
    MayPass,    // not covered by the MAC; a later check (inflation, setting the time) may refuse it
};

struct Verdict {
    Expect expect;
    const char* reason; // why the MAC does not cover the change (empty for Refused)
};

// The coverage map. The MAC is the cipher applied to the final feedback register: after CBC
// over the whole blocks and CFB-8 over the tail, that register holds the last block-size bytes
// of the ciphertext. It covers the key (through salt, salt length, hash and cipher identity) and
// whatever changes the register, and nothing else.
Verdict Classify(const ContainerLayout& L, std::size_t blockSize, std::size_t pos, std::uint8_t from,
                 std::uint8_t to) {
    if (pos == 4) { // mode byte
        const std::uint8_t diff = from ^ to;
        if (diff & 0x40) return {Expect::Refused, ""}; // the info flag moves every later field
        const int nibble = to & 0x0F;
        if (nibble != 1 && nibble != 2) return {Expect::Refused, ""};
        if ((diff & 0x80) && !(to & 0x80))
            return {Expect::Undetected, "the compressed flag is not under the MAC: clearing it delivers the "
                                        "raw deflate stream as the file"};
        if (diff & 0x80)
            return {Expect::MayPass, "the compressed flag is not under the MAC: setting it inflates the "
                                     "plaintext, which usually is no deflate stream"};
        if (nibble == 2)
            return L.Compressed
                       ? Verdict{Expect::MayPass, "CFB-8 decoding ends with the same feedback register as "
                                                  "CBCx; the garbage it decodes usually fails to inflate"}
                       : Verdict{Expect::Undetected, "CFB-8 decoding ends with the same feedback register as "
                                                     "CBCx (the last ciphertext bytes): wrong plaintext, "
                                                     "matching MAC"};
        return {Expect::Identical, "bits 4-5 of the mode byte are carried, never read"};
    }
    if (L.Info && pos == L.InfoAt) return {Expect::Undetected, "the attribute byte is not under the MAC"};
    if (L.Info && pos > L.InfoAt && pos < L.InfoAt + 9)
        return {Expect::MayPass, "the stored time is not under the MAC; a time the file system cannot "
                                 "take fails when it is set"};
    const std::size_t dataSize = static_cast<std::size_t>(L.DataSize);
    if (pos >= L.PayloadAt && pos < L.PayloadAt + dataSize && dataSize > blockSize &&
        pos - L.PayloadAt < dataSize - blockSize)
        return L.Compressed
                   ? Verdict{Expect::MayPass, "payload bytes before the last block do not reach the final "
                                              "register; inflation may notice the damage"}
                   : Verdict{Expect::Undetected, "payload bytes before the last block do not reach the "
                                                 "final register"};
    return {Expect::Refused, ""};
}

struct ContainerCase {
    int cipher;
    int flags;
};

std::string CaseName(const ::testing::TestParamInfo<ContainerCase>& info) {
    std::string n = CipherLabel(info.param.cipher);
    if (info.param.flags & kCompress) n += "_compressed";
    if (info.param.flags & kInfo) n += "_info";
    return n;
}

std::vector<ContainerCase> AllContainers() {
    std::vector<ContainerCase> v;
    for (int c = 0; c < 4; ++c)
        for (int f : {0, kCompress, kInfo, kCompress | kInfo})
            v.push_back({c, f});
    return v;
}

class TamperTest : public TempDirTest, public ::testing::WithParamInterface<ContainerCase> {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        QUARZEL_REQUIRE_WORKERS();
        ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
        // 37 bytes: two or four whole blocks and a tail, so both CBC and the CFB-8 tail run.
        Plain = GetParam().flags & kCompress ? CompressibleData(300, 7) : RandomData(37, 11);
        WriteFile(Path("plain"), Plain);
        ASSERT_EQ(EncryptFile(Path("plain"), Path("c.cry"), kPassword, GetParam().cipher | GetParam().flags),
                  0);
        Container = ReadFile(Path("c.cry"));
        Layout = ContainerLayout::Parse(Container);
    }

    // Decrypts bytes into out/plain, where a file of an earlier version lies. Returns the code;
    // on failure asserts that the folder is exactly as it was.
    int Decrypt(const std::vector<std::uint8_t>& bytes, const std::string& what) {
        WriteFile(Path("t.cry"), bytes);
        ::unlink(Path("out/plain").c_str()); // an accepted change may have made it read-only
        WriteFile(Path("out/plain"), Previous);
        SetMTime(Path("out/plain"), 1600000000, 0);
        const DirSnapshot before = DirSnapshot::Take(Path("out"));
        const int code = DecryptFile(Path("t.cry"), Path("out/plain"), kPassword, kSmallBuffer);
        if (code != 0) {
            EXPECT_EQ(code & 0xF000, 0x6000) << what;
            const DirSnapshot after = DirSnapshot::Take(Path("out"));
            EXPECT_TRUE(after == before) << what << ": a failed decryption changed the folder:\n"
                                         << after.Describe();
        }
        return code;
    }

    void Expectation(const std::vector<std::uint8_t>& bytes, const Verdict& v, const std::string& what) {
        const int code = Decrypt(bytes, what);
        switch (v.expect) {
        case Expect::Refused:
            EXPECT_NE(code, 0) << what << " was accepted";
            break;
        case Expect::Identical:
            EXPECT_EQ(code, 0) << what << " (" << v.reason << ")";
            if (code == 0) {
                EXPECT_EQ(ReadFile(Path("out/plain")), Plain) << what;
            }
            break;
        case Expect::Undetected:
            EXPECT_EQ(code, 0) << what << ": the map says this passes (" << v.reason
                               << "); if the reader now catches it, tighten the map";
            break;
        case Expect::MayPass:
            break; // both outcomes are allowed; Decrypt checked the failure case
        }
    }

    std::vector<std::uint8_t> Plain;
    std::vector<std::uint8_t> Previous{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    std::vector<std::uint8_t> Container;
    ContainerLayout Layout;
};

TEST_P(TamperTest, UnchangedContainerDecrypts) {
    EXPECT_EQ(Decrypt(Container, "the container itself"), 0);
    EXPECT_EQ(ReadFile(Path("out/plain")), Plain);
}

// Every bit of every byte, and every value of the mode byte.
TEST_P(TamperTest, EveryChangedByteIsRefusedUnlessTheMapSaysOtherwise) {
    const std::size_t B = BlockSizeOf(GetParam().cipher);
    for (std::size_t pos = 0; pos < Container.size(); ++pos) {
        std::vector<std::uint8_t> values;
        if (pos == 4) {
            for (int v = 0; v < 256; ++v)
                if (v != Container[pos]) values.push_back(static_cast<std::uint8_t>(v));
        } else {
            for (int bit = 0; bit < 8; ++bit)
                values.push_back(static_cast<std::uint8_t>(Container[pos] ^ (1 << bit)));
        }
        for (const std::uint8_t v : values) {
            std::vector<std::uint8_t> changed = Container;
            changed[pos] = v;
            const Verdict verdict = Classify(Layout, B, pos, Container[pos], v);
            Expectation(changed, verdict,
                        "byte " + std::to_string(pos) + " changed from " + std::to_string(Container[pos]) +
                            " to " + std::to_string(v));
            if (HasFailure()) return; // one broken position is enough to read
        }
    }
}

TEST_P(TamperTest, TruncationAtEveryLengthIsRefused) {
    for (std::size_t len = 0; len < Container.size(); ++len) {
        const std::vector<std::uint8_t> cut(Container.begin(),
                                            Container.begin() + static_cast<std::ptrdiff_t>(len));
        EXPECT_NE(Decrypt(cut, "cut to " + std::to_string(len) + " bytes"), 0)
            << "cut to " << len << " bytes";
        if (HasFailure()) return;
    }
}

// The reader stops after the MAC; whatever follows is not looked at.
TEST_P(TamperTest, BytesAfterTheMacAreIgnored) {
    for (const std::size_t extra : {1u, 16u, 5000u}) {
        std::vector<std::uint8_t> longer = Container;
        const auto tail = RandomData(extra, static_cast<std::uint32_t>(extra));
        longer.insert(longer.end(), tail.begin(), tail.end());
        EXPECT_EQ(Decrypt(longer, std::to_string(extra) + " bytes appended"), 0) << extra;
        EXPECT_EQ(ReadFile(Path("out/plain")), Plain) << extra;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMethodAndFlag, TamperTest, ::testing::ValuesIn(AllContainers()), CaseName);

// The chaining-mode nibble against payload sizes: every mode whose final register is the last
// block-size bytes of the ciphertext passes the MAC with the wrong plaintext.
class ModeNibbleTest : public TempDirTest, public ::testing::WithParamInterface<int> {};

TEST_P(ModeNibbleTest, WhichStoredModesPassTheMac) {
    QUARZEL_REQUIRE_WORKERS();
    const int cipher = GetParam();
    struct Row {
        std::size_t size;
        int nibble;
        bool passes;
        bool samePlaintext;
        const char* why;
    };
    const Row rows[] = {
        {37, 0, false, false, "cmCTSx chains the register by exclusive-or"},
        {37, 1, true, true, "the mode the writer uses"},
        {37, 2, true, false, "cmCFB8 ends with the last ciphertext bytes in the register, as cmCBCx"},
        {37, 3, false, false, "cmCFBx leaves the tail at the front of the register"},
        {32, 3, true, false, "on whole blocks cmCFBx ends with the last ciphertext block, as cmCBCx"},
        {32, 2, true, false, "cmCFB8 on whole blocks: the same register"},
        {37, 4, false, false, "output feedback modes keep the key stream in the register"},
        {37, 5, false, false, ""},
        {37, 6, false, false, ""},
        {37, 7, false, false, ""},
        {37, 8, false, false, "cmECBx has no MAC"},
        {37, 9, false, false, "no such mode: nothing is decoded, the register stays the start vector"},
        {37, 15, false, false, ""},
        {5, 2, true, true, "below one block, cmCBCx is cmCFB8"},
        {0, 0, true, true, "nothing to decode: every mode with a MAC leaves the start vector"},
        {0, 8, false, false, "cmECBx has no MAC, even for no data"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("size " + std::to_string(r.size) + ", mode " + std::to_string(r.nibble) + ": " + r.why);
        const auto plain =
            RandomData(r.size, static_cast<std::uint32_t>(r.size * 16 + static_cast<std::size_t>(r.nibble)));
        WriteFile(Path("p"), plain);
        ASSERT_EQ(EncryptFile(Path("p"), Path("c.cry"), kPassword, cipher), 0);
        auto c = ReadFile(Path("c.cry"));
        c[4] = static_cast<std::uint8_t>((c[4] & 0xF0) | r.nibble);
        WriteFile(Path("c.cry"), c);
        ::unlink(Path("out").c_str());
        const int code = DecryptFile(Path("c.cry"), Path("out"), kPassword);
        EXPECT_EQ(code == 0, r.passes) << "code " << code;
        EXPECT_EQ(Exists(Path("out")), code == 0);
        if (code == 0 && r.size > 0) {
            EXPECT_EQ(ReadFile(Path("out")) == plain, r.samePlaintext);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCipher, ModeNibbleTest, ::testing::Values(0, 1, 2, 3),
                         [](const auto& p) { return std::string(CipherLabel(p.param)); });

// Cutting an uncompressed container in front of a block of zeros and taking the next ciphertext
// block as the MAC makes a valid container of the shorter file: with a zero plaintext block,
// that ciphertext block is the cipher applied to the register the MAC is computed from. Not so
// with Triple-DES, whose whole blocks are TDEA but whose MAC is single DES under the third key.
struct ForgeryCase {
    int cipher;
    bool forgeable;
};

class ForgeryTest : public TempDirTest, public ::testing::WithParamInterface<ForgeryCase> {};

TEST_P(ForgeryTest, CutBeforeAZeroBlockWithTheNextBlockAsMac) {
    QUARZEL_REQUIRE_WORKERS();
    const int cipher = GetParam().cipher;
    const std::size_t B = BlockSizeOf(cipher);
    auto plain = RandomData(4 * B, 99);
    std::fill(plain.begin() + static_cast<std::ptrdiff_t>(2 * B),
              plain.begin() + static_cast<std::ptrdiff_t>(3 * B), 0);
    WriteFile(Path("p"), plain);
    ASSERT_EQ(EncryptFile(Path("p"), Path("c.cry"), kPassword, cipher), 0);
    const auto c = ReadFile(Path("c.cry"));
    const ContainerLayout L = ContainerLayout::Parse(c);

    auto forge = [&](std::size_t keepBlocks) {
        std::vector<std::uint8_t> f(c.begin(),
                                    c.begin() + static_cast<std::ptrdiff_t>(L.PayloadAt + keepBlocks * B));
        WriteLE(f, L.SizeAt, 8, keepBlocks * B);
        f.push_back(static_cast<std::uint8_t>(B));
        const auto next = c.begin() + static_cast<std::ptrdiff_t>(L.PayloadAt + keepBlocks * B);
        f.insert(f.end(), next, next + static_cast<std::ptrdiff_t>(B));
        return f;
    };

    WriteFile(Path("forged.cry"), forge(2));
    const int code = DecryptFile(Path("forged.cry"), Path("out"), kPassword);
    if (GetParam().forgeable) {
        ASSERT_EQ(code, 0) << "the forgery no longer works";
        EXPECT_EQ(
            ReadFile(Path("out")),
            std::vector<std::uint8_t>(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(2 * B)));
    } else {
        EXPECT_EQ(code, 0x600B);
        EXPECT_FALSE(Exists(Path("out")));
    }

    // The same cut in front of a block that is not zero is refused.
    WriteFile(Path("cut.cry"), forge(1));
    EXPECT_NE(DecryptFile(Path("cut.cry"), Path("out1"), kPassword), 0);
    EXPECT_FALSE(Exists(Path("out1")));
}

INSTANTIATE_TEST_SUITE_P(EveryCipher, ForgeryTest,
                         ::testing::Values(ForgeryCase{0, true}, ForgeryCase{1, true}, ForgeryCase{2, false},
                                           ForgeryCase{3, true}),
                         [](const auto& p) { return std::string(CipherLabel(p.param.cipher)); });

} // namespace
} // namespace quarzel::testing

namespace quarzel::testing {
namespace {

// Length fields set to hostile values: each is refused with an error, nothing is left behind,
// and no size computation overflows on the way (the sanitizer build checks that).
class HostileLengthTest : public TempDirTest, public ::testing::WithParamInterface<int> {};

TEST_P(HostileLengthTest, ExtremeLengthFieldsAreRefused) {
    QUARZEL_REQUIRE_WORKERS();
    WriteFile(Path("p"), CompressibleData(500, 3));
    ASSERT_EQ(EncryptFile(Path("p"), Path("c.cry"), kPassword, GetParam()), 0);
    const auto c = ReadFile(Path("c.cry"));
    const ContainerLayout L = ContainerLayout::Parse(c);
    struct Row {
        const char* what;
        std::size_t at;
        std::size_t width;
        std::uint64_t value;
    };
    const Row rows[] = {
        {"data size INT64_MAX", L.SizeAt, 8, 0x7FFFFFFFFFFFFFFFull},
        {"data size INT64_MAX - 1", L.SizeAt, 8, 0x7FFFFFFFFFFFFFFEull},
        {"data size INT64_MIN", L.SizeAt, 8, 0x8000000000000000ull},
        {"data size -1", L.SizeAt, 8, 0xFFFFFFFFFFFFFFFFull},
        {"data size one more than there is", L.SizeAt, 8, static_cast<std::uint64_t>(L.DataSize) + 1},
        {"data size 2^32", L.SizeAt, 8, 0x100000000ull},
        {"salt length 0", 9, 1, 0},
        {"salt length 255", 9, 1, 255},
        {"MAC length 0", L.MacLenAt, 1, 0},
        {"MAC length 255", L.MacLenAt, 1, 255},
    };
    for (const Row& r : rows) {
        auto changed = c;
        WriteLE(changed, r.at, r.width, r.value);
        WriteFile(Path("t.cry"), changed);
        const int code = DecryptFile(Path("t.cry"), Path("out"), kPassword, kSmallBuffer);
        EXPECT_NE(code, 0) << r.what;
        EXPECT_EQ(code & 0xF000, 0x6000) << r.what;
        EXPECT_FALSE(Exists(Path("out"))) << r.what;
        ::unlink(Path("out").c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, HostileLengthTest, ::testing::Values(0, kCompress),
                         [](const auto& p) { return std::string(p.param ? "Compressed" : "Plain"); });

} // namespace
} // namespace quarzel::testing
