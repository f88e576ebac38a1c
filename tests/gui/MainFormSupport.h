// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces of the main window tests: a fixture with a private folder and settings file, widget
// lookup by object name, answers for the password dialog, the picker and the file dialog, and a
// worker that holds its end back until the test lets it go.
#pragma once

#include <cstdlib>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/gui/MainForm.h"
#include "container/Registration.h"
#include "GuiTestSupport.h"
#include "support/TempDir.h"

namespace quarzel::test {

using quarzel::testing::ReadAll;
using quarzel::testing::TTempDir;

class MainFormTest : public TGuiTest {
  protected:
    void SetUp() override {
        TGuiTest::SetUp();
        RegisterEngineClasses(); // as the program does before its window exists
        std::filesystem::create_directories(Tmp.Path() / "config");
        std::filesystem::create_directories(Tmp.Path() / "cwd");
        // Room for the default position 355, 296 (the offscreen screen is small).
        UseWorkArea(QRect(0, 0, 1920, 1080));
    }

    std::string Ini() const { return Tmp / "config/quarzel.ini"; }
    std::string Cwd() const { return Tmp / "cwd"; }

    std::unique_ptr<THauptForm> Make(const std::vector<std::string>& Args = {}) {
        auto f = std::make_unique<THauptForm>(TMainFormStart{Args, Ini(), Cwd()});
        f->CreateDialogs();
        return f;
    }
    static void Show(THauptForm& F) {
        F.show();
        F.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&F));
    }

    template <class T> static T* Child(QWidget& W, const char* Name) {
        T* c = W.findChild<T*>(QString::fromLatin1(Name));
        if (!c) ADD_FAILURE() << "no control " << Name;
        return c;
    }
    static QString Text(QWidget& W, const char* Name) { return Child<QComboBox>(W, Name)->currentText(); }
    static void SetText(QWidget& W, const char* Name, const std::string& T) {
        Child<QComboBox>(W, Name)->setCurrentText(QString::fromStdString(T));
    }
    static QString Status(QWidget& W) { return Child<QLabel>(W, "StatusBar")->text(); }

    // Answers the next password dialog with a password (typed twice when it asks for that).
    static void AnswerPassword(const QString& Pwd, QString* Title = nullptr) {
        PushModalHook([Pwd, Title](QDialog& d) {
            if (Title) *Title = d.windowTitle();
            QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("edtPwd")), Pwd);
            auto* rep = d.findChild<QLineEdit*>(QStringLiteral("edtRepPwd"));
            if (rep && rep->isVisible()) QTest::keyClicks(rep, Pwd);
            d.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
        });
    }
    // Answers the next directory picker with a folder; the title it showed goes to Title.
    static void AnswerPicker(const std::string& Dir, QString* Title = nullptr, QString* StartDir = nullptr) {
        PushModalHook([Dir, Title, StartDir](QDialog& d) {
            auto* field = d.findChild<QComboBox*>(QStringLiteral("cbxSelectedDir"));
            if (Title) *Title = d.windowTitle();
            if (StartDir) *StartDir = field->currentText();
            field->setCurrentText(QString::fromStdString(Dir));
            d.findChild<QPushButton*>(QStringLiteral("btbOK"))->click();
        });
    }
    // Answers the next file dialog with names typed into its file name field.
    struct TFileDialogSeen {
        QString Title, Directory;
        QStringList Filters;
    };
    static void AnswerFileDialog(const QString& Typed, TFileDialogSeen* Seen = nullptr) {
        PushModalHook([Typed, Seen](QDialog& d) {
            auto& fd = static_cast<QFileDialog&>(d);
            if (Seen) *Seen = {fd.windowTitle(), fd.directory().absolutePath(), fd.nameFilters()};
            auto* name = fd.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(Typed);
            d.accept(); // QFileDialog's own accept checks the typed names
        });
    }

    TTempDir Tmp;
};

// A real worker whose Done stays false until Open is set, so a test can act during that file.
class TGatedWorker : public TBatchWorker {
  public:
    TGatedWorker(std::unique_ptr<TBatchWorker> Inner, const std::atomic<bool>& Open)
        : FInner(std::move(Inner)), FOpen(Open) {}
    bool Done() const override { return FOpen.load() && FInner->Done(); }
    bool CipherAnnounced() const override { return FInner->CipherAnnounced(); }
    int CipherAlgo() const override { return FInner->CipherAlgo(); }
    TFileResult Result() const override { return FInner->Result(); }
    void Cancel() override { FInner->Cancel(); }

  private:
    std::unique_ptr<TBatchWorker> FInner;
    const std::atomic<bool>& FOpen;
};

// All files below a folder with their contents, by relative path.
inline std::map<std::string, std::string> TreeOf(const std::filesystem::path& Root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Root))
        if (e.is_regular_file())
            tree[std::filesystem::relative(e.path(), Root).string()] = ReadAll(e.path().string());
    return tree;
}

} // namespace quarzel::test
