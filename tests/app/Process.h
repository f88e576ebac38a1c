// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real quarzel-cli with arguments, environment and standard input, collecting its output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/RunAsNobody.h"

extern char** environ;

namespace quarzel::test {

inline std::string CliPath() {
    return std::string(QUARZEL_BINARY_DIR) + "/quarzel-cli";
}

struct TProcessResult {
    int ExitCode = -1;
    std::string Out, Err;
};

// Where standard output and error go instead of the collecting pipes: a path opened for
// writing (such as /dev/full), or for standard output a pipe whose reading end is closed.
struct TOutputs {
    std::string OutPath, ErrPath;
    bool OutClosedPipe = false;
};

// The test process's environment with the caller's changes: entries "NAME=value" set NAME,
// "NAME" alone removes it.
inline std::vector<std::string> ChildEnvironment(const std::vector<std::string>& Env) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const auto& kv : Env) {
        const std::string name = kv.substr(0, kv.find('='));
        std::erase_if(env,
                      [&](const std::string& s) { return s.compare(0, name.size() + 1, name + "=") == 0; });
        if (kv.find('=') != std::string::npos) env.push_back(kv);
    }
    return env;
}

// Starts quarzel-cli with Args and the environment ChildEnvironment(Env) makes; In, Out and Err
// become its standard input, output and error. It runs in a new session: no controlling
// terminal, so the program can never prompt on ours; and with no signal blocked. AsNobody runs
// it as the unprivileged user nobody (when the tests run as root), on files prepared for it (see
// RunAsNobody); a child that cannot drop root ends with 126 before the program starts. Returns
// the child's pid, or -1 with errno set.
inline pid_t SpawnCli(const std::vector<std::string>& Args, const std::vector<std::string>& Env, int In,
                      int Out, int Err, bool AsNobody = false) {
    std::vector<std::string> env = ChildEnvironment(Env);
    std::vector<char*> envp, argv;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string prog = CliPath();
    std::vector<std::string> args = Args;
    argv.push_back(prog.data());
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    pid_t pid = -1;
    if (AsNobody) {
        // The same set-up by hand: posix_spawn cannot change the user. Only async-signal-safe
        // calls between fork and exec, as the test process may have threads.
        pid = fork();
        if (pid == 0) {
            dup2(In, 0);
            dup2(Out, 1);
            dup2(Err, 2);
            setsid();
            sigprocmask(SIG_SETMASK, &none, nullptr);
            std::string why;
            if (!quarzel::testing::DropToNobody(why)) _exit(126);
            execve(prog.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, In, 0);
    posix_spawn_file_actions_adddup2(&fa, Out, 1);
    posix_spawn_file_actions_adddup2(&fa, Err, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attr, &none);
    const int rc = posix_spawn(&pid, prog.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc == 0) return pid;
    errno = rc;
    return -1;
}

// Runs quarzel-cli to its end (see SpawnCli) with Stdin as its input, collecting its output.
// OnOutput sees stdout as it grows and may signal the child (by its pid).
inline TProcessResult RunProcess(const std::vector<std::string>& Args, const std::vector<std::string>& Env,
                                 const std::string& Stdin = {},
                                 const std::function<void(const std::string&, pid_t)>& OnOutput = {},
                                 bool AsNobody = false, const TOutputs& Outputs = {}) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return {};
    const int outFd = Outputs.OutPath.empty() ? out[1] : open(Outputs.OutPath.c_str(), O_WRONLY | O_CLOEXEC);
    const int errFd = Outputs.ErrPath.empty() ? err[1] : open(Outputs.ErrPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (Outputs.OutClosedPipe) close(out[0]); // writing then fails with EPIPE (or SIGPIPE)
    const pid_t pid = outFd < 0 || errFd < 0 ? -1 : SpawnCli(Args, Env, in[0], outFd, errFd, AsNobody);
    if (outFd >= 0 && outFd != out[1]) close(outFd);
    if (errFd >= 0 && errFd != err[1]) close(errFd);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    TProcessResult r;
    if (pid < 0) return r;
    for (std::size_t done = 0; done < Stdin.size();) {
        const ssize_t n = write(in[1], Stdin.data() + done, Stdin.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(in[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    if (Outputs.OutClosedPipe) {
        fds[0].fd = -1;
        --open;
    }
    char buf[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? r.Out : r.Err).append(buf, static_cast<std::size_t>(n));
            if (i == 0 && OnOutput) OnOutput(r.Out, pid);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

} // namespace quarzel::test
