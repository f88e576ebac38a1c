// quarzel: the window program. Translation first, then the toolkit, the engine classes, the main
// window and its dialogs, and the event loop until the window closes.
#include <QApplication>
#include <QIcon>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "app/Settings.h"
#include "app/gui/MainForm.h"
#include "app/gui/TranslateComponent.h"
#include "container/Registration.h"
#include "env/LangUtils.h"
#include "env/Translate.h"
#include "platform/SecureMemory.h"

using namespace quarzel;

namespace {

// The value of a password option in the process's argument block is overwritten once it has
// been read, so that the process list stops showing it.
void HidePasswordArguments(int argc, char** argv) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--") optionsEnded = true;
        if (optionsEnded || a.size() < 2 || a[0] != '-') continue;
        std::string_view text = a.substr(a[1] == '-' ? 2 : 1);
        std::string value;
        if (MatchOption(text, value) == TOption::Password) {
            const auto sep = a.find_first_of(":=");
            std::memset(argv[i] + sep + 1, '*', a.size() - sep - 1);
        }
        SecureWipeString(value);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = ArgumentsOf(argc, argv);
    HidePasswordArguments(argc, argv);
    InitTranslation("", "", {"tervol10", "units"}, args);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quarzel"));
    QApplication::setDesktopFileName(QStringLiteral("quarzel"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quarzel")));
    // The application object set the locale from the environment again.
    ReapplyLanguage();
    InstallToolkitTranslation(app, CurrentLanguage());
    RegisterEngineClasses();

    TMainFormStart start;
    start.Args = args;
    start.IniName = DefaultSettingsFile();
    std::error_code ec;
    start.CurrentDir = std::filesystem::current_path(ec).string();
    THauptForm form(start);
    form.CreateDialogs();
    form.show();
    form.activateWindow();
    return app.exec();
}
