// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the window tests: a fixture that checks no dialog was left unanswered, a fake
// work area, and the language switch.
#pragma once

#include <gtest/gtest.h>

#include <QRect>

#include <string>

#include "app/gui/TestHooks.h"
#include "app/gui/TranslateComponent.h"
#include "app/gui/WindowPlacement.h"
#include "env/Translate.h"

namespace quarzel::test {

// Every dialog a test opens must be answered by one of its hooks, and no hook may be left over.
class TGuiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearModalHooks();
        ResetUnansweredDialogs();
    }
    void TearDown() override {
        EXPECT_EQ(UnansweredDialogs(), 0) << "a dialog was shown that the test did not answer";
        EXPECT_EQ(PendingModalHooks(), 0) << "a hook was queued for a dialog that never opened";
        ClearModalHooks();
        ResetUnansweredDialogs();
        SetWorkAreaProvider({});
    }
};

// One work area for every point (Qt's offscreen screen is smaller than the cases need).
inline void UseWorkArea(QRect area) {
    SetWorkAreaProvider([area](const QPoint&) { return area; });
}

// Switches the catalogs to a language for the life of the object; English afterwards.
class TLanguage {
  public:
    explicit TLanguage(const std::string& code) {
        AddDomainForResourceString("tervol10");
        AddDomainForResourceString("units");
        UseLanguage(code);
    }
    ~TLanguage() {
        RemoveToolkitTranslation();
        UseLanguage("en");
    }
    TLanguage(const TLanguage&) = delete;
    TLanguage& operator=(const TLanguage&) = delete;
};

} // namespace quarzel::test
