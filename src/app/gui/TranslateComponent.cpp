// SPDX-License-Identifier: GPL-3.0-or-later
// Window translation through a message domain, and Qt's own catalog for German.
#include "app/gui/TranslateComponent.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTranslator>
#include <QWidget>

#include <string>

#include "env/Translate.h"

namespace quarzel {

namespace {

// Walks a window's widget tree once and swaps each text for its translation, and separately
// installs or removes Qt's own German catalog. TranslateComponent marks the window and starts
// TTranslator::Widget, which handles the widget's general texts, the texts of its class and its
// actions, then calls itself for each direct child. The toolkit half keeps the installed
// translator in one static pointer, which installing and removing share.
const char* const TranslatedProperty = "quarzelTranslated";
const char* const NoTranslateProperty = "noTranslate";

struct TTranslator {
    std::string Domain;

    // In gettext catalogs the empty string is the key of the header entry, so empty texts are
    // returned without a lookup.
    QString Tr(const QString& text) const {
        if (text.isEmpty()) return text;
        return QString::fromStdString(dgettext(Domain, text.toStdString()));
    }

    void Action(QAction* a) const {
        a->setText(Tr(a->text()));
        a->setToolTip(Tr(a->toolTip()));
        a->setStatusTip(Tr(a->statusTip()));
        if (QMenu* m = a->menu()) m->setTitle(Tr(m->title()));
    }

    void Widget(QWidget* w) const {
        // Returning before the recursion is what leaves out the children as well.
        if (w->property(NoTranslateProperty).toBool()) return;
        w->setWindowTitle(Tr(w->windowTitle()));
        w->setToolTip(Tr(w->toolTip()));
        w->setStatusTip(Tr(w->statusTip()));
        w->setWhatsThis(Tr(w->whatsThis()));
        w->setAccessibleName(Tr(w->accessibleName()));
        // The casts form one chain, so a widget gets the treatment of the first class that
        // matches.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(Tr(label->text()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(Tr(button->text()));
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            group->setTitle(Tr(group->title()));
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // The contents are the user's; only the placeholder is ours.
            edit->setPlaceholderText(Tr(edit->placeholderText()));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // An editable combo box lists what the user entered; a fixed one lists our choices.
            if (!combo->isEditable())
                for (int i = 0; i < combo->count(); ++i)
                    combo->setItemText(i, Tr(combo->itemText(i)));
            else if (combo->lineEdit())
                combo->lineEdit()->setPlaceholderText(Tr(combo->lineEdit()->placeholderText()));
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setTabText(i, Tr(tabs->tabText(i)));
                tabs->setTabToolTip(i, Tr(tabs->tabToolTip(i)));
            }
        } else if (auto* menu = qobject_cast<QMenu*>(w)) {
            menu->setTitle(Tr(menu->title()));
        }
        for (QAction* a : w->actions())
            Action(a);
        // Only direct children are listed, because the recursion has to test "noTranslate" at
        // every level; a full search would reach below a skipped widget.
        for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // The line edit inside an editable combo box was handled with its combo box.
            if (qobject_cast<QComboBox*>(w) && child == static_cast<QComboBox*>(w)->lineEdit()) continue;
            Widget(child);
        }
    }
};

} // namespace

// Call it once the window's widgets exist: the mark sits on the window, so a second call would not
// pick up children added later.
void TranslateComponent(QWidget* Window, std::string_view Domain) {
    if (!Window || Window->property(TranslatedProperty).toBool()) return;
    Window->setProperty(TranslatedProperty, true);
    TTranslator t{Domain.empty() ? std::string("default") : std::string(Domain)};
    t.Widget(Window);
}

namespace {
// Returns a reference to the pointer so that callers can set and clear it; null means no catalog
// is installed.
QTranslator*& ToolkitTranslator() {
    static QTranslator* translator = nullptr;
    return translator;
}
} // namespace

bool InstallToolkitTranslation(QCoreApplication& App, std::string_view LanguageCode) {
    // Compares just the first two characters, in lower case: "de", "de_AT" and "de-CH" pass, "en"
    // and an empty code do not.
    if (LanguageCode.substr(0, 2) != "de") return false;
    QTranslator*& translator = ToolkitTranslator();
    // A repeated call reports success without installing a second translator.
    if (translator) return true;
    // The application object owns the translator, so RemoveToolkitTranslation has to be called
    // while that object still exists.
    auto* t = new QTranslator(&App);
    if (!t->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(t)) {
        // The static pointer is set only after full success, so a later call can try again.
        delete t;
        return false;
    }
    translator = t;
    return true;
}

void RemoveToolkitTranslation() {
    QTranslator*& translator = ToolkitTranslator();
    if (!translator) return;
    QCoreApplication::removeTranslator(translator);
    delete translator;
    // Cleared so that the next install loads a new catalog instead of taking the deleted one for
    // installed.
    translator = nullptr;
}

} // namespace quarzel
