// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the fuzz targets: a private scratch folder and whole-file writes into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Stream.h"

namespace quarzel::fuzz {

// A folder of this process's own (on /dev/shm when it exists, so that file work stays in memory),
// created on first use and removed at exit.
const std::string& ScratchDir();

// Replaces path with exactly these bytes; aborts on failure (a fuzz run must not go on blind).
void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);
// Removes every entry of the scratch folder.
void ClearScratch();

// A memory stream without the wiping of the program's own: fuzz data holds no secrets, and
// wiping every regrown buffer byte by byte would take most of the fuzzing time.
class TPlainMemoryStream final : public TStream {
  public:
    TPlainMemoryStream() = default;
    TPlainMemoryStream(const std::uint8_t* data, std::size_t size) : Data(data, data + size) {}
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(Data.size()); }
    void SetSize(std::int64_t newSize) override;

    std::vector<std::uint8_t> Data;

  private:
    std::size_t FPosition = 0;
};

// Aborts with a message when a property of the code under test does not hold; libFuzzer then
// saves the input.
[[noreturn]] void Fail(std::string_view what);
inline void Check(bool ok, std::string_view what) {
    if (!ok) Fail(what);
}

} // namespace quarzel::fuzz
