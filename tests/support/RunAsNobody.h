// SPDX-License-Identifier: GPL-3.0-or-later
// Steps run as the unprivileged user nobody, so that permission failures bind when the tests run
// as root too (as they do in CI): a child process that drops every privilege, and, for a step
// that must stay on the calling thread (a window), that thread without root's overrides.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <grp.h>
#include <linux/capability.h>
#include <ostream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/Sanitizers.h"

namespace quarzel::testing {

// The user and group nobody.
constexpr uid_t kNobodyId = 65534;

// What became of a step run by RunAsNobody. Ran is true once the child dropped its privileges,
// ran the step and ended normally; Result is then what the step returned. Otherwise Error says
// why not (the step raised, the child could not drop root, a signal ended it).
struct TNobodyRun {
    bool Ran = false;
    int Result = -1;
    std::string Error;
};

// For test messages: "result 5" or the error.
inline std::ostream& operator<<(std::ostream& os, const TNobodyRun& r) {
    return r.Ran ? os << "result " << r.Result : os << "not run: " << r.Error;
}

namespace detail {

inline std::string SysText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

inline int TaskCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// ThreadSanitizer cannot start a thread in a child of a multi-threaded process, and a step may
// start workers. The idle threads of the worker pool end after two seconds; its own background
// thread (one more task) stays. Elsewhere a child starts its pool afresh.
constexpr bool kThreadSanitizer = QUARZEL_TSAN;

inline void AwaitSingleThreadForFork() {
    if (!kThreadSanitizer) return;
    constexpr int kOwnThreads = 2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (TaskCount() > kOwnThreads && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

inline bool WriteAll(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace detail

// Drops root for good in this process, for a child of one's own (between fork and exec it calls
// nothing but system calls): no supplementary groups, then group and user nobody, saved ids
// included. Without root there is nothing to drop: permissions bind already. False, with the
// reason in why, when root stays.
inline bool DropToNobody(std::string& why) {
    if (::geteuid() != 0) return true;
    if (::setgroups(0, nullptr) != 0) {
        why = detail::SysText("setgroups");
        return false;
    }
    if (::setresgid(kNobodyId, kNobodyId, kNobodyId) != 0) {
        why = detail::SysText("setresgid");
        return false;
    }
    if (::setresuid(kNobodyId, kNobodyId, kNobodyId) != 0) {
        why = detail::SysText("setresuid");
        return false;
    }
    if (::setuid(0) == 0) {
        why = "root could be taken back";
        return false;
    }
    return true;
}

// Runs Step in a child process (fork) that has dropped to nobody first, and passes its int
// result back through a pipe; a test checks files and results in the parent, as root. Prepare
// what the step works on in the parent: a private folder from mkdtemp is root's and closed to
// nobody, so give it away with GiveToNobody (mode 0000 keeps a file unreadable to its owner).
// Let the step do one thing and give a control step beside it that must succeed, so that a
// step that fails for the wrong reason (nobody cannot reach the folder) does not pass.
//
// In the child: no EXPECT or ASSERT (their failures would be lost with it; return a value
// instead), and the child ends with _exit, so no destructor or exit handler of the program runs
// there. The child has only the calling thread; a step may start the workers (their thread pool
// starts afresh after a fork). It must not wait for anything another thread of the parent does.
// Under ThreadSanitizer, which cannot start threads in a child of a multi-threaded process, the
// call first waits (up to 20 s) for the parent's idle worker threads to end.
// To run the real program as nobody, see RunProcess(..., AsNobody) in tests/app/Process.h.
// With a Limit, a step that has not reported by then is killed and counts as not run ("the step
// took longer than ..."), so that a step that hangs fails its test instead of stalling the suite.
inline TNobodyRun RunAsNobody(const std::function<int()>& Step,
                              std::chrono::milliseconds Limit = std::chrono::milliseconds::zero()) {
    TNobodyRun run;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.Error = detail::SysText("pipe");
        return run;
    }
    detail::AwaitSingleThreadForFork();
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.Error = detail::SysText("fork");
        ::close(fds[0]);
        ::close(fds[1]);
        return run;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // The report: 'R' and the result, or 'E' and the reason.
        std::string why;
        int result = 0;
        bool ok = DropToNobody(why);
        if (ok) {
            try {
                result = Step();
            } catch (const std::exception& e) {
                ok = false;
                why = std::string("the step raised: ") + e.what();
            } catch (...) {
                ok = false;
                why = "the step raised";
            }
        }
        const char kind = ok ? 'R' : 'E';
        bool sent = detail::WriteAll(fds[1], &kind, 1);
        sent = sent && (ok ? detail::WriteAll(fds[1], &result, sizeof result)
                           : detail::WriteAll(fds[1], why.data(), why.size()));
        // ThreadSanitizer waits a second in _exit for the threads a step left; a race it found
        // has ended the child already.
        if (detail::kThreadSanitizer) ::syscall(SYS_exit_group, sent ? 0 : 1);
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::string report;
    char buf[512];
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    for (;;) {
        if (Limit > std::chrono::milliseconds::zero()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                ::kill(pid, SIGKILL);
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                ::close(fds[0]);
                run.Error = "the step took longer than " + std::to_string(Limit.count()) + " ms";
                return run;
            }
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        report.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        run.Error = std::string("the child was ended by signal ") + std::to_string(WTERMSIG(status));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty()) {
        run.Error = "the child ended without a report (status " + std::to_string(status) + ")";
    } else if (report[0] == 'E') {
        run.Error = report.substr(1);
    } else if (report.size() == 1 + sizeof(int)) {
        run.Ran = true;
        std::memcpy(&run.Result, report.data() + 1, sizeof(int));
    } else {
        run.Error = "the child's report is cut short";
    }
    return run;
}

// Makes Link, a symbolic link to Target, as nobody: a link another user planted. Result 0, or
// the errno of symlink.
inline TNobodyRun SymlinkAsNobody(const std::string& Target, const std::string& Link) {
    return RunAsNobody([&] { return ::symlink(Target.c_str(), Link.c_str()) == 0 ? 0 : errno; });
}

// Gives Path and everything below it (links not followed) to nobody, so that a child of
// RunAsNobody can work there as the owner would. Nothing to do without root. False on failure,
// and when a folder above Path is closed to nobody (a TMPDIR below /root): every step would
// fail there for that reason alone.
inline bool GiveToNobody(const std::string& Path) {
    if (::geteuid() != 0) return true;
    for (std::string up = Path; up.size() > 1;) {
        const auto slash = up.find_last_of('/', up.size() - 2);
        if (slash == std::string::npos) break;
        up.resize(slash == 0 ? 1 : slash);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || ((st.st_mode & S_IXOTH) == 0 && st.st_uid != kNobodyId))
            return false;
    }
    return ::nftw(
               Path.c_str(),
               [](const char* p, const struct stat*, int, struct FTW*) {
                   return ::lchown(p, kNobodyId, kNobodyId) == 0 ? 0 : 1;
               },
               16, FTW_PHYS) == 0;
}

// While it lives, the calling thread is held to file permissions as its owner is: root's
// overrides (reading, writing and searching anything, acting as any file's owner, changing
// immutable files) leave the thread's effective capabilities, and come back from its permitted
// set at the end. For a step that cannot run in a child, such as one driven through a window.
// Only this thread is bound, and a thread it starts meanwhile keeps the reduced set: start none.
// Without root nothing changes. Ok() is false when the capabilities could not be changed.
class TPermissionsBindRoot {
  public:
    TPermissionsBindRoot() {
        if (::geteuid() != 0) {
            FOk = true;
            return;
        }
        if (!Get(FSaved)) return;
        __user_cap_data_struct reduced[2] = {FSaved[0], FSaved[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_LINUX_IMMUTABLE})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        FOk = FRestore = Set(reduced);
    }
    ~TPermissionsBindRoot() {
        if (FRestore) Set(FSaved);
    }
    TPermissionsBindRoot(const TPermissionsBindRoot&) = delete;
    TPermissionsBindRoot& operator=(const TPermissionsBindRoot&) = delete;
    bool Ok() const { return FOk; }

  private:
    // capget and capset on pid 0 act on the calling thread only.
    static bool Get(__user_cap_data_struct (&Data)[2]) {
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &h, Data) == 0;
    }
    static bool Set(__user_cap_data_struct (&Data)[2]) {
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &h, Data) == 0;
    }
    __user_cap_data_struct FSaved[2] = {};
    bool FOk = false;
    bool FRestore = false;
};

} // namespace quarzel::testing
