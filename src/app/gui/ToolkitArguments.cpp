// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own options taken out of the program's arguments (see ToolkitArguments.h).
#include "app/gui/ToolkitArguments.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quarzel {

namespace {

// The options of QGuiApplication, QApplication and the X11 platform plugin, and whether a value
// follows as the next argument. Qt accepts them with one or two dashes.
struct TToolkitOption {
    std::string_view Name;
    bool Value;
};
constexpr TToolkitOption kToolkitOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowtitle", true},
    {"qwindowicon", true},
    {"style", true},
    {"stylesheet", true},
    {"session", true},
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"icon", true},
    {"name", true},
    {"visual", true},
    {"reverse", false},
    {"widgetcount", false},
    {"sync", false},
    {"nograb", false},
    {"dograb", false},
};

// How many arguments a toolkit option at A takes (itself and its value), 0 for none.
std::size_t ToolkitOptionLength(std::string_view A, bool HasNext) {
    if (A.size() < 2 || A[0] != '-') return 0;
    A.remove_prefix(A[1] == '-' ? 2 : 1);
    // "-style=Fusion" and "-stylesheet=file" carry their value in themselves.
    for (std::string_view joined : {std::string_view("style="), std::string_view("stylesheet=")})
        if (A.substr(0, joined.size()) == joined) return 1;
    for (const TToolkitOption& o : kToolkitOptions)
        if (A == o.Name) return o.Value && HasNext ? 2 : 1;
    return 0;
}

} // namespace

std::vector<std::string> WithoutToolkitOptions(int Argc, const char* const* Argv) {
    std::vector<std::string> args;
    // Reserved: a regrowth would leave unwiped copies of short arguments (a password) behind.
    args.reserve(Argc > 1 ? static_cast<std::size_t>(Argc - 1) : 0);
    for (int i = 1; i < Argc; ++i) {
        const std::string_view a = Argv[i] ? Argv[i] : "";
        // Everything after "--" is a file, also a name that looks like one of Qt's options.
        if (a == "--") {
            for (; i < Argc; ++i)
                args.emplace_back(Argv[i] ? Argv[i] : "");
            break;
        }
        const std::size_t n = ToolkitOptionLength(a, i + 1 < Argc);
        if (n > 0) {
            i += static_cast<int>(n) - 1;
            continue;
        }
        args.emplace_back(a);
    }
    return args;
}

std::vector<char*> ToolkitArgv(int Argc, char** Argv) {
    std::vector<char*> given;
    given.reserve(static_cast<std::size_t>(Argc) + 1);
    for (int i = 0; i < Argc && (i == 0 || std::string_view(Argv[i] ? Argv[i] : "") != "--"); ++i)
        given.push_back(Argv[i]);
    given.push_back(nullptr);
    return given;
}

std::vector<std::string> ArgumentsLeftByToolkit(const std::vector<std::string>& All,
                                                const std::vector<char*>& Given, int Argc,
                                                char* const* Argv) {
    std::vector<std::string> args;
    // Reserved: a regrowth would leave unwiped copies of short arguments (a password) behind.
    args.reserve(All.size());
    // Qt only removes entries and keeps the order: the two vectors are walked side by side.
    const std::size_t handed = Given.empty() ? 0 : Given.size() - (Given.back() ? 0 : 1);
    int left = 1;
    std::size_t i = 1;
    for (; i < handed && i - 1 < All.size(); ++i) {
        if (left < Argc && Argv[left] == Given[i]) {
            args.push_back(All[i - 1]);
            ++left;
        }
    }
    for (; i - 1 < All.size(); ++i)
        args.push_back(All[i - 1]);
    return args;
}

} // namespace quarzel
