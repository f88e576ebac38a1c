// SPDX-License-Identifier: GPL-3.0-or-later
// New passwords: random characters, or a passphrase of words from the word list, always within
// the method's key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SecureMemory.h"

namespace quarzel {

// Raised when the system's generator fails; its text says so in the user's language.
class EGenerateError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the random bytes come from; tests inject their own.
class TRandomSource {
  public:
    virtual ~TRandomSource() = default;
    virtual void Fill(std::uint8_t* Buffer, std::size_t Size) = 0;
};
// The system's secure generator (getrandom); raises EGenerateError when it fails.
TRandomSource& SystemRandomSource();

// A uniform number in [0, Bound) (Bound at least 1): 32-bit draws above the largest multiple of
// Bound are drawn again, so that no value is more likely than another.
std::uint32_t UniformBelow(TRandomSource& Random, std::uint32_t Bound);

// The 64 characters of generated passwords: letters, digits, "-" and ".", all typed without
// AltGr or dead keys on German and English keyboards alike.
inline constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-.";
// Six bits a character: 22 give 132 bits, the fewest at or above 128.
inline constexpr int kGeneratedBitsPerChar = 6;
inline constexpr int kMinGeneratedLength = 22;
// The default length: the shortest of at least 128 bits, which every method's key holds.
inline constexpr int kDefaultGeneratedLength = kMinGeneratedLength;

SecureBytes GeneratePassword(int Length, TRandomSource& Random);

// The word list: words of 3 to 9 lower-case letters, in strictly ascending order, one a line.
class TWordList {
  public:
    // The list's expected size; anything else is a damaged list.
    static constexpr std::size_t kWordCount = 7772;
    // Reads the list from a text; false with a reason in Error (translated) when it is damaged.
    bool Parse(std::string_view Text, std::string& Error);
    const std::vector<std::string>& Words() const { return FWords; }

    // The most words whose passphrase fits a key of KeySize bytes at least half of the time
    // (joined with "-"): a drawn passphrase that is too long is drawn anew, which costs at most
    // one bit. 4 for 32 bytes, 3 for 24, 7 for 56.
    int WordsFor(int KeySize) const;
    // The strength of such a passphrase: log2 of the number of word sequences that fit.
    double PassphraseBits(int Words, int KeySize) const;
    // Words from the list joined with "-", drawn uniformly among the sequences that fit.
    SecureBytes Generate(int KeySize, TRandomSource& Random) const;

  private:
    // Sequences of Words words whose letters add up to at most Letters, by letter count.
    double FittingSequences(int Words, int Letters) const;
    std::vector<std::string> FWords;
    std::vector<double> FByLength; // words by length
};

// Reads the list from Folder (ending in "/"), else from Folder/../share/quarzel: false with a
// reason in Error (translated, naming the file) when it is missing, unreadable or damaged.
bool LoadWordList(const std::string& Folder, TWordList& List, std::string& Error);
// The list installed with the program, loaded once from the program's folder; nullptr with the
// reason in Error when it is missing or damaged.
const TWordList* InstalledWordList(std::string& Error);
inline constexpr const char* kWordListName = "eff-long-wordlist.txt";

} // namespace quarzel
