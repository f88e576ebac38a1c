// SPDX-License-Identifier: GPL-3.0-or-later
// A private temporary folder below TMPDIR (or /tmp), removed with everything in it at the end, and
// a test fixture that gives each test one.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quarzel::testing {

// Whether every user can pass through the folder and all above it to what lies inside.
inline bool ReachableByEveryone(const std::string& Folder) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::canonical(Folder, ec);
    if (ec) return false;
    for (;; p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH)) return false;
        if (p == p.parent_path()) return true;
    }
}

// Where temporary folders go: TMPDIR when it is set and not empty, else /tmp. Tests run as root
// give their folders to the user nobody for the steps that run without privileges; a TMPDIR
// that user cannot pass through (such as one from mktemp -d) would make those steps fail for the
// wrong reason, so root's tests then use /tmp, and say so once.
inline std::string TempBase() {
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) return "/tmp";
    if (::geteuid() != 0 || ReachableByEveryone(base)) return base;
    static const bool told = [base] {
        std::fprintf(stderr, "TMPDIR %s is closed to other users; the tests run as root use /tmp\n", base);
        return true;
    }();
    (void)told;
    return "/tmp";
}

class TTempDir {
  public:
    // Prefix names the folder (Prefix-XXXXXX), so that one left behind shows which tests made it.
    explicit TTempDir(const std::string& Prefix = "quarzel-test") {
        std::string tmpl = TempBase() + "/" + Prefix + "-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("cannot make a temporary folder " + tmpl + ": " + std::strerror(errno));
        FPath = tmpl;
    }
    ~TTempDir() { (void)Remove(); }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    // Removes the folder now; empty, or what went wrong. Read-only files and folders left by a
    // test do not stop it.
    std::string Remove() {
        if (FPath.empty()) return {};
        namespace fs = std::filesystem;
        const auto writable = [](const fs::path& p) {
            std::error_code ignored; // what cannot be opened up shows as the removal's error
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ignored);
        };
        writable(FPath);
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(FPath, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (std::error_code gone; !it->is_symlink(gone)) writable(it->path()); // never a link's target
        ec.clear();
        fs::remove_all(FPath, ec);
        if (ec) return FPath.string() + ": " + ec.message();
        FPath.clear();
        return {};
    }

    const std::filesystem::path& Path() const { return FPath; }
    std::string Str() const { return FPath.string(); }
    std::string operator/(const std::string& rel) const { return (FPath / rel).string(); }

    // Writes a file (creating its folders) and returns its full path.
    std::string Write(const std::string& rel, const std::string& content) const {
        auto p = FPath / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }

  private:
    std::filesystem::path FPath;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A fresh folder per test, removed afterwards; a folder that cannot be removed fails the test.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FTemp = std::make_unique<TTempDir>();
        Dir = FTemp->Str();
    }
    void TearDown() override {
        if (!FTemp) return;
        const std::string error = FTemp->Remove();
        if (!error.empty()) ADD_FAILURE() << "cleanup of " << error;
        FTemp.reset();
    }
    std::string Path(const std::string& name) const { return Dir + "/" + name; }
    static bool IsRoot() { return ::geteuid() == 0; }

    std::string Dir;

  private:
    std::unique_ptr<TTempDir> FTemp;
};

} // namespace quarzel::testing
