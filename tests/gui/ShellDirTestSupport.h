// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces of the directory picker tests: a fixture with a private folder tree and a picker, runs of
// the picker driven by a hook, clicks in its tree, and messages read by a hook.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <memory>

#include "app/gui/ShellDirDlg.h"
#include "env/ProgramInfo.h"
#include "GuiTestSupport.h"

namespace quarzel::test {

template <typename T> inline T* Child(QWidget& W, const char* Name) {
    T* c = W.findChild<T*>(QString::fromLatin1(Name));
    EXPECT_NE(c, nullptr) << Name;
    return c;
}

inline bool WaitFor(const std::function<bool()>& Pred) {
    return QTest::qWaitFor(Pred, 5000);
}

inline QString Documents() {
    return QDir::cleanPath(QString::fromStdString(GetSpecialFolder(CSIDL_PERSONAL)));
}

// A message dialog seen by a hook.
struct TMessage {
    QString Title, Text;
};

inline void ReadNextMessage(TMessage& Seen) {
    PushModalHook([&Seen](QDialog& d) {
        Seen.Title = d.windowTitle();
        if (auto* l = d.findChild<QLabel*>(QStringLiteral("stInfo"))) Seen.Text = l->text();
        d.done(0);
    });
}

class ShellDirDialogTest : public TGuiTest {
  protected:
    void SetUp() override {
        TGuiTest::SetUp();
        ASSERT_TRUE(Tmp.isValid());
        Root = QDir(Tmp.path()).canonicalPath();
        // Room for the designed window with its file pane (Qt's offscreen screen is 800 wide).
        UseWorkArea(QRect(0, 0, 1920, 1080));
        Dlg = std::make_unique<TShellDirDialog>();
    }
    void TearDown() override {
        Dlg.reset();
        TShellDirDialog::SetNetworkMountProvider({});
        TGuiTest::TearDown();
    }

    QString P(const QString& Rel) const { return Root + QLatin1Char('/') + Rel; }
    void MakeDir(const QString& Rel) const { ASSERT_TRUE(QDir().mkpath(P(Rel))); }
    void WriteFile(const QString& Rel) const {
        QDir().mkpath(QFileInfo(P(Rel)).path());
        QFile f(P(Rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    // Runs the picker at Dir; Body drives it while it is shown. Whatever Body leaves open is
    // cancelled.
    bool Run(QString& Dir, const std::function<void(TShellDirDialog&)>& Body, bool FileView = true,
             const QString& Home = {}, bool Hidden = false) {
        TShellDirDialog* dlg = Dlg.get();
        PushModalHook([dlg, Body](QDialog&) {
            Body(*dlg);
            if (dlg->isVisible()) dlg->reject();
        });
        return Dlg->Execute(QStringLiteral("Pick a folder"), Hidden, FileView, true, Home, Dir);
    }

    // Clicks a folder in the tree.
    static void SelectInTree(TShellDirDialog& D, const QString& Path) {
        auto* tree = Child<QTreeView>(D, "ShellTreeView");
        auto* proxy = qobject_cast<QSortFilterProxyModel*>(tree->model());
        auto* model = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
        const QPersistentModelIndex idx(proxy->mapFromSource(model->index(Path)));
        ASSERT_TRUE(idx.isValid()) << Path.toStdString();
        tree->scrollTo(idx);
        ASSERT_TRUE(
            WaitFor([&] { return tree->viewport()->rect().contains(tree->visualRect(idx).center()); }));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(idx).center());
        ASSERT_TRUE(WaitFor([&] { return D.TreePath() == Path; })) << D.TreePath().toStdString();
    }

    // The names below the tree's current folder (named Current) once it is expanded and at least
    // Rows of them have come in.
    static QStringList NamesBelowCurrent(TShellDirDialog& D, const QString& Current, int Rows) {
        auto* tree = Child<QTreeView>(D, "ShellTreeView");
        QStringList names;
        EXPECT_TRUE(WaitFor([&] { return tree->currentIndex().data().toString() == Current; }));
        // Listings coming in change the rows: only a persistent index stays valid.
        const QPersistentModelIndex top(tree->currentIndex());
        tree->expand(top);
        EXPECT_TRUE(WaitFor([&] { return tree->model()->rowCount(top) >= Rows; }));
        for (int r = 0; r < tree->model()->rowCount(top); ++r)
            names << tree->model()->index(r, 0, top).data().toString();
        return names;
    }

    static QString Field(TShellDirDialog& D) { return Child<QComboBox>(D, "cbxSelectedDir")->currentText(); }

    QTemporaryDir Tmp;
    QString Root;
    std::unique_ptr<TShellDirDialog> Dlg;
};

} // namespace quarzel::test
