// SPDX-License-Identifier: GPL-3.0-or-later
// Accessible names and roles set over built windows, and the status line's own interface.
#include "app/gui/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QWidget>

#include <string>

#include "app/gui/ReadableIcon.h"
#include "env/Translate.h"

namespace quarzel {

namespace {

const char* const LiveProperty = "quarzelLiveLine";    // the line's name while it is empty
const char* const ChoiceProperty = "quarzelOneOfMany"; // a checkable button, one of a group
const char* const FrameProperty = "quarzelFrame";      // a main window (not a dialog)

// Marks a text for the catalogs; it is looked up in the window's domain.
constexpr const char* Tr(const char* Text) {
    return Text;
}

struct TNamed {
    const char* ObjectName;
    const char* Name;
};

// Controls whose kind gives them no name of their own.
const TNamed NamedControls[] = {
    {"ShellTreeView", Tr("Folders")}, {"ShellListView", Tr("Folder contents")},
    {"pbRun", Tr("Progress")},        {"pbFile", Tr("Current file")},
    {"aiCipher", Tr("Activity")},
};

// The status line as a status bar whose name is its whole text (also where it is shown elided),
// so that a change of the text is a change of the name, which screen readers speak. QLabel's
// setText sends that change itself while no accessible name is set (there is no announcement
// event in Qt 6.4).
class TLiveLineAccessible : public QAccessibleWidget {
  public:
    explicit TLiveLineAccessible(QWidget* W) : QAccessibleWidget(W, QAccessible::StatusBar) {}

    QString text(QAccessible::Text T) const override {
        if (T == QAccessible::Name) {
            if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
            const auto* label = qobject_cast<const QLabel*>(widget());
            if (label && !label->text().isEmpty()) return label->text();
            return widget()->property(LiveProperty).toString();
        }
        return QAccessibleWidget::text(T);
    }
};

// A checkable button of an exclusive group: a radio button for the screen reader, which Qt
// exposes as a check box (it would let the user expect to clear it).
class TChoiceAccessible : public QAccessibleWidget {
  public:
    explicit TChoiceAccessible(QAbstractButton* B)
        : QAccessibleWidget(B, QAccessible::RadioButton), FButton(B) {
        addControllingSignal(QStringLiteral("toggled(bool)"));
    }

    QString text(QAccessible::Text T) const override {
        if (T == QAccessible::Name && widget()->accessibleName().isEmpty()) return Plain();
        return QAccessibleWidget::text(T);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = FButton->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& Action) override {
        if (Action == pressAction() || Action == toggleAction()) {
            if (FButton->isEnabled()) FButton->click();
            return;
        }
        QAccessibleWidget::doAction(Action);
    }

  private:
    // The text without its accelerator mark ("&&" is a literal "&").
    QString Plain() const {
        const QString t = FButton->text();
        QString plain;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t[i] != QLatin1Char('&'))
                plain += t[i];
            else if (i + 1 < t.size() && t[i + 1] == QLatin1Char('&'))
                plain += t[++i];
        }
        return plain;
    }
    QAbstractButton* FButton;
};

QAccessibleInterface* Factory(const QString&, QObject* Object) {
    auto* w = qobject_cast<QWidget*>(Object);
    if (!w) return nullptr;
    if (w->property(LiveProperty).isValid()) return new TLiveLineAccessible(w);
    if (w->property(FrameProperty).toBool()) return new QAccessibleWidget(w, QAccessible::Window);
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->property(ChoiceProperty).toBool())
        return new TChoiceAccessible(b);
    return nullptr;
}

// Interfaces are made on the first question and kept; one made before the pass set its
// property (while the window was being built) is dropped, so that the next one comes from the
// factory.
void Renew(QObject* Object) {
    if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(Object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
}

void InstallFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

// Keeps a symbol-only button's name equal to its tooltip.
class TTipNamer : public QObject {
  public:
    using QObject::QObject;

    static void Name(QAbstractButton* B) { B->setAccessibleName(B->toolTip()); }

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::ToolTipChange)
            if (auto* b = qobject_cast<QAbstractButton*>(Watched)) Name(b);
        return QObject::eventFilter(Watched, Event);
    }
};

void NameSymbolButtons(QWidget* Window) {
    TTipNamer* namer = nullptr;
    for (QAbstractButton* b : Window->findChildren<QAbstractButton*>()) {
        if (!b->text().isEmpty() || b->toolTip().isEmpty() || !b->accessibleName().isEmpty()) continue;
        if (!namer) namer = new TTipNamer(Window);
        TTipNamer::Name(b);
        b->installEventFilter(namer);
    }
}

// A group of checkable buttons of which exactly one is down is a choice of one (radio buttons
// are that already).
void ExposeChoices(QWidget* Window) {
    for (QButtonGroup* g : Window->findChildren<QButtonGroup*>()) {
        if (!g->exclusive()) continue;
        for (QAbstractButton* b : g->buttons())
            if (b->isCheckable() && !qobject_cast<QRadioButton*>(b)) {
                b->setProperty(ChoiceProperty, true);
                Renew(b);
            }
    }
}

void MakeLive(QWidget* Line, const std::string& Domain) {
    Line->setProperty(LiveProperty, QString::fromStdString(dgettext(Domain, Tr("Status"))));
    Renew(Line);
    // Reachable by Tab, so that a screen reader can read it again when it wants.
    Line->setFocusPolicy(Qt::TabFocus);
}

} // namespace

void MakeAccessible(QWidget* Window, std::string_view Domain) {
    if (!Window) return;
    const std::string domain = Domain.empty() ? std::string("default") : std::string(Domain);
    InstallFactory();
    MakeIconsReadable(Window);
    // A plain top-level widget would be a filler: it is the program's frame.
    if (Window->isWindow() && !qobject_cast<QDialog*>(Window)) {
        Window->setProperty(FrameProperty, true);
        Renew(Window);
    }
    NameSymbolButtons(Window);
    ExposeChoices(Window);
    for (const TNamed& n : NamedControls) {
        auto* w = Window->findChild<QWidget*>(QLatin1String(n.ObjectName));
        if (w && w->accessibleName().isEmpty())
            w->setAccessibleName(QString::fromStdString(dgettext(domain, n.Name)));
    }
    if (auto* line = Window->findChild<QLabel*>(QStringLiteral("StatusBar"))) MakeLive(line, domain);
}

void SetAccessibleCount(QProgressBar* Bar, const QString& Count) {
    // Setting the description tells assistive technology of the change.
    if (Bar && Bar->accessibleDescription() != Count) Bar->setAccessibleDescription(Count);
}

} // namespace quarzel
