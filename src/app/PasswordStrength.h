// SPDX-License-Identifier: GPL-3.0-or-later
// How long a password would hold out against an attacker who has a container: the strength
// estimate in bits, turned into a time at what one guess costs for each method.
#pragma once

#include <string>
#include <string_view>

namespace quarzel {

// What one guess costs an attacker with a container of a method, in SHA-1 blocks (the key
// derivation's, plus the cipher's key setup counted in blocks), and the guesses a second that
// makes on the assumed hardware (see PasswordStrength.cpp). Constants.
struct TGuessCost {
    int KdfBlocks;
    double KeySetupBlocks;
    double GuessesPerSecond;
};
const TGuessCost& GuessCostOf(int Method); // method index, normalised as everywhere

// SHA-1 compression blocks the key derivation hashes for a key of KeySize bytes from a
// password of PasswordSize bytes and the 16-byte salt.
int KdfSha1Blocks(int KeySize, int PasswordSize);

// The estimate of the strength library in bits (log2 of the guesses it expects an attacker
// to need); 0 for an empty text. Utf8 is the password as typed.
double EntropyBits(std::string_view Utf8);

// The average time to find a password of Bits at the method's rate: half of 2^Bits guesses.
double SecondsToGuess(double Bits, int Method);

// Below this an encryption on the command line gets a note, and the window shows it as weak.
inline constexpr double kWeakBelowSeconds = 365.25 * 24 * 3600;
// From this on the time reads "centuries".
inline constexpr double kCenturiesFromSeconds = 100 * kWeakBelowSeconds;

// The time in words, translated, to follow "this password": "could be guessed instantly",
// "could be guessed in about 3 hours", "would take centuries to guess".
std::string GuessTimeText(double Seconds);

struct TPasswordEstimate {
    double Bits = 0;
    double Seconds = 0;
    bool Weak = false;
    std::string Text; // GuessTimeText(Seconds)
};
TPasswordEstimate EstimatePassword(std::string_view Utf8, int Method);
// The same for a strength known in bits (a generated password's).
TPasswordEstimate EstimateOfBits(double Bits, int Method);

} // namespace quarzel
