// SPDX-License-Identifier: GPL-3.0-or-later
// The three ways the atomic write makes and names its temporary file, for tests that run once per
// way: unnamed and linked through its descriptor, unnamed and linked through its /proc name
// (kernels that refuse the descriptor), or a hidden named file (file systems without unnamed
// files).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/AtomicFile.h"
#include "support/TempDir.h"

namespace quarzel::testing {

enum class TTempKind { Descriptor, ProcName, NamedHidden };

// Makes every temporary file of the process one of Kind; Reset gives back the default.
inline void UseTempKind(TTempKind Kind) {
    UseUnnamedTempFiles = Kind != TTempKind::NamedHidden;
    LinkUnnamedByDescriptor = Kind == TTempKind::Descriptor;
}
inline void ResetTempKind() {
    UseUnnamedTempFiles = LinkUnnamedByDescriptor = true;
}

inline const auto kAllTempKinds =
    ::testing::Values(TTempKind::Descriptor, TTempKind::ProcName, TTempKind::NamedHidden);

inline std::string TempKindName(const ::testing::TestParamInfo<TTempKind>& p) {
    return p.param == TTempKind::Descriptor ? "UnnamedByDescriptor"
           : p.param == TTempKind::ProcName ? "UnnamedByProcName"
                                            : "NamedHidden";
}

// A test in a temporary folder that runs once per kind of temporary file.
class TTempKindTest : public TempDirTest, public ::testing::WithParamInterface<TTempKind> {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        UseTempKind(GetParam());
    }
    void TearDown() override {
        ResetTempKind();
        TempDirTest::TearDown();
    }
    static bool Unnamed() { return GetParam() != TTempKind::NamedHidden; }
};

} // namespace quarzel::testing
