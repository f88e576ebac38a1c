// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window in English, in German and on a dark theme into PNG files for the README.
// Runs only when QUARZEL_SCREENSHOT_DIR names the folder to write to (scripts/screenshot-mainwin.sh).
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPixmap>

#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

// Fills the main window with sample values in each language and saves a picture of it; no run
// takes place, the result in the status line is set by hand.
class MainWindowScreenshots : public MainFormTest {};

// A dark palette of the kind dark desktop themes give: light text on dark grey.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), base(0x2a, 0x2a, 0x2a), text(0xee, 0xee, 0xee);
    for (auto role : {QPalette::Window, QPalette::Button})
        p.setColor(role, window);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, text);
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return p;
}

TEST_F(MainWindowScreenshots, BothLanguages) {
    const char* dir = std::getenv("QUARZEL_SCREENSHOT_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "set QUARZEL_SCREENSHOT_DIR to write the screenshots";
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(dir)));
    struct TShot {
        const char* Name;
        const char* Lang;
        const char* Source;
        const char* Dest;
        bool Dark;
    };
    for (const TShot& s : {TShot{"en", "en", "~/Documents/Reports/", "~/Encrypted/Reports/", false},
                           TShot{"de", "de", "~/Dokumente/Berichte/", "~/Verschlüsselt/Berichte/", false},
                           TShot{"dark", "en", "~/Documents/Reports/", "~/Encrypted/Reports/", true}}) {
        SCOPED_TRACE(s.Name);
        TLanguage language(s.Lang);
        // A dark theme as desktops set it: the whole application's palette.
        const QPalette light = QApplication::palette();
        if (s.Dark) QApplication::setPalette(DarkPalette());
        auto f = Make();
        Show(*f);
        SetText(*f, "SourceDirEdit", s.Source);
        SetText(*f, "FileEdit", "*.pdf;*.odt");
        SetText(*f, "DestDirEdit", s.Dest);
        Child<QCheckBox>(*f, "cbComp")->setChecked(true);
        Child<QCheckBox>(*f, "cbSubDir")->setChecked(true);
        f->SetStatusColor(TStatusColor::scBlue);
        f->SetStatusText(" 12" + gettext(" file(s) encrypted"));
        const QString file =
            QDir(QString::fromLocal8Bit(dir))
                .filePath(QStringLiteral("main-window-%1.png").arg(QString::fromLatin1(s.Name)));
        EXPECT_TRUE(f->grab().save(file)) << file.toStdString();
        f.reset();
        QApplication::setPalette(light);
    }
}

} // namespace
} // namespace quarzel::test
