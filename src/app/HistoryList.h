// SPDX-License-Identifier: GPL-3.0-or-later
// History lists of the input fields: most recent first, no duplicates, saved to an INI section.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarzel {

class TIniFile;

// A string list with a maximum length (MaxLen, 15 after creation, 1..100) that keeps its entries
// in most-recent-first order without case-insensitive duplicates. Each entry may carry an object
// pointer that the list does not own.
class THistoryList {
  public:
    static constexpr int DefaultMaxLen = 15;

    THistoryList() = default;

    int MaxLen() const noexcept { return FMaxLen; }
    // Ignored unless 1 <= n <= 100; an accepted length drops entries from the end until the list
    // fits.
    void SetMaxLen(int n);

    std::size_t Count() const noexcept { return FItems.size(); }
    bool Empty() const noexcept { return FItems.empty(); }
    const std::string& Strings(std::size_t i) const { return FItems.at(i).Text; }
    void* Objects(std::size_t i) const { return FItems.at(i).Object; }
    // Index of the entry equal to s without regard to case, -1 if none.
    int IndexOf(std::string_view s) const;
    // The entries' texts, most recent first.
    std::vector<std::string> Items() const;

    // Empty s: nothing. Otherwise the entry equal to s (case-insensitive) is removed, s goes to
    // position 0, and the last entry is dropped when the list is then longer than MaxLen.
    void AddString(std::string_view s);
    void AddStringObject(std::string_view s, void* AObject);
    // Removes the entry equal to s (case-insensitive), if any.
    void RemString(std::string_view s);
    void ClearAll() noexcept { FItems.clear(); }
    // Replaces the entries with the first MaxLen entries of AList (kept as given).
    void AssignList(const std::vector<std::string>& AList);

    // Writes entry i under "History<i>"; an entry that is a single blank is stored as "?" (also in
    // the list). With Erase the section is deleted first; otherwise keys beyond the last entry
    // stay. Raises EIniFileException when the file cannot be written.
    void SaveToIni(TIniFile& Ini, std::string_view IniSection, bool Erase);
    void SaveToIni(const std::string& IniName, std::string_view IniSection, bool Erase);
    // Replaces the entries with History0 .. History<MaxLen-1> of the section: missing or empty
    // keys are skipped, "?" reads as a single blank, stored order and duplicates are kept.
    void LoadFromIni(const TIniFile& Ini, std::string_view IniSection);
    void LoadFromIni(const std::string& IniName, std::string_view IniSection);

  private:
    struct TEntry {
        std::string Text;
        void* Object = nullptr;
    };
    std::vector<TEntry> FItems;
    int FMaxLen = DefaultMaxLen;
};

} // namespace quarzel
