// SPDX-License-Identifier: GPL-3.0-or-later
// Resolving the links of a path under the kernel's rule for links in shared folders.
#include "platform/LinkRule.h"

#include <cerrno>
#include <climits>
#include <unistd.h>
#include <vector>

#include "platform/StatRecord.h"

namespace quarzel {

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

} // namespace

// The parts are gathered in order and then appended reversed, above whatever the stack already
// holds: with c waiting, "a//b" leaves c, b, a, and a comes off next.
void PushPathParts(std::string_view Path, std::vector<std::string>& Todo) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < Path.size()) {
        const std::size_t slash = Path.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? Path.size() : slash;
        if (end > i) parts.emplace_back(Path.substr(i, end - i));
        i = end + 1;
    }
    Todo.insert(Todo.end(), parts.rbegin(), parts.rend());
}

bool LinkMayBeFollowed(const TFileStatus& Link, const TFileStatus& Folder) noexcept {
    if (Link.Owner == ::geteuid()) return true;
    constexpr std::uint32_t shared = S_ISVTX | S_IWOTH;
    if ((Folder.Mode & shared) != shared) return true;
    return Link.Owner == Folder.Owner;
}

int ResolveLinks(const std::string& Path, std::string& Target, std::string& RefusedLink) {
    // An lstat below can also fail with EACCES; the name left empty tells that case from a refused
    // link.
    RefusedLink.clear();
    if (Path.empty()) return ENOENT;
    std::vector<std::string> todo;
    if (Path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return errno;
        PushPathParts(Path, todo);
        // Pushed last, so that the current folder's parts come off before those of Path.
        PushPathParts(cwd, todo);
    } else {
        PushPathParts(Path, todo);
    }
    std::string done; // the resolved folder so far, without a trailing "/"; empty for the root
    int links = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.back());
        todo.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            // Links in done are already resolved, so cutting its last part gives the true parent:
            // "/usr/lib" becomes "/usr", then the empty root, which a further ".." leaves as it
            // is.
            done.erase(done.empty() ? 0 : done.rfind('/'));
            continue;
        }
        std::string next = done;
        next.append("/").append(part);
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) return errno;
        if (S_ISLNK(st.st_mode)) {
            // Forty links pass and the next one fails, which also ends links that point at each
            // other.
            if (++links > kMaxLinks) return ELOOP;
            struct stat folder {};
            if (::lstat(done.empty() ? "/" : done.c_str(), &folder) != 0) return errno;
            if (!LinkMayBeFollowed(StatusOf(st), StatusOf(folder))) {
                RefusedLink = next;
                return EACCES;
            }
            std::string link(PATH_MAX, '\0');
            const ssize_t n = ::readlink(next.c_str(), link.data(), link.size());
            if (n < 0) return errno;
            // readlink cuts a long target without an error, so a full buffer may hold only part of
            // it.
            if (static_cast<std::size_t>(n) >= link.size()) return ENAMETOOLONG;
            link.resize(static_cast<std::size_t>(n));
            // An absolute target starts again at the root; a relative one goes on from done, which
            // is still the folder holding the link.
            if (!link.empty() && link[0] == '/') done.clear();
            PushPathParts(link, todo);
            continue;
        }
        if (!todo.empty() && !S_ISDIR(st.st_mode)) return ENOTDIR;
        done = next;
    }
    Target = done.empty() ? "/" : done;
    return 0;
}

} // namespace quarzel
