// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window in English and German into PNG files for the README.
// Runs only when QUARZEL_SCREENSHOT_DIR names the folder to write to (scripts/screenshot-mainwin.sh).
#include <QDir>
#include <QPixmap>

#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

// Fills the main window with sample values in each language and saves a picture of it; no run
// takes place, the result in the status line is set by hand.
class MainWindowScreenshots : public MainFormTest {};

TEST_F(MainWindowScreenshots, BothLanguages) {
    const char* dir = std::getenv("QUARZEL_SCREENSHOT_DIR");
    // An empty variable counts as unset, so an ordinary test run writes no pictures.
    if (!dir || !*dir) GTEST_SKIP() << "set QUARZEL_SCREENSHOT_DIR to write the screenshots";
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(dir)));
    struct TShot {
        const char* Lang;
        const char* Source;
        const char* Dest;
    };
    for (const TShot& s : {TShot{"en", "~/Documents/Reports/", "~/Encrypted/Reports/"},
                           TShot{"de", "~/Dokumente/Berichte/", "~/Verschlüsselt/Berichte/"}}) {
        SCOPED_TRACE(s.Lang);
        // Set before the window is made, whose captions are to appear in this language.
        TLanguage language(s.Lang);
        auto f = Make();
        Show(*f);
        SetText(*f, "SourceDirEdit", s.Source);
        SetText(*f, "FileEdit", "*.pdf;*.odt");
        SetText(*f, "DestDirEdit", s.Dest);
        Child<QCheckBox>(*f, "cbComp")->setChecked(true);
        Child<QCheckBox>(*f, "cbSubDir")->setChecked(true);
        f->SetStatusColor(TStatusColor::scBlue);
        // Only the part after the number is translated; in English the line reads " 12 file(s)
        // encrypted".
        f->SetStatusText(" 12" + gettext(" file(s) encrypted"));
        // The language goes into the name, as in "main-window-de.png", so the two pictures do not
        // overwrite each other.
        const QString file =
            QDir(QString::fromLocal8Bit(dir))
                .filePath(QStringLiteral("main-window-%1.png").arg(QString::fromLatin1(s.Lang)));
        EXPECT_TRUE(f->grab().save(file)) << file.toStdString();
    }
}

} // namespace
} // namespace quarzel::test
