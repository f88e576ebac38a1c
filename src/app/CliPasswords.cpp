// SPDX-License-Identifier: GPL-3.0-or-later
// quarzel-cli and passwords.
#include "app/CliPasswords.h"

#include <algorithm>
#include <ostream>

#include "app/BatchRun.h"
#include "app/PasswordGenerator.h"
#include "app/PasswordStrength.h"
#include "container/Registration.h"
#include "env/Translate.h"
#include "filetransfer/FileErrors.h"

namespace quarzel {

namespace {

// Shared end of RunGenerate and NoteWeakPassword: the caller makes the estimate, and this prints a
// single line or nothing. It goes to Err so that the standard output of -generate holds the
// password alone and can be piped.
void NoteIfWeak(std::ostream& Err, const TPasswordEstimate& E, int Method) {
    if (!E.Weak) return;
    Err << "quarzel-cli: "
        << SafeFormat(
               gettext("note: this password %s with one graphics card (%s); quarzel-cli -generate makes "
                       "a strong one"),
               {E.Text, MethodName(Method)})
        << std::endl;
}

} // namespace

int RunGenerate(const TStartState& S, TCliContext& Context) {
    const int keySize = MethodAt(S.Method).KeySize();
    // 0 stands for "-generate" without a number.
    const int length = S.GenerateLength > 0 ? S.GenerateLength : kDefaultGeneratedLength;
    // Words skip this check because their length comes from the key size. "-generate:20
    // -generate:words" leaves GenerateLength at 20 with GenerateWords set, and the 20 is then
    // ignored.
    if (!S.GenerateWords && (length < kMinGeneratedLength || length > keySize)) {
        *Context.Err << "quarzel-cli: "
                     << SafeFormat(
                            gettext("a generated password for %s has %d to %d characters (-generate:N); "
                                    "fewer than %d give less than 128 bits"),
                            {MethodName(S.Method), std::int64_t{kMinGeneratedLength}, std::int64_t{keySize},
                             std::int64_t{kMinGeneratedLength}})
                     << '\n'
                     << gettext("Try 'quarzel-cli --help' for more information.") << std::endl;
        return ecUsage;
    }
    // The password is written only after it is complete, so an EGenerateError from the draw leaves
    // the standard output empty.
    try {
        SecureBytes pwd;
        double bits = kGeneratedBitsPerChar * length; // what the draw holds at most
        if (S.GenerateWords) {
            std::string error;
            const TWordList* list = InstalledWordList(error);
            if (!list) {
                *Context.Err << "quarzel-cli: " << error << std::endl;
                return ecFailure;
            }
            pwd = list->Generate(keySize, SystemRandomSource());
            // Needs the same keySize as Generate above, or the bits would describe another
            // passphrase than the one drawn.
            bits = list->PassphraseBits(list->WordsFor(keySize), keySize);
        } else {
            pwd = GeneratePassword(length, SystemRandomSource());
        }
        Context.Out->write(reinterpret_cast<const char*>(pwd.data()),
                           static_cast<std::streamsize>(pwd.size()));
        *Context.Out << std::endl;
        // A passphrase that fits a key is short of words: the user is told what it is worth, by
        // the draw's own strength where the estimate rates it higher.
        const std::string_view text(reinterpret_cast<const char*>(pwd.data()), pwd.size());
        // The lower figure counts: a draw of 90 bits whose text is rated at 110 is judged as 90.
        // The note leaves the exit status at success.
        NoteIfWeak(*Context.Err, EstimateOfBits(std::min(bits, EntropyBits(text)), S.Method), S.Method);
    } catch (const EGenerateError& e) {
        *Context.Err << "quarzel-cli: " << e.what() << std::endl;
        return ecFailure;
    }
    return ecSuccess;
}

void NoteWeakPassword(std::ostream& Err, const SecureBytes& Pwd, TPasswordCodePage CodePage, int Method) {
    // Counts bytes, not characters: with a 32-byte key, 32 bytes are still judged and 33 return
    // silently.
    if (Pwd.empty() || Pwd.size() > static_cast<std::size_t>(MethodAt(Method).KeySize())) return;
    const std::string_view bytes(reinterpret_cast<const char*>(Pwd.data()), Pwd.size());
    // The estimate takes UTF-8, while Pwd holds bytes of CodePage: an "é" narrowed to the single
    // byte E9 becomes C3 A9 again.
    std::string utf8 = CodePage == TPasswordCodePage::cp1252 ? Windows1252ToUtf8(bytes) : std::string(bytes);
    const TPasswordEstimate e = EstimatePassword(utf8, Method);
    // Unlike SecureBytes, a plain string does not wipe itself, so the copy is cleared as soon as
    // the estimate exists.
    SecureWipeString(utf8);
    NoteIfWeak(Err, e, Method);
}

} // namespace quarzel
