// SPDX-License-Identifier: GPL-3.0-or-later
// The command line alone, parsed as a start in the folder /cwd with nothing read from settings.
#pragma once

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace quarzel::test {

inline TStartState ParseArgs(const std::vector<std::string>& Args) {
    TStartState s;
    ParseCommandLine(Args, "/cwd", s);
    return s;
}

} // namespace quarzel::test
