// SPDX-License-Identifier: GPL-3.0-or-later
// The strength estimate: what a guess costs for each method, the estimate's order over known
// passwords, and the time in words around each of its thresholds, in both languages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/PasswordStrength.h"
#include "env/Translate.h"

namespace quarzel {
namespace {

constexpr int kAes = 0, kBlowfish = 1, kTripleDes = 2, kTwofish = 3;
constexpr double kDay = 86400, kYear = kWeakBelowSeconds, kMonth = kYear / 12;

TEST(GuessCost, KeyDerivationBlocksFollowTheMessageLengths) {
    // Byte i hashes 32 + i + password bytes; one block holds up to 55 message bytes, two 119.
    const struct {
        int KeySize, Password, Blocks;
    } cases[] = {
        {1, 0, 1},     {24, 0, 24},               // every message of a 24-byte key fits one block
        {25, 0, 26},   {32, 0, 40},               // from byte 24 on two blocks each
        {32, 8, 48},   {56, 0, 88}, {32, 32, 64}, // the longest AES password: two blocks each
        {56, 56, 136}, // the longest Blowfish password: bytes 32 and up need three blocks
    };
    for (const auto& c : cases)
        EXPECT_EQ(KdfSha1Blocks(c.KeySize, c.Password), c.Blocks) << c.KeySize << " " << c.Password;
}

TEST(GuessCost, BlowfishKeySetupMakesItsGuessesTheDearest) {
    const TGuessCost &aes = GuessCostOf(kAes), &bf = GuessCostOf(kBlowfish), &des = GuessCostOf(kTripleDes),
                     &two = GuessCostOf(kTwofish);
    EXPECT_EQ(aes.KdfBlocks, 40);
    EXPECT_EQ(des.KdfBlocks, 24);
    EXPECT_EQ(bf.KdfBlocks, 88);
    // Hundreds of millions of guesses a second on one card, as the README says.
    EXPECT_GT(aes.GuessesPerSecond, 1e9);
    EXPECT_LT(aes.GuessesPerSecond, 1.5e9);
    EXPECT_GT(des.GuessesPerSecond, aes.GuessesPerSecond); // a shorter key, fewer blocks
    EXPECT_LT(two.GuessesPerSecond, aes.GuessesPerSecond); // the same blocks, a dearer key setup
    EXPECT_GT(aes.GuessesPerSecond / bf.GuessesPerSecond, 50);
    EXPECT_LT(aes.GuessesPerSecond / bf.GuessesPerSecond, 200);
    // An index outside the methods is AES, as everywhere.
    EXPECT_EQ(GuessCostOf(9).GuessesPerSecond, aes.GuessesPerSecond);
}

TEST(Estimate, KnownPasswordsInTheirOrderAndBounds) {
    // The C port's figures differ from the original's: bounds and order only.
    const struct {
        const char* Pwd;
        double AtLeast, Below;
    } cases[] = {
        {"", 0, 0.001},
        {"password", 0, 4},
        {"password1", 0, 8},
        {"12345678", 0, 8},
        {"qwertzuiop", 5, 30},
        {"Tr0ub4dor&3", 30, 60},
        {"correcthorsebatterystaple", 35, 65},
        {"correct horse battery staple", 55, 90},
        {"7g21OjeVRMR1xzO7aqjgad", 100, 140}, // 22 generated characters
        {"Zürich2024!", 20, 70},              // UTF-8 is taken
    };
    double previous = -1;
    for (const auto& c : cases) {
        const double bits = EntropyBits(c.Pwd);
        EXPECT_GE(bits, c.AtLeast) << c.Pwd;
        EXPECT_LT(bits, c.Below) << c.Pwd;
    }
    for (const char* p :
         {"password", "password1", "Tr0ub4dor&3", "correct horse battery staple", "7g21OjeVRMR1xzO7aqjgad"}) {
        const double bits = EntropyBits(p);
        EXPECT_GT(bits, previous) << p;
        previous = bits;
    }
}

TEST(Estimate, SameBitsHoldOutLongerWhereAGuessCostsMore) {
    const double bits = 60;
    EXPECT_DOUBLE_EQ(SecondsToGuess(bits, kAes), std::exp2(bits - 1) / GuessCostOf(kAes).GuessesPerSecond);
    EXPECT_GT(SecondsToGuess(bits, kBlowfish), 50 * SecondsToGuess(bits, kAes));
    EXPECT_LT(SecondsToGuess(bits, kTripleDes), SecondsToGuess(bits, kAes));
    EXPECT_DOUBLE_EQ(SecondsToGuess(bits + 1, kAes), 2 * SecondsToGuess(bits, kAes));

    // Weak: under a year at the method's rate, decided on the exact time.
    const double yearBits = std::log2(kYear * GuessCostOf(kAes).GuessesPerSecond) + 1;
    EXPECT_TRUE(EstimateOfBits(yearBits - 0.01, kAes).Weak);
    EXPECT_FALSE(EstimateOfBits(yearBits + 0.01, kAes).Weak);
    // The same bits that are weak for AES hold out a century against Blowfish's key setup.
    EXPECT_FALSE(EstimateOfBits(yearBits - 0.01, kBlowfish).Weak);
    EXPECT_TRUE(EstimatePassword("password1", kBlowfish).Weak);
    EXPECT_FALSE(EstimatePassword("7g21OjeVRMR1xzO7aqjgad", kTripleDes).Weak);
}

struct TWordingCase {
    double Seconds;
    const char* English;
    const char* German;
};

TEST(Estimate, TimeInWordsAroundEveryThreshold) {
    const TWordingCase cases[] = {
        {0, "could be guessed instantly", "könnte sofort erraten werden"},
        {0.99, "could be guessed instantly", nullptr},
        {std::numeric_limits<double>::quiet_NaN(), "could be guessed instantly", nullptr},
        {1, "could be guessed in about 1 second", "könnte in etwa 1 Sekunde erraten werden"},
        {59.4, "could be guessed in about 59 seconds", nullptr},
        {59.6, "could be guessed in about 1 minute", nullptr}, // rounds up into the next unit
        {90, "could be guessed in about 2 minutes", "könnte in etwa 2 Minuten erraten werden"},
        {3599, "could be guessed in about 1 hour", nullptr},
        {3 * 3600, "could be guessed in about 3 hours", "könnte in etwa 3 Stunden erraten werden"},
        {23.4 * 3600, "could be guessed in about 23 hours", nullptr},
        {23.6 * 3600, "could be guessed in about 1 day", "könnte in etwa 1 Tag erraten werden"},
        {29.4 * kDay, "could be guessed in about 29 days", nullptr},
        {29.6 * kDay, "could be guessed in about 1 month", nullptr},
        {11.4 * kMonth, "could be guessed in about 11 months", "könnte in etwa 11 Monaten erraten werden"},
        {11.6 * kMonth, "could be guessed in about 1 year", nullptr},
        {1.4 * kYear, "could be guessed in about 1 year", nullptr},
        {99.4 * kYear, "could be guessed in about 99 years", "könnte in etwa 99 Jahren erraten werden"},
        {99.6 * kYear, "would take centuries to guess", nullptr},
        {kCenturiesFromSeconds, "would take centuries to guess", "wäre erst in Jahrhunderten zu erraten"},
        {1e300, "would take centuries to guess", nullptr},
        {std::numeric_limits<double>::infinity(), "would take centuries to guess", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuessTimeText(c.Seconds), c.English) << c.Seconds;
    UseLanguage("de");
    for (const auto& c : cases)
        if (c.German) EXPECT_EQ(GuessTimeText(c.Seconds), c.German) << c.Seconds;
    UseLanguage("en");
}

} // namespace
} // namespace quarzel
