// SPDX-License-Identifier: GPL-3.0-or-later
// A program run under ptrace and counted in steps: the system calls by which it changes files
// (writes to its files, syncs, links, renames, removals, times and modes). A run can be killed
// at the entry of a chosen step, so that a kill falls at the same point of the work however
// fast the machine is at the moment, for any user: the tracer attaches before the program
// starts, so the program making itself non-dumpable does not shut it out. The tracer also
// keeps the calls the program made, and can make a chosen call fail as the system would (a
// file system without unnamed files, a failed close, a full disk) where nothing else can.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarzel::testing {

// One system call of the traced program: its number and arguments, and once it has returned,
// its result (a negative errno for a failure, as the kernel returns it).
struct TSyscall {
    long Nr = -1;
    std::array<std::uint64_t, 6> Args{};
    long Result = 0;
    bool Failed() const noexcept { return Result < 0; }
};

// What to do with a call about to be made: nothing, fail it with Errno without making it
// (Skip), or make it and then report Errno (After: the call has happened, as a close that
// reports an error has still closed).
struct TInjection {
    enum TKind { None, Skip, After } Kind = None;
    int Errno = 0;
};
// Asked at the entry of every call, with the calls that have returned so far (in the order they
// returned, on any thread).
using TInjector = std::function<TInjection(const TSyscall& Call, const std::vector<TSyscall>& Done)>;

// False where the tracer cannot change a call's result (it is written for x86-64).
bool InjectionSupported() noexcept;
// False, with the reason, where the system lets no process trace its child (tried once).
bool TracingAllowed(std::string& Why);
#define QUARZEL_REQUIRE_TRACING()                                                                            \
    do {                                                                                                     \
        std::string why_;                                                                                    \
        if (!::quarzel::testing::TracingAllowed(why_)) GTEST_SKIP() << why_;                                 \
    } while (0)

struct TTracedRun {
    bool Started = false; // false: fork or ptrace failed; Error says why
    bool Refused = false; // the system allows no tracing (a Yama ptrace scope of 2 or 3, a seccomp filter)
    std::string Error;
    long Steps = 0;              // steps entered (the one it was killed at included)
    bool Killed = false;         // killed at the entry of step KillAtStep
    int ExitStatus = -1;         // exit code, or 128 + signal
    std::vector<TSyscall> Calls; // every call that returned, in that order
    int Injected = 0;            // calls changed by the injector
};

// Runs Argv (Argv[0] a path) with standard input, output and error on /dev/null and the
// environment of the test, with the variables "NAME=value" of Env added or replaced (and the
// leak check of a sanitized program off). KillAtStep 0 runs the program to its end. With
// ErrorFile, standard error goes to that file instead.
TTracedRun RunTraced(const std::vector<std::string>& Argv, long KillAtStep,
                     const std::vector<std::string>& Env = {}, const TInjector& Inject = {},
                     const std::string& ErrorFile = {});

} // namespace quarzel::testing
