// SPDX-License-Identifier: GPL-3.0-or-later
// The running program, its user and its computer: /proc/self/exe, getcwd, the password database.
#include "platform/SystemAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace quarzel {

std::string ExecutablePath() {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink cuts a long path silently and adds no terminator, so a result that fills the
        // buffer may be incomplete: 4096 bytes back from a 4096-byte buffer means another try with
        // 8192.
        if (static_cast<std::size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<std::size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string WorkingFolder() {
    // With a null buffer and size 0, glibc allocates the result to fit; it is the caller's to free
    // once copied.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return "/";
    std::string r = cwd;
    std::free(cwd);
    return r;
}

std::string AccountHomeFolder() {
    // The record lies in static storage that later password lookups may overwrite, so the text is
    // copied out at once.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

std::string AccountName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    return {};
}

std::string HostName() {
    char buf[1025] = {};
    // The last byte stays zero, because a cut name may come back without a terminator.
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

} // namespace quarzel
