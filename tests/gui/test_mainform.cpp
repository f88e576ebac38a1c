// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's own work: first start, the direction switch, the pickers, the file dialog,
// dropping, the close-up rule and the about box.
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include "app/Settings.h"
#include "env/ProgramInfo.h"
#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

// Start is pressed while all three path fields are still empty. Processing() is read straight
// after click(), so the click itself has to end the attempt and leave no run behind it. The black
// status colour separates this harmless outcome from a failed run.
TEST_F(MainFormTest, FirstStartHasTheDefaultsAndNothingToDo) {
    auto f = Make();
    Show(*f);
    EXPECT_EQ(f->pos(), QPoint(355, 296));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("File encryption"));
    EXPECT_EQ(f->Direction(), TDirection::Encrypt);
    EXPECT_TRUE(Child<QRadioButton>(*f, "rbEncrypt")->isChecked());
    auto* cipher = Child<QComboBox>(*f, "cbxCipher");
    EXPECT_EQ(cipher->count(), 4);
    EXPECT_EQ(cipher->currentText(), QStringLiteral("AES 256"));
    EXPECT_EQ(cipher->itemText(3), QStringLiteral("Twofish"));
    // All three boxes share one EXPECT line, so the object name is added to the message to tell
    // which of them failed.
    for (const char* box : {"cbInfo", "cbComp", "cbSubDir"})
        EXPECT_FALSE(Child<QCheckBox>(*f, box)->isChecked()) << box;
    for (const char* field : {"SourceDirEdit", "FileEdit", "DestDirEdit"})
        EXPECT_TRUE(Text(*f, field).isEmpty()) << field;
    EXPECT_FALSE(f->CmdOptions());

    // No password prompt (strict mode would count one) for an empty file field.
    Child<QPushButton>(*f, "btnProcess")->click();
    EXPECT_EQ(Status(*f), QStringLiteral("Nothing to do!"));
    EXPECT_EQ(f->StatusColor(), TStatusColor::scBlack);
    EXPECT_FALSE(f->Processing());
}

TEST_F(MainFormTest, ControlsCarryTheirHintsAndCaptions) {
    auto f = Make();
    const std::pair<const char*, const char*> hints[] = {
        {"SourceSelectBtn", "Select source directory"},
        {"FileBtn", "Select files"},
        {"DestSelectBtn", "Select destination directory"},
        {"FileEdit", "List of semicolon separated filenames (wildcards are permitted)"},
        {"btnProcess", "Start processing"},
        {"InfoBtn", "About the program"},
        {"EndeBtn", "Quit program"},
    };
    for (const auto& [name, hint] : hints)
        EXPECT_EQ(Child<QWidget>(*f, name)->toolTip(), QLatin1String(hint)) << name;
    // The ampersand belongs to the stored text: Qt underlines the letter after it and makes it the
    // shortcut, so "&Start" answers to Alt+S.
    EXPECT_EQ(Child<QPushButton>(*f, "btnProcess")->text(), QStringLiteral("&Start"));
    EXPECT_EQ(Child<QPushButton>(*f, "EndeBtn")->text(), QStringLiteral("&Quit"));
    EXPECT_TRUE(Child<QComboBox>(*f, "cbxCipher")->font().bold());
    for (const char* field : {"SourceDirEdit", "FileEdit", "DestDirEdit"})
        EXPECT_EQ(Child<THistoryCombo>(*f, field)->MaxItems(), 15) << field;
    // The fields stretch with the window; the buttons stay at the right edge.
    Show(*f);
    auto* src = Child<QWidget>(*f, "SourceDirEdit");
    auto* btn = Child<QWidget>(*f, "SourceSelectBtn");
    const int before = src->width();
    // QRect::right() is one pixel short of the true edge. The same offset is in the later
    // measurement, so it cancels out when the two margins are compared.
    const int margin = f->width() - btn->geometry().right();
    f->resize(f->width() + 100, f->height());
    // The resize reaches the children through the event loop, hence the retrying comparison. All
    // 100 extra pixels must go to the field, and the button geometry read below relies on this
    // wait having finished the layout.
    QTRY_COMPARE(src->width(), before + 100);
    EXPECT_EQ(f->width() - btn->geometry().right(), margin);
    EXPECT_GE(btn->geometry().left(), src->geometry().right());
}

// Goes to Decrypt and back again. LSrc() and LDest() hold the folder pair of the direction that is
// not selected, so each click should swap that pair with the two visible fields. The first click
// finds the stored pair empty, the second finds it filled, and the two behave differently.
TEST_F(MainFormTest, DirectionSwitchHidesDisablesAndExchangesTheFolders) {
    auto f = Make({"-p:password1"}); // a password from the command line, to see it cleared
    Show(*f);
    SetText(*f, "SourceDirEdit", "/plain/in/");
    SetText(*f, "DestDirEdit", "/plain/out/");
    SetText(*f, "FileEdit", "report.txt");
    // Stops the test if no password was taken over, because the check for an empty password after
    // the switch would then pass without proving anything.
    ASSERT_FALSE(f->Pwd().empty());

    Child<QRadioButton>(*f, "rbDecrypt")->click();
    EXPECT_EQ(f->Direction(), TDirection::Decrypt);
    // isVisible() is true only once the window itself is shown. Without the Show() above, this
    // check would hold for a control that had never been hidden.
    EXPECT_FALSE(Child<QWidget>(*f, "cbxCipher")->isVisible());
    EXPECT_FALSE(Child<QWidget>(*f, "laMethod")->isVisible());
    EXPECT_FALSE(Child<QWidget>(*f, "cbComp")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(*f, "cbInfo")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(*f, "cbSubDir")->isEnabled());
    // The name "report.txt" typed before the switch is dropped in favour of the filter for the new
    // direction.
    EXPECT_EQ(Text(*f, "FileEdit"), QStringLiteral("*.cry"));
    EXPECT_TRUE(f->Pwd().empty());
    // The other direction had no folders yet: the fields stay and are remembered for it.
    EXPECT_EQ(Text(*f, "SourceDirEdit"), QStringLiteral("/plain/in/"));
    EXPECT_EQ(Text(*f, "DestDirEdit"), QStringLiteral("/plain/out/"));
    EXPECT_EQ(f->LSrc(), QStringLiteral("/plain/in/"));
    EXPECT_EQ(f->LDest(), QStringLiteral("/plain/out/"));

    // Different folders for Decrypt make the way back a real exchange: the fields return to
    // /plain/ while /sealed/ moves into LSrc() and LDest().
    SetText(*f, "SourceDirEdit", "/sealed/in/");
    SetText(*f, "DestDirEdit", "/sealed/out/");
    Child<QRadioButton>(*f, "rbEncrypt")->click();
    EXPECT_TRUE(Child<QWidget>(*f, "cbxCipher")->isVisible());
    EXPECT_TRUE(Child<QWidget>(*f, "laMethod")->isVisible());
    EXPECT_TRUE(Child<QWidget>(*f, "cbComp")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(*f, "cbInfo")->isEnabled());
    EXPECT_EQ(Text(*f, "FileEdit"), QStringLiteral("*.*"));
    EXPECT_EQ(Text(*f, "SourceDirEdit"), QStringLiteral("/plain/in/"));
    EXPECT_EQ(Text(*f, "DestDirEdit"), QStringLiteral("/plain/out/"));
    EXPECT_EQ(f->LSrc(), QStringLiteral("/sealed/in/"));
    EXPECT_EQ(f->LDest(), QStringLiteral("/sealed/out/"));
}

// The picker's folder goes into the source field with a slash added, and into the destination only
// if that is empty. A destination of "/elsewhere/" therefore survives, while an empty one becomes
// the same path as the source.
TEST_F(MainFormTest, ChoosingTheSourceFolderFillsAnEmptyDestinationToo) {
    const std::string dir = Tmp / "pick";
    std::filesystem::create_directories(dir);
    struct TCase {
        const char* Name;
        TDirection Direction;
        std::string DestBefore, DestAfter;
        const char* Title;
    };
    const TCase cases[] = {
        {"empty destination", TDirection::Encrypt, "", dir + "/", "Directory with files to be encrypted"},
        {"destination kept", TDirection::Encrypt, "/elsewhere/", "/elsewhere/",
         "Directory with files to be encrypted"},
        {"decrypting", TDirection::Decrypt, "", dir + "/", "Directory with files to be decrypted"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto f = Make();
        // The direction comes before the fields are filled, because a change of direction rewrites
        // the file field and may exchange the folders.
        f->SetDirection(c.Direction);
        Show(*f);
        SetText(*f, "DestDirEdit", c.DestBefore);
        SetText(*f, "FileEdit", "old.txt");
        QString title, start;
        // The answer has to be queued before the click, which returns only after the modal picker
        // has closed. The title and start folder are collected while it is open and checked
        // afterwards.
        AnswerPicker(dir, &title, &start);
        Child<QToolButton>(*f, "SourceSelectBtn")->click();
        EXPECT_EQ(title, QLatin1String(c.Title));
        // An empty field starts the picker in the documents folder.
        if (&c == &cases[0]) {
            // Only the first case is compared, recognised by its address, which works because the
            // loop takes c by reference. cleanPath on both sides removes a trailing slash that
            // would otherwise make equal folders differ.
            EXPECT_EQ(QDir::cleanPath(start),
                      QDir::cleanPath(QString::fromStdString(GetSpecialFolder(CSIDL_PERSONAL))));
        }
        EXPECT_EQ(Text(*f, "SourceDirEdit").toStdString(), dir + "/");
        EXPECT_EQ(Text(*f, "DestDirEdit").toStdString(), c.DestAfter);
        // "old.txt" must be gone: a newly chosen source folder brings back the filter of the
        // current direction.
        EXPECT_EQ(Text(*f, "FileEdit"),
                  c.Direction == TDirection::Decrypt ? QStringLiteral("*.cry") : QStringLiteral("*.*"));
        // Index 0 is the top of the history, and the entry there has the same added slash as the
        // field.
        EXPECT_EQ(Child<THistoryCombo>(*f, "SourceDirEdit")->HistoryList().Strings(0), dir + "/");
    }
}

TEST_F(MainFormTest, DestinationPickerStartsAtTheDestinationElseTheSource) {
    const std::string a = Tmp / "a", b = Tmp / "b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    struct TCase {
        std::string Source, Dest, Start;
    };
    // With both fields filled the picker opens at b, the destination. With the destination empty
    // it falls back to a, the source. The picker is answered with b both times, so only the start
    // folder differs.
    const TCase cases[] = {{a, b, b}, {a, "", a}};
    for (const TCase& c : cases) {
        auto f = Make();
        Show(*f);
        SetText(*f, "SourceDirEdit", c.Source);
        SetText(*f, "DestDirEdit", c.Dest);
        QString title, start;
        AnswerPicker(b, &title, &start);
        Child<QToolButton>(*f, "DestSelectBtn")->click();
        EXPECT_EQ(title, QStringLiteral("Directory for encrypted files"));
        // The paths a and b have no trailing slash, so the reported start is cleaned before the
        // comparison, whereas the destination field below must gain one.
        EXPECT_EQ(QDir::cleanPath(start).toStdString(), c.Start);
        EXPECT_EQ(Text(*f, "DestDirEdit").toStdString(), b + "/");
        EXPECT_EQ(Text(*f, "SourceDirEdit").toStdString(), c.Source); // untouched
    }
}

TEST_F(MainFormTest, CancelledPickerAndFileDialogChangeNothing) {
    auto f = Make();
    Show(*f);
    SetText(*f, "SourceDirEdit", "/keep/");
    SetText(*f, "FileEdit", "keep.txt");
    // One answer serves one dialog, so another is queued before the second click.
    AnswerNextDialog(QDialog::Rejected);
    Child<QToolButton>(*f, "SourceSelectBtn")->click();
    AnswerNextDialog(QDialog::Rejected);
    Child<QToolButton>(*f, "FileBtn")->click();
    EXPECT_EQ(Text(*f, "SourceDirEdit"), QStringLiteral("/keep/"));
    EXPECT_EQ(Text(*f, "FileEdit"), QStringLiteral("keep.txt"));
    // The destination was left empty on purpose: an accepted source folder would have been copied
    // into it, so this shows that cancelling skips that step as well.
    EXPECT_TRUE(Text(*f, "DestDirEdit").isEmpty());
}

TEST_F(MainFormTest, ThreeFilesFromTheFileDialog) {
    const std::string dir = Tmp / "files";
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.cry"})
        Tmp.Write(std::string("files/") + n, n);
    struct TCase {
        TDirection Direction;
        QString Title;
        QStringList Filters;
    };
    // Decrypt offers two filters, and their order counts in the comparison: the one for *.cry
    // comes first, the one for all files second.
    const TCase cases[] = {
        {TDirection::Encrypt, QStringLiteral("Select files to be encrypted"), {QStringLiteral("all (*)")}},
        {TDirection::Decrypt,
         QStringLiteral("Select files to be decrypted"),
         {QStringLiteral("Encrypted files (*.cry)"), QStringLiteral("all (*)")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Direction));
        auto f = Make();
        f->SetDirection(c.Direction);
        Show(*f);
        SetText(*f, "SourceDirEdit", dir);
        // Ticked beforehand so that its clearing can be observed: choosing files by name turns the
        // subdirectory option off.
        Child<QCheckBox>(*f, "cbSubDir")->setChecked(true);
        TFileDialogSeen seen;
        // Several names are entered in the dialog's own form, each in quotes and parted by spaces.
        // The file field must take them without quotes and joined by semicolons.
        AnswerFileDialog(QStringLiteral("\"a.txt\" \"b.txt\" \"c.txt\""), &seen);
        Child<QToolButton>(*f, "FileBtn")->click();
        EXPECT_EQ(seen.Title, c.Title);
        EXPECT_EQ(seen.Directory.toStdString(), dir);
        EXPECT_EQ(seen.Filters, c.Filters);
        EXPECT_EQ(Text(*f, "FileEdit"), QStringLiteral("a.txt;b.txt;c.txt"));
        // "dir" differs from "dir/": the source field takes the folder with its slash.
        EXPECT_EQ(Text(*f, "SourceDirEdit").toStdString(), dir + "/");
        EXPECT_FALSE(Child<QCheckBox>(*f, "cbSubDir")->isChecked());
        EXPECT_EQ(Child<THistoryCombo>(*f, "FileEdit")->HistoryList().Strings(0), "a.txt;b.txt;c.txt");
        EXPECT_EQ(Child<THistoryCombo>(*f, "SourceDirEdit")->HistoryList().Strings(0), dir + "/");
    }
}

// The folder of the first dropped file becomes the source. Files from that folder are listed by
// name alone, others by their full path, and a dropped folder becomes the source itself with "*.*"
// as the filter.
TEST_F(MainFormTest, DroppedFilesAndFoldersFillTheFields) {
    Tmp.Write("drop/a.txt", "a");
    Tmp.Write("drop/b.txt", "b");
    Tmp.Write("other/c.txt", "c");
    Tmp.Write("drop/x;y.txt", "a name with a semicolon");
    Tmp.Write("other/q\"z;.cry", "and a quote");
    const std::string drop = Tmp / "drop";
    struct TCase {
        const char* Name;
        std::vector<std::string> Paths;
        std::string Source, Files;
    };
    // In the last case a semicolon inside a name would split the entry, so the entry is put in
    // quotes and a quote within it is doubled: x;y.txt becomes "x;y.txt", and q"z;.cry keeps its
    // path and ends in q""z;.cry.
    const TCase cases[] = {
        {"files of one folder", {drop + "/a.txt", drop + "/b.txt"}, drop + "/", "a.txt;b.txt"},
        {"a file of another folder keeps its path",
         {drop + "/a.txt", Tmp / "other/c.txt"},
         drop + "/",
         "a.txt;" + (Tmp / "other/c.txt")},
        {"one folder", {drop}, drop + "/", "*.*"},
        {"names with \";\" stay one entry each",
         {drop + "/x;y.txt", Tmp / "other/q\"z;.cry"},
         drop + "/",
         "\"x;y.txt\";\"" + (Tmp / "other/q\"\"z;.cry") + "\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto f = Make();
        Show(*f);
        // The events keep only a pointer to the MIME data, so it has to outlive both of them.
        QMimeData mime;
        QList<QUrl> urls;
        for (const auto& p : c.Paths)
            urls << QUrl::fromLocalFile(QString::fromStdString(p));
        mime.setUrls(urls);
        // A drop is preceded by a drag-enter, and the window must accept that for a real drag to
        // continue. sendEvent delivers at once, so the outcome can be read directly after each
        // call.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.get(), &dropped);
        EXPECT_EQ(Text(*f, "SourceDirEdit").toStdString(), c.Source);
        EXPECT_EQ(Text(*f, "FileEdit").toStdString(), c.Files);
    }
}

TEST_F(MainFormTest, ClosingTheSourceListResetsTheFileField) {
    // Picking the entry already shown, another one, or none at all: the filter comes back.
    const std::pair<const char*, std::vector<Qt::Key>> ways[] = {
        {"same entry", {Qt::Key_Return}},
        {"other entry", {Qt::Key_Down, Qt::Key_Return}},
        {"closed with Esc", {Qt::Key_Escape}},
    };
    for (const auto& [name, keys] : ways) {
        SCOPED_TRACE(name);
        auto f = Make();
        Show(*f);
        auto* src = Child<THistoryCombo>(*f, "SourceDirEdit");
        src->AddItem(QStringLiteral("/second/"));
        src->AddItem(QStringLiteral("/first/"));
        src->setCurrentIndex(0);
        // Set after the list has been filled and an entry selected, so that what happens from the
        // opening of the list onwards is the only thing left that can replace it.
        SetText(*f, "FileEdit", "chosen.txt");
        src->showPopup();
        QTRY_VERIFY(src->view()->isVisible());
        // The keys go to the list view, not to the combo box. Return alone leaves the index as it
        // was and Esc chooses nothing, so a reset tied only to a changed index would miss both
        // ways.
        for (Qt::Key k : keys)
            QTest::keyClick(src->view(), k);
        // Hiding the list may take a turn of the event loop, so the file field is read only after
        // the view has gone.
        QTRY_VERIFY(!src->view()->isVisible());
        EXPECT_EQ(Text(*f, "FileEdit"), QStringLiteral("*.*"));
    }
}

TEST_F(MainFormTest, AboutBoxAndQuit) {
    auto f = Make();
    Show(*f);
    QString text;
    // The hook runs while the box is open. It copies the text out and then calls done(), without
    // which the click below would never return. The cast relies on the dialog being a QMessageBox.
    PushModalHook([&text](QDialog& d) {
        text = static_cast<QMessageBox&>(d).text();
        d.done(0);
    });
    Child<QToolButton>(*f, "InfoBtn")->click();
    const QStringList lines = text.split(QLatin1Char('\n'));
    // An assertion, because the indexes up to 5 used below would be out of range in a shorter
    // text.
    ASSERT_EQ(lines.size(), 6) << text.toStdString();
    EXPECT_EQ(lines[0].toStdString(), GetVersionString(ProgramFile(), "File encryption", "3.1.0"));
    EXPECT_EQ(lines[3], QStringLiteral("Cipher routines from:"));
    EXPECT_TRUE(lines[5].startsWith(QLatin1Char('(')) && lines[5].endsWith(QLatin1Char(')')));

    // Quit closes the window but does not delete it: f still owns the object, so its visibility
    // can be queried.
    Child<QPushButton>(*f, "EndeBtn")->click();
    EXPECT_FALSE(f->isVisible());
}

TEST_F(MainFormTest, GermanWindow) {
    // Created before the window, so that the captions are already built in German, and kept until
    // the end for the status and about texts made later.
    TLanguage german("de");
    auto f = Make();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Verschlüsselung von Dateien"));
    EXPECT_EQ(Child<QRadioButton>(*f, "rbDecrypt")->text(), QStringLiteral("Dateien &entschlüsseln"));
    EXPECT_EQ(Child<QPushButton>(*f, "EndeBtn")->text(), QStringLiteral("En&de"));
    EXPECT_EQ(Child<QWidget>(*f, "FileBtn")->toolTip(), QStringLiteral("Dateien auswählen"));
    EXPECT_EQ(Child<QComboBox>(*f, "cbxCipher")->itemText(0), QStringLiteral("AES 256"));
    Child<QPushButton>(*f, "btnProcess")->click();
    EXPECT_EQ(Status(*f), QStringLiteral("Nichts zu tun!"));
    QString text;
    PushModalHook([&text](QDialog& d) {
        text = static_cast<QMessageBox&>(d).text();
        d.done(0);
    });
    // The slot is called directly here, since the button's connection is already covered by the
    // English test.
    f->InfoBtnClick();
    // The German catalog's own words for "Cipher routines from:".
    EXPECT_TRUE(text.contains(QStringLiteral("\nCipher-Routinen aus:\n"))) << text.toStdString();
}

// Every line of the German about box is German: none is left as the English line it replaces.
TEST_F(MainFormTest, GermanAboutBoxHasNoEnglishLine) {
    // The English text is taken before the inner scope sets German, and that scope confines the
    // language to the second call. AboutText() is static, so no window is needed.
    const QStringList english = THauptForm::AboutText().split(QLatin1Char('\n'));
    QStringList german;
    {
        TLanguage language("de");
        german = THauptForm::AboutText().split(QLatin1Char('\n'));
    }
    // The lines are compared by index, so both texts need the same number of them before the loop
    // starts.
    ASSERT_EQ(german.size(), english.size());
    for (qsizetype i = 0; i < english.size(); ++i) {
        SCOPED_TRACE(english[i].toStdString());
        // Every line must differ, even one without ordinary words. The word list then catches
        // lines that were translated only in part; the space in "Cipher " keeps "Cipher-Routinen"
        // from matching.
        EXPECT_NE(german[i], english[i]);
        // English words that give an untranslated line away ("Cipher-Routinen" is German usage).
        for (const char* word :
             {"the ", "by ", "Contact", "developers", "Cipher ", "version", "File encryption"})
            EXPECT_FALSE(german[i].contains(QLatin1String(word))) << german[i].toStdString();
    }
}

} // namespace
} // namespace quarzel::test
