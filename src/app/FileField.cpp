// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting and joining the file field.
#include "app/FileField.h"

namespace quarzel {

namespace {

// The quoted entry that begins at Field[At] (a quote), with its quotes undoubled; false when the
// quotes do not wrap the entry whole, which then is an ordinary one. Next: where the entry after
// it begins.
bool QuotedEntry(std::string_view Field, std::size_t At, std::string& Entry, std::size_t& Next) {
    Entry.clear();
    for (std::size_t i = At + 1;;) {
        const auto quote = Field.find('"', i);
        if (quote == std::string_view::npos) return false;
        Entry.append(Field.substr(i, quote - i));
        if (quote + 1 < Field.size() && Field[quote + 1] == '"') { // a doubled quote
            Entry += '"';
            i = quote + 2;
            continue;
        }
        if (quote + 1 < Field.size() && Field[quote + 1] != ';') return false;
        Next = quote + 2;
        return true;
    }
}

} // namespace

std::vector<std::string> SplitFileField(std::string_view Field) {
    std::vector<std::string> r;
    std::string entry;
    for (std::size_t start = 0; start < Field.size();) {
        std::size_t next = 0;
        if (Field[start] != '"' || !QuotedEntry(Field, start, entry, next)) {
            auto end = Field.find(';', start);
            if (end == std::string_view::npos) end = Field.size();
            entry.assign(Field.substr(start, end - start));
            next = end + 1;
        }
        if (!entry.empty()) r.push_back(entry);
        start = next;
    }
    return r;
}

std::string FileFieldEntry(std::string_view Name) {
    if (Name.find(';') == std::string_view::npos && (Name.empty() || Name.front() != '"'))
        return std::string(Name);
    std::string r = "\"";
    for (const char c : Name) {
        if (c == '"') r += '"';
        r += c;
    }
    r += '"';
    return r;
}

std::string JoinFileField(const std::vector<std::string>& Names) {
    std::string r;
    for (const std::string& n : Names) {
        if (!r.empty()) r += ';';
        r += FileFieldEntry(n);
    }
    return r;
}

} // namespace quarzel
