// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files in INI form, read and written one key at a time with the classic INI semantics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarzel {

// Raised when a change cannot be saved, or when a name or value would break the file's structure.
// Code() is the system error number (errno), 0 for a rejected name or value.
class EIniFileException : public std::runtime_error {
  public:
    explicit EIniFileException(const std::string& msg, int code = 0) : std::runtime_error(msg), FCode(code) {}
    [[nodiscard]] int Code() const noexcept { return FCode; }

  private:
    int FCode;
};

// An INI file accessed without a cache: every read parses the file as it is now, every write
// reads it, changes the one line concerned and replaces the file atomically (temporary file +
// rename), keeping its permissions and every other line (comments, blank lines, lines it does
// not understand, CR LF line breaks). Section and key names are compared without regard to ASCII
// case and trimmed; values are trimmed. A missing or unreadable file reads as defaults. A
// relative path is taken relative to the current folder at each access. Files are UTF-8, saved
// without a BOM; missing folders are created with mode 0700.
// How a settings file held in memory was found when it was read.
enum class TIniLoad {
    ilRead,       // read (possibly empty)
    ilMissing,    // not there: reads as defaults, made by the first Flush that has something to write
    ilNotRegular, // a folder, FIFO, device or socket: never opened for reading, never replaced
    ilTooLarge,   // over the bound: not read, never replaced
    ilUnreadable  // could not be read (the errno says why): never replaced
};

// The most a settings or language file may hold; a larger one is not read.
inline constexpr std::size_t kSettingsFileLimit = std::size_t{4} << 20;

// How often settings files were opened for reading and replaced in this process (for tests).
struct TIniFileCounts {
    std::uint64_t Reads = 0;
    std::uint64_t Writes = 0;
};

class TIniFile {
  public:
    TIniFile() = default;
    explicit TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

    // The file read once, with the bound and only when it is a regular file (a FIFO there never
    // holds up the start). Every read and write of the result and of its copies then works on
    // the text in memory, and Flush writes it back, once. A file that was not read (other than
    // a missing one) reads as empty and is never written.
    static TIniFile Load(std::string fileName, std::size_t limit, TIniLoad& status, int& error);

    [[nodiscard]] const std::string& FileName() const noexcept { return FFileName; }
    // True for a file held in memory (Load).
    [[nodiscard]] bool Held() const noexcept { return FHeld != nullptr; }
    // True when there is a file to read: it exists (per access) or was read (held).
    [[nodiscard]] bool HasFile() const;
    // A held file that a write changed is saved, once per change; raises EIniFileException as a
    // write would. Nothing happens for a file that was not read or is not held.
    void Flush();

    static TIniFileCounts Counts() noexcept;

    struct THeld; // the text in memory, defined with the implementation

    // The value of the first such key; def when the file, the section or the key is missing.
    // A key that is present with an empty value gives "".
    [[nodiscard]] std::string ReadString(std::string_view section, std::string_view ident,
                                         std::string_view def) const;
    // Decimal with optional sign, or hexadecimal after "$", "0x" or "x" (up to 32 bits); anything
    // else, also a value outside the int range, gives def.
    [[nodiscard]] int ReadInteger(std::string_view section, std::string_view ident, int def) const;
    // Read as an integer: non-zero is true; a value that is no integer ("true", say) gives def.
    [[nodiscard]] bool ReadBool(std::string_view section, std::string_view ident, bool def) const;

    // Each write raises EIniFileException when the file cannot be read (other than missing) or
    // written (a read-only file is not replaced), holds a NUL byte (a rewrite would lose what
    // follows it) or cannot be saved; the file is then left
    // as it was. The first key of that name is replaced in place; a new key follows the last
    // entry of the section; a new section is appended. Refused, since they would change what the
    // file says when read back: a line break in a name or value; a name beginning with "[", ";"
    // or "#"; a key name that is empty, holds "=" or begins with a byte-order mark; a section
    // name with "]".
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view ident, int value);
    void WriteBool(std::string_view section, std::string_view ident, bool value); // "1" / "0"

    // Removes the section with all its lines (every block of that name); nothing happens (and no
    // file is made) when the file or the section does not exist.
    void EraseSection(std::string_view section);
    // Removes every copy of a key; nothing happens when it does not exist.
    void DeleteKey(std::string_view section, std::string_view ident);

    // Key names of a section in file order, each name once (as first written).
    [[nodiscard]] std::vector<std::string> ReadSection(std::string_view section) const;
    // Section names in file order.
    [[nodiscard]] std::vector<std::string> ReadSections() const;
    // True when the section holds at least one key (an empty section counts as absent).
    [[nodiscard]] bool SectionExists(std::string_view section) const;
    [[nodiscard]] bool ValueExists(std::string_view section, std::string_view ident) const;

  private:
    std::string FFileName;
    std::shared_ptr<THeld> FHeld; // shared by copies: one text, one write
};

} // namespace quarzel
