// SPDX-License-Identifier: GPL-3.0-or-later
// quarzel: the window program. Translation first, then the toolkit, the engine classes, the main
// window and its dialogs, and the event loop until the window closes.
#include <QApplication>
#include <QIcon>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/Cli.h"
#include "app/CommandLine.h"
#include "app/gui/MainForm.h"
#include "app/gui/ToolkitArguments.h"
#include "app/gui/TranslateComponent.h"
#include "app/gui/WaylandGuard.h"
#include "app/OptionTable.h"
#include "app/Settings.h"
#include "container/Registration.h"
#include "env/LangUtils.h"
#include "env/Translate.h"
#include "filetransfer/FileErrors.h"
#include "platform/QuoteName.h"
#include "platform/SecureMemory.h"
#include "platform/Signals.h"
#include "platform/StandardDescriptors.h"

using namespace quarzel;

namespace {

std::string WindowUsage() {
    return quarzel::gettext(
               "Usage: quarzel [options] [files...]\n"
               "Opens the window that encrypts files into .cry containers or restores them.\n"
               "\n"
               "The options fill the window's fields; -encrypt or -decrypt also starts the run at once and\n"
               "closes the window when it succeeds. Files are names or wildcard patterns below the source "
               "folder,\n"
               "or absolute paths; .cry files alone, without a direction, are decrypted.\n"
               "\n"
               "Options (any leading part of a name is enough: one letter picks the first name in this "
               "order;\n"
               "-name, --name, name:value or name=value):\n") +
           OptionsUsage(TProgram::Window) +
           quarzel::gettext("\n"
                            "Started with arguments, the window keeps its settings as they were; the fields' "
                            "histories are\n"
                            "saved. The exit status is that of quarzel-cli for the last run.\n");
}

// -help and -version are answered on the terminal, before the toolkit starts: no window opens and
// no display is needed; -generate is refused there with a pointer to quarzel-cli. Returns the
// exit status, or -1 when the window is to open.
int AnswerOnTerminal(const std::vector<std::string>& Args) {
    TStartState state;
    std::error_code ec;
    ParseCommandLine(Args, std::filesystem::current_path(ec).string(), state);
    // The window makes passwords in its dialog; printing one is the command line's job.
    if (state.Generate && !state.Help && !state.Version) {
        std::fprintf(
            stderr, "quarzel: %s\n",
            quarzel::gettext("-generate prints a password on the terminal: use quarzel-cli -generate")
                .c_str());
        return ecUsage;
    }
    if (!state.Help && !state.Version) return -1;
    if (!state.Errors.empty()) {
        for (const std::string& e : state.Errors)
            std::fprintf(stderr, "quarzel: %s\n", QuoteName(e).c_str());
        std::fprintf(stderr, "%s\n", quarzel::gettext("Try 'quarzel -help'.").c_str());
        return ecUsage;
    }
    const std::string text = state.Help ? WindowUsage() : VersionText("quarzel");
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        const std::string why = std::strerror(errno);
        std::fprintf(stderr, "quarzel: %s\n",
                     SafeFormat(quarzel::gettext("Cannot write to standard output: %s"), {why}).c_str());
        return ecIoError;
    }
    return ecSuccess;
}

} // namespace

int main(int argc, char** argv) {
    // Before the program or the toolkit opens anything, which would otherwise become standard
    // input or output.
    if (!OpenClosedStandardDescriptors()) {
        std::perror("quarzel: /dev/null");
        return ecIoError;
    }
    KeepProcessOutOfCoreDumps(); // before any password exists
    // A file-size limit then makes a write fail with EFBIG, reported as a write failure with
    // nothing left behind, instead of killing the program in the middle of a file.
    IgnoreFileSizeSignal();

    std::vector<std::string> all = ArgumentsOf(argc, argv);
    // Before Qt starts, its options are told apart by name; afterwards Qt's own parse decides.
    std::vector<std::string> args = WithoutToolkitOptions(argc, argv);
    MaskPasswordArguments(argc, argv);
    InitTranslation("", "", {"tervol10", "units"}, args);

    if (const int rc = AnswerOnTerminal(args); rc >= 0) return rc;

    // Qt's -platform option counts too: the whole command line.
    GuardWaylandTextInput(all);
    const std::vector<char*> given = ToolkitArgv(argc, argv);
    std::vector<char*> toolkitArgv = given; // Qt keeps it for the application's life
    int toolkitArgc = static_cast<int>(toolkitArgv.size()) - 1;
    QApplication app(toolkitArgc, toolkitArgv.data());
    for (std::string& a : args)
        SecureWipeString(a);
    args = ArgumentsLeftByToolkit(all, given, toolkitArgc, toolkitArgv.data());
    for (std::string& a : all)
        SecureWipeString(a);
    QApplication::setApplicationName(QStringLiteral("quarzel"));
    QApplication::setDesktopFileName(QStringLiteral("quarzel"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quarzel")));
    // The application object set the locale from the environment again.
    ReapplyLanguage();
    InstallToolkitTranslation(app, CurrentLanguage());
    RegisterEngineClasses();

    TMainFormStart start;
    start.Args = std::move(args);
    start.IniName = DefaultSettingsFile();
    std::error_code ec;
    start.CurrentDir = std::filesystem::current_path(ec).string();
    THauptForm form(start);
    // The window has taken what it needs from the arguments, which may hold a password.
    for (std::string& a : start.Args)
        SecureWipeString(a);
    form.CreateDialogs();
    form.show();
    form.activateWindow();
    const int rc = app.exec();
    return rc != 0 ? rc : form.ExitStatus();
}
