// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the window tests: a fixture that checks no dialog was left unanswered, a fake
// work area, and the language switch.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>

#include <initializer_list>
#include <utility>

#include <string>

#include "app/gui/TestHooks.h"
#include "app/gui/TranslateComponent.h"
#include "app/gui/WindowPlacement.h"
#include "env/Translate.h"
#include "QtWaits.h"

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

// Runs one test of this program again in a child process with more environment (a screen size, a
// scale: what Qt takes only at its start), and expects it to pass there.
inline void ExpectPassesInChild(const char* Test,
                                std::initializer_list<std::pair<const char*, QString>> Env) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : Env)
        env.insert(QString::fromLatin1(name), value);
    // A sharded run hands its shard to children too, where the one test may not be in it.
    for (const char* v : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE"})
        env.remove(QString::fromLatin1(v));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=") + QString::fromLatin1(Test)});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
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
