// SPDX-License-Identifier: GPL-3.0-or-later
// Error codes of the file workers and the texts that describe them to the user.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarzel {

// An error code holds three fields: failure (bits 0-7), severity prefix (bits 8-11) and the
// action that was running (bits 12-15). 0 means success.
inline constexpr std::int32_t fcFailureMask = 0x00FF;
inline constexpr std::int32_t fcPrefixMask = 0x0F00;
inline constexpr std::int32_t fcActionMask = 0xF000;

// Severity prefixes.
inline constexpr std::int32_t fcPrefixError = 0x100;   // "Error - "
inline constexpr std::int32_t fcPrefixWarning = 0x200; // "Warning - "
inline constexpr std::int32_t fcPrefixError2 = 0x300;  // "Error(2) - "

// Actions: the field of a code that names what the worker was doing (see TFileResult::Code).
inline constexpr std::int32_t fcActionCopy = 0x1000;
inline constexpr std::int32_t fcActionGZip = 0x2000;
inline constexpr std::int32_t fcActionGUnzip = 0x3000;
inline constexpr std::int32_t fcActionZip = 0x4000;
inline constexpr std::int32_t fcActionEncrypt = 0x5000;
inline constexpr std::int32_t fcActionDecrypt = 0x6000;
inline constexpr std::int32_t fcActionUnzip = 0x7000;

// Failures the workers of this program produce.
inline constexpr std::int32_t fcCreateFile = 1; // destination cannot be created
inline constexpr std::int32_t fcOpenFile = 2;   // source cannot be opened
inline constexpr std::int32_t fcCloseFile = 3;  // closing a stream failed
inline constexpr std::int32_t fcReadFile = 4;
inline constexpr std::int32_t fcWriteFile = 5;     // also: any failure inside the container codec
inline constexpr std::int32_t fcSetAttributes = 6; // time or attributes of the output
inline constexpr std::int32_t fcLowDiskSpace = 7;
inline constexpr std::int32_t fcDecryptFailed = 11; // MAC mismatch
inline constexpr std::int32_t fcUserBreak = 0x80;   // cancelled
// The compression stages return their failures with the error prefix.
inline constexpr std::int32_t fcStageRead = fcPrefixError | fcReadFile;         // 0x104
inline constexpr std::int32_t fcStageWrite = fcPrefixError | fcWriteFile;       // 0x105
inline constexpr std::int32_t fcStageDiskFull = fcPrefixError | fcLowDiskSpace; // 0x107

// What went wrong inside a container beyond its error code, as the codec tells it: the codes
// alone cannot tell a file that is no container from one that is cut off.
enum class TFileFault : std::uint8_t {
    ffNone,
    ffUnknownFormat, // the first bytes name no class this program knows
    ffUnknownMethod, // a known class where the container needs a cipher or a hash
    ffTruncated,     // the file ends inside the header, the data or the MAC
    // A resource that ran out, in either direction: the file failed for want of it, not for
    // anything in the file.
    ffOutOfMemory,
    ffNoThread,     // a thread could not be started
    ffNoDescriptors // the limit of open files was reached
};

// True for the faults that say a resource ran out.
bool IsResourceFault(TFileFault Fault) noexcept;
// The resource an exception says ran out (std::bad_alloc, a thread that could not start), or
// ffNone.
TFileFault ResourceFaultOf(const std::exception& E) noexcept;
// The resource a system error number says ran out (ENOMEM, EMFILE, ENFILE), or ffNone.
TFileFault ResourceFaultOfErrno(int Errno) noexcept;

// One argument of SafeFormat: a text, a signed or unsigned integer, or a floating-point value.
using FormatArg = std::variant<std::string, std::int64_t, std::uint64_t, double>;

// printf-like formatting over a typed argument list, for texts that may come from a catalog.
// Placeholders: "%" [index ":"] ["-"] [width] ["." precision] type, with the types
// d (signed), u (unsigned), x (upper-case hexadecimal), s (text), f (fixed, precision 2 unless
// given) and "%%" for a percent sign. Integer placeholders take integer arguments, s a text and
// f a floating-point value; a type that does not match, a missing argument or an unknown
// placeholder yields "Format error: " followed by Fmt unformatted. Arguments beyond those the
// format uses are ignored. Never raises for a bad format.
std::string SafeFormat(std::string_view Fmt, const std::vector<FormatArg>& Args);

// The line the user sees for an error code, optionally naming a file and a detail text.
std::string FileErrorMessage(std::int32_t Code, std::string_view FileName = {}, std::string_view Detail = {});

// The second line for a failure: what happened in the user's words (translated), followed by
// the system's or the engine's text where there is one (SystemText). Every code a worker
// produces has one; a code without words of its own gives SystemText alone.
std::string FileErrorDetail(std::int32_t Code, std::string_view SystemText = {},
                            TFileFault Fault = TFileFault::ffNone);

// "System error: <the system's message> (0x<number as eight hex digits>)".
std::string SystemErrorText(std::uint32_t SysError);

// The operating system's message for a system error number (errno).
std::string SysErrorMessage(int SysError);

} // namespace quarzel
