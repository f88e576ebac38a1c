// SPDX-License-Identifier: GPL-3.0-or-later
// Error codes of the file workers and the texts that describe them to the user.
#include "filetransfer/FileErrors.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <system_error>

#include "env/Translate.h"
#include "platform/ErrorText.h"

namespace quarzel {

namespace {

// Failure texts 1..38; index 0 is unused (failure 0 shows the system's message instead).
constexpr std::array<std::string_view, 39> kFailureTexts = {
    "",
    "Could not create file",
    "Could not open file",
    "Could not close file",
    "Could not read from file",
    "Could not write to file",
    "Attributes could not be set",
    "Low disk space",
    "Illegal file header",
    "Corrupt file",
    "Encryption failed",
    "Decryption failed",
    "Verification failed",
    "Path too long",
    "File not found",
    "Timestamp could not be set",
    "Error copying document summary",
    "Timeout error on copying file",
    "Undefined stream",
    "Permissions could not be copied",
    "File already exists",
    "Size mismatch",
    "Could not open destination file for verification",
    "Could not create directory",
    "Could not read from FTP",
    "Could not write to FTP",
    "Could not connect to FTP server",
    "FTP connection was closed by server",
    "Could not open FTP data connection",
    "Timeout error on copying file via FTP",
    "Different content",
    "Error creating new zip segment",
    "Illegal zip signature",
    "Could not extract file",
    "Unsupported file format",
    "Could not rename temporary file",
    "Error reading next zip segment",
    "Error copying alternate data streams",
    "Error deleting file",
};
// Kept outside the table because fcUserBreak is 0x80 (128), far past the last table index, 38;
// FileErrorMessage tests for it separately.
constexpr std::string_view kUserBreakText = "Terminated by user";
// What ResourceText returns for this text is used as a format with one integer argument, so a
// translation must keep a placeholder that takes an integer. Otherwise the user sees the "Format
// error: " text.
constexpr std::string_view kUnknownCodeText = "Unknown error code ($%.8x)";
constexpr std::string_view kSystemErrorText = "System error: %s";

// The separator belongs to each text, so the caller simply appends the failure text to the result.
// A code without a prefix, or with an unlisted one, gives an empty string.
std::string PrefixText(std::int32_t code) {
    switch (code & fcPrefixMask) {
    case fcPrefixError:
        return ResourceText("Error - ");
    case fcPrefixWarning:
        return ResourceText("Warning - ");
    case fcPrefixError2:
        return ResourceText("Error(2) - ");
    default:
        return {};
    }
}

// An empty result means the code names no known action; FileErrorMessage tests for that and then
// leaves out the "(-> ...)" part.
std::string ActionText(std::int32_t code) {
    switch (code & fcActionMask) {
    case fcActionCopy:
        return ResourceText("Copy");
    case fcActionGZip:
        return ResourceText("gzip");
    case fcActionGUnzip:
        return ResourceText("gunzip");
    case fcActionZip:
        return ResourceText("Zip");
    case fcActionEncrypt:
        return ResourceText("Encrypt");
    case fcActionDecrypt:
        return ResourceText("Decrypt");
    case fcActionUnzip:
        return ResourceText("Unzip");
    default:
        return {};
    }
}

// Thrown by the helpers below for a bad placeholder or argument and caught in SafeFormat. It does
// not derive from std::exception, so it needs the handler of its own there.
struct FormatFailure {};

// One placeholder after its "%": [index ":"] ["-"] [width] ["." precision] type.
struct Directive {
    // -1 means no index was written, so the placeholder takes the argument after the one used
    // last.
    int index = -1;
    bool left = false;
    int width = 0;
    // -1 stands for "not given", which differs from 0: "%.0s" cuts a text to nothing, while "%s"
    // shows all of it.
    int precision = -1;
    char type = 0;
};

// Reads digits from position i and leaves i on the first character that is not one. Returns -1
// when there is no digit, so that a written 0 can be told from a missing number.
int ReadNumber(std::string_view fmt, std::size_t& i) {
    int v = 0;
    bool any = false;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        v = v * 10 + (fmt[i] - '0');
        // Checked after every digit, so v is at most 100000 before the next step and 1000009 after
        // it, which an int holds. It also bounds the padding a format can ask for.
        if (v > 100000) throw FormatFailure{};
        ++i;
        any = true;
    }
    return any ? v : -1;
}

// Expects i just past the "%" and leaves it just past the type letter. A leading number is
// ambiguous until the next character is seen: in "%1:-8.3s" the 1 is an index because ":" follows,
// then come left, width 8 and precision 3; in "%5d" the 5 is already the width.
Directive ParseDirective(std::string_view fmt, std::size_t& i) {
    Directive s;
    int n = ReadNumber(fmt, i);
    if (n >= 0 && i < fmt.size() && fmt[i] == ':') {
        s.index = n;
        ++i;
        n = -1;
    }
    // Reached with n at -1 either after an index or when no number came first; only then can "-"
    // and a width still follow.
    if (n < 0) {
        if (i < fmt.size() && fmt[i] == '-') {
            s.left = true;
            ++i;
        }
        n = ReadNumber(fmt, i);
    }
    if (n >= 0) s.width = n;
    if (i < fmt.size() && fmt[i] == '.') {
        ++i;
        s.precision = ReadNumber(fmt, i);
        // A "." must be followed by digits; "%.d" is a bad format, not precision 0.
        if (s.precision < 0) throw FormatFailure{};
    }
    if (i >= fmt.size()) throw FormatFailure{};
    // Setting bit 0x20 turns "D" (0x44) into "d" (0x64). Other characters pass through here too
    // and are rejected by the default case in FormatOne.
    s.type = static_cast<char>(fmt[i] | 0x20); // type letters in either case
    ++i;
    return s;
}

std::string Digits(std::uint64_t v, int base) {
    // Large enough for any 64-bit value in the two bases used: 20 decimal or 16 hexadecimal
    // digits. The result is not null-terminated, hence the end pointer below.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, base);
    std::string out(buf, r.ptr);
    for (char& c : out) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Integers as the original formatting reads them: a negative 32-bit value under %u or %x
// shows its two's complement in 32 bits.
std::uint64_t AsUnsigned(const FormatArg& a) {
    if (const auto* u = std::get_if<std::uint64_t>(&a)) return *u;
    const std::int64_t v = std::get<std::int64_t>(a);
    if (v < 0 && v >= INT32_MIN) return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    return static_cast<std::uint64_t>(v);
}

// Builds the bare text by type first and pads it to the width last, so "%-5.3d" with 7 gives "007"
// and then two spaces. Widths count bytes, and a longer body is never cut by them.
std::string FormatOne(const Directive& s, const FormatArg& a) {
    const bool isInt = std::holds_alternative<std::int64_t>(a) || std::holds_alternative<std::uint64_t>(a);
    std::string body;
    switch (s.type) {
    case 'd': {
        if (!isInt) throw FormatFailure{};
        bool neg = false;
        std::uint64_t mag;
        if (const auto* v = std::get_if<std::int64_t>(&a)) {
            neg = *v < 0;
            // Negated as an unsigned value because the smallest 64-bit integer has no positive
            // counterpart in the signed type.
            mag = neg ? 0 - static_cast<std::uint64_t>(*v) : static_cast<std::uint64_t>(*v);
        } else {
            mag = std::get<std::uint64_t>(a);
        }
        body = Digits(mag, 10);
        if (s.precision > 0 && body.size() < static_cast<std::size_t>(s.precision))
            body.insert(0, static_cast<std::size_t>(s.precision) - body.size(), '0');
        // The sign goes in after the zeros and does not count towards the precision: "%.3d" with
        // -5 gives "-005".
        if (neg) body.insert(0, 1, '-');
        break;
    }
    case 'u':
    case 'x': {
        if (!isInt) throw FormatFailure{};
        body = Digits(AsUnsigned(a), s.type == 'u' ? 10 : 16);
        if (s.precision > 0 && body.size() < static_cast<std::size_t>(s.precision))
            body.insert(0, static_cast<std::size_t>(s.precision) - body.size(), '0');
        break;
    }
    case 's': {
        const auto* str = std::get_if<std::string>(&a);
        if (str == nullptr) throw FormatFailure{};
        body = *str;
        // For a text the precision is an upper limit, counted in bytes, whereas for integers it is
        // a minimum number of digits.
        if (s.precision >= 0 && body.size() > static_cast<std::size_t>(s.precision))
            body.resize(static_cast<std::size_t>(s.precision));
        break;
    }
    case 'f': {
        const auto* d = std::get_if<double>(&a);
        if (d == nullptr) throw FormatFailure{};
        char buf[512];
        // The cap of 18 keeps the result inside buf: the largest double has 309 digits before the
        // point, so sign, point and decimals bring it to 329 characters at most.
        const int prec = s.precision < 0 ? 2 : std::min(s.precision, 18);
        auto r = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::fixed, prec);
        if (r.ec != std::errc{}) throw FormatFailure{};
        body.assign(buf, r.ptr);
        break;
    }
    default:
        throw FormatFailure{};
    }
    if (body.size() < static_cast<std::size_t>(s.width)) {
        const std::size_t pad = static_cast<std::size_t>(s.width) - body.size();
        if (s.left)
            body.append(pad, ' ');
        else
            body.insert(0, pad, ' ');
    }
    return body;
}

} // namespace

// Copies plain characters and replaces placeholders in one pass. Any failure drops the partial
// output and returns Fmt behind the error text, so a caller never gets a half-filled line.
std::string SafeFormat(std::string_view Fmt, const std::vector<FormatArg>& Args) {
    try {
        std::string out;
        std::size_t next = 0;
        std::size_t i = 0;
        while (i < Fmt.size()) {
            const char c = Fmt[i++];
            if (c != '%') {
                out.push_back(c);
                continue;
            }
            if (i < Fmt.size() && Fmt[i] == '%') {
                out.push_back('%');
                ++i;
                continue;
            }
            const Directive s = ParseDirective(Fmt, i);
            // An index also moves the running position: after "%1:s" a plain "%s" takes argument
            // 2, and "%0:s %0:s" shows argument 0 twice.
            if (s.index >= 0) next = static_cast<std::size_t>(s.index);
            if (next >= Args.size()) throw FormatFailure{};
            out += FormatOne(s, Args[next++]);
        }
        return out;
    } catch (const FormatFailure&) {
    } catch (const std::exception&) { // out of memory while building the text
    }
    return "Format error: " + std::string(Fmt);
}

std::string SysErrorMessage(int SysError) {
    return SystemErrorText(SysError);
}

std::string FileErrorMessage(std::int32_t Code, std::string_view FileName, std::string_view Detail) {
    const std::int32_t failure = Code & fcFailureMask;
    std::string m = PrefixText(Code);
    if (failure == 0) {
        // Assigns instead of appending, so failure 0 drops the severity prefix; an action in the
        // code is still shown.
        m = SysErrorMessage(0);
    } else if (failure < static_cast<std::int32_t>(kFailureTexts.size())) {
        m += ResourceText(kFailureTexts[static_cast<std::size_t>(failure)]);
    } else if (failure == fcUserBreak) {
        m += ResourceText(kUserBreakText);
    } else {
        // Shows the whole code, not just the failure field: 0x5127 has failure 39, one past the
        // table, and prints as $00005127.
        m += SafeFormat(ResourceText(kUnknownCodeText), {static_cast<std::int64_t>(Code)});
    }
    const std::string a = ActionText(Code);

    // Without a file name the detail is not shown either, and the text is not used as a format, so
    // a "%" in it stays as it is.
    if (FileName.empty()) return a.empty() ? m : m + " (-> " + a + ")";

    // The failure text becomes part of the format, so a "%" in a translation is read as a
    // placeholder; a bad one gives the "Format error: " text instead of a wrong line.
    const std::string name(FileName);
    // Name, detail and action are passed as arguments, so a "%" in a file name is shown literally.
    const std::string detail(Detail);
    if (a.empty() && Detail.empty()) return SafeFormat(m + ": \"%s\"", {name});
    if (a.empty()) return SafeFormat(m + ": \"%s\" (%s)", {name, detail});
    if (Detail.empty()) return SafeFormat(m + ": \"%s\" (-> %s)", {name, a});
    return SafeFormat(m + ": \"%s\" (%s) (-> %s)", {name, detail, a});
}

bool IsResourceFault(TFileFault Fault) noexcept {
    return Fault == TFileFault::ffOutOfMemory || Fault == TFileFault::ffNoThread ||
           Fault == TFileFault::ffNoDescriptors;
}

TFileFault ResourceFaultOf(const std::exception& E) noexcept {
    if (dynamic_cast<const std::bad_alloc*>(&E) != nullptr) return TFileFault::ffOutOfMemory;
    // What std::thread raises when the system has no thread to give.
    if (const auto* s = dynamic_cast<const std::system_error*>(&E);
        s != nullptr && s->code() == std::errc::resource_unavailable_try_again)
        return TFileFault::ffNoThread;
    return TFileFault::ffNone;
}

// TFileWorker::ErrorExit asks this before it falls back to the codec's finding. 0 gives ffNone, so
// a failure without a system error leaves room for that finding.
TFileFault ResourceFaultOfErrno(int Errno) noexcept {
    switch (Errno) {
    case ENOMEM:
        return TFileFault::ffOutOfMemory;
    // EMFILE is the limit of the process, ENFILE that of the whole system; both get the same
    // words.
    case EMFILE:
    case ENFILE:
        return TFileFault::ffNoDescriptors;
    default:
        return TFileFault::ffNone;
    }
}

// Picks the words from Fault first and looks at the failure code only when Fault gave none.
// ResourceTextMark only marks a text here; ResourceText is applied to the chosen one at the end.
std::string FileErrorDetail(std::int32_t Code, std::string_view SystemText, TFileFault Fault) {
    const bool decrypt = (Code & fcActionMask) == fcActionDecrypt;
    const char* words = nullptr;
    switch (Fault) { // the codec's own finding says more than the code
    case TFileFault::ffUnknownFormat:
        words = ResourceTextMark("not an encrypted container (unknown format)");
        break;
    case TFileFault::ffUnknownMethod:
        words = ResourceTextMark("the container names a method this program does not know");
        break;
    case TFileFault::ffTruncated:
        words = ResourceTextMark("the container is truncated");
        break;
    case TFileFault::ffOutOfMemory:
        words = ResourceTextMark("out of memory");
        break;
    case TFileFault::ffNoThread:
        words = ResourceTextMark("cannot start a thread");
        break;
    case TFileFault::ffNoDescriptors:
        words = ResourceTextMark("the limit of open files is reached");
        break;
    case TFileFault::ffNone:
        break;
    }
    // The system's reason tells which limit stopped a thread; the rest say all there is.
    if (Fault == TFileFault::ffNoThread && !SystemText.empty())
        return ResourceText(words) + ": " + std::string(SystemText);
    // The engine's text for these ("Stream read error", "Class ... is not registered") adds nothing.
    if (words != nullptr) return ResourceText(words);
    {
        switch (Code & fcFailureMask) {
        case fcCreateFile:
            words = ResourceTextMark("the output file cannot be created");
            break;
        case fcOpenFile:
            words = ResourceTextMark("the file cannot be opened");
            break;
        case fcCloseFile:
            words = ResourceTextMark("the file could not be closed");
            break;
        case fcReadFile:
            words = ResourceTextMark("the file could not be read");
            break;
        // Shared by codec and stage failures: 0x6005 keeps the container text chosen here, while
        // 0x6105 has the error prefix as well and is given the output text after the switch.
        case fcWriteFile:
            // The codec's code: reading a container, or writing one.
            words = decrypt ? ResourceTextMark("the container could not be read")
                            : ResourceTextMark("the container could not be written");
            break;
        case fcSetAttributes:
            words = ResourceTextMark("the date or the permissions of the output could not be set");
            break;
        case fcLowDiskSpace:
            words = ResourceTextMark("the destination is full");
            break;
        // A MAC mismatch looks the same for both causes, so the text has to name both.
        case fcDecryptFailed:
            words = ResourceTextMark("wrong password, or the container is damaged");
            break;
        case fcUserBreak:
            words = ResourceTextMark("cancelled; the unfinished output was removed");
            break;
        default:
            break;
        }
        // A compression stage's write failure is the output's, not the container's.
        if ((Code & (fcPrefixMask | fcFailureMask)) == fcStageWrite)
            words = ResourceTextMark("the output could not be written");
    }
    // A failure without a case above, such as 8, ends here with the caller's text alone, which may
    // be empty.
    if (words == nullptr) return std::string(SystemText);
    std::string r = ResourceText(words);
    if (!SystemText.empty()) r += ": " + std::string(SystemText);
    return r;
}

std::string SystemErrorText(std::uint32_t SysError) {
    // The message goes in as an argument, so a "%" inside it is not read as a placeholder. The
    // number is formatted apart from the translated text; 2 shows as (0x00000002).
    return SafeFormat(ResourceText(kSystemErrorText), {SysErrorMessage(static_cast<int>(SysError))}) +
           SafeFormat(" (0x%.8x)", {static_cast<std::uint64_t>(SysError)});
}

} // namespace quarzel
