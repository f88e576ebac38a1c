// SPDX-License-Identifier: GPL-3.0-or-later
// Entry of the window tests: an offscreen display and a private home, made before Qt starts.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/gui/TestHooks.h"
#include "support/TempDir.h"

namespace {

// The offscreen platform says on every dialog what it cannot do (size hints, raise); that is noise.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    if (msg.startsWith(QLatin1String("This plugin does not support"))) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, msg)));
}

} // namespace

int main(int argc, char** argv) {
    // CTest's discovery runs the program without the test environment, so it is set up here.
    // The folder goes when main returns, after the application.
    const quarzel::testing::TTempDir tempRoot("quarzel-gui");
    const std::string root = tempRoot.Str();
    const std::string runtime = root + "/runtime";
    const std::string home = root + "/home";
    std::filesystem::create_directories(home + "/.local/share");
    std::filesystem::create_directories(home + "/.config");
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // A test that wants a screen of another size starts this program again with
    // QUARZEL_TEST_SCREEN=WIDTHxHEIGHT (device pixels): the offscreen platform reads its screens
    // from a configuration file.
    std::string platform = "offscreen";
    if (const char* screen = std::getenv("QUARZEL_TEST_SCREEN"); screen && *screen) {
        int w = 0, h = 0;
        if (std::sscanf(screen, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            const std::string config = root + "/screens.json";
            if (std::FILE* f = std::fopen(config.c_str(), "w")) {
                std::fprintf(f,
                             "{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"screen\", \"x\": 0, "
                             "\"y\": 0, \"width\": %d, \"height\": %d, \"logicalDpi\": 96}]}\n",
                             w, h);
                std::fclose(f);
                platform += ":configfile=" + config;
            }
        }
    }
    // Screenshots may be drawn by a real display's platform (QUARZEL_TEST_PLATFORM=xcb under Xvfb),
    // as a desktop draws the windows.
    if (const char* real = std::getenv("QUARZEL_TEST_PLATFORM"); real && *real) platform = real;
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    // Sizes are checked at scale 1; a test that wants another scale starts this program again with
    // QUARZEL_TEST_SCALE_FACTOR set.
    if (const char* scale = std::getenv("QUARZEL_TEST_SCALE_FACTOR"); scale && *scale)
        ::setenv("QT_SCALE_FACTOR", scale, 1);
    else
        ::unsetenv("QT_SCALE_FACTOR");
    ::unsetenv("QT_FONT_DPI");

    qInstallMessageHandler(QuietMessages);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // A dialog that no test answers is closed instead of waiting for ever (and counted).
    quarzel::SetStrictModal(true);
    return RUN_ALL_TESTS();
}
