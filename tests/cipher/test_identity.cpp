// SPDX-License-Identifier: GPL-3.0-or-later
// Class identities, the class registry and class operations on descriptors.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cipher/Cipher_Blowfish.h"
#include "cipher/Cipher_DES.h"
#include "cipher/Cipher_Rijndael.h"
#include "cipher/Cipher_Twofish.h"
#include "cipher/CryptoHash.h"
#include "support/MessageOf.h"

namespace quarzel {
namespace {

constexpr std::uint32_t kSystemStart = 0x7A3F42CD;

// Stand-ins named like the cipher classes that live elsewhere: the identity depends on the name only.
const TCryptoClass& NamedCipher(const char* name) {
    static std::vector<std::unique_ptr<TCryptoClass>> keep;
    for (auto& c : keep)
        if (c->Name() == name) return *c;
    keep.push_back(std::make_unique<TCryptoClass>(name, &TCryptoCipher::ClassType(), nullptr));
    return *keep.back();
}

// Every test starts with an empty registry and the start value it found, and leaves them so.
class Registry : public ::testing::Test {
  protected:
    void SetUp() override {
        FSavedStart = IdentityStart;
        ClearRegistry();
    }
    void TearDown() override {
        ClearRegistry();
        IdentityStart = FSavedStart;
    }
    std::uint32_t FSavedStart = 0;
};

using quarzel::testing::MessageOf;

TEST(Identity, StartValueAtLoad) {
    EXPECT_EQ(IdentityStart, 0x25844852u);
}

TEST(Identity, TableOfTheSixClasses) {
    struct Case {
        const char* name;
        std::uint32_t identity;
    };
    const Case cases[] = {
        {"TCipher_Rijndael", 0x4F15A976}, {"TCipher_Blowfish", 0xD1E16CE0}, {"TCipher_3DES", 0x9B178BB4},
        {"TCipher_Twofish", 0x81B84CAD},  {"THash_SHA1", 0x4B7A306C},       {"TCipher_1DES", 0xD9328CC9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeIdentity(c.name, kSystemStart), c.identity) << c.name;
}

TEST_F(Registry, DescriptorIdentityFollowsTheCurrentStartValue) {
    IdentityStart = kSystemStart;
    EXPECT_EQ(TCipher_Rijndael::ClassType().Identity(), 0x4F15A976u);
    EXPECT_EQ(THash_SHA1::ClassType().Identity(), 0x4B7A306Cu);
    EXPECT_EQ(NamedCipher("TCipher_Twofish").Identity(), 0x81B84CADu);
    // An instance answers for its class.
    TCipher_Rijndael aes;
    EXPECT_EQ(aes.Identity(), 0x4F15A976u);
    IdentityStart = IdentityStartAtLoad;
    EXPECT_EQ(TCipher_Rijndael::ClassType().Identity(), 0x88C55CCFu);
}

TEST_F(Registry, TheEngineClassesCarryTheirTableIdentities) {
    // The descriptors' names are part of the file format through these values.
    IdentityStart = kSystemStart;
    struct Case {
        const TCryptoClass& cls;
        std::uint32_t identity;
    };
    const Case cases[] = {
        {TCipher_Rijndael::ClassType(), 0x4F15A976}, {TCipher_Blowfish::ClassType(), 0xD1E16CE0},
        {TCipher_3DES::ClassType(), 0x9B178BB4},     {TCipher_Twofish::ClassType(), 0x81B84CAD},
        {THash_SHA1::ClassType(), 0x4B7A306C},       {TCipher_1DES::ClassType(), 0xD9328CC9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.cls.Identity(), c.identity) << c.cls.Name();
}

TEST(Identity, CaseOfTheNameAndZPaddingDoNotCount) {
    // The name is upper-cased and left-padded with 'Z', so these spellings are one identity.
    EXPECT_EQ(ComputeIdentity("tcipher_rijndael", kSystemStart), 0x4F15A976u);
    EXPECT_EQ(ComputeIdentity("ZZTCipher_Rijndael", kSystemStart), 0x4F15A976u);
    EXPECT_NE(ComputeIdentity("TCipher_Rijndae", kSystemStart), 0x4F15A976u);
}

TEST_F(Registry, StartUpRegistersAtLoadValueAndLooksUpAtSystemValue) {
    const TCryptoClass* five[] = {&TCipher_Rijndael::ClassType(), &NamedCipher("TCipher_Blowfish"),
                                  &NamedCipher("TCipher_3DES"), &NamedCipher("TCipher_Twofish"),
                                  &THash_SHA1::ClassType()};
    IdentityStart = IdentityStartAtLoad;
    RegisterClassList({five[0], five[1], five[2], five[3], five[4]});
    IdentityStart = kSystemStart;
    EXPECT_EQ(RegisteredClassCount(), 5u);
    EXPECT_EQ(&FindCipherClass(0x4F15A976), five[0]);
    EXPECT_EQ(&FindCipherClass(0xD1E16CE0), five[1]);
    EXPECT_EQ(&FindCipherClass(0x9B178BB4), five[2]);
    EXPECT_EQ(&FindCipherClass(0x81B84CAD), five[3]);
    EXPECT_EQ(&FindHashClass(0x4B7A306C), five[4]);
    // The identity a start-up-less reader would have written is not accepted.
    EXPECT_EQ(MessageOf([] { FindCipherClass(0x88C55CCF); }), "Class 88C55CCF is not registered");
}

TEST_F(Registry, LookupFailuresNameTheIdentityInHex) {
    IdentityStart = kSystemStart;
    RegisterClassList({&TCipher_Rijndael::ClassType(), &THash_SHA1::ClassType()});
    struct Case {
        std::uint32_t identity;
        bool asCipher;
        const char* message;
    };
    const Case cases[] = {
        {0x4B7A306C, true, "Class 4B7A306C is not registered"},  // a hash asked for as a cipher
        {0x4F15A976, false, "Class 4F15A976 is not registered"}, // a cipher asked for as a hash
        {0xD9328CC9, true, "Class D9328CC9 is not registered"},  // single DES is never registered
        {0x0000ABCD, true, "Class 0000ABCD is not registered"},  // leading zeros kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageOf([&] { c.asCipher ? FindCipherClass(c.identity) : FindHashClass(c.identity); }),
                  c.message);
    }
    EXPECT_EQ(&FindClassByIdentity(0x4B7A306C, TCryptoObject::ClassType()), &THash_SHA1::ClassType());
}

TEST_F(Registry, RegisteringTwiceKeepsOneEntry) {
    Register(THash_SHA1::ClassType());
    THash_SHA1::ClassType().Register();
    RegisterClassList({&THash_SHA1::ClassType(), nullptr});
    EXPECT_EQ(RegisteredClassCount(), 1u);
}

TEST_F(Registry, CollisionNamesRegisteredClassFirst) {
    // Upper-casing makes these two distinct classes collide.
    const TCryptoClass first("TCipher_Alpha", &TCryptoCipher::ClassType(), nullptr);
    const TCryptoClass second("TCIPHER_ALPHA", &TCryptoCipher::ClassType(), nullptr);
    Register(first);
    EXPECT_EQ(MessageOf([&] { Register(second); }),
              "Another class \"TCipher_Alpha\" with the same identity as \"TCIPHER_ALPHA\" has already been "
              "registered.");
    EXPECT_EQ(RegisteredClassCount(), 1u);
}

TEST_F(Registry, ClassListSkipsEntriesOutsideTheEngineTree) {
    const TCryptoClass foreign("TForeign", nullptr, nullptr);
    RegisterClassList({nullptr, &foreign, &TCipher_Rijndael::ClassType()});
    EXPECT_EQ(RegisteredClassCount(), 1u);
}

TEST_F(Registry, ClassOperationsWithoutAnInstance) {
    IdentityStart = kSystemStart;
    Register(TCipher_Rijndael::ClassType());
    const TCryptoClass& cls = FindCipherClass(0x4F15A976);
    const TCipherContext ctx = cls.Context();
    EXPECT_EQ(ctx.KeySize, 32);
    EXPECT_EQ(ctx.BlockSize, 16);
    EXPECT_EQ(ctx.BufferSize, 16);
    EXPECT_EQ(ctx.UserSize, 480);
    EXPECT_FALSE(ctx.UserSave);

    std::unique_ptr<TCryptoCipher> cipher = cls.CreateAs<TCryptoCipher>();
    ASSERT_NE(cipher, nullptr);
    EXPECT_EQ(&cipher->ClassInfo(), &TCipher_Rijndael::ClassType());
    EXPECT_EQ(cipher->State(), csNew);
    EXPECT_EQ(cipher->Mode(), cmCTSx);
    EXPECT_EQ(cipher->InitVectorSize(), 16);

    EXPECT_TRUE(cls.InheritsFrom(TCryptoCipher::ClassType()));
    EXPECT_TRUE(cls.InheritsFrom(TCryptoObject::ClassType()));
    EXPECT_FALSE(cls.InheritsFrom(TCryptoHash::ClassType()));
    EXPECT_TRUE(THash_SHA1::ClassType().InheritsFrom(THash_SHA::ClassType()));

    // Creating an abstract class, asking a hash for cipher sizes, or creating as the wrong type fail.
    EXPECT_THROW(TCryptoCipher::ClassType().Create(), ECryptoException);
    EXPECT_THROW(THash_SHA1::ClassType().Context(), ECryptoException);
    EXPECT_THROW(THash_SHA1::ClassType().CreateAs<TCryptoCipher>(), ECryptoException);
}

// Each engine cipher class against its known name, parent and sizes: the descriptor, an instance
// made through it and the instance's working area agree (Triple-DES builds its own sizes, not
// those of the single DES it derives from).
TEST(CipherClasses, DescriptorInstanceAndSizesAgree) {
    struct Case {
        const TCryptoClass& cls;
        const char* name;
        const TCryptoClass& parent;
        TCipherContext sizes;
    };
    const Case cases[] = {
        {TCipher_Rijndael::ClassType(),
         "TCipher_Rijndael",
         TCryptoCipher::ClassType(),
         {32, 16, 16, 480, false}},
        {TCipher_Blowfish::ClassType(),
         "TCipher_Blowfish",
         TCryptoCipher::ClassType(),
         {56, 8, 8, 4168, false}},
        {TCipher_Twofish::ClassType(),
         "TCipher_Twofish",
         TCryptoCipher::ClassType(),
         {32, 16, 16, 4256, false}},
        {TCipher_1DES::ClassType(), "TCipher_1DES", TCryptoCipher::ClassType(), {8, 8, 8, 256, false}},
        {TCipher_3DES::ClassType(), "TCipher_3DES", TCipher_1DES::ClassType(), {24, 8, 8, 768, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cls.Name(), c.name);
        EXPECT_EQ(c.cls.Parent(), &c.parent);
        EXPECT_FALSE(c.cls.IsAbstract());
        const auto expectSizes = [&](const TCipherContext& got) {
            EXPECT_EQ(got.KeySize, c.sizes.KeySize);
            EXPECT_EQ(got.BlockSize, c.sizes.BlockSize);
            EXPECT_EQ(got.BufferSize, c.sizes.BufferSize);
            EXPECT_EQ(got.UserSize, c.sizes.UserSize);
            EXPECT_EQ(got.UserSave, c.sizes.UserSave);
        };
        expectSizes(c.cls.Context());
        const std::unique_ptr<TCryptoCipher> cipher = c.cls.CreateAs<TCryptoCipher>();
        EXPECT_EQ(&cipher->ClassInfo(), &c.cls);
        expectSizes(cipher->Context());
        EXPECT_EQ(cipher->InitVectorSize(), c.sizes.BufferSize);
    }
    // A class derived from another cipher is still that cipher for a look-up by base.
    EXPECT_TRUE(TCipher_3DES::ClassType().InheritsFrom(TCipher_1DES::ClassType()));
    EXPECT_FALSE(TCipher_1DES::ClassType().InheritsFrom(TCipher_3DES::ClassType()));
}

} // namespace
} // namespace quarzel
