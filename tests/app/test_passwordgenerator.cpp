// SPDX-License-Identifier: GPL-3.0-or-later
// Generated passwords and passphrases: uniform draws (an injected source shows the rejection, a
// chi-square test the result), within every method's key, at their stated strength, and words
// only from an intact list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/PasswordGenerator.h"
#include "app/PasswordStrength.h"
#include "container/Registration.h"
#include "support/TempDir.h"

namespace quarzel {
namespace {

using testing::ReadAll;
using testing::TTempDir;

// Hands out the 32-bit values it was given (little-endian, as UniformBelow reads them), then
// fails the test.
class TScriptedRandom final : public TRandomSource {
  public:
    explicit TScriptedRandom(std::deque<std::uint32_t> Values) : FValues(std::move(Values)) {}
    void Fill(std::uint8_t* Buffer, std::size_t Size) override {
        ASSERT_EQ(Size, 4u);
        ASSERT_FALSE(FValues.empty()) << "more draws than scripted";
        const std::uint32_t v = FValues.front();
        FValues.pop_front();
        for (int i = 0; i < 4; ++i)
            Buffer[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::size_t Left() const { return FValues.size(); }

  private:
    std::deque<std::uint32_t> FValues;
};

TEST(UniformBelow, DrawsAboveTheLastWholeMultipleAreDrawnAgain) {
    const struct {
        std::uint32_t Bound;
        std::deque<std::uint32_t> Draws;
        std::uint32_t Expected;
    } cases[] = {
        {64, {0xFFFFFFFFu}, 63},                   // 2^32 is a multiple of 64: nothing to reject
        {7772, {0xFFFFFFFFu, 7772 * 3 + 5}, 5},    // the top of the range would favour small values
        {7772, {4294967295u / 7772 * 7772, 1}, 1}, // the first rejected value
        {7772, {4294967295u / 7772 * 7772 - 1}, (4294967295u / 7772 * 7772 - 1) % 7772}, // the last taken
        {3u << 30, {3u << 30, (3u << 30) - 1}, (3u << 30) - 1}, // a quarter of the range rejected
        {1, {}, 0},                                             // one value needs no draw
    };
    for (const auto& c : cases) {
        TScriptedRandom r(c.Draws);
        EXPECT_EQ(UniformBelow(r, c.Bound), c.Expected) << c.Bound;
        EXPECT_EQ(r.Left(), 0u) << c.Bound;
    }
}

// Pearson's chi-square statistic of counts against a uniform expectation.
double ChiSquare(const std::vector<int>& Counts, double Expected) {
    double chi = 0;
    for (const int n : Counts)
        chi += (n - Expected) * (n - Expected) / Expected;
    return chi;
}

TEST(GeneratePassword, CharactersAreUniformOverTheAlphabet) {
    // 64 cells, 63 degrees of freedom: a statistic above 130 has a chance of about 1.6e-6 for a
    // uniform source (Wilson-Hilferty), so a false alarm comes once in some 600,000 runs.
    constexpr int kPerCell = 1000;
    std::vector<int> counts(kPasswordAlphabet.size(), 0);
    const SecureBytes pwd =
        GeneratePassword(static_cast<int>(counts.size()) * kPerCell, SystemRandomSource());
    for (const std::uint8_t c : pwd) {
        const auto at = kPasswordAlphabet.find(static_cast<char>(c));
        ASSERT_NE(at, std::string_view::npos) << static_cast<int>(c);
        ++counts[at];
    }
    EXPECT_LT(ChiSquare(counts, kPerCell), 130.0);
}

TEST(GeneratePassword, AlphabetIsSixtyFourKeysEveryKeyboardHas) {
    EXPECT_EQ(kPasswordAlphabet.size(), 64u);
    EXPECT_EQ(std::set<char>(kPasswordAlphabet.begin(), kPasswordAlphabet.end()).size(), 64u);
    EXPECT_GE(kMinGeneratedLength * kGeneratedBitsPerChar, 128);
    EXPECT_LT((kMinGeneratedLength - 1) * kGeneratedBitsPerChar, 128);
}

// A fixed pseudo-random source, so that the estimate of what it draws is the same in every run.
class TSeededRandom final : public TRandomSource {
  public:
    explicit TSeededRandom(std::uint32_t Seed) : FGen(Seed) {}
    void Fill(std::uint8_t* Buffer, std::size_t Size) override {
        for (std::size_t i = 0; i < Size; ++i)
            Buffer[i] = static_cast<std::uint8_t>(FGen());
    }

  private:
    std::mt19937 FGen;
};

TEST(GeneratePassword, EveryMethodsDefaultFitsItsKeyAndHoldsOutForCenturies) {
    // The estimate finds short words and runs in some random strings: of two million drawn from
    // the system's generator the lowest was rated 68.6 bits, 74 below 80. 66 bits still make
    // centuries at the fastest method's rate; a seeded source keeps the test the same every run.
    TSeededRandom random(20270103);
    for (int m = 0; m < MethodCount; ++m) {
        SCOPED_TRACE(MethodAt(m).Name);
        for (int i = 0; i < 200; ++i) {
            const SecureBytes pwd = GeneratePassword(kDefaultGeneratedLength, random);
            ASSERT_EQ(pwd.size(), static_cast<std::size_t>(kDefaultGeneratedLength));
            EXPECT_LE(pwd.size(), static_cast<std::size_t>(MethodAt(m).KeySize()));
            const std::string text(pwd.begin(), pwd.end());
            const TPasswordEstimate e = EstimatePassword(text, m);
            EXPECT_GE(e.Bits, 66) << text;
            EXPECT_EQ(e.Text, "would take centuries to guess") << text;
        }
    }
    EXPECT_GE(std::log2(100 * kWeakBelowSeconds * 2 * GuessCostOf(2).GuessesPerSecond), 63);
    EXPECT_LE(std::log2(100 * kWeakBelowSeconds * 2 * GuessCostOf(2).GuessesPerSecond), 66);
}

class WordListTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(List.Parse(
            ReadAll(std::string(QUARZEL_TEST_DATA_DIR) + "/../../data/eff-long-wordlist.txt"), error))
            << error;
    }
    static inline TWordList List;
};

TEST_F(WordListTest, TheShippedListIsTheLongListWithoutItsHyphenatedWords) {
    const auto& words = List.Words();
    EXPECT_EQ(words.size(), 7772u);
    EXPECT_EQ(words.front(), "abacus");
    EXPECT_EQ(words.back(), "zoom");
    for (const char* gone : {"drop-down", "felt-tip", "t-shirt", "yo-yo"})
        EXPECT_FALSE(std::binary_search(words.begin(), words.end(), std::string(gone))) << gone;
    EXPECT_TRUE(std::none_of(words.begin(), words.end(),
                             [](const std::string& w) { return w.find('-') != std::string::npos; }));
}

TEST_F(WordListTest, PassphrasesHoldAsManyWordsAsTheKeyDoes) {
    const struct {
        int Method, Words;
        double BitsAtLeast, BitsBelow;
    } cases[] = {
        {0, 4, 50.5, 51.7}, // AES 256: 32 bytes, about 50 bits
        {1, 7, 89, 90.5},   // Blowfish: 56 bytes
        {2, 3, 38, 38.8},   // Triple-DES: 24 bytes
        {3, 4, 50.5, 51.7}, // Twofish
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(MethodAt(c.Method).Name);
        const int key = MethodAt(c.Method).KeySize();
        ASSERT_EQ(List.WordsFor(key), c.Words);
        const double bits = List.PassphraseBits(c.Words, key);
        EXPECT_GE(bits, c.BitsAtLeast);
        EXPECT_LT(bits, c.BitsBelow);
        // At most one bit below the full choice of words: at least half the draws fit.
        EXPECT_GE(bits, c.Words * std::log2(7772.0) - 1);
        for (int i = 0; i < 50; ++i) {
            const SecureBytes p = List.Generate(key, SystemRandomSource());
            const std::string text(p.begin(), p.end());
            EXPECT_LE(text.size(), static_cast<std::size_t>(key)) << text;
            int n = 0;
            for (std::size_t at = 0; at <= text.size(); ++n) {
                const auto dash = std::min(text.find('-', at), text.size());
                const std::string w = text.substr(at, dash - at);
                EXPECT_TRUE(std::binary_search(List.Words().begin(), List.Words().end(), w)) << w;
                at = dash + 1;
            }
            EXPECT_EQ(n, c.Words) << text;
        }
    }
}

TEST_F(WordListTest, APassphraseTooLongForTheKeyIsDrawnAnewNotCut) {
    const auto& words = List.Words();
    const auto index = [&](const char* w) {
        return static_cast<std::uint32_t>(std::lower_bound(words.begin(), words.end(), std::string(w)) -
                                          words.begin());
    };
    // Four nine-letter words need 39 bytes; the second draw fits 32.
    TScriptedRandom r({index("abdominal"), index("accompany"), index("accompany"), index("accompany"),
                       index("abacus"), index("abide"), index("zoom"), index("yoga")});
    const SecureBytes p = List.Generate(32, r);
    EXPECT_EQ(std::string(p.begin(), p.end()), "abacus-abide-zoom-yoga");
    EXPECT_EQ(r.Left(), 0u);
}

TEST_F(WordListTest, WordsAreUniformOverTheList) {
    // 7772 cells, 7771 degrees of freedom, 20 draws a cell: a statistic above 8400 has a chance
    // of about 4e-7 for a uniform source (Wilson-Hilferty), a false alarm in 2 million runs. A
    // draw that took the value modulo the list's size unrejected would not show here (its bias
    // is below 2e-6 a word); UniformBelow's own test catches that.
    constexpr int kPerCell = 20;
    std::vector<int> counts(List.Words().size(), 0);
    for (std::size_t i = 0; i < counts.size() * kPerCell; ++i)
        ++counts[UniformBelow(SystemRandomSource(), static_cast<std::uint32_t>(counts.size()))];
    EXPECT_LT(ChiSquare(counts, kPerCell), 8400.0);
}

TEST(WordList, ADamagedListIsRefusedWithItsLine) {
    std::string good;
    for (int i = 0; i < 7772; ++i) {
        std::string w = "aaa";
        for (int k = i, at = 2; k > 0; k /= 26, --at)
            w[static_cast<std::size_t>(at)] = static_cast<char>('a' + k % 26);
        good += w + "\n"; // aaa .. lkz, in order
    }
    std::string error;
    TWordList list;
    ASSERT_TRUE(list.Parse(good, error)) << error;
    const struct {
        const char* Name;
        std::string Text;
        const char* Error;
    } cases[] = {
        {"empty", "", "it has 0 words instead of 7772"},
        {"one word short", good.substr(4), "it has 7771 words instead of 7772"},
        {"a word too many", good + "zzz\n", "it has 7773 words instead of 7772"},
        {"no final line end", good.substr(0, good.size() - 1), "line 7772 does not end"},
        {"Windows line ends", "aaa\r\n", "line 1 is not a word of 3 to 9 lower-case letters"},
        {"upper case", "aaa\nAab\n", "line 2 is not a word of 3 to 9 lower-case letters"},
        {"too short", "aaa\nab\n", "line 2 is not a word of 3 to 9 lower-case letters"},
        {"too long", "aaa\nabcdefghij\n", "line 2 is not a word of 3 to 9 lower-case letters"},
        {"a hyphen", "aaa\nyo-yo\n", "line 2 is not a word of 3 to 9 lower-case letters"},
        {"an empty line", "aaa\n\naab\n", "line 2 is not a word of 3 to 9 lower-case letters"},
        {"repeated", "aaa\naaa\n", "line 2 is out of order or repeats a word"},
        {"out of order", "aab\naaa\n", "line 2 is out of order or repeats a word"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        error.clear();
        EXPECT_FALSE(list.Parse(c.Text, error));
        EXPECT_EQ(error, c.Error);
        EXPECT_TRUE(list.Words().empty() || !list.Parse(c.Text, error));
    }
}

TEST(WordList, LoadLooksBesideTheProgramThenInItsDataFolder) {
    const std::string shipped =
        ReadAll(std::string(QUARZEL_TEST_DATA_DIR) + "/../../data/eff-long-wordlist.txt");
    TTempDir tmp;
    const std::string bin = tmp / "bin/";
    ::mkdir(bin.c_str(), 0755);
    TWordList list;
    std::string error;

    EXPECT_FALSE(LoadWordList(bin, list, error));
    EXPECT_EQ(error, "Cannot read the word list " + bin +
                         "../share/quarzel/eff-long-wordlist.txt: No such file or "
                         "directory");

    tmp.Write("share/quarzel/eff-long-wordlist.txt", shipped.substr(0, shipped.size() / 2));
    EXPECT_FALSE(LoadWordList(bin, list, error));
    EXPECT_EQ(error.rfind("The word list " + bin + "../share/quarzel/eff-long-wordlist.txt is damaged: ", 0),
              0u)
        << error;

    tmp.Write("share/quarzel/eff-long-wordlist.txt", shipped);
    EXPECT_TRUE(LoadWordList(bin, list, error)) << error;
    EXPECT_EQ(list.Words().size(), 7772u);

    // A folder or a FIFO in its place is refused at once, never waited on.
    ::mkdir((bin + "eff-long-wordlist.txt").c_str(), 0755);
    EXPECT_FALSE(LoadWordList(bin, list, error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    ::rmdir((bin + "eff-long-wordlist.txt").c_str());
    ASSERT_EQ(::mkfifo((bin + "eff-long-wordlist.txt").c_str(), 0644), 0);
    EXPECT_FALSE(LoadWordList(bin, list, error));
    EXPECT_NE(error.find("Invalid argument"), std::string::npos) << error;
}

} // namespace
} // namespace quarzel
