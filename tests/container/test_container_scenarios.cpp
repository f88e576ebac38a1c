// SPDX-License-Identifier: GPL-3.0-or-later
// The scenario containers of tests/data/containers (made by tests/gen/make_containers.py from
// independent implementations): each is read and must give the result code and leave exactly
// the output its sidecar names.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ContainerTesting.h"

namespace quarzel::test {
namespace {

namespace fs = std::filesystem;

// Runs the container reader over a folder of prepared files, one test per .cry file. Each
// container has a sidecar of the same name with the extension .expect, and its fields travel as
// the parameter of the test: the password goes into the reader, while the code, output size and
// digest are compared with what comes out. A last test looks at the folder from the sidecar side,
// since the parameter list is built from the containers alone.
const fs::path kFolder = fs::path(QUARZEL_TEST_DATA_DIR) / "containers";

struct Scenario {
    std::string name;
    std::map<std::string, std::string> expect;
};

Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each line is cut at its first " = ", so a value may itself hold " = ". A blank line has no
// separator and throws, and a key given twice keeps its last value. A sidecar that can't be opened
// yields no lines and ends as a missing key.
std::map<std::string, std::string> ReadSidecar(const fs::path& p) {
    static const std::set<std::string> keys = {"code", "password", "output_size", "output_sha256", "comment"};
    std::map<std::string, std::string> fields;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find(" = ");
        if (eq == std::string::npos) throw std::runtime_error(p.string() + ": bad line: " + line);
        const std::string key = line.substr(0, eq);
        if (!keys.count(key)) throw std::runtime_error(p.string() + ": unknown key " + key);
        fields[key] = line.substr(eq + 3);
    }
    for (const auto& k : keys)
        if (!fields.count(k)) throw std::runtime_error(p.string() + ": missing " + k);
    return fields;
}

std::vector<Scenario> Scenarios() {
    std::vector<Scenario> all;
    for (const auto& entry : fs::directory_iterator(kFolder))
        if (entry.path().extension() == ".cry")
            all.push_back({entry.path().stem().string(),
                           ReadSidecar(fs::path(entry.path()).replace_extension(".expect"))});
    // Directory order is unspecified; sorting keeps the order of the tests the same on every
    // machine.
    std::sort(all.begin(), all.end(), [](const Scenario& a, const Scenario& b) { return a.name < b.name; });
    return all;
}

// High half of each byte first, in lower case: 0xA7 gives "a7". The comparison is by text, so
// sidecars must use lower case too.
std::string Sha256Hex(const Bytes& b) {
    std::uint8_t d[SHA256_DIGEST_LENGTH];
    SHA256(b.data(), b.size(), d);
    std::string s;
    static const char* digits = "0123456789abcdef";
    for (std::uint8_t x : d) {
        s += digits[x >> 4];
        s += digits[x & 15];
    }
    return s;
}

class ContainerScenario : public ::testing::TestWithParam<Scenario> {
  protected:
    void SetUp() override { RegisterEngineClasses(); }
};

TEST_P(ContainerScenario, GivesItsCodeAndLeavesItsOutput) {
    const Scenario& s = GetParam();
    SCOPED_TRACE(s.expect.at("comment"));
    TContainerFields fields;
    fields.FPwd = ToSecureBytes(s.expect.at("password"));
    TMemoryStream src, dst;
    Fill(src, ReadFile(kFolder / (s.name + ".cry")));
    EXPECT_EQ(ReadContainer(fields, src, dst, &ZlibInflate), std::stoi(s.expect.at("code")));
    const Bytes out = Contents(dst);
    // Size and digest are checked whatever the code was, so a scenario that fails must also leave
    // exactly the output its sidecar names.
    EXPECT_EQ(out.size(), std::stoul(s.expect.at("output_size")));
    EXPECT_EQ(Sha256Hex(out), s.expect.at("output_sha256"));
}

// The file's stem becomes the test's name, and GoogleTest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Files, ContainerScenario, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.name; });

TEST(ContainerScenarioFiles, EverySidecarHasItsContainer) {
    std::size_t sidecars = 0;
    for (const auto& entry : fs::directory_iterator(kFolder))
        if (entry.path().extension() == ".expect") {
            ++sidecars;
            EXPECT_TRUE(fs::exists(fs::path(entry.path()).replace_extension(".cry"))) << entry.path();
        }
    // Equal counts plus the check above pair the files one to one. An empty folder would pass with
    // 0 == 0, which the lower bound prevents.
    EXPECT_EQ(sidecars, Scenarios().size());
    EXPECT_GE(sidecars, 20u);
}

} // namespace
} // namespace quarzel::test
