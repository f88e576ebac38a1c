// SPDX-License-Identifier: GPL-3.0-or-later
// History lists: most-recent-first string lists persisted as History0, History1, ... keys.
#include "app/HistoryList.h"

#include "platform/IniFile.h"
#include "platform/TextFold.h"

namespace quarzel {

namespace {
// Keeps a bounded string list with the newest entry in front and copies it to and from numbered
// INI keys. An entry's position is both its age and the number in its key, so the order survives a
// save and a load. The overloads that take a file name open a TIniFile and hand over to those that
// work on one. Object pointers stay in memory: assigned and loaded entries carry nullptr.
std::string HistoryKey(std::size_t i) {
    return "History" + std::to_string(i);
}
} // namespace

void THistoryList::SetMaxLen(int n) {
    if (n < 1 || n > 100) return;
    FMaxLen = n;
    if (FItems.size() > static_cast<std::size_t>(n)) FItems.resize(static_cast<std::size_t>(n));
}

int THistoryList::IndexOf(std::string_view s) const {
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (SameText(FItems[i].Text, s)) return static_cast<int>(i);
    return -1;
}

std::vector<std::string> THistoryList::Items() const {
    std::vector<std::string> r;
    r.reserve(FItems.size());
    for (const auto& e : FItems)
        r.push_back(e.Text);
    return r;
}

void THistoryList::AddString(std::string_view s) {
    AddStringObject(s, nullptr);
}

void THistoryList::AddStringObject(std::string_view s, void* AObject) {
    if (s.empty()) return;
    // Removing first makes a repeated string move instead of appearing twice: adding "b" to A, B,
    // C gives b, A, C, with the new spelling and object.
    RemString(s);
    FItems.insert(FItems.begin(), TEntry{std::string(s), AObject});
    if (FItems.size() > static_cast<std::size_t>(FMaxLen)) FItems.pop_back();
}

void THistoryList::RemString(std::string_view s) {
    const int i = IndexOf(s);
    if (i >= 0) FItems.erase(FItems.begin() + i);
}

void THistoryList::AssignList(const std::vector<std::string>& AList) {
    FItems.clear();
    for (const auto& s : AList) {
        if (FItems.size() >= static_cast<std::size_t>(FMaxLen)) break;
        FItems.push_back(TEntry{s, nullptr});
    }
}

void THistoryList::SaveToIni(const std::string& IniName, std::string_view IniSection, bool Erase) {
    TIniFile ini(IniName);
    SaveToIni(ini, IniSection, Erase);
}

void THistoryList::SaveToIni(TIniFile& ini, std::string_view IniSection, bool Erase) {
    // Without this a shorter list leaves old keys behind: three entries saved over five keep
    // History3 and History4, which the next load picks up.
    if (Erase) ini.EraseSection(IniSection);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        // The INI access trims values, so a lone blank would come back empty and be lost.
        if (FItems[i].Text == " ") FItems[i].Text = "?";
        ini.WriteString(IniSection, HistoryKey(i), FItems[i].Text);
    }
}

void THistoryList::LoadFromIni(const std::string& IniName, std::string_view IniSection) {
    LoadFromIni(TIniFile(IniName), IniSection);
}

void THistoryList::LoadFromIni(const TIniFile& ini, std::string_view IniSection) {
    FItems.clear();
    // Counts keys, not entries found: an empty key uses up its turn, and the entries after it move
    // up.
    for (int i = 0; i < FMaxLen; ++i) {
        std::string v = ini.ReadString(IniSection, HistoryKey(static_cast<std::size_t>(i)), "");
        if (v == "?") v = " ";
        if (!v.empty()) FItems.push_back(TEntry{std::move(v), nullptr});
    }
}

} // namespace quarzel
