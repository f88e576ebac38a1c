// SPDX-License-Identifier: GPL-3.0-or-later
// A program run under ptrace and counted in steps: the system calls by which it changes files
// (writes to its files, syncs, links, renames, removals, times and modes). A run can be killed
// at the entry of a chosen step, so that a kill falls at the same point of the work however
// fast the machine is at the moment, for any user: the tracer attaches before the program
// starts, so the program making itself non-dumpable does not shut it out.
#pragma once

#include <string>
#include <vector>

namespace quarzel::testing {

struct TTracedRun {
    bool Started = false; // false: fork or ptrace failed; Error says why
    std::string Error;
    long Steps = 0;      // steps entered (the one it was killed at included)
    bool Killed = false; // killed at the entry of step KillAtStep
    int ExitStatus = -1; // exit code, or 128 + signal
};

// Runs Argv (Argv[0] a path) with standard input, output and error on /dev/null and the
// environment of the test, with the variables "NAME=value" of Env added or replaced.
// KillAtStep 0 runs the program to its end.
TTracedRun RunTraced(const std::vector<std::string>& Argv, long KillAtStep,
                     const std::vector<std::string>& Env = {});

} // namespace quarzel::testing
