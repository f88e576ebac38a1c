// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's password sources other than the terminal: a file's first line, standard
// input and environment variables, each with a bound and a message that says why none was had.
#pragma once

#include <cstddef>
#include <string>

#include "filetransfer/FileErrors.h"
#include "platform/SecureMemory.h"

namespace quarzel {

// The longest first line of a password file or of standard input, line end included.
inline constexpr std::size_t kPasswordLineLimit = 64 * 1024;

// What became of a password source: a password (possibly empty, as an empty first line gives),
// or none, with the message to show.
struct TPasswordInput {
    bool Got = false;
    SecureBytes Text;                      // UTF-8 as typed, before narrowing
    std::string Message;                   // when not Got
    TFileFault Fault = TFileFault::ffNone; // when not Got: a resource that ran out
};

// The first line of a file (a regular file, a pipe, a process substitution); a UTF-8 byte-order
// mark in front of it is dropped, as editors put one there.
TPasswordInput PasswordFromFile(const std::string& Path);
// The first line of standard input, the same way; its end before any byte, or a closed
// descriptor, is no password.
TPasswordInput PasswordFromStdin(int Fd);
// A value taken from the environment at start (Present: the variable was set); an empty value
// is no password.
TPasswordInput PasswordFromVariable(const std::string& Name, bool Present, const SecureBytes& Value);

} // namespace quarzel
