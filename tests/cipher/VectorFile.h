// SPDX-License-Identifier: GPL-3.0-or-later
// Strict reader of known-answer vector files (sections, "Key = hex" records, '#' comments).
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace quarzel::test {

using Bytes = std::vector<std::uint8_t>;

struct VectorRecord {
    std::string File;    // file name without folder, for test names
    std::string Section; // the last "[...]" before the record
    int Line = 0;        // line of the record's first field
    std::map<std::string, Bytes> Fields;

    // The field's bytes; fails the test run (throws) when the record has no such field.
    const Bytes& Get(const std::string& key) const;
    bool Has(const std::string& key) const { return Fields.count(key) != 0; }
    // "aes_vec_L12" style name for parameterised tests.
    std::string Name() const;
};

// Short form for test output: file, line and section.
void PrintTo(const VectorRecord& record, std::ostream* os);

// Names parameterised test cases after their record: INSTANTIATE_TEST_SUITE_P(..., RecordName()).
struct RecordName {
    template <class Info> std::string operator()(const Info& info) const { return info.param.Name(); }
};

// Reads every record of a file. A record is a group of "Name = hex" lines ended by a blank line,
// a section header or the end of the file. Anything unexpected throws std::runtime_error naming
// the file and line: a key outside allowedKeys, a key given twice in one record, odd-length or
// non-hex values, a line that is neither comment, section, field nor blank, a record outside any
// section, a record missing one of requiredKeys, or a file without records.
std::vector<VectorRecord> ReadVectorFile(const std::string& path, const std::set<std::string>& allowedKeys,
                                         const std::set<std::string>& requiredKeys);

// Records of one section only.
std::vector<VectorRecord> ReadVectorSection(const std::string& path, const std::string& section,
                                            const std::set<std::string>& allowedKeys,
                                            const std::set<std::string>& requiredKeys);

// Path of a file in tests/data/vectors.
std::string VectorPath(const std::string& fileName);

// Hex helpers for test messages and inline vectors (upper-case output; input strict).
Bytes FromHex(const std::string& hex);
std::string ToHex(const std::uint8_t* data, std::size_t size);
inline std::string ToHex(const Bytes& b) {
    return ToHex(b.data(), b.size());
}

} // namespace quarzel::test
