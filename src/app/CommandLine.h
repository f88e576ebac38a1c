// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of both programs without the window: settings read, command line applied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/HistoryList.h"
#include "app/OptionTable.h"
#include "app/Password.h"
#include "app/Settings.h"
#include "platform/SecureMemory.h"

namespace quarzel {

// What the settings file and the command line make of a start: the fields of the main window,
// the run's flags and the options only the command line has.
struct TStartState {
    std::string IniName;
    TIniFile Settings; // the settings file, read once; the window writes it back once at its end
    TConfig Config;    // as read from the file

    // Fields of the window.
    TDirection Direction = TDirection::Encrypt;
    int Method = 0;
    bool Compress = false;
    bool Recurse = false;
    bool Info = false;
    std::string SourceDir, DestDir, FileField;
    std::string LSrc, LDest; // directories of the direction not shown
    THistoryList SourceHistory, DestHistory, FilesHistory;

    SecureBytes Pwd;     // from "password", narrowed
    bool HasPwd = false; // "password" gave one (an empty value is a password too)
    TPasswordCodePage CodePage = TPasswordCodePage::cp1252;
    bool CmdOptions = false; // at least one argument: "Config" is never written
    bool InstantRun = false;
    bool Prompt = false; // "wait"
    bool HasFileArguments = false;
    bool DirectionGiven = false; // "decrypt" or "direction" chose it: never guessed from the files

    // Options of the command line beyond the window's.
    bool Help = false;
    bool Version = false;
    bool TestOnly = false;      // read and check containers, write nothing
    bool ListOnly = false;      // print what a run would process
    bool PasswordGiven = false; // "password" appeared (possibly with an empty value)
    std::string PasswordFile;   // first line is the password
    std::string PasswordEnv;    // name of a variable holding the password
    // Set when two password sources were given, to the error (also in Errors): none of them is
    // used and no run starts.
    std::string PasswordConflict;
    int Jobs = 1; // files coded at once; 0: one per processor
    // "generate": print a new password instead of running. Words: a passphrase; Length: that
    // many characters (0: the default length), checked against the method when it is made.
    bool Generate = false;
    bool GenerateWords = false;
    int GenerateLength = 0;
    // What the arguments got wrong, one message each: unknown or ambiguous options, bad values,
    // unreadable response files. quarzel-cli refuses to start on any of them; the window warns
    // and goes on with what it understood.
    std::vector<std::string> Errors;
    // What the program goes on without, said once: a settings file it did not read.
    std::vector<std::string> Warnings;
};

// The keyword an option text (after its "-" or "--") names: valued keywords only when the
// text has a ":" or "=" (Value is what follows the first of them), plain keywords only for the
// whole text; the first keyword in table order that the name is a leading part of wins.
TOption MatchOption(std::string_view Text, std::string& Value);

// Overwrites with "*" the value of every option (before "--") in the process's own argument
// block that is or may be a password (an ambiguous abbreviation among them), so that the process
// list stops showing it once the program has read it.
void MaskPasswordArguments(int Argc, char** Argv);

// The variables that -passenv options on the command line itself name (before "--"), so that
// they can be taken before anything reads the environment.
std::vector<std::string> PasswordVariablesOf(int Argc, const char* const* Argv);

// One argument read from a response file, with the place it came from.
struct TResponsePiece {
    std::string Text;
    int Line = 0;         // from 1
    bool Altered = false; // its line was split at "|" or cut at ";"

    TResponsePiece() = default;
    TResponsePiece(const TResponsePiece&) = default;
    TResponsePiece(TResponsePiece&&) noexcept = default;
    TResponsePiece& operator=(const TResponsePiece&) = default;
    TResponsePiece& operator=(TResponsePiece&&) noexcept = default;
    ~TResponsePiece() { SecureWipeString(Text); }
};
// Wiped when released: a piece may hold a password, and a regrown vector's old block holds the
// text of short pieces.
using TResponsePieces = std::vector<TResponsePiece, WipingAllocator<TResponsePiece>>;

// Reads a response file: UTF-8, or Windows-1252 when it is not valid UTF-8; the part of each line
// before the first ";", trimmed of blanks and control characters; empty lines dropped; each line
// split at "|" (as joining the lines with "|" and splitting again would). Only regular files and
// pipes (a FIFO, a process substitution) of at most kResponseFileLimit bytes are read: a device
// such as /dev/zero is not even opened. Returns 0, or the system's error number when the file
// cannot be opened or read, EISDIR for a folder, ENODEV for anything else that is neither a
// regular file nor a pipe, EFBIG for a file over the bound.
inline constexpr std::size_t kResponseFileLimit = std::size_t{16} << 20;
int ReadResponseFile(const std::string& Path, TResponsePieces& Pieces);
// The message for a response file that ReadResponseFile refused with Error, naming the file.
std::string ResponseFileError(const std::string& File, int Error);

// Applies the arguments (after the program name) to the state, as the window's start does:
// any argument sets CmdOptions and the command-line defaults (encrypt, both folders CurrentDir,
// the boxes clear) before the first one is looked at. File arguments are joined with ";". What
// it cannot use is reported in S.Errors; the window's rules still apply to it (first keyword in
// table order, an unknown method leaves the method as it was).
void ParseCommandLine(const std::vector<std::string>& Args, const std::string& CurrentDir, TStartState& S);

// The whole start: settings file IniName read (histories, "Config"), the command line applied,
// the password narrowed, the file field filled. Nothing is written.
void StartUp(const std::string& IniName, const std::vector<std::string>& Args, const std::string& CurrentDir,
             TStartState& S);

} // namespace quarzel
