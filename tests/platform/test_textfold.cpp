// SPDX-License-Identifier: GPL-3.0-or-later
// The shared wildcard matcher and case folding, against the C library's fnmatch in a UTF-8
// locale while the process itself stays in the "C" locale.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <locale.h>

#include <string>
#include <vector>

#include "platform/TextFold.h"

using namespace quarzel;

namespace {

// fnmatch(FNM_CASEFOLD) with a UTF-8 character type on this thread only; "\" is no escape, as
// in our masks.
class TUtf8Fnmatch {
  public:
    TUtf8Fnmatch() : FLoc(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {}
    ~TUtf8Fnmatch() {
        if (FLoc) freelocale(FLoc);
    }
    bool Available() const { return FLoc != static_cast<locale_t>(nullptr); }
    bool Match(const std::string& Mask, const std::string& Name) const {
        const locale_t old = uselocale(FLoc);
        const bool r = fnmatch(Mask.c_str(), Name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
        uselocale(old);
        return r;
    }

  private:
    locale_t FLoc;
};

// Names from several scripts, each with partners that differ only in case (title-case digraphs,
// letters beyond the Basic Multilingual Plane, and letters whose lower case changes the byte
// length), and a few that only look alike.
const std::vector<std::string> kNames = {
    "Ÿ.TXT",       "ÿ.txt",       "Ա.txt", "ա.TXT", "Ǆ.txt", "ǅ.txt", "ǆ.TXT",  "ΣΊΣΥΦΟΣ.doc",
    "σίσυφος.DOC", "σίσυφοσ.doc", "Ⰰ.txt", "ⰰ.txt", "𐐀.txt", "𐐨.TXT", "Ａ.txt", "ａ.txt",
    "ẞ.txt",       "ß.txt",       "İ.txt", "i.txt", "ſ.txt", "S.txt", "Ꭰ.txt",  "ꭰ.txt",
    "Ж.txt",       "ж.txt",       "Ő.txt", "ő.txt", "a.txt", "noext",
};

} // namespace

TEST(TextFold, MatcherFoldsLikeFnmatchInAUtf8Locale) {
    ASSERT_STREQ(setlocale(LC_CTYPE, nullptr), "C") << "the matcher must not rely on the process locale";
    const TUtf8Fnmatch oracle;
    ASSERT_TRUE(oracle.Available()) << "no C.UTF-8 locale to compare with";
    std::vector<std::string> masks = kNames;
    for (const char* m : {"?.txt", "*.TXT", "ա*", "*Σ*", "?Ί*.doc", "*", "*ǆ*", "𐐨?txt", "*.*x*"})
        masks.emplace_back(m);
    int matches = 0;
    for (const auto& mask : masks) {
        for (const auto& name : kNames) {
            const bool expected = oracle.Match(mask, name);
            EXPECT_EQ(MatchesMask(name, mask), expected) << name << " ~ " << mask;
            matches += expected;
        }
    }
    EXPECT_GT(matches, static_cast<int>(kNames.size())); // the oracle does fold
    // What only a complete table finds.
    for (const auto& [name, mask] : std::vector<std::pair<std::string, std::string>>{{"Ÿ.TXT", "ÿ.txt"},
                                                                                     {"Ա.txt", "ա.txt"},
                                                                                     {"Ǆ.txt", "ǆ.txt"},
                                                                                     {"ǅ.txt", "Ǆ.TXT"},
                                                                                     {"𐐀.txt", "𐐨.txt"}})
        EXPECT_TRUE(MatchesMask(name, mask)) << name << " ~ " << mask;
}

TEST(TextFold, MatcherKeepsItsOwnRules) {
    struct {
        const char *name, *mask;
        bool match;
    } cases[] = {
        {"noext", "*.*", true},                               // the default filter, unlike fnmatch
        {"[a].txt", "[a].txt", true},                         // "[" is a plain character
        {"a.txt", "[a].txt", false},  {"a\\b", "a\\b", true}, // so is "\"
        {"ab", "a\\b", false},        {"Ab\xff.txt", "a?\xff.TXT", true}, // an invalid byte stands for itself
        {"ab\xfe", "ab\xff", false},  {"ü", "?", true}, // "?" is one code point, not one byte
        {"ü", "??", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(TextFold, FoldCaseGivesTheLowerCaseOfEveryScript) {
    EXPECT_EQ(FoldCase("ŸԱǄǅΣⰀ𐐀ＡЖ"), "ÿաǆǆσⰰ𐐨ａж");
    EXPECT_EQ(FoldCase("ABC\xff"), "abc\xff");
    EXPECT_EQ(FoldCodePoint(0x130), U'i'); // İ becomes one byte shorter
}

TEST(TextFold, SameTextAndStartsTextCompareFoldedCodePoints) {
    const struct {
        const char* A;
        const char* B;
        bool Same;
        bool AStartsB;
    } cases[] = {
        {"TCipher_Rijndael", "tcipher_rijndael", true, true},
        {"Größe", "GRÖSSE", false, false}, // ß is not folded to "ss": one code point each
        {"Ärger", "ärger", true, true},
        {"σίσυφος", "ΣΊΣΥΦΟΣ", false, false}, // final sigma folds apart from capital sigma
        {"abc", "ABCD", false, true},
        {"abcd", "ABC", false, false},
        {"", "", true, true},
        {"", "x", false, true},
        {"Ж", "ж", true, true},
        {"a\xff", "A\xff", true, true}, // an invalid byte stands for itself
        {"a\xff", "A\xfe", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.A) + " / " + c.B);
        EXPECT_EQ(SameText(c.A, c.B), c.Same);
        EXPECT_EQ(SameText(c.B, c.A), c.Same);
        EXPECT_EQ(StartsText(c.A, c.B), c.AStartsB);
    }
}
