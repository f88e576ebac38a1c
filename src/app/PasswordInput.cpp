// SPDX-License-Identifier: GPL-3.0-or-later
// Password files, standard input and variables, read with a bound into wiped memory.
#include "app/PasswordInput.h"

#include <cerrno>
#include <cstring>

#include "env/Translate.h"
#include "filetransfer/FileErrors.h"
#include "platform/BoundedFile.h"
#include "platform/FileDescriptor.h"
#include "platform/QuoteName.h"

namespace quarzel {

namespace {

void DropByteOrderMark(SecureBytes& Text) {
    if (Text.size() >= 3 && Text[0] == 0xEF && Text[1] == 0xBB && Text[2] == 0xBF)
        Text.erase(Text.begin(), Text.begin() + 3); // the bytes left over at the end are wiped with the rest
}

std::string Why(int Error) {
    return std::strerror(Error);
}

TPasswordInput Fail(std::string Message) {
    TPasswordInput r;
    r.Message = std::move(Message);
    return r;
}

// A password file that could not be read: the resource that ran out is named as such.
TPasswordInput CannotRead(const std::string& Path, int Error) {
    const TFileFault fault = ResourceFaultOfErrno(Error);
    const std::string why = IsResourceFault(fault) ? FileErrorDetail(0, {}, fault) : Why(Error);
    TPasswordInput r =
        Fail(SafeFormat(gettext("Cannot read the password file %s: %s"), {QuoteName(Path), why}));
    r.Fault = fault;
    return r;
}

} // namespace

TPasswordInput PasswordFromFile(const std::string& Path) {
    TFileDescriptor file;
    if (const int err = file.Open(Path, TOpenFor::Reading); err != 0) return CannotRead(Path, err);
    TPasswordInput r;
    int err = 0;
    const TLineRead got = ReadFirstLine(file.Fd(), kPasswordLineLimit, r.Text, err);
    file.Close();
    switch (got) {
    case TLineRead::lrLine:
        DropByteOrderMark(r.Text);
        r.Got = true;
        return r;
    case TLineRead::lrNoInput:
        return Fail(SafeFormat(gettext("No password: the password file %s is empty."), {QuoteName(Path)}));
    case TLineRead::lrTooLong:
        return Fail(SafeFormat(gettext("The password file %s has no line end within %d KiB."),
                               {QuoteName(Path), static_cast<std::int64_t>(kPasswordLineLimit / 1024)}));
    case TLineRead::lrFailed:
        break;
    }
    return CannotRead(Path, err);
}

TPasswordInput PasswordFromStdin(int Fd) {
    TPasswordInput r;
    int err = 0;
    switch (ReadFirstLine(Fd, kPasswordLineLimit, r.Text, err)) {
    case TLineRead::lrLine:
        DropByteOrderMark(r.Text);
        r.Got = true;
        return r;
    case TLineRead::lrNoInput:
        return Fail(gettext("No password: standard input is at its end."));
    case TLineRead::lrTooLong:
        return Fail(SafeFormat(gettext("Standard input has no line end within %d KiB."),
                               {static_cast<std::int64_t>(kPasswordLineLimit / 1024)}));
    case TLineRead::lrFailed:
        break;
    }
    if (err == EBADF) return Fail(gettext("No password: standard input is closed."));
    return Fail(SafeFormat(gettext("Cannot read the password from standard input: %s"), {Why(err)}));
}

TPasswordInput PasswordFromVariable(const std::string& Name, bool Present, const SecureBytes& Value) {
    if (!Present)
        return Fail(
            SafeFormat(gettext("No password: the environment variable %s is not set."), {QuoteName(Name)}));
    if (Value.empty())
        return Fail(
            SafeFormat(gettext("No password: the environment variable %s is empty."), {QuoteName(Name)}));
    TPasswordInput r;
    r.Got = true;
    r.Text = Value;
    return r;
}

} // namespace quarzel
