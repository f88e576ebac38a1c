// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own command-line options (-style Fusion, -platform xcb, ...) are Qt's: the window program
// hands the rest to its parser, so that they are neither file names nor make a one-off start.
#pragma once

#include <string>
#include <vector>

namespace quarzel {

// The arguments after the program name without the options Qt is known to take, with their
// values, as far as that can be told before Qt starts: for -help, -version and the language.
std::vector<std::string> WithoutToolkitOptions(int Argc, const char* const* Argv);

// The argument vector for Qt: the program name and the arguments before a "--" (after it every
// argument is a file, also one named like a Qt option), ended by a null pointer.
std::vector<char*> ToolkitArgv(int Argc, char** Argv);

// After the application object took its options out of the vector ToolkitArgv gave: the
// arguments it left, then all from a "--" on. All holds every argument after the program name as
// given, Given the vector's pointers as they were handed to Qt; Argc and Argv are the vector as Qt
// left it. Qt decides what it takes, so this is right for every Qt version and platform plugin.
std::vector<std::string> ArgumentsLeftByToolkit(const std::vector<std::string>& All,
                                                const std::vector<char*>& Given, int Argc, char* const* Argv);

} // namespace quarzel
