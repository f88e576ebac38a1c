// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the password dialog in English and German into PNG files for the documentation.
// Runs only when QUARZEL_SCREENSHOT_DIR names the folder to write to (scripts/screenshots.sh).
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

#include "app/gui/NewPwdDlg.h"
#include "GuiTestSupport.h"

namespace quarzel::test {
namespace {

// For each language, creates a new password dialog under that language, types sample text into
// both fields from a modal hook and saves a picture of the window before cancelling. Execute
// blocks while the dialog is open, so the picture has to be taken inside the hook.
class Screenshots : public TGuiTest {};

TEST_F(Screenshots, PasswordDialog) {
    const char* dir = std::getenv("QUARZEL_SCREENSHOT_DIR");
    // An unset and an empty variable both skip the test, so a normal run writes no files.
    if (!dir || !*dir) GTEST_SKIP() << "set QUARZEL_SCREENSHOT_DIR to write the screenshots";
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(dir)));
    for (const char* lang : {"en", "de"}) {
        SCOPED_TRACE(lang);
        TLanguage language(lang);
        TNewPwdDialog dlg;
        const QString file =
            QDir(QString::fromLocal8Bit(dir))
                .filePath(QStringLiteral("password-dialog-%1.png").arg(QString::fromLatin1(lang)));
        bool saved = false;
        PushModalHook([&](QDialog& d) {
            auto* pwd = d.findChild<QLineEdit*>(QStringLiteral("edtPwd"));
            QTest::keyClicks(pwd, "example pass");
            QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("edtRepPwd")), "example");
            pwd->setFocus();
            // Stays false if the hook does not run or the file cannot be written, which the check
            // after Execute reports.
            saved = d.grab().save(file);
            d.findChild<QPushButton*>(QStringLiteral("CancelBtn"))->click();
        });
        QString password;
        dlg.Execute(QStringLiteral("Encryption password"), password, true, true, 8);
        EXPECT_TRUE(saved) << file.toStdString();
    }
}

} // namespace
} // namespace quarzel::test
