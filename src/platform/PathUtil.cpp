// SPDX-License-Identifier: GPL-3.0-or-later
// Path pieces, real paths and existence checks.
#include "platform/PathUtil.h"

#include <cstdlib>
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
    const std::string p = ExcludeTrailingSlash(Path);
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::optional<std::string> RealPath(const std::string& Path) {
    char* real = ::realpath(Path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string r = real;
    std::free(real);
    return r;
}

bool IsFolder(const std::string& Path) {
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace quarzel
