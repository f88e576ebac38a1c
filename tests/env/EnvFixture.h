// SPDX-License-Identifier: GPL-3.0-or-later
// Test support for the environment tests: a private temporary folder and environment variables
// that are put back as they were.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace quarzel::test {

// Gives a test its own folder and environment, then puts the process state back. SetUp fills Tmp,
// notes the current folder and clears the locale variables; Set and Unset pass through Remember,
// which fills Saved, and TearDown replays Saved. A derived fixture calls this SetUp before its own
// steps, since Tmp is empty until then, and this TearDown after them.
class TEnvFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        FTemp = std::make_unique<quarzel::testing::TTempDir>("quarzel-env");
        Tmp = FTemp->Str();
        // With a null buffer glibc allocates the result, so it is freed once OldCwd holds a copy.
        char* cwd = ::getcwd(nullptr, 0);
        OldCwd = cwd ? cwd : "/";
        std::free(cwd);
        // A known environment: no locale variables, a private home and configuration folder.
        for (const char* v :
             {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "ProgramW6432",
              "CommonProgramW6432", "ProgramFiles(x86)", "CommonProgramFiles(x86)"})
            Unset(v);
        Set("HOME", Tmp + "/home");
        MakeDir(Tmp + "/home");
    }
    // Leaves the temporary folder before FTemp is destroyed, so the process does not stand in it.
    void TearDown() override {
        (void)!::chdir(OldCwd.c_str());
        for (const auto& [name, value] : Saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        FTemp.reset();
    }

    void Set(const std::string& name, const std::string& value) {
        Remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name) {
        Remember(name);
        ::unsetenv(name.c_str());
    }
    static void MakeDir(const std::string& path) { (void)!std::system(("mkdir -p '" + path + "'").c_str()); }
    // Replaces any earlier content. The path must contain a "/", as the part before the last one
    // becomes the folder.
    static void Put(const std::string& path, const std::string& text) {
        MakeDir(path.substr(0, path.rfind('/')));
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string Tmp;
    std::string OldCwd;

  private:
    void Remember(const std::string& name) {
        // Only the first value counts: if LANG was "pl", Unset saves "pl" and a later Set to "C"
        // must not overwrite it.
        if (Saved.count(name)) return;
        const char* v = std::getenv(name.c_str());
        Saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> Saved;
    std::unique_ptr<quarzel::testing::TTempDir> FTemp;
};

} // namespace quarzel::test
