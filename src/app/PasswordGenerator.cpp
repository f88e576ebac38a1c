// SPDX-License-Identifier: GPL-3.0-or-later
// New passwords and passphrases.
#include "app/PasswordGenerator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "env/ProgramInfo.h"
#include "env/Translate.h"
#include "filetransfer/FileErrors.h"
#include "platform/QuoteName.h"
#include "platform/SmallFile.h"
#include "platform/SystemRandom.h"

namespace quarzel {

namespace {

// Draws passwords and passphrases from a source of random bytes and works out how many words a key
// can hold. Both generators turn bytes into indexes through UniformBelow, so the source handed in
// decides the result. A word list must pass Parse first, which fills the words and their tally by
// length; WordsFor reads that tally to choose the number of words, and Generate draws until a
// passphrase fits. The installed list is loaded once and shared by its callers.
class TSystemRandom final : public TRandomSource {
  public:
    void Fill(std::uint8_t* Buffer, std::size_t Size) override {
        if (const int err = SystemRandomFill(Buffer, Size))
            throw EGenerateError(SafeFormat(gettext("The system's random generator failed: %s"),
                                            {std::string(std::strerror(err))}));
    }
};

constexpr int kMinWordLength = 3, kMaxWordLength = 9;
// A drawn passphrase fits at least half of the time: after this many misses something is wrong.
constexpr int kMaxDraws = 1000;
// The list is about 60 KiB.
constexpr std::size_t kWordListLimit = 256 * 1024;

bool IsWord(std::string_view w) {
    return w.size() >= kMinWordLength && w.size() <= kMaxWordLength &&
           std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

} // namespace

TRandomSource& SystemRandomSource() {
    static TSystemRandom random;
    return random;
}

std::uint32_t UniformBelow(TRandomSource& Random, std::uint32_t Bound) {
    // Also keeps a Bound of 0 away from the division below; no random bytes are used up here.
    if (Bound <= 1) return 0;
    // The largest multiple of Bound that 32 bits hold; draws at or above it are drawn again.
    const std::uint64_t limit = (std::uint64_t{1} << 32) / Bound * Bound;
    for (;;) {
        std::uint8_t b[4];
        Random.Fill(b, sizeof b);
        // Built by shifts, lowest byte first, so the same bytes give the same number whatever the
        // machine's byte order.
        const std::uint32_t v = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                                std::uint32_t{b[3]} << 24;
        SecureWipe(b, sizeof b);
        // For 7772 words limit is 4294962640, so 4656 of the 2^32 values are redrawn. For 64
        // characters it is 2^32 itself, which needs the 64-bit type, and nothing is redrawn.
        if (v < limit) return v % Bound;
    }
}

SecureBytes GeneratePassword(int Length, TRandomSource& Random) {
    SecureBytes out;
    out.reserve(static_cast<std::size_t>(std::max(Length, 0)));
    for (int i = 0; i < Length; ++i)
        out.push_back(static_cast<std::uint8_t>(
            kPasswordAlphabet[UniformBelow(Random, static_cast<std::uint32_t>(kPasswordAlphabet.size()))]));
    return out;
}

bool TWordList::Parse(std::string_view Text, std::string& Error) {
    FWords.clear();
    FByLength.assign(kMaxWordLength + 1, 0);
    int line = 0;
    while (!Text.empty()) {
        ++line;
        const auto eol = Text.find('\n');
        // The last word needs its line end too, so a file cut off inside a word is refused even if
        // the rest looks like a word.
        if (eol == std::string_view::npos) {
            Error = SafeFormat(gettext("line %d does not end"), {std::int64_t{line}});
            return false;
        }
        const std::string_view w = Text.substr(0, eol);
        Text.remove_prefix(eol + 1);
        if (!IsWord(w)) {
            Error = SafeFormat(gettext("line %d is not a word of 3 to 9 lower-case letters"),
                               {std::int64_t{line}});
            return false;
        }
        // In strictly ascending order a comparison with the previous word is enough to rule out
        // repeats, which would be drawn more often than other words.
        if (!FWords.empty() && !(FWords.back() < w)) {
            Error = SafeFormat(gettext("line %d is out of order or repeats a word"), {std::int64_t{line}});
            return false;
        }
        FWords.emplace_back(w);
        FByLength[w.size()] += 1;
    }
    if (FWords.size() != kWordCount) {
        Error = SafeFormat(gettext("it has %u words instead of %u"),
                           {std::uint64_t{FWords.size()}, std::uint64_t{kWordCount}});
        FWords.clear();
        return false;
    }
    return true;
}

// Extends the counts by one word per round and drops sums above Letters. With two words of 3
// letters and one of 4, two rounds give 4 sequences of 6 letters, 4 of 7 and 1 of 8; for Letters 7
// the result is 8.
double TWordList::FittingSequences(int Words, int Letters) const {
    if (Letters < 0) return 0;
    // ways[n]: sequences so far with n letters.
    std::vector<double> ways(static_cast<std::size_t>(Letters) + 1, 0);
    ways[0] = 1;
    for (int k = 0; k < Words; ++k) {
        std::vector<double> next(ways.size(), 0);
        for (std::size_t n = 0; n < ways.size(); ++n)
            for (std::size_t l = kMinWordLength; l <= kMaxWordLength && n + l < ways.size(); ++l)
                next[n + l] += ways[n] * FByLength[l];
        ways.swap(next);
    }
    double sum = 0;
    for (const double w : ways)
        sum += w;
    return sum;
}

double TWordList::PassphraseBits(int Words, int KeySize) const {
    // The hyphens take up key bytes too: four words in 32 bytes leave 29 letters.
    const double n = FittingSequences(Words, KeySize - (Words - 1));
    return n > 0 ? std::log2(n) : 0;
}

int TWordList::WordsFor(int KeySize) const {
    int best = 1;
    // The bound is the length with the shortest words, so 32 bytes try up to 8. One bit below the
    // strength of free draws means that at least half of all sequences fit.
    for (int k = 2; k * kMinWordLength + (k - 1) <= KeySize; ++k)
        if (PassphraseBits(k, KeySize) >= k * std::log2(static_cast<double>(FWords.size())) - 1) best = k;
    return best;
}

SecureBytes TWordList::Generate(int KeySize, TRandomSource& Random) const {
    const int words = WordsFor(KeySize);
    SecureBytes out;
    // Nine letters and a hyphen for each word cover even a draw that turns out too long, so the
    // buffer does not regrow.
    out.reserve(static_cast<std::size_t>(words) * (kMaxWordLength + 1));
    for (int draw = 0; draw < kMaxDraws; ++draw) {
        out.clear();
        for (int k = 0; k < words; ++k) {
            if (k > 0) out.push_back('-');
            const std::string& w = FWords[UniformBelow(Random, static_cast<std::uint32_t>(FWords.size()))];
            out.insert(out.end(), w.begin(), w.end());
        }
        // A miss discards the whole passphrase; replacing just one word would make some fitting
        // sequences likelier than others.
        if (out.size() <= static_cast<std::size_t>(KeySize)) return out;
    }
    // Reached for certain when KeySize is below 3, since no word is that short.
    throw EGenerateError(gettext("No passphrase that fits the key could be drawn."));
}

bool LoadWordList(const std::string& Folder, TWordList& List, std::string& Error) {
    // Beside the program in the build tree, else where it is installed.
    std::string path = Folder + kWordListName;
    std::string text, why;
    int err = ReadSmallRegularFile(path, kWordListLimit, text);
    // Only a missing file leads to the second place; another error is reported for the first path.
    if (err == ENOENT) {
        path = Folder + "../share/quarzel/" + kWordListName;
        err = ReadSmallRegularFile(path, kWordListLimit, text);
    }
    if (err != 0) {
        Error = SafeFormat(gettext("Cannot read the word list %s: %s"),
                           {QuoteName(path), std::string(std::strerror(err))});
        return false;
    }
    if (!List.Parse(text, why)) {
        Error = SafeFormat(gettext("The word list %s is damaged: %s. Reinstall the program."),
                           {QuoteName(path), why});
        return false;
    }
    return true;
}

const TWordList* InstalledWordList(std::string& Error) {
    static TWordList list;
    static std::string error;
    static bool loaded = false;
    static std::once_flag once;
    // Callers on other threads wait here until the load is done. A failed load is remembered too,
    // and later calls get the same reason.
    std::call_once(once, [] { loaded = LoadWordList(ProgramFolder(), list, error); });
    if (!loaded) Error = error;
    return loaded ? &list : nullptr;
}

} // namespace quarzel
