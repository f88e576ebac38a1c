// SPDX-License-Identifier: GPL-3.0-or-later
#include "reliability/TracedRun.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <map>

extern char** environ;

namespace quarzel::testing {
namespace {

// A step: a call that changes a file or a name. Writes to descriptors 0-2 are the program's
// messages, whose number depends on how its output is buffered.
bool IsStep(const __ptrace_syscall_info& Info) {
    const auto nr = static_cast<long>(Info.entry.nr);
    switch (nr) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2:
        return Info.entry.args[0] > 2;
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_ftruncate:
    case SYS_fallocate:
    case SYS_linkat:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlinkat:
    case SYS_fchmod:
    case SYS_fchmodat:
    case SYS_fchown:
    case SYS_utimensat:
#ifdef SYS_rename
    case SYS_rename:
    case SYS_link:
    case SYS_unlink:
#endif
        return true;
    default:
        return false;
    }
}

// A call entered by a thread, until it returns.
struct TPending {
    TSyscall Call;
    TInjection Injection;
};

#if defined(__x86_64__)
constexpr bool kCanInject = true;
// The call number the kernel reads after the entry stop (-1: no call), and the result register.
bool SkipCall(pid_t Tid) {
    return ::ptrace(PTRACE_POKEUSER, Tid, reinterpret_cast<void*>(offsetof(user_regs_struct, orig_rax)),
                    reinterpret_cast<void*>(-1L)) == 0;
}
bool SetResult(pid_t Tid, long Result) {
    return ::ptrace(PTRACE_POKEUSER, Tid, reinterpret_cast<void*>(offsetof(user_regs_struct, rax)),
                    reinterpret_cast<void*>(Result)) == 0;
}
#else
constexpr bool kCanInject = false;
bool SkipCall(pid_t) {
    return false;
}
bool SetResult(pid_t, long) {
    return false;
}
#endif

} // namespace

bool InjectionSupported() noexcept {
    return kCanInject;
}

bool TracingAllowed(std::string& Why) {
    static const TTracedRun probe = RunTraced({"/bin/true"}, 0);
    Why = probe.Error;
    return probe.Started || !probe.Refused;
}

TTracedRun RunTraced(const std::vector<std::string>& Argv, long KillAtStep,
                     const std::vector<std::string>& Env, const TInjector& Inject,
                     const std::string& ErrorFile) {
    TTracedRun run;
    int errFd = -1;
    if (!ErrorFile.empty()) {
        errFd = ::open(ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (errFd < 0) {
            run.Error = ErrorFile + ": " + std::strerror(errno);
            return run;
        }
    }
    // The leak check at the end of a sanitized program traces its threads itself, which a
    // traced program cannot allow.
    std::vector<std::string> env = Env;
    if (std::none_of(env.begin(), env.end(),
                     [](const std::string& e) { return e.rfind("ASAN_OPTIONS=", 0) == 0; })) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    }
    std::vector<char*> argv, envp;
    for (const auto& a : Argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& x : env)
            replaced = replaced || std::string_view(x).substr(0, name.size()) == name;
        if (!replaced) envp.push_back(*e);
    }
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        run.Error = std::string("fork: ") + std::strerror(errno);
        if (errFd >= 0) ::close(errFd);
        return run;
    }
    if (pid == 0) { // only async-signal-safe calls from here on
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(errFd >= 0 ? errFd : null, 2);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
        ::raise(SIGSTOP); // the tracer sets its options here
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (errFd >= 0) ::close(errFd);
    int status = 0;
    if (::waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) {
        run.Refused = WIFEXITED(status) && WEXITSTATUS(status) == 126;
        run.Error = run.Refused
                        ? "the system does not let a process trace its own child (PTRACE_TRACEME refused)"
                        : "the traced child did not stop before its start";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, __WALL);
        return run;
    }
    const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) != 0) {
        run.Error = std::string("ptrace: ") + std::strerror(errno);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, __WALL);
        return run;
    }
    run.Started = true;
    std::map<pid_t, TPending> pending; // by thread
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
    // Every thread of the program is traced (the clone option attaches them); the loop ends
    // when the last one is gone.
    for (;;) {
        const pid_t t = ::waitpid(-1, &status, __WALL);
        if (t < 0) {
            if (errno == EINTR) continue;
            break; // ECHILD: all gone
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (t == pid) run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            continue;
        }
        if (!WIFSTOPPED(status)) continue;
        const int sig = WSTOPSIG(status);
        long inject = 0;
        if (sig == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            const bool got =
                ::ptrace(PTRACE_GET_SYSCALL_INFO, t, reinterpret_cast<void*>(sizeof info), &info) > 0;
            if (got && info.op == PTRACE_SYSCALL_INFO_ENTRY && !run.Killed) {
                if (IsStep(info) && ++run.Steps == KillAtStep) {
                    // The thread stays stopped at the entry: the step never happens.
                    run.Killed = true;
                    ::kill(pid, SIGKILL);
                    continue;
                }
                TPending& p = pending[t];
                p.Call = TSyscall{};
                p.Call.Nr = static_cast<long>(info.entry.nr);
                for (std::size_t k = 0; k < p.Call.Args.size(); ++k)
                    p.Call.Args[k] = info.entry.args[k];
                p.Injection = Inject ? Inject(p.Call, run.Calls) : TInjection{};
                if (p.Injection.Kind == TInjection::Skip && !SkipCall(t)) p.Injection = {};
            } else if (got && info.op == PTRACE_SYSCALL_INFO_EXIT) {
                if (const auto it = pending.find(t); it != pending.end()) {
                    TPending& p = it->second;
                    p.Call.Result = static_cast<long>(info.exit.rval);
                    if (p.Injection.Kind != TInjection::None && SetResult(t, -p.Injection.Errno)) {
                        p.Call.Result = -p.Injection.Errno;
                        ++run.Injected;
                    }
                    run.Calls.push_back(p.Call);
                    pending.erase(it);
                }
            }
        } else if (sig == SIGTRAP && (status >> 16) != 0) {
            // a new thread or the exec: nothing to pass on
        } else if (sig == SIGSTOP) {
            // the first stop of a newly attached thread
        } else {
            inject = sig; // a signal for the program itself
        }
        ::ptrace(PTRACE_SYSCALL, t, nullptr, reinterpret_cast<void*>(inject));
    }
    return run;
}

} // namespace quarzel::testing
