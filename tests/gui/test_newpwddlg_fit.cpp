// SPDX-License-Identifier: GPL-3.0-or-later
// The password dialog on every screen and in both languages: it fits the work areas of small and
// scaled screens with a window frame, its texts are never cut, every control has an accessible
// name, and its accelerators are unique.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <set>
#include <string>

#include "app/gui/NewPwdDlg.h"
#include "GuiTestSupport.h"

namespace quarzel::test {
namespace {

class PasswordDialogFit : public TGuiTest {};

// A window manager's frame around the client area at scale 1 (a title bar and thin borders),
// and a panel at the screen's bottom edge; both grow with the scale.
constexpr int kFrameTop = 30, kFrameSide = 5, kPanel = 32;

struct TScreenCase {
    int Width, Height;
    double Scale;
};

// Everything a user reads in the dialog: labels, buttons, the estimate's lines.
void ExpectNoTextCut(QDialog& d) {
    for (QLabel* l : d.findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty()) continue;
        const QFontMetrics fm = l->fontMetrics();
        for (const QString& line : l->text().split(QLatin1Char('\n')))
            EXPECT_LE(fm.horizontalAdvance(QString(line).remove(QLatin1Char('&'))), l->contentsRect().width())
                << l->objectName().toStdString() << ": " << line.toStdString();
        EXPECT_LE(l->sizeHint().height(), l->height()) << l->objectName().toStdString();
    }
    for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->isVisible()) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
        }
}

TEST_F(PasswordDialogFit, FitsEverySmallAndScaledScreenWithItsFrame) {
    const TScreenCase screens[] = {{1024, 600, 1},   {1024, 600, 1.5}, {1280, 800, 1},
                                   {1280, 800, 1.5}, {1280, 800, 2},   {1920, 1080, 2}};
    for (const char* lang : {"en", "de"}) {
        TLanguage language(lang);
        TNewPwdDialog dlg; // translated when made
        for (const auto& s : screens) {
            SCOPED_TRACE(std::string(lang) + " " + std::to_string(s.Width) + "x" + std::to_string(s.Height) +
                         " @" + std::to_string(s.Scale));
            // Qt lays out in device-independent pixels: the screen as the dialog sees it.
            const QRect area(0, 0, static_cast<int>(s.Width / s.Scale),
                             static_cast<int>(s.Height / s.Scale) - kPanel);
            UseWorkArea(area);
            QRect framed;
            PushModalHook([&](QDialog& d) {
                // The longest estimate there is, in the dialog as the user sees it.
                auto* pwd = d.findChild<QLineEdit*>(QStringLiteral("edtPwd"));
                pwd->setText(QStringLiteral("Tr0ub4dor&3xy"));
                framed = d.geometry().adjusted(-kFrameSide, -kFrameTop, kFrameSide, kFrameSide);
                ExpectNoTextCut(d);
                d.findChild<QPushButton*>(QStringLiteral("CancelBtn"))->click();
            });
            QString pwd;
            // Placed at the bottom-right corner, as below the main window's Start button.
            dlg.Execute(QPoint(area.right(), area.bottom()), QStringLiteral("Encryption password"), pwd, true,
                        true, 8);
            EXPECT_TRUE(area.contains(framed))
                << framed.x() << "," << framed.y() << " " << framed.width() << "x" << framed.height();
        }
    }
}

TEST_F(PasswordDialogFit, EveryControlHasAnAccessibleNameInBothLanguages) {
    const std::map<std::string, std::map<QString, QString>> expected = {
        {"en",
         {{QStringLiteral("edtPwd"), QStringLiteral("Enter password:")},
          {QStringLiteral("edtRepPwd"), QStringLiteral("Repeat password:")},
          {QStringLiteral("btnShow"), QStringLiteral("Show password")},
          {QStringLiteral("btnGenerate"), QStringLiteral("Generate")},
          {QStringLiteral("lblStrength"), QStringLiteral("Password estimate")}}},
        {"de",
         {{QStringLiteral("edtPwd"), QStringLiteral("Kennwort eingeben:")},
          {QStringLiteral("edtRepPwd"), QStringLiteral("Kennwort wiederholen:")},
          {QStringLiteral("btnShow"), QStringLiteral("Kennwort anzeigen")},
          {QStringLiteral("btnGenerate"), QStringLiteral("Generieren")},
          {QStringLiteral("lblStrength"), QStringLiteral("Kennwortschätzung")}}},
    };
    for (const auto& [lang, names] : expected) {
        SCOPED_TRACE(lang);
        TLanguage language(lang);
        TNewPwdDialog dlg;
        std::map<QString, QString> seen;
        PushModalHook([&](QDialog& d) {
            for (QWidget* w : d.findChildren<QWidget*>()) {
                if (!w->isVisible() || !(w->focusPolicy() != Qt::NoFocus || qobject_cast<QLabel*>(w)))
                    continue;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                ASSERT_NE(a, nullptr);
                const QString name = a->text(QAccessible::Name);
                EXPECT_FALSE(name.trimmed().isEmpty()) << w->objectName().toStdString();
                seen[w->objectName()] = QString(name).remove(QLatin1Char('&'));
            }
            d.findChild<QPushButton*>(QStringLiteral("CancelBtn"))->click();
        });
        QString pwd;
        dlg.Execute(QStringLiteral("T"), pwd, true, true, 8);
        for (const auto& [object, name] : names)
            EXPECT_EQ(seen[object], name) << object.toStdString();
    }
}

TEST_F(PasswordDialogFit, AcceleratorsAreUniqueInBothLanguages) {
    for (const char* lang : {"en", "de"}) {
        SCOPED_TRACE(lang);
        TLanguage language(lang);
        TNewPwdDialog dlg;
        std::map<QChar, QString> keys;
        PushModalHook([&](QDialog& d) {
            const auto take = [&](const QString& object, const QString& text) {
                const auto at = text.indexOf(QLatin1Char('&'));
                ASSERT_GE(at, 0) << object.toStdString() << " has no accelerator";
                const QChar key = text.at(at + 1).toLower();
                EXPECT_FALSE(keys.count(key)) << object.toStdString() << " and " << keys[key].toStdString()
                                              << " share " << QString(key).toStdString();
                keys[key] = object;
            };
            for (QLabel* l : d.findChildren<QLabel*>())
                if (l->buddy()) take(l->objectName(), l->text());
            for (QPushButton* b : d.findChildren<QPushButton*>())
                take(b->objectName(), b->text());
            d.findChild<QPushButton*>(QStringLiteral("CancelBtn"))->click();
        });
        QString pwd;
        dlg.Execute(QStringLiteral("T"), pwd, true, true, 8);
        EXPECT_EQ(keys.size(), 5u); // two fields, Generate, OK, Cancel
    }
}

} // namespace
} // namespace quarzel::test
