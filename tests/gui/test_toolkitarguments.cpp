// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own options go to Qt: before it starts they are told apart by name, afterwards what Qt left
// is the program's; the real program run with them neither takes them for files nor fails.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <string>
#include <vector>

#include "app/gui/ToolkitArguments.h"
#include "support/TempDir.h"

namespace quarzel::test {
namespace {

using Args = std::vector<std::string>;

std::vector<char*> Argv(Args& A) {
    std::vector<char*> v;
    for (std::string& a : A)
        v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

TEST(ToolkitArguments, KnownOptionsAndTheirValuesAreLeftOutBeforeQtStarts) {
    struct TCase {
        const char* Name;
        Args In, Out;
    };
    const TCase cases[] = {
        {"style with its value", {"quarzel", "-style", "Fusion", "-e"}, {"-e"}},
        {"style joined", {"quarzel", "-style=Fusion", "a.txt"}, {"a.txt"}},
        {"two dashes", {"quarzel", "--platform", "offscreen", "-version"}, {"-version"}},
        {"flag without value", {"quarzel", "-reverse", "-help"}, {"-help"}},
        {"value missing at the end", {"quarzel", "-d", "-style"}, {"-d"}},
        {"ours that look alike",
         {"quarzel", "-s:/src", "-p:pw", "-recurse", "-stylex"},
         {"-s:/src", "-p:pw", "-recurse", "-stylex"}},
        {"after --, files", {"quarzel", "-e", "--", "-style", "Fusion"}, {"-e", "--", "-style", "Fusion"}},
        {"none", {"quarzel"}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Args in = c.In;
        std::vector<char*> v = Argv(in);
        EXPECT_EQ(WithoutToolkitOptions(static_cast<int>(in.size()), v.data()), c.Out);
    }
}

// Qt takes what it knows out of the vector it is given (here as Qt would); the program gets the rest
// in order, and everything from "--" on, which Qt never saw.
TEST(ToolkitArguments, WhatQtLeavesIsTheProgramsAndDashDashHidesTheRestFromQt) {
    Args in = {"quarzel", "-style", "Fusion", "-e", "-qunknownqtoption", "a.txt", "--", "-style", "b"};
    std::vector<char*> argv = Argv(in);
    const std::vector<char*> given = ToolkitArgv(static_cast<int>(in.size()), argv.data());
    ASSERT_EQ(given.size(), 7u); // program name, five arguments before "--", the null pointer
    EXPECT_EQ(given.back(), nullptr);
    // Qt removed "-style Fusion" and an option only it knows.
    std::vector<char*> left = {given[0], given[3], given[5], nullptr};
    const Args all(in.begin() + 1, in.end());
    EXPECT_EQ(ArgumentsLeftByToolkit(all, given, 3, left.data()), (Args{"-e", "a.txt", "--", "-style", "b"}));
    // Nothing taken: all of them.
    EXPECT_EQ(ArgumentsLeftByToolkit(all, given, 6, given.data()), all);
    // Only Qt's options: nothing is left, so the start is not a one-off.
    Args only = {"quarzel", "-platform", "offscreen", "-style", "Fusion"};
    std::vector<char*> onlyArgv = Argv(only);
    const std::vector<char*> onlyGiven = ToolkitArgv(5, onlyArgv.data());
    std::vector<char*> none = {onlyGiven[0], nullptr};
    EXPECT_TRUE(
        ArgumentsLeftByToolkit(Args(only.begin() + 1, only.end()), onlyGiven, 1, none.data()).empty());
}

// The program itself: Qt's options before and among the program's neither count as files nor stop
// an unattended run, and -version answers with them too.
TEST(ToolkitArguments, TheProgramLeavesQtsOptionsToQt) {
    const QString program = QStringLiteral(QUARZEL_BINARY_DIR "/quarzel");
    if (!QFileInfo::exists(program)) GTEST_SKIP() << "quarzel is not built";
    const quarzel::testing::TTempDir tmp;
    tmp.Write("src/a.txt", "alpha\n");
    const auto run = [&](const QStringList& Arguments, QString& Err) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the option has to choose it
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(tmp / "config"));
        p.setProcessEnvironment(env);
        p.start(program, Arguments);
        // A run that took "Fusion" for a file would stay open on its failure: give up then.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            Err = QStringLiteral("still running: ") + QString::fromLocal8Bit(p.readAllStandardError());
            return -1;
        }
        Err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitCode();
    };
    QString err;
    EXPECT_EQ(run({QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("-version")}, err), 0)
        << err.toStdString();
    EXPECT_EQ(run({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-e"),
                   QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("-p:password1"),
                   QString::fromStdString("-s:" + (tmp / "src")),
                   QString::fromStdString("-o:" + (tmp / "enc")), QStringLiteral("a.txt")},
                  err),
              0)
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("style"))) << err.toStdString();
    EXPECT_TRUE(std::filesystem::exists(tmp / "enc/a.txt.cry"));
}

} // namespace
} // namespace quarzel::test
