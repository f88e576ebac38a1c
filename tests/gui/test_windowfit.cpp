// SPDX-License-Identifier: GPL-3.0-or-later
// Every window fits the screens it may meet, at their scales and in both languages: this program
// runs again on an offscreen screen of each size and scale, and there each window's frame lies
// inside the screen, none of its controls is squeezed below its own minimum or cut off by its
// parent, and the main window's controls scroll only where the screen is too small for them.
#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>

#include "app/gui/SelectDlg.h"
#include "app/gui/ShowMessageDlg.h"
#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

bool InsideScrolledArea(const QWidget* W, const QWidget* Top) {
    for (const QWidget* p = W->parentWidget(); p && p != Top; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p)) return true;
    return false;
}

// The controls of a window that are squeezed below their minimum size or reach out of their
// parent (what scrolls inside a scroll area may, as may the parts of composite controls).
QStringList Clipped(QWidget& Window) {
    QStringList out;
    for (QWidget* w : Window.findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow() || w->objectName().isEmpty() || InsideScrolledArea(w, &Window))
            continue;
        // As layouts take it: a minimum set on the control counts instead of its hint; a control
        // of a fixed, designed size is drawn at that size.
        if (w->minimumSize() == w->maximumSize()) continue;
        QSize min = w->minimumSizeHint();
        if (w->minimumWidth() > 0) min.setWidth(w->minimumWidth());
        if (w->minimumHeight() > 0) min.setHeight(w->minimumHeight());
        const bool squeezed = (min.width() > 0 && w->width() < min.width() - 1) ||
                              (min.height() > 0 && w->height() < min.height() - 1);
        const bool outside = !w->parentWidget()->rect().contains(w->geometry());
        if (squeezed || outside)
            out << QStringLiteral("%1 %2x%3 (min %4x%5)%6")
                       .arg(w->objectName())
                       .arg(w->width())
                       .arg(w->height())
                       .arg(min.width())
                       .arg(min.height())
                       .arg(outside ? QStringLiteral(" outside its parent") : QString());
    }
    return out;
}

class WindowFitTest : public MainFormTest {
  protected:
    // The window's frame lies inside the screen and nothing in it is clipped.
    static void ExpectFits(const char* Name, QWidget& W) {
        SCOPED_TRACE(Name);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect g = W.frameGeometry();
        EXPECT_TRUE(area.contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height()
                                      << " on " << area.width() << "x" << area.height();
        const QStringList clipped = Clipped(W);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QStringLiteral("; ")).toStdString();
    }
    static void CheckNextDialog(const char* Name) {
        PushModalHook([Name](QDialog& d) {
            ExpectFits(Name, d);
            d.done(0);
        });
    }
};

TEST_F(WindowFitTest, EveryWindowFitsEveryScreenAtItsScale) {
    const char* screen = std::getenv("QUARZEL_TEST_SCREEN");
    if (!screen || !*screen) {
        struct TCase {
            const char* Screen;
            const char* Scale;
        };
        const TCase cases[] = {{"1024x600", "1"},   {"1024x600", "1.5"}, {"1280x800", "1"},
                               {"1280x800", "1.5"}, {"1280x800", "2"},   {"1920x1080", "2"}};
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Screen) + " at " + c.Scale);
            ExpectPassesInChild("WindowFitTest.EveryWindowFitsEveryScreenAtItsScale",
                                {{"QUARZEL_TEST_SCREEN", QString::fromLatin1(c.Screen)},
                                 {"QUARZEL_TEST_SCALE_FACTOR", QString::fromLatin1(c.Scale)}});
        }
        return;
    }
    SetWorkAreaProvider({}); // the screen itself
    Tmp.Write("src/a.txt", "alpha\n");
    for (const char* lang : {"en", "de"}) {
        SCOPED_TRACE(lang);
        TLanguage language(lang);
        auto f = Make();
        Show(*f);
        QCoreApplication::processEvents();
        ExpectFits("main window", *f);
        // Scrolling only where the screen has no room for the whole window.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const int frame = f->frameGeometry().height() - f->height();
        const bool room = f->maximumHeight() + frame <= area.height();
        auto* controls = Child<QScrollArea>(*f, "sbxControls");
        EXPECT_EQ(controls->verticalScrollBar()->maximum() > 0, !room)
            << "window " << f->height() << " of " << f->maximumHeight() << " on " << area.height();
        EXPECT_EQ(controls->horizontalScrollBar()->maximum(), 0);
        // The fields widen with the window as far as the screen goes.
        const int w0 = f->width();
        const int wide = qMin(area.width() - (f->frameGeometry().width() - w0), w0 + 80);
        auto* source = Child<QWidget>(*f, "SourceDirEdit");
        const int before = source->width();
        if (wide > w0) {
            f->resize(wide, f->height());
            EXPECT_TRUE(QTest::qWaitFor([&] { return source->width() == before + wide - w0; }))
                << source->width() << " after " << before;
            f->resize(w0, f->height());
        }

        SetText(*f, "SourceDirEdit", Tmp / "src");
        SetText(*f, "DestDirEdit", Tmp / "enc");
        SetText(*f, "FileEdit", "a.txt");
        CheckNextDialog("password dialog");
        Child<QPushButton>(*f, "btnProcess")->click();
        CheckNextDialog("directory picker");
        Child<QToolButton>(*f, "SourceSelectBtn")->click();
        PushModalHook([](QDialog& d) {
            ExpectFits("about box", d);
            d.done(0);
        });
        f->InfoBtnClick();
        CheckNextDialog("long message");
        ShowMsgError(QString(150, QLatin1Char('M')) + QStringLiteral("\n") + QString(40, QLatin1Char('W')));
        CheckNextDialog("question");
        RunSelectDialog(
            QString::fromStdString(dgettext("dialogs", "Delete directory")),
            QStringLiteral("Delete \"%1\"")
                .arg(QString::fromStdString(Tmp / "a/long/path/below/the/temporary/folder/of/this/test")),
            mtConfirmation, fsBold, {QStringLiteral("Definitely"), QStringLiteral("To recycle bin")});
        f.reset();
        std::filesystem::remove(Ini());
    }
}

} // namespace
} // namespace quarzel::test
