// quarzel: the window program. Translation first, then the toolkit, the engine classes, the main
// window and its dialogs, and the event loop until the window closes.
#include <QApplication>
#include <QIcon>

#include <signal.h>

#include <filesystem>
#include <string>
#include <utility>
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

int main(int argc, char** argv) {
    // A file-size limit then makes a write fail with EFBIG, reported as a write failure with
    // nothing left behind, instead of killing the program in the middle of a file.
    signal(SIGXFSZ, SIG_IGN);

    std::vector<std::string> args = ArgumentsOf(argc, argv);
    MaskPasswordArguments(argc, argv);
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
    return app.exec();
}
