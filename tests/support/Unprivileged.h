// Runs a step of a test as an unprivileged user: the permission failures root never meets happen
// under root as well.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace quarzel::testing {

inline constexpr uid_t kNobody = 65534;

// Runs Step in a child process that first drops to uid/gid 65534 when it runs as root (as
// itself otherwise) and returns Step's result, or -1 when the child could not drop or did not
// end normally. Step must not use test assertions: its result is all the parent sees. Files it
// needs must be reachable by 65534.
inline int RunUnprivileged(const std::function<int()>& Step) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0))
            ::_exit(255);
        ::_exit(Step() & 0xFF);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}

} // namespace quarzel::testing
