// SPDX-License-Identifier: GPL-3.0-or-later
// Path pieces, real paths and existence checks.
#include "platform/PathUtil.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace quarzel {

std::string JoinPath(std::string_view Dir, std::string_view Name) {
    std::string r = IncludeTrailingSlash(Dir);
    r += Name;
    return r;
}

std::string IncludeTrailingSlash(std::string_view Dir) {
    std::string r(Dir);
    if (!r.empty() && r.back() != '/') r += '/';
    return r;
}

std::string ExcludeTrailingSlash(std::string_view Path) {
    // Stopping at one character keeps the root: "///" ends as "/".
    while (Path.size() > 1 && Path.back() == '/')
        Path.remove_suffix(1);
    return std::string(Path);
}

std::string FolderOf(std::string_view Path) {
    const auto slash = Path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(Path.substr(0, slash));
}

std::string BaseName(std::string_view Path) {
    // For "/" the slash survives this call, so the cut after it leaves an empty name.
    const std::string p = ExcludeTrailingSlash(Path);
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string PathKey(std::string_view Path, std::string_view Cwd) {
    std::filesystem::path p(Path);
    if (p.is_relative()) p = std::filesystem::path(Cwd) / p;
    return p.lexically_normal().string();
}

namespace {

// Whether lexical normalisation leaves Path as it is: no empty, "." or ".." component and no
// trailing "/" (the root alone is tidy too).
bool IsTidy(std::string_view Path) {
    if (Path == "/") return true;
    std::size_t at = !Path.empty() && Path[0] == '/' ? 1 : 0;
    for (;;) {
        const std::size_t end = std::min(Path.find('/', at), Path.size());
        const std::string_view part = Path.substr(at, end - at);
        // The part after a trailing "/" is empty too: "a/b/" fails on its third round, and an
        // empty Path on its first.
        if (part.empty() || part == "." || part == "..") return false;
        if (end == Path.size()) return true;
        at = end + 1;
    }
}

// 64-bit FNV-1a, fed piece by piece.
constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ull;
// H carries the state on, so hashing pieces in turn gives the same result as hashing them joined;
// PathKeyHash and FoldedPathHash both rest on this.
std::uint64_t Fnv(std::uint64_t H, std::string_view Bytes) {
    for (const char c : Bytes)
        H = (H ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return H;
}

} // namespace

std::uint64_t PathKeyHash(std::string_view Path, std::string_view Cwd) {
    const bool absolute = !Path.empty() && Path[0] == '/';
    if (absolute && IsTidy(Path)) return Fnv(kFnvStart, Path);
    // Two tidy halves joined by one "/" are tidy as well, so the pieces hash as the text of
    // PathKey would, without building it: "/home" and "a.txt" as "/home/a.txt". A Cwd of "/"
    // already brings its slash.
    if (!absolute && IsTidy(Path) && !Cwd.empty() && Cwd[0] == '/' && IsTidy(Cwd))
        return Fnv(Fnv(Fnv(kFnvStart, Cwd), Cwd == "/" ? "" : "/"), Path);
    return Fnv(kFnvStart, PathKey(Path, Cwd));
}

std::uint64_t FoldedPathHash(std::string_view Path) {
    char lower[256];
    std::uint64_t h = kFnvStart;
    while (!Path.empty()) {
        // Folding through a fixed buffer needs no allocation for a path of any length; 600 bytes
        // go as 256, 256 and 88, and the cuts do not change the hash.
        const std::size_t n = std::min(Path.size(), sizeof lower);
        for (std::size_t i = 0; i < n; ++i) {
            const char c = Path[i];
            lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        h = Fnv(h, std::string_view(lower, n));
        Path.remove_prefix(n);
    }
    return h;
}

std::optional<std::string> RealPath(const std::string& Path) {
    // With a null buffer realpath allocates the result itself, which is why it is freed below.
    char* real = ::realpath(Path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string r = real;
    std::free(real);
    return r;
}

bool IsFolder(const std::string& Path) {
    struct stat st {};
    // A failed stat, as for a dangling link, gives false.
    return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace quarzel
