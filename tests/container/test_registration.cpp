// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up registration of the engine classes and the choice of a cipher class by method value.
#include <gtest/gtest.h>

#include <thread>

#include "cipher/Cipher_Blowfish.h"
#include "cipher/Cipher_DES.h"
#include "cipher/Cipher_Rijndael.h"
#include "cipher/Cipher_Twofish.h"
#include "cipher/CryptoHash.h"
#include "ContainerTesting.h"

namespace quarzel::test {
namespace {

// Checks that the engine's classes can be found by their container identities after registration,
// and that a method value or name leads to the right cipher class. The registry and IdentityStart
// are process-wide state, so a test that clears or changes one of them puts it back before it
// ends. The method table and method value tests don't use this fixture, as they work on the table
// and not on the registry. Classes are compared by address throughout: a lookup has to return the
// very object that ClassType() gives.
class Registration : public RegisteredEngine {};

TEST_F(Registration, ContainerIdentitiesResolveToTheirClasses) {
    EXPECT_EQ(IdentityStart, 0x7A3F42CDu);
    struct Case {
        std::uint32_t identity;
        const TCryptoClass& cls;
        bool cipher;
    };
    const Case cases[] = {
        {0x4F15A976u, TCipher_Rijndael::ClassType(), true},
        {0xD1E16CE0u, TCipher_Blowfish::ClassType(), true},
        {0x9B178BB4u, TCipher_3DES::ClassType(), true},
        {0x81B84CADu, TCipher_Twofish::ClassType(), true},
        {0x4B7A306Cu, THash_SHA1::ClassType(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.cls.Identity(), c.identity) << c.cls.Name();
        EXPECT_EQ(&(c.cipher ? FindCipherClass(c.identity) : FindHashClass(c.identity)), &c.cls)
            << c.cls.Name();
    }
}

// The class has an identity of its own, yet a lookup must throw. The try block is used in place of
// EXPECT_THROW so that the message, with the identity as eight hex digits, can be compared as
// well.
TEST_F(Registration, SingleDesExistsButIsNotRegistered) {
    EXPECT_EQ(TCipher_1DES::ClassType().Identity(), 0xD9328CC9u);
    try {
        FindCipherClass(0xD9328CC9u);
        ADD_FAILURE() << "TCipher_1DES was found";
    } catch (const ECryptoException& e) {
        EXPECT_STREQ(e.what(), "Class D9328CC9 is not registered");
    }
}

TEST_F(Registration, RepeatedAndConcurrentCallsRegisterOnce) {
    const std::size_t before = RegisteredClassCount();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] { RegisterEngineClasses(); });
    // All threads must be joined before the count is read, and destroying a thread that is still
    // joinable would end the process.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(RegisteredClassCount(), before);
    EXPECT_EQ(IdentityStart, 0x7A3F42CDu);
}

// Registration must look at the registry's present state: a guard that ran it just once per
// process would leave the registry empty here. The five classes are the four ciphers and SHA-1.
// Registering again also leaves the registry filled for the tests that follow.
TEST_F(Registration, RegistersAgainAfterTheRegistryWasCleared) {
    ClearRegistry();
    EXPECT_THROW(FindCipherClass(0x4F15A976u), ECryptoException);
    RegisterEngineClasses();
    EXPECT_EQ(RegisteredClassCount(), 5u);
    EXPECT_EQ(&FindCipherClass(0x81B84CADu), &TCipher_Twofish::ClassType());
}

// The method table against sizes and identities known from outside it (the ciphers' published
// key lengths, the identities of existing containers), before any registration ran.
TEST(MethodTable, EachMethodNamesItsClassKeySizeAndContainerIdentity) {
    struct Case {
        const char* name;
        const char* keyword;
        const TCryptoClass& cls;
        std::int32_t keySize;
        std::uint32_t identity;
    };
    const Case cases[] = {
        {"AES 256", "aes", TCipher_Rijndael::ClassType(), 32, 0x4F15A976u},
        {"Blowfish", "blowfish", TCipher_Blowfish::ClassType(), 56, 0xD1E16CE0u},
        {"Triple-DES", "3des", TCipher_3DES::ClassType(), 24, 0x9B178BB4u},
        {"Twofish", "twofish", TCipher_Twofish::ClassType(), 32, 0x81B84CADu},
    };
    // This assertion stands before IdentityStart is changed. One that returned early between the
    // change and its restoring would leave the wrong value to later tests.
    ASSERT_EQ(Methods().size(), std::size(cases));
    const std::uint32_t start = IdentityStart;
    IdentityStart = IdentityStartAtLoad; // the identity a method names must not follow it
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const TMethod& m = Methods()[i];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(m.Name, c.name);
        EXPECT_STREQ(m.Keyword, c.keyword);
        EXPECT_EQ(&m.Class(), &c.cls);
        EXPECT_EQ(m.KeySize(), c.keySize);
        EXPECT_EQ(m.Identity(), c.identity);
        EXPECT_EQ(&MethodAt(static_cast<int>(i)), &m);
        EXPECT_EQ(MethodIndexOfCipherName(m.Class().Name()), static_cast<int>(i));
    }
    IdentityStart = start;
    // Blowfish has the longest key of the table: 56 bytes, against 32, 24 and 32.
    EXPECT_EQ(LargestMethodKeySize(), 56);
    // Valid indexes are 0 to 3, so -1 and 4 lie just outside on either side. An index out of range
    // gives the first method, AES, and doesn't throw.
    for (const int outside : {-1, 4, 0x10, 0x80})
        EXPECT_EQ(&MethodAt(outside), &Methods()[0]) << outside;
}

// Only the low four bits count: 0xC1 gives 1, Blowfish, and 0x1F3 gives 3, Twofish. Values 4 to 15
// fall back to AES, which covers -1 too, as its low bits are 15.
TEST(MethodValue, BitsZeroToThreeSelectTheCipherClass) {
    struct Case {
        int method;
        const TCryptoClass& cls;
    };
    const Case cases[] = {
        {0x00, TCipher_Rijndael::ClassType()}, {0x01, TCipher_Blowfish::ClassType()},
        {0x02, TCipher_3DES::ClassType()},     {0x03, TCipher_Twofish::ClassType()},
        {0x04, TCipher_Rijndael::ClassType()}, {0x0F, TCipher_Rijndael::ClassType()},
        {0xC1, TCipher_Blowfish::ClassType()}, {0x32, TCipher_3DES::ClassType()},
        {0x1F3, TCipher_Twofish::ClassType()}, {-1, TCipher_Rijndael::ClassType()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(&CipherClassOfMethod(c.method), &c.cls) << "method " << c.method;
}

// The whole name has to match apart from case, so a name one letter short gives -1. So do the
// single DES cipher, which is no method, and a hash class.
TEST(MethodValue, CipherNamesMapToMethodIndexIgnoringCase) {
    struct Case {
        const char* name;
        int index;
    };
    const Case cases[] = {
        {"TCipher_Rijndael", 0}, {"tcipher_blowfish", 1}, {"TCIPHER_3DES", 2},
        {"TCipher_Twofish", 3},  {"TCipher_1DES", -1},    {"", -1},
        {"TCipher_Twofis", -1},  {"THash_SHA1", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MethodIndexOfCipherName(c.name), c.index) << c.name;
}

} // namespace
} // namespace quarzel::test
