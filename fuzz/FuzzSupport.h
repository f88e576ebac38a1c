// Helpers shared by the fuzz targets: a private scratch folder and whole-file writes into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// Aborts with a message when a property of the code under test does not hold; libFuzzer then
// saves the input.
[[noreturn]] void Fail(std::string_view what);
inline void Check(bool ok, std::string_view what) {
    if (!ok) Fail(what);
}

} // namespace quarzel::fuzz
