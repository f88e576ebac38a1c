// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the worker tests: a fixture with source and destination folders, runs of
// the two workers, and a reader of the container header.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <zlib.h>

#include "container/CipherTools.h"
#include "container/Registration.h"
#include "support/FileFixtures.h"
#include "support/WorkerJob.h"
#include "support/ZlibOracle.h"

namespace quarzel::testing {

// A small buffer keeps the multi-buffer cases fast.
constexpr std::int32_t kBuf = 4096;
// 2021-03-04 05:06:07 UTC.
constexpr std::int64_t kSomeTime = 1614834367;
// Identities of the four cipher classes in a container.
constexpr std::uint32_t kCipherIds[4] = {0x4F15A976u, 0xD1E16CE0u, 0x9B178BB4u, 0x81B84CADu};

inline std::uint64_t FileTimeOf(std::int64_t sec, long nsec) {
    return static_cast<std::uint64_t>(sec * 10000000 + nsec / 100) + 116444736000000000ull;
}

struct ContainerHeader {
    bool valid = false;
    std::uint32_t cipherId = 0;
    std::uint8_t mode = 0;
    std::uint32_t hashId = 0;
    std::uint8_t saltLen = 0;
    std::uint8_t attr = 0;
    std::uint64_t fileTime = 0;
    std::int64_t dataSize = 0;
    std::size_t dataSizeOffset = 0;
    std::size_t payloadOffset = 0;
};

inline ContainerHeader ParseHeader(const std::vector<std::uint8_t>& c) {
    ContainerHeader h;
    auto le = [&](std::size_t off, int n) {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | c[off + static_cast<std::size_t>(i)];
        return v;
    };
    if (c.size() < 10) return h;
    h.cipherId = static_cast<std::uint32_t>(le(0, 4));
    h.mode = c[4];
    h.hashId = static_cast<std::uint32_t>(le(5, 4));
    h.saltLen = c[9];
    std::size_t off = 10 + h.saltLen;
    if (h.mode & 0x40) {
        if (c.size() < off + 9) return h;
        h.attr = c[off];
        h.fileTime = le(off + 1, 8);
        off += 9;
    }
    if (c.size() < off + 8) return h;
    h.dataSizeOffset = off;
    h.dataSize = static_cast<std::int64_t>(le(off, 8));
    h.payloadOffset = off + 8;
    h.valid = true;
    return h;
}

// Helper threads of compressed containers alive in this process (they carry the writer's name).
inline int EncodeThreads() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == TContainerWriter::HelperThreadName) ++n;
        }
        ::closedir(d);
    }
    return n;
}

// True once no such helper is listed any more. A thread that was waited for can stay in the
// listing for a moment while the system takes it down, so this looks again for a while.
inline bool NoEncodeThreadLeft() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (EncodeThreads() != 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct DecryptOutcome {
    int code = -1;
    int cipherAlgo = -2;
    bool announced = false;
    std::string detail; // the result's detail
};

class WorkerTest : public TempDirTest {
  protected:
    static void SetUpTestSuite() { RegisterEngineClasses(); }
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(::mkdir((Dir + "/src").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((Dir + "/dst").c_str(), 0755), 0);
    }
    std::string Src(const std::string& n) const { return Dir + "/src/" + n; }
    std::string Dst(const std::string& n) const { return Dir + "/dst/" + n; }

    static int Encrypt(const std::string& src, const std::string& dst, int method,
                       const std::string& pwd = "secret", std::int32_t buf = kBuf) {
        TEncryptThread w(WorkerJob(src, dst, pwd, method, buf));
        w.Start();
        EXPECT_TRUE(w.WaitForDone(std::chrono::seconds(120)));
        return w.Result().Code();
    }
    static DecryptOutcome Decrypt(const std::string& src, const std::string& dst,
                                  const std::string& pwd = "secret", std::int32_t buf = kBuf) {
        TDecryptThread w(WorkerJob(src, dst, pwd, 0, buf));
        w.Start();
        DecryptOutcome o;
        EXPECT_TRUE(w.WaitForCipherAnnounced(std::chrono::seconds(120)));
        o.announced = w.CipherAnnounced();
        o.cipherAlgo = w.CipherAlgo();
        EXPECT_TRUE(w.WaitForDone(std::chrono::seconds(120)));
        o.code = w.Result().Code();
        o.detail = w.Result().Detail;
        return o;
    }
};

} // namespace quarzel::testing
