// SPDX-License-Identifier: GPL-3.0-or-later
// quarzel-cli: the process set-up around the headless program (signals, environment, arguments).
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/Cli.h"
#include "app/Settings.h"
#include "container/Registration.h"
#include "env/LangUtils.h"
#include "platform/BytePipe.h"
#include "platform/SecretEnvironment.h"
#include "platform/Signals.h"
#include "platform/StandardDescriptors.h"
#include "platform/Terminal.h"

using namespace quarzel;

namespace {

// The host of the run in progress; the lock keeps it alive while the signal thread uses it.
std::mutex gHostLock;
TCliHost* gHost = nullptr;

// How long a cancelled run may take to wind down before the process ends without it.
constexpr int kCancelGraceSeconds = 3;

// Signals waiting to be handed to the host, one byte each, in order of arrival. A pipe, not a
// condition variable: the process may end while the interrupt thread waits, and the exit
// handlers would wait for a condition variable's waiters.
TBytePipe gSignalPipe;

// Hands each signal to the host of the run. The host may keep it waiting (its lock is held while
// a status line goes out to a pipe nobody reads), so this runs apart from the signal thread,
// which must go on counting signals meanwhile. Outside a run (at the password prompt) the
// program ends at once.
void InterruptThread() {
    for (;;) {
        unsigned char sig = 0;
        if (gSignalPipe.Take(sig)) {
            std::lock_guard<std::mutex> l(gHostLock);
            if (gHost && gHost->Interrupt(sig == static_cast<unsigned char>(TStopSignal::Terminate)))
                continue;
        }
        RestoreTerminalEcho();
        EndProcessNow(ecCancelled);
    }
}

// Ctrl+C and SIGTERM arrive here, on a thread of their own, never inside a worker: the first
// Ctrl+C stops after the current file, a second one (or SIGTERM) cancels the current file; the
// workers write through temporary files, so a cancelled file leaves nothing behind. A cancelled
// run that is stuck in a system call (a worker reading a hung network share, a status line
// written to a full pipe) cannot see its cancel: when it has not ended within the grace time,
// or on a further signal, the process ends without it. Nothing is published then: an unnamed
// output goes with the process.
void SignalThread() {
    int interrupts = 0;
    for (;;) {
        const TStopSignal sig = WaitForStopSignal();
        (void)gSignalPipe.Put(static_cast<unsigned char>(sig));
        if (sig == TStopSignal::Terminate || ++interrupts >= 2) break;
    }
    (void)WaitForStopSignal(kCancelGraceSeconds); // the grace time is over, or one more signal came
    RestoreTerminalEcho();
    EndProcessNow(ecCancelled);
}

// Password variables taken at the very start, before anything else scans the environment: the
// C library's scans would load their values into vector registers that end up on the stack.
struct TTakenVariable {
    std::string Name;
    bool Present = false;
    SecureBytes Value;
};
std::vector<TTakenVariable> gTaken;

// Reads a variable into secret memory, overwrites its text in the environment block and removes
// it, so that it does not linger in this process's memory or reach a child.
bool TakeEnvironment(const std::string& Name, SecureBytes& Value) {
    for (TTakenVariable& t : gTaken)
        if (t.Name == Name) {
            Value = t.Value;
            return t.Present;
        }
    return TakeSecretEnvironment(Name, Value);
}

// From the arguments to the end of the run: the parts of the start that need memory.
int StartAndRun(int argc, char** argv, TCliContext& ctx, const std::string& noThread) {
    std::vector<std::string> args;
    // The copies of a password option go whichever way this ends (the run wipes them itself).
    struct TWipeArguments {
        std::vector<std::string>& Args;
        ~TWipeArguments() {
            for (auto& a : Args)
                SecureWipeString(a);
        }
    } wipe{args};
    std::setlocale(LC_ALL, "");
    RegisterEngineClasses();
    args = ArgumentsOf(argc, argv);
    MaskPasswordArguments(argc, argv);
    InitTranslation("", "", {"tervol10", "units"}, args);
    if (!noThread.empty()) {
        const std::string text = FileErrorDetail(0, noThread, TFileFault::ffNoThread);
        std::fprintf(stderr, "quarzel-cli: %s\n", text.c_str());
        return ecResources;
    }

    // Own buffers over the descriptors, so that a failed write is seen with its errno.
    TFdOutBuf outBuf(kStdOutputFd, 1 << 16), errBuf(kStdErrorFd, 1 << 12);
    std::ostream out(&outBuf), err(&errBuf);
    err.setf(std::ios::unitbuf);
    ctx.Out = &out;
    ctx.Err = &err;
    std::error_code ec;
    ctx.CurrentDir = std::filesystem::current_path(ec).string();
    ctx.IniName = DefaultSettingsFile();
    ctx.StdinFd = kStdInputFd;
    ctx.StdinIsTerminal = IsTerminal(kStdInputFd);
    ctx.ShowProgress = IsTerminal(kStdErrorFd);
    ctx.OutIsTerminal = IsTerminal(kStdOutputFd);
    ctx.TakeEnvironment = TakeEnvironment;
    ctx.OnHost = [](TCliHost* h) {
        std::lock_guard<std::mutex> l(gHostLock);
        gHost = h;
    };

    return RunCli(std::move(args), ctx); // wipes the arguments once it has read them
}

} // namespace

int main(int argc, char** argv) {
    // Before the program opens anything: its signal pipe must never become standard input or output.
    if (!OpenClosedStandardDescriptors()) {
        std::perror("quarzel-cli: /dev/null");
        return ecIoError;
    }
    // Before any password exists: no core file, no other user's debugger.
    KeepProcessOutOfCoreDumps();
    // The environment's passwords first: QUARZEL_PASSWORD and the variables that -passenv names
    // on the command line (one named in a response file is taken when that file has been read).
    for (std::string& name : PasswordVariablesOf(argc, argv)) {
        TTakenVariable& t = gTaken.emplace_back();
        t.Name = std::move(name);
        t.Present = TakeSecretEnvironment(t.Name, t.Value);
    }
    TCliContext ctx;
    ctx.HasDefaultEnvPassword = TakeSecretEnvironment("QUARZEL_PASSWORD", ctx.DefaultEnvPassword);
    // A file-size limit then makes a write fail with EFBIG, reported as a write failure with
    // nothing left behind, instead of killing the program in the middle of a file.
    IgnoreFileSizeSignal();

    // Blocked before any thread exists, so that every worker inherits the mask.
    BlockStopSignals();
    if (const int err = gSignalPipe.Open(); err != 0) {
        errno = err;
        std::perror("quarzel-cli");
        return IsResourceFault(ResourceFaultOfErrno(err)) ? ecResources : ecFailure;
    }
    // Without these threads Ctrl+C could neither stop nor cancel a run, so none starts; the
    // reason is told once the texts can be translated.
    std::string noThread;
    try {
        std::thread(SignalThread).detach();
        std::thread(InterruptThread).detach();
    } catch (const std::system_error& e) {
        noThread = e.code().message();
    }

    try {
        return StartAndRun(argc, argv, ctx, noThread);
    } catch (const std::exception& e) {
        // Memory that ran out before the run could take care of it (a limit on the address
        // space the threads' stacks nearly fill): the program's word and status 6, no abort.
        const TFileFault fault = ResourceFaultOf(e);
        if (fault == TFileFault::ffNone) throw;
        try {
            std::fprintf(stderr, "quarzel-cli: %s\n", FileErrorDetail(0, e.what(), fault).c_str());
        } catch (const std::exception&) {
            std::fputs("quarzel-cli: out of memory\n", stderr);
        }
        return ecResources;
    }
}
