// SPDX-License-Identifier: GPL-3.0-or-later
// A whole file coded by a cipher into a new file, published through the safe output.
#pragma once

#include <string>

#include "cipher/CryptoCipher.h"

namespace quarzel {

// Codes the whole file Source with Cipher (as its EncodeStream/DecodeStream would) into a new
// file that replaces Dest only once it is complete (a link to a file stands for that file, as in
// the workers' output). The output gets a new file's permissions, also where it replaces one.
// Raises EFOpenError for the source, EFCreateError when the output cannot be made or put in
// place, and the stream errors of reading and writing; a failure leaves Dest as it was.
void EncodeFile(TCryptoCipher& Cipher, const std::string& Source, const std::string& Dest,
                ICryptoProgress* Progress = nullptr);
void DecodeFile(TCryptoCipher& Cipher, const std::string& Source, const std::string& Dest,
                ICryptoProgress* Progress = nullptr);

} // namespace quarzel
