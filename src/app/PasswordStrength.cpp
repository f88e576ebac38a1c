// SPDX-License-Identifier: GPL-3.0-or-later
// The strength estimate and the attacker's rate behind its times.
#include "app/PasswordStrength.h"

#include <zxcvbn.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "container/Registration.h"
#include "env/Translate.h"
#include "filetransfer/FileErrors.h"
#include "platform/SecureMemory.h"

namespace quarzel {

// The attacker's rate, derived here and nowhere else (the README repeats the reasoning).
//
// Hardware: one current high-end graphics card. Published hashcat benchmarks of such a card
// (2023) give about 5.0e10 SHA-1 blocks a second, and about 184,000 bcrypt hashes of cost 5 a
// second; one bcrypt hash of cost 5 is 65 Blowfish key setups, so the card makes about 1.2e7
// Blowfish key setups a second. Ten cards guess ten times as fast: the times shrink by ten.
//
// One guess: the key derivation hashes one message per key byte (KdfSha1Blocks), counted for
// the cheapest case, a password of 0 bytes (longer ones add at most a block per key byte), then
// the cipher's key setup. AES's and Triple-DES's key setups cost less than one SHA-1 block and
// count as one, Twofish's key-dependent S-boxes as two; Blowfish's key setup runs 521 Blowfish
// encryptions and is worth about 4,200 SHA-1 blocks, which makes a guess some hundred times
// dearer. Checking a guess costs one more block encryption (the MAC of a short container),
// left out.
namespace {

constexpr double kSha1BlocksPerSecond = 5.0e10;
constexpr double kBlowfishKeySetupsPerSecond = 184000.0 * 65;
constexpr int kCheapestPassword = 0;

// Key setup per method index (0 AES 256, 1 Blowfish, 2 Triple-DES, 3 Twofish), in SHA-1 blocks.
constexpr std::array<double, MethodCount> kKeySetupBlocks = {
    1, kSha1BlocksPerSecond / kBlowfishKeySetupsPerSecond, 1, 2};

std::array<TGuessCost, MethodCount> MakeCosts() {
    std::array<TGuessCost, MethodCount> costs{};
    for (int m = 0; m < MethodCount; ++m) {
        TGuessCost& c = costs[static_cast<std::size_t>(m)];
        c.KdfBlocks = KdfSha1Blocks(MethodAt(m).KeySize(), kCheapestPassword);
        c.KeySetupBlocks = kKeySetupBlocks[static_cast<std::size_t>(m)];
        c.GuessesPerSecond = kSha1BlocksPerSecond / (c.KdfBlocks + c.KeySetupBlocks);
    }
    return costs;
}

// Overwrites the stack below the caller, where the strength library's frames held its
// lower-case and de-substituted copies of the password.
[[gnu::noinline]] void ScrubStackBelow() {
    volatile std::uint8_t area[16384];
    SecureWipe(const_cast<std::uint8_t*>(area), sizeof area);
}

std::string Says(const char* One, const char* Many, long long N) {
    return SafeFormat(N == 1 ? gettext(One) : gettext(Many), {static_cast<std::int64_t>(N)});
}

} // namespace

int KdfSha1Blocks(int KeySize, int PasswordSize) {
    // Byte i hashes BE32(i) | key[0..i) | BE32(Index) | BE32(SeedSize) | salt | BE32(DataSize) |
    // password; SHA-1 pads with at least 9 bytes to whole 64-byte blocks.
    int blocks = 0;
    for (int i = 0; i < KeySize; ++i) {
        const int length = 4 + i + 4 + 4 + 16 + 4 + PasswordSize;
        blocks += (length + 9 + 63) / 64;
    }
    return blocks;
}

const TGuessCost& GuessCostOf(int Method) {
    static const std::array<TGuessCost, MethodCount> costs = MakeCosts();
    return costs[static_cast<std::size_t>(NormalMethodIndex(Method))];
}

double EntropyBits(std::string_view Utf8) {
    if (Utf8.empty()) return 0;
    // The library wants a terminated string: the copy lives in wiped memory.
    SecureBytes text(Utf8.begin(), Utf8.end());
    text.push_back(0);
    ZxcMatch_t* info = nullptr;
    const double bits = ZxcvbnMatch(reinterpret_cast<const char*>(text.data()), nullptr, &info);
    // The parts it found hold positions and lengths, no text; wiped all the same.
    for (ZxcMatch_t* m = info; m != nullptr; m = m->Next)
        SecureWipe(m, offsetof(ZxcMatch_t, Next));
    ZxcvbnFreeInfo(info);
    ScrubStackBelow();
    return bits > 0 ? bits : 0;
}

double SecondsToGuess(double Bits, int Method) {
    return std::exp2(Bits - 1) / GuessCostOf(Method).GuessesPerSecond;
}

std::string GuessTimeText(double Seconds) {
    constexpr double kMinute = 60, kHour = 3600, kDay = 86400, kYear = kWeakBelowSeconds, kMonth = kYear / 12;
    if (!(Seconds >= 1)) return gettext("could be guessed instantly");
    if (Seconds >= kCenturiesFromSeconds) return gettext("would take centuries to guess");
    // Each unit while its rounded count stays below the next unit.
    if (const auto n = std::llround(Seconds); n < 60)
        return Says(GettextMark("could be guessed in about %d second"),
                    GettextMark("could be guessed in about %d seconds"), n);
    if (const auto n = std::llround(Seconds / kMinute); n < 60)
        return Says(GettextMark("could be guessed in about %d minute"),
                    GettextMark("could be guessed in about %d minutes"), n);
    if (const auto n = std::llround(Seconds / kHour); n < 24)
        return Says(GettextMark("could be guessed in about %d hour"),
                    GettextMark("could be guessed in about %d hours"), n);
    if (const auto n = std::llround(Seconds / kDay); n < 30)
        return Says(GettextMark("could be guessed in about %d day"),
                    GettextMark("could be guessed in about %d days"), n);
    if (const auto n = std::llround(Seconds / kMonth); n < 12)
        return Says(GettextMark("could be guessed in about %d month"),
                    GettextMark("could be guessed in about %d months"), n);
    const auto years = std::llround(Seconds / kYear);
    if (years >= 100) return gettext("would take centuries to guess");
    return Says(GettextMark("could be guessed in about %d year"),
                GettextMark("could be guessed in about %d years"), years);
}

TPasswordEstimate EstimatePassword(std::string_view Utf8, int Method) {
    return EstimateOfBits(EntropyBits(Utf8), Method);
}

TPasswordEstimate EstimateOfBits(double Bits, int Method) {
    TPasswordEstimate e;
    e.Bits = Bits;
    e.Seconds = SecondsToGuess(e.Bits, Method);
    e.Weak = e.Seconds < kWeakBelowSeconds;
    e.Text = GuessTimeText(e.Seconds);
    return e;
}

} // namespace quarzel
