// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the directory picker in English and German into PNG files for the documentation.
// Runs only when QUARZEL_SCREENSHOT_DIR names the folder to write to
// (scripts/screenshot-picker.sh).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <cstdlib>

#include "app/gui/ShellDirDlg.h"
#include "GuiTestSupport.h"

namespace quarzel::test {
namespace {

class PickerScreenshots : public TGuiTest {};

TEST_F(PickerScreenshots, DirectoryPicker) {
    const char* out = std::getenv("QUARZEL_SCREENSHOT_DIR");
    if (!out || !*out) GTEST_SKIP() << "set QUARZEL_SCREENSHOT_DIR to write the screenshots";
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(out)));

    // A small documents folder in the test program's private home.
    const QString docs = QDir::homePath() + QStringLiteral("/Documents");
    for (const char* d : {"Projects/Quarzel/backup", "Projects/Quarzel/reports", "Projects/Website",
                          "Photos/2026", "Taxes/2025", "Letters"})
        QDir().mkpath(docs + QLatin1Char('/') + QLatin1String(d));
    for (const char* f : {"budget.ods", "contract.pdf", "notes.txt", "photos.zip"}) {
        QFile file(docs + QStringLiteral("/Projects/Quarzel/") + QLatin1String(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    const QString start = docs + QStringLiteral("/Projects/Quarzel");
    // The icons a desktop with the common theme shows (the offscreen platform names no theme).
    const QString oldTheme = QIcon::themeName();
    const QStringList oldPaths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(oldPaths + QStringList{QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));

    for (const char* lang : {"en", "de"}) {
        SCOPED_TRACE(lang);
        TLanguage language(lang);
        InstallToolkitTranslation(*qApp, lang); // the file pane's column titles are Qt's
        TShellDirDialog dlg;
        dlg.findChild<QCheckBox*>(QStringLiteral("cbxFiles"))->setChecked(true);
        const QString file =
            QDir(QString::fromLocal8Bit(out))
                .filePath(
                    QStringLiteral("directory-picker%1.png")
                        .arg(QLatin1String(lang) == QLatin1String("en") ? QString() : QStringLiteral("-de")));
        bool saved = false;
        PushModalHook([&](QDialog& d) {
            auto* list = d.findChild<QTreeView*>(QStringLiteral("ShellListView"));
            auto* tree = d.findChild<QTreeView*>(QStringLiteral("ShellTreeView"));
            // The documents root, with the folder chosen in it.
            d.findChild<QToolButton*>(QStringLiteral("spbMyFiles"))->click();
            auto* proxy = qobject_cast<QSortFilterProxyModel*>(tree->model());
            auto* model = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
            const QModelIndex chosen = proxy->mapFromSource(model->index(start));
            ASSERT_TRUE(chosen.isValid());
            tree->setCurrentIndex(chosen);
            tree->expand(chosen);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 4; }, 5000));
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return tree->model()->rowCount(tree->currentIndex()) == 2; }, 5000));
            QTest::qWait(50); // lets the icons and the sorted listing paint
            // The picture names a folder as a reader's own would look, not the test's private home.
            d.findChild<QComboBox*>(QStringLiteral("cbxSelectedDir"))
                ->setEditText(QStringLiteral("~/") + QDir(QDir::homePath()).relativeFilePath(start));
            QTest::qWait(10);
            saved = d.grab().save(file);
            d.findChild<QPushButton*>(QStringLiteral("btbCancel"))->click();
        });
        QString dir = start;
        dlg.Execute(QString::fromStdString(dgettext("dialogs", "Select directory")), false, true, true, docs,
                    dir);
        EXPECT_TRUE(saved) << file.toStdString();
    }
    QIcon::setThemeName(oldTheme);
    QIcon::setThemeSearchPaths(oldPaths);
    QDir(docs).removeRecursively();
}

} // namespace
} // namespace quarzel::test
