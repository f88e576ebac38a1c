// Start-up of both programs without the window: settings read, command line applied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/HistoryList.h"
#include "app/Password.h"
#include "app/Settings.h"
#include "platform/SecureMemory.h"

namespace quarzel {

// What the settings file and the command line make of a start: the fields of the main window,
// the run's flags and the options only the command line has.
struct TStartState {
    std::string IniName;
    TConfig Config; // as read from the file

    // Fields of the window.
    int Direction = 0; // 0 encrypt, 1 decrypt
    int Method = 0;
    bool Compress = false;
    bool Recurse = false;
    bool Info = false;
    std::string SourceDir, DestDir, FileField;
    std::string LSrc, LDest; // directories of the direction not shown
    THistoryList SourceHistory, DestHistory, FilesHistory;

    SecureBytes Pwd; // from "password", narrowed
    TPasswordCodePage CodePage = TPasswordCodePage::cp1252;
    bool CmdOptions = false; // at least one argument: "Config" is never written
    bool InstantRun = false;
    bool Prompt = false; // "wait"
    bool HasFileArguments = false;

    // Options of the command line beyond the window's.
    bool Help = false;
    bool Version = false;
    bool TestOnly = false;           // read and check containers, write nothing
    bool ListOnly = false;           // print what a run would process
    bool PasswordGiven = false;      // "password" appeared (possibly with an empty value)
    std::string PasswordFile;        // first line is the password
    std::string PasswordEnv;         // name of a variable holding the password
    int Jobs = 1;                    // files coded at once; 0: one per processor
    std::vector<std::string> Errors; // usage errors, one message each
};

// Keywords in the order in which a prefix is resolved; those after "info" came later and are
// placed last so that no earlier prefix changes its meaning.
enum class TOption {
    Methode,
    Source,
    Output,
    Password,
    Encrypt,
    Decrypt,
    Wait,
    Compress,
    Recurse,
    Info,
    Help,
    Version,
    Test,
    List,
    PassFile,
    PassEnv,
    CodePage,
    Jobs,
    None
};
struct TKeyword {
    std::string_view Name;
    TOption Option;
    bool Valued;
};
const std::vector<TKeyword>& Keywords();

// The keyword an option text (after its "-", "--" or "/") names: valued keywords only when the
// text has a ":" or "=" (Value is what follows the first of them), plain keywords only for the
// whole text; the first keyword in table order that the name is a leading part of wins.
TOption MatchOption(std::string_view Text, std::string& Value);

// Overwrites with "*" the value of every password option (before "--") in the process's own
// argument block, so that the process list stops showing it once the program has read it.
void MaskPasswordArguments(int Argc, char** Argv);

// Reads a response file: UTF-8, or Windows-1252 when it is not valid UTF-8; the part of each line
// before the first ";", trimmed of blanks and control characters; empty lines dropped; the
// lines joined and split again at "|". False when the file cannot be read.
bool ReadResponseFile(const std::string& Path, std::vector<std::string>& Pieces);

// Applies the arguments (after the program name) to the state, as the window's start does:
// any argument sets CmdOptions and the command-line defaults (encrypt, both folders CurrentDir,
// the boxes clear) before the first one is looked at. File arguments are joined with ";".
void ParseCommandLine(const std::vector<std::string>& Args, const std::string& CurrentDir, TStartState& S);

// The whole start: settings file IniName read (histories, "Config"), the command line applied,
// the password narrowed, the file field filled. Nothing is written.
void StartUp(const std::string& IniName, const std::vector<std::string>& Args, const std::string& CurrentDir,
             TStartState& S);

} // namespace quarzel
