// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the settings-file reader on arbitrary file contents, and keys written into such a
// file. Reading must never crash; a write either is refused and leaves the file byte for byte as
// it was, or the value reads back and nothing else that a reader can see has changed.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>

#include "app/HistoryList.h"
#include "app/Settings.h"
#include "FuzzSupport.h"
#include "platform/IniFile.h"

using namespace quarzel;
using namespace quarzel::fuzz;

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Trimmed(const std::string& s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto b = s.begin(), e = s.end();
    while (b != e && blank(*b))
        ++b;
    while (e != b && blank(*(e - 1)))
        --e;
    return std::string(b, e);
}

// A default no value can equal: values read from a file never hold a NUL.
const std::string kMissing("\0missing", 8);

using TView = std::map<std::pair<std::string, std::string>, std::string>;

// Everything a reader can see: each (section, key) with its value, names folded as the file
// compares them.
TView Snapshot(const TIniFile& ini) {
    TView view;
    for (const std::string& section : ini.ReadSections()) {
        for (const std::string& key : ini.ReadSection(section)) {
            Check(ini.ValueExists(section, key), "a listed key does not exist");
            const std::string v = ini.ReadString(section, key, kMissing);
            Check(v != kMissing, "a listed key has no value");
            (void)ini.ReadInteger(section, key, 0);
            (void)ini.ReadBool(section, key, false);
            view.emplace(std::make_pair(Lower(Trimmed(section)), Lower(Trimmed(key))), v);
        }
        Check(ini.SectionExists(section) == !ini.ReadSection(section).empty(),
              "SectionExists disagrees with the key list");
    }
    return view;
}

// Names and values without NUL: the settings are text, and the write interface takes names as
// text.
std::string Text(FuzzedDataProvider& in, std::size_t max) {
    std::string s = in.ConsumeRandomLengthString(max);
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    return s;
}

// The start of the program reads these from the file: the three histories and "Config". A
// history holds at most MaxLen non-empty entries, and saving and loading it gives it back.
void LoadAsTheProgramDoes(const std::string& path) {
    for (const char* section : {"Source", "Dest", "Files"}) {
        THistoryList h;
        h.LoadFromIni(path, section);
        Check(h.Count() <= static_cast<std::size_t>(h.MaxLen()), "a history longer than its maximum");
        for (std::size_t i = 0; i < h.Count(); ++i)
            Check(!h.Strings(i).empty(), "an empty history entry");
        const std::string copy = ScratchDir() + "/history.ini";
        ::unlink(copy.c_str());
        const std::vector<std::string> items = h.Items();
        try {
            h.SaveToIni(copy, section, true);
        } catch (const EIniFileException&) {
            continue; // an entry the file cannot hold is refused, not written wrongly
        }
        THistoryList back;
        back.LoadFromIni(copy, section);
        Check(back.Items() == items, "a saved history loads back differently");
    }
    const TConfig config = ReadConfig(path);
    (void)config;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string section = Text(in, 16), key = Text(in, 16), value = Text(in, 32);
    const std::string content = in.ConsumeRemainingBytesAsString();

    const std::string path = ScratchDir() + "/settings.ini";
    WriteWholeFile(path, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    TIniFile ini(path);
    TView before = Snapshot(ini);
    LoadAsTheProgramDoes(path);

    // A refused write leaves the file byte for byte as it was.
    try {
        ini.WriteString(section, key, value);
    } catch (const EIniFileException&) {
        Check(ReadWholeFile(path) == content, "a refused write changed the file");
        return 0;
    }
    Check(ini.ReadString(section, key, kMissing) == Trimmed(value), "the written value does not read back");
    before[{Lower(Trimmed(section)), Lower(Trimmed(key))}] = Trimmed(value);
    Check(Snapshot(ini) == before, "writing one key changed what another key reads");
    return 0;
}
