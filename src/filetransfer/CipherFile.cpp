// SPDX-License-Identifier: GPL-3.0-or-later
// A whole file coded by a cipher into a new file, published through the safe output.
#include "filetransfer/CipherFile.h"

#include <cstring>

#include "filetransfer/SafeOutput.h"
#include "platform/Stream.h"

namespace quarzel {

namespace {

enum class TDirection { Encode, Decode };

void CodeFile(TCryptoCipher& Cipher, const std::string& Source, const std::string& Dest,
              ICryptoProgress* Progress, TDirection Direction) {
    TFileStream source(Source, FileMode::OpenRead);
    // The output replaces the destination only when complete, so a failure leaves neither a
    // partial file nor a destroyed earlier one; the destructor removes an unfinished output.
    TSafeOutputFile dest;
    if (const int err = dest.Create(Dest); err != 0) {
        std::string why = std::strerror(err);
        if (dest.NotRegularTarget())
            why = "\"" + dest.TargetName() + "\" is not a regular file and is not replaced";
        if (!dest.RefusedLink().empty())
            why = "the link \"" + dest.RefusedLink() +
                  "\" is in a folder that others may write to and "
                  "belongs to someone else; it is not followed";
        throw EFCreateError("Cannot create file \"" + Dest + "\": " + why, err);
    }
    if (Direction == TDirection::Encode)
        Cipher.EncodeStream(source, dest.Stream(), source.Size(), Progress);
    else
        Cipher.DecodeStream(source, dest.Stream(), source.Size(), Progress);
    // The permissions of a new file (0666 less the umask), also where an existing one is replaced.
    int err = dest.SetAttr(TFileAttr{});
    if (err == 0) err = dest.FlushAndClose();
    if (err != 0) throw EWriteError("Stream write error \"" + Dest + "\": " + std::strerror(err), err);
    if ((err = dest.Publish()) != 0)
        throw EFCreateError("Cannot create file \"" + Dest + "\": " + std::strerror(err), err);
}

} // namespace

void EncodeFile(TCryptoCipher& Cipher, const std::string& Source, const std::string& Dest,
                ICryptoProgress* Progress) {
    CodeFile(Cipher, Source, Dest, Progress, TDirection::Encode);
}

void DecodeFile(TCryptoCipher& Cipher, const std::string& Source, const std::string& Dest,
                ICryptoProgress* Progress) {
    CodeFile(Cipher, Source, Dest, Progress, TDirection::Decode);
}

} // namespace quarzel
