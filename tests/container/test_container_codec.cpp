// SPDX-License-Identifier: GPL-3.0-or-later
// The .cry codec: exact header bytes, an independent reading of what the writer produced, the
// round trip for every method, and each way a container can be refused.
#include <gtest/gtest.h>

#include "cipher/CryptoCipher.h"
#include "cipher/CryptoHash.h"
#include "ContainerTesting.h"

namespace quarzel::test {
namespace {

using container_test_seam::TScopedFixedSalt;

// Used with TScopedFixedSalt where a test compares exact bytes: with the salt pinned, the header
// and the derived key are the same in each run.
const Bytes kSalt = Unhex("000102030405060708090A0B0C0D0E0F");

// Parameters of one written container, filled by braces in this order; members left out keep their
// defaults, so {} is method 0 (AES) with the password "secret". The low bits of method choose the
// cipher, 0x40 adds the info block, 0x80 marks the data as compressed, and 0x10 and 0x20 are only
// carried along.
struct WriteCase {
    int method = 0;
    std::string password = "secret";
    std::int32_t attr = 0;
    std::uint64_t fileTime = 0;
};

// Splits a method value into the writer's fields. For 0xC3 the mode flags become 0xC0, both
// booleans are true and the class is Twofish. The cipher number never reaches the mode byte: the
// low nibble found there is the mode, so 0xC0 is stored as 0xC1.
TContainerFields WriterFields(const WriteCase& w) {
    TContainerFields f;
    f.FPwd = ToSecureBytes(w.password);
    f.FFileMode = static_cast<std::uint8_t>(w.method & 0xF0);
    f.FCompress = (w.method & 0x80) != 0;
    f.FFileInfo = (w.method & 0x40) != 0;
    f.FCipherClass = &CipherClassOfMethod(w.method);
    f.FAttr = w.attr;
    f.FFileTime = w.fileTime;
    return f;
}

// The writer as the encrypt worker calls it; data is what gets encrypted (already deflated when
// the method compresses).
Bytes Write(const WriteCase& w, const Bytes& data) {
    TContainerFields f = WriterFields(w);
    TMemoryStream src, dst;
    // Fill rewinds the stream after loading it, so the writer starts at the first byte of the
    // data.
    Fill(src, data);
    WriteContainer(f, src, dst);
    return Contents(dst);
}

// What one call of the reader left behind. The fields matter as much as the code, because the
// reader reports the cipher name, the mode flags, the stored attributes and the kind of failure
// through them.
struct ReadResult {
    int code = -1;
    Bytes dest;
    TContainerFields fields;
};

// Reads a container from memory with ZlibInflate as the stage. Bytes given in destBefore are in
// the destination before the call and leave its position at their end, so decoded data is appended
// to them; a test can then see what happens to content the reader did not write.
ReadResult Read(const Bytes& container, const std::string& password, const Bytes& destBefore = {}) {
    ReadResult r;
    r.fields.FPwd = ToSecureBytes(password);
    r.fields.FAttr = 0x1234; // values the worker set before the call
    r.fields.FFileTime = 0xABCDEF;
    TMemoryStream src, dst;
    Fill(src, container);
    dst.WriteBuffer(destBefore.data(), destBefore.size());
    r.code = ReadContainer(r.fields, src, dst, &ZlibInflate);
    r.dest = Contents(dst);
    return r;
}

// The fixture registers the engine classes before each test. The reader finds cipher and hash by
// the identities in the header, so without registration even a good container would be refused.
class ContainerCodec : public RegisteredEngine {};

TEST_F(ContainerCodec, HeaderBytesOfACompressedContainerWithInfoBlock) {
    const TScopedFixedSalt salt(ToSecure(kSalt));
    std::mt19937 gen(1);
    // Random bytes can stand in for deflated data here, as the writer encrypts what it is given
    // and does not look into it; the flag 0x80 only ends up in the mode byte.
    const Bytes compressed = Random(gen, 6699);
    const Bytes c = Write({0xC0, "pw", 0x20, 0x01DA9BBF17BA6000ull}, compressed);
    // 43 header bytes, 6699 of payload, one MAC length byte and 16 of MAC make 6759.
    ASSERT_EQ(c.size(), 6759u);
    // In order: cipher identity, mode byte, hash identity, salt length, salt, attribute byte, file
    // time and data size. Numbers are little-endian, so the size 6699, which is 0x1A2B, appears as
    // 2B 1A followed by six zero bytes.
    EXPECT_EQ(Hex(Bytes(c.begin(), c.begin() + 43)), "76A9154F"
                                                     "C1"
                                                     "6C307A4B"
                                                     "10"
                                                     "000102030405060708090A0B0C0D0E0F"
                                                     "20"
                                                     "0060BA17BF9BDA01"
                                                     "2B1A000000000000");
    // The MAC length byte directly follows the payload: 43 + 6699 = 6742.
    EXPECT_EQ(c[6742], 0x10);
}

TEST_F(ContainerCodec, EmptySourceGivesThe51ByteContainerWithTheMacOfTheStartVector) {
    const TScopedFixedSalt salt(ToSecure(kSalt));
    const Bytes c = Write({0, "pw"}, {});
    ASSERT_EQ(c.size(), 51u);
    // Without the info block the header is 4 + 1 + 4 + 1 + 16 + 8 = 34 bytes, nine fewer than with
    // it. The length byte and the 16-byte MAC bring the container to 51.
    EXPECT_EQ(Hex(Bytes(c.begin(), c.begin() + 34)), "76A9154F"
                                                     "01"
                                                     "6C307A4B"
                                                     "10"
                                                     "000102030405060708090A0B0C0D0E0F"
                                                     "0000000000000000");
    EXPECT_EQ(c[34], 16);
    const Bytes key = OracleKdfx(Bytes{'p', 'w'}, kSalt, 32);
    // The chaining register starts as the encryption of a block of FF bytes. With no payload
    // nothing moves it on, so the MAC is that start vector encrypted once more under the same key.
    const Bytes vector = OsslCrypt("AES-256-ECB", key, {}, Bytes(16, 0xFF), true);
    EXPECT_EQ(Hex(Bytes(c.begin() + 35, c.end())), Hex(OsslCrypt("AES-256-ECB", key, {}, vector, true)));
}

// Every method, read back by an independent implementation: identities, flags, salt, key
// derivation, payload and MAC.
TEST_F(ContainerCodec, WriterOutputMatchesAnIndependentReading) {
    std::mt19937 gen(7);
    // The lengths reach each path of the chaining for both block sizes: nothing at all, a tail
    // without a whole block (3), whole blocks only (16), and blocks plus a tail. 37 is two 16-byte
    // blocks or four 8-byte blocks with 5 bytes left over; 8197 does the same beyond 8192 bytes.
    for (const OracleMethod& m : OracleMethods())
        for (std::size_t n : {0u, 3u, 8u, 16u, 37u, 8192u + 5u}) {
            SCOPED_TRACE(std::string(m.name) + " length " + std::to_string(n));
            const Bytes plain = Random(gen, n);
            // Sets the info flag and both carried bits, so the mode byte expected below is 0x70
            // with the mode nibble 1, whichever cipher is used.
            const int method = m.method | 0x40 | 0x30;
            const Bytes c = Write({method, "correct horse", 0x21, 0x0123456789ABCDEFull}, plain);
            const ParsedContainer p = ParseContainer(c);
            // Nothing may follow the MAC; the parser itself would not object to extra bytes.
            EXPECT_EQ(p.end, c.size());
            EXPECT_EQ(p.cipherId, CipherClassOfMethod(m.method).Identity());
            EXPECT_EQ(p.mode, 0x71);
            EXPECT_EQ(p.hashId, 0x4B7A306Cu);
            EXPECT_EQ(p.salt.size(), 16u);
            EXPECT_EQ(p.attr, 0x21);
            EXPECT_EQ(p.fileTime, 0x0123456789ABCDEFull);
            EXPECT_EQ(p.dataSize, static_cast<std::int64_t>(n));
            // The salt is not pinned in this test, so the key has to be derived from the salt
            // found in the container.
            const Bytes key = OracleKdfx(
                Bytes{'c', 'o', 'r', 'r', 'e', 'c', 't', ' ', 'h', 'o', 'r', 's', 'e'}, p.salt, m.keySize);
            const OracleReading r = OracleDecodeCbcx(m, key, p.payload);
            EXPECT_EQ(Hex(r.plain), Hex(plain));
            // Comparing the MAC as well as the plaintext also covers the final register, which the
            // decoded bytes alone would not show.
            EXPECT_EQ(Hex(p.mac), Hex(r.mac));
        }
}

// No fixed salt is in force here. Key and start vector depend only on password and salt, so a
// repeated salt would turn equal input into equal containers.
TEST_F(ContainerCodec, FreshSaltForEveryContainer) {
    const Bytes a = Write({}, {1, 2, 3}), b = Write({}, {1, 2, 3});
    EXPECT_NE(Hex(ParseContainer(a).salt), Hex(ParseContainer(b).salt));
}

TEST_F(ContainerCodec, RoundTripForEveryMethodWithAndWithoutCompression) {
    std::mt19937 gen(3);
    for (int cls = 0; cls < MethodCount; ++cls)
        for (int flags : {0x00, 0x40, 0x80, 0xC0})
            for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 20000u}) {
                const int method = cls | flags;
                SCOPED_TRACE("method " + std::to_string(method) + " length " + std::to_string(n));
                // For odd lengths the random part is the smaller one: 17 gives 8 random bytes and
                // 9 letters, and 1 gives a single letter.
                Bytes plain = Random(gen, n / 2);
                plain.resize(n, 'a'); // compressible half
                // Deflating is the caller's part, while inflating happens inside the read through
                // the stage. The result is therefore compared with plain in both cases, not with
                // data.
                const Bytes data = (flags & 0x80) ? ZlibRawDeflate(plain) : plain;
                const Bytes c = Write({method, "pw", 0x20, 42}, data);
                const ReadResult r = Read(c, "pw");
                ASSERT_EQ(r.code, 0);
                EXPECT_EQ(Hex(r.dest), Hex(plain));
                EXPECT_EQ(r.fields.FCipherName, CipherClassOfMethod(cls).Name());
                // The reader reports only the flags; the mode nibble 1 stored beside them is
                // stripped.
                EXPECT_EQ(r.fields.FFileMode, flags);
                EXPECT_EQ(r.fields.FCompress, (flags & 0x80) != 0);
                EXPECT_EQ(r.fields.FFileInfo, (flags & 0x40) != 0);
                // With the info block the stored values replace the worker's, else they stay.
                EXPECT_EQ(r.fields.FAttr, (flags & 0x40) ? 0x20 : 0x1234);
                EXPECT_EQ(r.fields.FFileTime, (flags & 0x40) ? 42u : 0xABCDEFu);
            }
}

TEST_F(ContainerCodec, EmptySourceCompressedHasDataSizeTwo) {
    const Bytes deflated = ZlibRawDeflate({});
    // Raw deflate turns empty input into a two-byte final block. The payload of an empty
    // compressed source is thus not empty, and the reader still has something to decrypt and
    // inflate.
    ASSERT_EQ(Hex(deflated), "0300");
    const Bytes c = Write({0x80}, deflated);
    EXPECT_EQ(ParseContainer(c).dataSize, 2);
    const ReadResult r = Read(c, "secret");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.dest.empty());
}

// The limit is the key size of the cipher, so it differs by method: 32 bytes for AES, 24 for
// Triple-DES.
TEST_F(ContainerCodec, PasswordOfKeySizeWorksOneMoreByteFailsBeforeWriting) {
    for (int cls = 0; cls < MethodCount; ++cls) {
        const auto keySize = static_cast<std::size_t>(CipherClassOfMethod(cls).Context().KeySize);
        SCOPED_TRACE("method " + std::to_string(cls));
        const std::string exact(keySize, 'k');
        const Bytes c = Write({cls, exact}, {9, 8, 7});
        EXPECT_EQ(Read(c, exact).code, 0);

        TContainerFields f = WriterFields({cls, exact + "k"});
        TMemoryStream src, dst;
        Fill(src, {9, 8, 7});
        // Caught by hand instead of with EXPECT_THROW because the text of the exception is checked
        // too.
        try {
            WriteContainer(f, src, dst);
            ADD_FAILURE() << "a password of KeySize + 1 bytes was accepted";
        } catch (const ECryptoException& e) {
            EXPECT_STREQ(e.what(), "Keymaterial is too large for use (Security Issue)");
        }
        // The key must be set up before the header goes out; otherwise a refused password would
        // leave the start of a container behind.
        EXPECT_EQ(dst.Size(), 0);
    }
}

// The length limit binds the writer alone. In the reader a password that cannot be right, too long
// or empty, has to end as an ordinary mismatch, code 11.
TEST_F(ContainerCodec, ReaderAcceptsPasswordsOfAnyLength) {
    const Bytes c = Write({}, {1, 2, 3});
    EXPECT_EQ(Read(c, std::string(300, 'x')).code, 11); // wrong, but not refused for its length
    EXPECT_EQ(Read(c, "").code, 11);
}

TEST_F(ContainerCodec, SaltOfAnotherLengthIsReadWithThatLength) {
    std::mt19937 gen(5);
    // The salt length is stored in one byte, so 255 is the largest possible. The reader must go by
    // that byte and not assume 16, or every field after the salt would be read from the wrong
    // place.
    for (std::size_t len : {0u, 1u, 15u, 17u, 64u, 255u}) {
        // Lives for one pass of the loop, so each length gets its own pinned salt.
        const TScopedFixedSalt salt(ToSecure(Random(gen, len)));
        const Bytes plain = Random(gen, 40);
        const Bytes c = Write({3}, plain);
        EXPECT_EQ(ParseContainer(c).salt.size(), len);
        const ReadResult r = Read(c, "secret");
        EXPECT_EQ(r.code, 0) << "salt of " << len << " bytes";
        EXPECT_EQ(Hex(r.dest), Hex(plain));
    }
}

// Without compression the payload is decoded straight into the destination before the MAC can be
// compared. A mismatch therefore leaves garbage of full length there, unlike a truncated
// container, whose output is wiped.
TEST_F(ContainerCodec, WrongPasswordLeavesTheWronglyDecodedPayloadAndGives11) {
    std::mt19937 gen(11);
    const Bytes plain = Random(gen, 1000);
    for (int cls = 0; cls < MethodCount; ++cls) {
        const Bytes c = Write({cls, "right"}, plain);
        const ReadResult r = Read(c, "wrong");
        EXPECT_EQ(r.code, 11);
        ASSERT_EQ(r.dest.size(), plain.size());
        EXPECT_NE(Hex(r.dest), Hex(plain));
        EXPECT_NE(Hex(r.dest), Hex(Bytes(plain.size(), 0))) << "not wiped";
        // Exactly what the cipher decodes under the wrong key.
        const ParsedContainer p = ParseContainer(c);
        // Indexing by method number relies on the oracle list being in the order of those numbers,
        // 0 to 3.
        const OracleMethod& m = OracleMethods()[static_cast<std::size_t>(cls)];
        EXPECT_EQ(Hex(r.dest),
                  Hex(OracleDecodeCbcx(m, OracleKdfx({'w', 'r', 'o', 'n', 'g'}, p.salt, m.keySize), p.payload)
                          .plain));
    }
}

// With compression the decoded bytes go to the stage first, so on a MAC mismatch nothing reaches
// the destination, in contrast to the uncompressed case above.
TEST_F(ContainerCodec, WrongPasswordOnACompressedContainerLeavesDestEmpty) {
    const Bytes c = Write({0x80, "right"}, ZlibRawDeflate(Bytes(5000, 'z')));
    const ReadResult r = Read(c, "wrong");
    EXPECT_EQ(r.code, 11);
    EXPECT_TRUE(r.dest.empty());
}

TEST_F(ContainerCodec, PayloadThatDoesNotInflateGivesTheStageCode) {
    // The low bits of the first FF byte announce a block type that deflate reserves, so inflate
    // fails at once and ZlibInflate gives 0x104. The password is right and the MAC matches, which
    // is why the stage's code comes through instead of 11.
    const Bytes c = Write({0x80}, Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Read(c, "secret").code, 0x104);
}

// Files that are no container, or name a class that is not registered: 5 and Dest wiped (an
// empty destination stays empty).
TEST_F(ContainerCodec, ForeignOrUnregisteredGives5) {
    const Bytes good = Write({}, Bytes(100, 1));
    // Copies the good container and overwrites four bytes with a little-endian word. Offset 0 is
    // the cipher identity; offset 5 is the hash identity, behind the cipher identity and the mode
    // byte.
    auto withWord = [&](std::size_t offset, std::uint32_t v) {
        Bytes c = good;
        for (int i = 0; i < 4; ++i)
            c[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        return c;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        TFileFault fault; // what the reader tells the worker about it
    };
    // The cipher identity is judged first: an unknown one means an unknown format, while a known
    // cipher with an unknown hash means an unknown method. The 13-byte text is shorter than a
    // header but has four bytes to be judged by, so it counts as foreign, not truncated. The three
    // bytes are the start of the AES identity and cannot be judged.
    const Case cases[] = {
        {"empty file", {}, TFileFault::ffTruncated},
        {"three bytes", {0x76, 0xA9, 0x15}, TFileFault::ffTruncated},
        {"text", Bytes{'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n'},
         TFileFault::ffUnknownFormat},
        {"single DES (exists, not registered)", withWord(0, 0xD9328CC9u), TFileFault::ffUnknownFormat},
        {"the hash identity as cipher", withWord(0, 0x4B7A306Cu), TFileFault::ffUnknownFormat},
        {"AES under the load-time start value", withWord(0, 0x88C55CCFu), TFileFault::ffUnknownFormat},
        {"a cipher identity as hash", withWord(5, 0x4F15A976u), TFileFault::ffUnknownMethod},
        {"SHA-0 as hash (not registered)", withWord(5, THash_SHA::ClassType().Identity()),
         TFileFault::ffUnknownMethod},
    };
    for (const Case& c : cases) {
        const ReadResult r = Read(c.bytes, "secret");
        EXPECT_EQ(r.code, 5) << c.what;
        EXPECT_TRUE(r.dest.empty()) << c.what;
        EXPECT_EQ(r.fields.FFault, c.fault) << c.what;
        EXPECT_FALSE(r.fields.FFailureText.empty()) << c.what;
    }
}

TEST_F(ContainerCodec, UnregisteredCipherIsNotAnnounced) {
    TContainerFields f;
    int calls = 0;
    f.OnCipherName = [&] { ++calls; };
    TMemoryStream src, dst;
    // The single DES identity 0xD9328CC9 in file order, followed by a mode byte.
    Fill(src, Bytes{0xC9, 0x8C, 0x32, 0xD9, 0x01});
    EXPECT_EQ(ReadContainer(f, src, dst, &ZlibInflate), 5);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(f.FCipherName.empty());
}

TEST_F(ContainerCodec, CipherNameIsAnnouncedBeforeDecoding) {
    const Bytes c = Write({3}, Bytes(50, 7));
    TContainerFields f;
    f.FPwd = ToSecureBytes("secret");
    TMemoryStream src, dst;
    Fill(src, c);
    int calls = 0;
    // Runs inside ReadContainer, so it sees the state at that moment: the name is already set and
    // the destination is still empty.
    f.OnCipherName = [&] {
        ++calls;
        EXPECT_EQ(f.FCipherName, "TCipher_Twofish");
        EXPECT_EQ(dst.Size(), 0);
    };
    EXPECT_EQ(ReadContainer(f, src, dst, &ZlibInflate), 0);
    EXPECT_EQ(calls, 1);
}

// A container cut at every length: each field, the payload and the MAC missing in part.
TEST_F(ContainerCodec, TruncatedAnywhereGives5AndWipesWhatWasWritten) {
    std::mt19937 gen(13);
    // AES with the info block, Triple-DES with 8-byte blocks and no info block, and Twofish with
    // info block and compression, so the cuts fall into different layouts.
    for (int method : {0x40, 0x02, 0xC3}) {
        const Bytes plain = Random(gen, 45);
        const Bytes c = Write({method, "pw", 0x20, 99}, (method & 0x80) ? ZlibRawDeflate(plain) : plain);
        for (std::size_t len = 0; len < c.size(); ++len) {
            const ReadResult r = Read(Bytes(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(len)), "pw");
            ASSERT_EQ(r.code, 5) << "method " << method << " cut at " << len;
            // How much was written depends on where the cut fell, so the output is compared with
            // zeros of its own length; an empty output passes as well.
            ASSERT_EQ(r.dest, Bytes(r.dest.size(), 0)) << "cut at " << len;
            ASSERT_EQ(r.fields.FFault, TFileFault::ffTruncated) << "cut at " << len;
        }
        // The uncut container must still read, or the failures above would prove nothing about the
        // cuts.
        EXPECT_EQ(Read(c, "pw").code, 0);
    }
}

TEST_F(ContainerCodec, FailureAfterDecodingWipesTheWholeDestination) {
    const Bytes c = Write({}, Bytes(3000, 0x5A));
    // Only the last MAC byte is missing, so all 3000 payload bytes are decoded before the reader
    // notices. The ten bytes that were there before are wiped along with them.
    const ReadResult r = Read(Bytes(c.begin(), c.end() - 1), "secret", Bytes(10, 0xEE));
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.dest.size(), 3010u); // what the stream held, wiped, length kept
    EXPECT_EQ(r.dest, Bytes(3010, 0));
}

// A progress handler that raises ends reading with 5. Stopped on purpose (a cancel), the
// destination is left for its owner to discard; any other exception wipes it as above.
TEST_F(ContainerCodec, ProgressThatRaisesEndsReading) {
    // Raises on the third report, when part of the five-chunk payload has been decoded. The flag
    // chooses between the exception that means a cancel and an unrelated one.
    struct TRaising final : ICryptoProgress {
        bool stop;
        int calls = 0;
        explicit TRaising(bool s) : stop(s) {}
        void ReportProgress(std::int64_t, std::int64_t, std::int64_t) override {
            if (++calls == 3) {
                if (stop) throw ECodingStopped();
                throw std::runtime_error("handler failed");
            }
        }
    };
    const Bytes plain(5 * 8192, 0x5A);
    const Bytes c = Write({}, plain);
    for (bool stop : {true, false}) {
        TContainerFields f;
        f.FPwd = ToSecureBytes("secret");
        TMemoryStream src, dst;
        Fill(src, c);
        TRaising progress(stop);
        TMemoryInflateSink sink(dst, &ZlibInflate);
        EXPECT_EQ(ReadContainer(f, src, dst, sink, &progress), 5);
        const Bytes out = Contents(dst);
        ASSERT_GT(out.size(), 0u) << "chunks were decoded before the third report";
        ASSERT_LT(out.size(), plain.size());
        // A cancel leaves the correctly decoded beginning in place, bytes of 0x5A; after the other
        // exception the same stretch holds zeros.
        EXPECT_EQ(out, stop ? Bytes(out.size(), 0x5A) : Bytes(out.size(), 0)) << stop;
    }
}

TEST_F(ContainerCodec, MacLengthByteOtherThanBufferSize) {
    const Bytes c = Write({}, Bytes(64, 3)); // AES: 16-byte MAC at the end
    // The container has 34 + 64 + 1 + 16 = 115 bytes, so the length byte is at 98, right behind
    // the payload.
    const std::size_t lenAt = c.size() - 17;
    Bytes shorter(c.begin(), c.end() - 8); // length byte 8, eight MAC bytes present
    shorter[lenAt] = 8;
    // The eight bytes kept are the true start of the MAC, yet a matching prefix is not accepted as
    // a match.
    EXPECT_EQ(Read(shorter, "secret").code, 11);
    Bytes longer = c; // length byte 17, only 16 bytes there
    longer[lenAt] = 17;
    // The field runs past the end of the file, which is truncation and not a mismatch.
    EXPECT_EQ(Read(longer, "secret").code, 5);
    Bytes longerPresent = c; // length byte 17 with 17 bytes there
    longerPresent[lenAt] = 17;
    longerPresent.push_back(0);
    EXPECT_EQ(Read(longerPresent, "secret").code, 11);
}

// Mode nibbles 9..15 name no mode: the payload passes unchanged and the MAC does not match.
TEST_F(ContainerCodec, ModeNibbleOutsideTheNineModesGives11) {
    const Bytes plain(40, 0x33);
    const Bytes c = Write({}, plain);
    const ParsedContainer p = ParseContainer(c);
    for (std::uint8_t nibble = 9; nibble <= 15; ++nibble) {
        Bytes patched = c;
        // Byte 4 is the mode byte; the flags in its high half are kept so that only the mode
        // changes.
        patched[4] = static_cast<std::uint8_t>((patched[4] & 0xF0) | nibble);
        const ReadResult r = Read(patched, "secret");
        EXPECT_EQ(r.code, 11) << "nibble " << int(nibble);
        EXPECT_EQ(Hex(r.dest), Hex(p.payload)) << "nibble " << int(nibble);
    }
}

TEST_F(ContainerCodec, BitsFourAndFiveOfTheModeByteChangeNothingWhenReading) {
    const Bytes plain(77, 0x44);
    for (int bits : {0x10, 0x20, 0x30}) {
        const Bytes c = Write({bits | 1}, plain);
        // The 1 expected here is the mode nibble, not the Blowfish method number, which happens to
        // be 1 too.
        EXPECT_EQ(c[4], 0x01 | bits);
        const ReadResult r = Read(c, "secret");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(Hex(r.dest), Hex(plain));
        EXPECT_EQ(r.fields.FFileMode, bits);
    }
}

TEST_F(ContainerCodec, NegativeDataSizeGives5) {
    Bytes c = Write({}, Bytes(20, 1));
    // Without an info block the data size follows 4 + 1 + 4 + 1 + 16 = 26 bytes and takes eight.
    // All FF bytes make it -1 as a signed number.
    for (int i = 26; i < 34; ++i)
        c[static_cast<std::size_t>(i)] = 0xFF;
    const ReadResult r = Read(c, "secret");
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.dest, Bytes(r.dest.size(), 0));
}

// A destination that grows to a limited size only, like a full disk (overwriting is possible).
class FullDisk : public TMemoryStream {
  public:
    // Its reads and writes are not plain copies of its storage.
    bool HasContiguousStorage() const noexcept override { return false; }
    explicit FullDisk(std::size_t room) : FRoom(room) {}
    std::size_t Write(const void* buffer, std::size_t count) override {
        // Refuses a write as a whole before storing any of it, so the content always ends at a
        // completed write. Rewriting bytes below the limit still works, which wiping depends on.
        if (static_cast<std::size_t>(Position()) + count > FRoom) throw EWriteError("disk full", 28);
        return TMemoryStream::Write(buffer, count);
    }

  private:
    std::size_t FRoom;
};

TEST_F(ContainerCodec, WriteFailureReachesTheWriterCaller) {
    // The disk fills at the first byte, inside the cipher identity, inside the data size field,
    // after the first 8192 payload bytes, and after the whole payload with only the MAC field
    // left.
    for (std::size_t room : {0u, 3u, 30u, 34u + 8192u, 34u + 10000u}) {
        TContainerFields f = WriterFields({});
        TMemoryStream src;
        Fill(src, Bytes(10000, 1));
        FullDisk dst(room);
        // The writer lets the exception out to its caller, whereas the reader turns the same
        // failure into code 5.
        EXPECT_THROW(WriteContainer(f, src, dst), EWriteError) << "room " << room;
    }
}

TEST_F(ContainerCodec, WriteFailureWhileDecodingGives5) {
    const Bytes c = Write({}, Bytes(20000, 2));
    TContainerFields f;
    f.FPwd = ToSecureBytes("secret");
    TMemoryStream src;
    Fill(src, c);
    // The first chunk of 8192 bytes fits; the second would end at 16384 and is refused.
    FullDisk dst(10000);
    EXPECT_EQ(ReadContainer(f, src, dst, &ZlibInflate), 5);
    EXPECT_EQ(Contents(dst), Bytes(8192, 0)) << "the chunk written before the failure is wiped";
    // Not the container's fault: the stream's own text is kept for the detail line.
    EXPECT_EQ(f.FFault, TFileFault::ffNone);
    EXPECT_EQ(f.FFailureText, "disk full");
}

// A sink that records how the reader uses it.
class RecordingSink : public ICompressedSink {
  public:
    explicit RecordingSink(int code) : FCode(code) {}
    // Receives the decrypted but still deflated payload, which the test can then compare byte for
    // byte.
    TStream& Target() override { return FTarget; }
    int Finish(bool macMatched) override {
        FCalls.push_back(macMatched);
        return FCode;
    }
    // One entry for each call of Finish, holding the flag it was given, so the size shows how
    // often it was called.
    std::vector<bool> FCalls;
    TMemoryStream FTarget;

  private:
    int FCode;
};

TEST_F(ContainerCodec, CompressedPayloadGoesToTheSinkWhichIsFinishedOnce) {
    const Bytes deflated = ZlibRawDeflate(Bytes(3000, 'q'));
    const Bytes c = Write({0x81, "pw"}, deflated);
    struct Case {
        const char* what;
        Bytes container;
        std::string pwd;
        int sinkCode;
        int expected;
        bool matched;
    };
    // The code given to the sink is returned only if the MAC matched. In the truncated case the
    // sink must still be finished, with false, so that it can clean up although reading ended in
    // an exception.
    const Case cases[] = {
        {"success", c, "pw", 0, 0, true},
        {"stage code when the MAC matched", c, "pw", 0x107, 0x107, true},
        {"MAC mismatch wins over the stage code", c, "bad", 0x107, 11, false},
        {"exception: truncated", Bytes(c.begin(), c.end() - 3), "pw", 0, 5, false},
    };
    for (const Case& k : cases) {
        RecordingSink sink(k.sinkCode);
        TContainerFields f;
        f.FPwd = ToSecureBytes(k.pwd);
        TMemoryStream src, dst;
        Fill(src, k.container);
        EXPECT_EQ(ReadContainer(f, src, dst, sink), k.expected) << k.what;
        // Comparing with a list of one element checks two things: Finish was called exactly once,
        // and with the right flag.
        EXPECT_EQ(sink.FCalls, std::vector<bool>{k.matched}) << k.what;
        // The recording sink keeps the data to itself, so any byte in the destination would have
        // come from the reader bypassing it.
        EXPECT_EQ(dst.Size(), 0) << k.what;
        if (k.expected == 0) {
            EXPECT_EQ(Hex(Contents(sink.FTarget)), Hex(deflated));
        }
    }
}

TEST_F(ContainerCodec, UncompressedContainerDoesNotTouchTheSink) {
    const Bytes c = Write({1}, Bytes(30, 1));
    // The sink would answer with an error code, so the 0 expected below also shows that its answer
    // was not used.
    RecordingSink sink(0x104);
    TContainerFields f;
    f.FPwd = ToSecureBytes("secret");
    TMemoryStream src, dst;
    Fill(src, c);
    EXPECT_EQ(ReadContainer(f, src, dst, sink), 0);
    EXPECT_TRUE(sink.FCalls.empty());
}

} // namespace
} // namespace quarzel::test
