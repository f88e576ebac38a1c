// SPDX-License-Identifier: GPL-3.0-or-later
// Strict reader of known-answer vector files.
#include "VectorFile.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "platform/PathUtil.h"

namespace quarzel::test {

namespace {

// Reads a vector file in one pass: each trimmed line is taken as blank, comment, header or field,
// and fields gather in one pending record until a blank line, a header or the end of input closes
// it. Values go through FromHex, whose errors are thrown again with file and line added.
// ReadVectorSection filters the complete result, so a mistake in one section also fails a request
// for another.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Returns -1 for a character that is no hex digit, so the caller must test the sign before
// combining two digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// The reference points into this record's map, so it must not outlive the record.
const Bytes& VectorRecord::Get(const std::string& key) const {
    auto it = Fields.find(key);
    if (it == Fields.end()) throw std::runtime_error(File + ":" + std::to_string(Line) + ": no field " + key);
    return it->second;
}

// GoogleTest accepts only letters, digits and underscores in these names, so the dot in
// "blowfish.vec" becomes an underscore. The line number keeps records of one file apart.
std::string VectorRecord::Name() const {
    std::string n;
    for (char c : File)
        n += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return n + "_L" + std::to_string(Line);
}

void PrintTo(const VectorRecord& record, std::ostream* os) {
    *os << record.File << ":" << record.Line << " [" << record.Section << "]";
}

// An empty string gives empty Bytes, so a field with nothing after its "=" is present with zero
// length. "4F" gives 4 * 16 + 15 = 79.
Bytes FromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) throw std::runtime_error("odd-length hex value: " + hex);
    Bytes out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = HexDigit(hex[2 * i]);
        const int lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) throw std::runtime_error("not a hex value: " + hex);
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

std::string ToHex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

std::vector<VectorRecord> ReadVectorFile(const std::string& path, const std::set<std::string>& allowedKeys,
                                         const std::set<std::string>& requiredKeys) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open vector file " + path);
    const std::string file = BaseName(path);
    std::vector<VectorRecord> records;
    std::string section;
    VectorRecord current;
    int lineNo = 0;

    // Captures lineNo by reference, so the message names the line being read at the moment of the
    // call.
    auto fail = [&](const std::string& what) {
        throw std::runtime_error(file + ":" + std::to_string(lineNo) + ": " + what);
    };
    // With no fields pending this does nothing, so repeated blank lines or a blank line before a
    // header add no empty records.
    auto finish = [&]() {
        if (current.Fields.empty()) return;
        for (const auto& key : requiredKeys)
            if (!current.Has(key)) fail("record of line " + std::to_string(current.Line) + " lacks " + key);
        records.push_back(std::move(current));
        // A moved-from record has unspecified contents; the fresh one guarantees empty Fields,
        // which marks the start of the next record.
        current = VectorRecord{};
    };

    std::string raw;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = Trim(raw);
        if (line.empty()) {
            finish();
            continue;
        }
        // A comment line does not close the pending record, so fields above and below it stay
        // together.
        if (line[0] == '#') continue;
        if (line.front() == '[') {
            // The length test refuses "[]", so an empty section name can only mean that no header
            // has been read yet.
            if (line.back() != ']' || line.size() < 3) fail("malformed section header");
            finish();
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // Splits at the first "="; a second one stays in the value and is refused as non-hex.
        const auto eq = line.find('=');
        if (eq == std::string::npos) fail("not a field, section or comment: " + line);
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (allowedKeys.count(key) == 0) fail("unknown key " + key);
        if (section.empty()) fail("record outside a section");
        if (current.Fields.empty()) {
            current.File = file;
            current.Section = section;
            current.Line = lineNo;
        }
        // Without this test the assignment below would silently replace the earlier value.
        if (current.Has(key)) fail("key " + key + " given twice in one record");
        try {
            current.Fields[key] = FromHex(value);
        } catch (const std::runtime_error& e) {
            fail(e.what());
        }
    }
    // Input that ends without a blank line still has a record pending. If a key is missing there,
    // the error names the line after the last, 11 for a file of 10 lines.
    ++lineNo;
    finish();
    if (records.empty()) throw std::runtime_error(file + ": no records");
    return records;
}

std::vector<VectorRecord> ReadVectorSection(const std::string& path, const std::string& section,
                                            const std::set<std::string>& allowedKeys,
                                            const std::set<std::string>& requiredKeys) {
    std::vector<VectorRecord> out;
    for (auto& r : ReadVectorFile(path, allowedKeys, requiredKeys))
        if (r.Section == section) out.push_back(std::move(r));
    // An empty list would leave a parameterised suite with no cases to run, so a misspelt section
    // name throws instead.
    if (out.empty()) throw std::runtime_error(BaseName(path) + ": no records in section " + section);
    return out;
}

std::string VectorPath(const std::string& fileName) {
    return std::string(QUARZEL_TEST_DATA_DIR) + "/vectors/" + fileName;
}

} // namespace quarzel::test
