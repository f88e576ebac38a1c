// quarzel-cli: the process set-up around the headless program (signals, environment, arguments).
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <thread>
#include <utility>

#include "app/Cli.h"
#include "app/Settings.h"
#include "container/Registration.h"
#include "env/LangUtils.h"

using namespace quarzel;

namespace {

// The host of the run in progress; the lock keeps it alive while the signal thread uses it.
std::mutex gHostLock;
TCliHost* gHost = nullptr;

// Ctrl+C and SIGTERM arrive here, on a thread of their own, never inside a worker: the first
// Ctrl+C stops after the current file, a second one (or SIGTERM) cancels the current file; the
// workers write through temporary files, so a cancelled file leaves nothing behind. Outside a
// run (at the password prompt) the program ends at once.
void SignalThread(sigset_t set) {
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        {
            std::lock_guard<std::mutex> l(gHostLock);
            if (gHost && gHost->Interrupt(sig == SIGTERM)) continue;
        }
        RestoreTerminalEcho();
        _exit(ecCancelled);
    }
}

// Reads a variable, overwrites its text in the environment block and removes it, so that it does
// not linger in this process's memory or reach a child.
bool TakeEnvironment(const std::string& Name, SecureBytes& Value) {
    char* v = std::getenv(Name.c_str());
    if (!v) return false;
    Value = ToSecureBytes(v);
    SecureWipe(v, std::strlen(v));
    unsetenv(Name.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Before any password exists: no core file, no other user's debugger.
    KeepProcessOutOfCoreDumps();
    // Blocked before any thread exists, so that every worker inherits the mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(SignalThread, set).detach();

    std::setlocale(LC_ALL, "");
    RegisterEngineClasses();
    std::vector<std::string> args = ArgumentsOf(argc, argv);
    MaskPasswordArguments(argc, argv);
    InitTranslation("", "", {"tervol10", "units"}, args);

    // Own buffers over the descriptors, so that a failed write is seen with its errno.
    TFdOutBuf outBuf(STDOUT_FILENO, 1 << 16), errBuf(STDERR_FILENO, 1 << 12);
    std::ostream out(&outBuf), err(&errBuf);
    err.setf(std::ios::unitbuf);
    TCliContext ctx;
    ctx.Out = &out;
    ctx.Err = &err;
    std::error_code ec;
    ctx.CurrentDir = std::filesystem::current_path(ec).string();
    ctx.IniName = DefaultSettingsFile();
    ctx.StdinFd = STDIN_FILENO;
    ctx.StdinIsTerminal = isatty(STDIN_FILENO) != 0;
    ctx.ShowProgress = isatty(STDERR_FILENO) != 0;
    ctx.OutIsTerminal = isatty(STDOUT_FILENO) != 0;
    ctx.TakeEnvironment = TakeEnvironment;
    ctx.HasDefaultEnvPassword = TakeEnvironment("QUARZEL_PASSWORD", ctx.DefaultEnvPassword);
    ctx.OnHost = [](TCliHost* h) {
        std::lock_guard<std::mutex> l(gHostLock);
        gHost = h;
    };

    return RunCli(std::move(args), ctx); // wipes the arguments once it has read them
}
