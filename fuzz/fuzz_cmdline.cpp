// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the command-line parser with response files. Any argument list must parse without
// raising, leave the window's fields in their ranges, and an "@file" argument must mean exactly
// the arguments that the file holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/CommandLine.h"
#include "FuzzSupport.h"

using namespace quarzel;
using namespace quarzel::fuzz;

namespace {

// Everything the parser decides, for comparing two parses.
auto Outcome(const TStartState& S) {
    return std::make_tuple(S.Direction, S.Method, S.Compress, S.Recurse, S.Info, S.SourceDir, S.DestDir,
                           S.FileField, std::string(S.Pwd.begin(), S.Pwd.end()), S.CmdOptions, S.InstantRun,
                           S.Prompt, S.HasFileArguments, S.Help, S.Version, S.TestOnly, S.ListOnly,
                           S.PasswordGiven, S.PasswordFile, S.PasswordEnv, static_cast<int>(S.CodePage));
}

TStartState Parse(const std::vector<std::string>& args) {
    TStartState S;
    try {
        ParseCommandLine(args, "/current/dir", S);
    } catch (const std::exception& e) {
        Fail(std::string("the parser raised: ") + e.what());
    }
    Check(S.CmdOptions == !args.empty(), "CmdOptions does not say whether there were arguments");
    Check(S.Direction == TDirection::Encrypt || S.Direction == TDirection::Decrypt, "direction out of range");
    Check(S.Method >= 0 && S.Method <= 3, "method out of range");
    Check(!S.HasFileArguments || !S.FileField.empty(), "file arguments but an empty file field");
    return S;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string response = in.ConsumeRandomLengthString(4096);
    const std::string path = ScratchDir() + "/args.rsp";
    WriteWholeFile(path, reinterpret_cast<const std::uint8_t*>(response.data()), response.size());

    // The rest: one argument per line; "@" alone stands for the response file.
    std::vector<std::string> args;
    const std::string rest = in.ConsumeRemainingBytesAsString();
    std::size_t p = 0;
    while (p <= rest.size() && !rest.empty()) {
        std::size_t e = rest.find('\n', p);
        if (e == std::string::npos) e = rest.size();
        std::string a = rest.substr(p, e - p);
        if (a == "@") a += path;
        args.push_back(a);
        p = e + 1;
    }
    (void)Parse(args);

    // The response file against its own lines given as arguments. Inside a response file "@"
    // has no special meaning, so such files are left out of the comparison; a "--" line ends the
    // options there as it does among the arguments.
    // A password on a line that "|" split or ";" cut is refused in the file only, and the
    // messages of a file's arguments name their line: such files compare by error count.
    TResponsePieces pieces;
    Check(ReadResponseFile(path, pieces) == 0, "an existing response file could not be read");
    bool special = false;
    std::vector<std::string> texts;
    for (const auto& piece : pieces) {
        special = special || (!piece.Text.empty() && piece.Text[0] == '@') ||
                  (piece.Altered && piece.Text.size() > 1 && piece.Text[0] == '-');
        texts.push_back(piece.Text);
    }
    if (!special && !pieces.empty()) {
        const TStartState fromFile = Parse({"@" + path}), fromArgs = Parse(texts);
        Check(Outcome(fromFile) == Outcome(fromArgs) && fromFile.Errors.size() == fromArgs.Errors.size(),
              "a response file means something else than its arguments");
    }
    return 0;
}
