// SPDX-License-Identifier: GPL-3.0-or-later
// Whole files and first lines read with a bound, for input that someone else may have put there:
// settings, language and response files, password files and standard input.
#pragma once

#include <cstddef>
#include <string>

#include "platform/SecureMemory.h"

namespace quarzel {

// What a bounded read found.
enum class TBoundedRead {
    brOk,
    brMissing,    // no such file (or a folder on its path is missing)
    brNotAllowed, // a folder, device, socket (or a FIFO where pipes are not allowed)
    brTooLarge,   // more bytes than the bound
    brFailed      // open or read failed; Error holds the errno
};

// The kinds of file a bounded read accepts.
enum class TFileKinds {
    // Settings and language files: a FIFO there is opened without waiting, and refused.
    RegularOnly,
    // Response files: a pipe or process substitution is waited for like any reader would.
    RegularOrPipe
};

// Reads the whole file of at most Limit bytes. The type is checked before the file is opened (a
// device is never opened) and again on the open descriptor. Error is the errno of brFailed.
TBoundedRead ReadBoundedFile(const std::string& Path, std::size_t Limit, TFileKinds Kinds, std::string& Out,
                             int& Error);
// The same into secret memory, for a file that may hold a password; every byte is wiped on release.
TBoundedRead ReadBoundedFile(const std::string& Path, std::size_t Limit, TFileKinds Kinds, SecureBytes& Out,
                             int& Error);

// What reading a first line found.
enum class TLineRead {
    lrLine,    // a line (possibly empty), or the bytes before the end of the input
    lrNoInput, // the input ended before its first byte
    lrTooLong, // Limit bytes without a line end
    lrFailed   // a read error; Error holds the errno
};

// Reads one line byte by byte, so that nothing after it is consumed and no copy of it is left
// unwiped; the line end ("\n", or "\r\n") is not part of Out. At most Limit bytes are read.
TLineRead ReadFirstLine(int Fd, std::size_t Limit, SecureBytes& Out, int& Error);

} // namespace quarzel
