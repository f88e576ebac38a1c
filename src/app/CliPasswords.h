// SPDX-License-Identifier: GPL-3.0-or-later
// quarzel-cli and passwords: "-generate", and the note on a weak password when encrypting.
#pragma once

#include <iosfwd>
#include <string_view>

#include "app/Cli.h"
#include "app/CommandLine.h"
#include "app/Password.h"
#include "platform/SecureMemory.h"

namespace quarzel {

// Prints one new password (or passphrase) for the method in force on the standard output and
// returns the exit status: 0, 2 for a length the method's key cannot hold, 1 when the word list
// is missing or damaged or the random generator failed.
int RunGenerate(const TStartState& S, TCliContext& Context);

// One line on Err when a password about to encrypt is weak at the method's rate: "quarzel-cli:
// note: this password could be guessed in about ...". Nothing for a strong password, nor for
// one the method cannot take (the run reports that). Pwd: the narrowed password.
void NoteWeakPassword(std::ostream& Err, const SecureBytes& Pwd, TPasswordCodePage CodePage, int Method);

} // namespace quarzel
