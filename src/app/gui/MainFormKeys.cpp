// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's keys: Enter in a field starts the run, as Start is the window's default button.
#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

#include "app/gui/MainForm.h"

namespace quarzel {

void THauptForm::keyPressEvent(QKeyEvent* Event) {
    const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = Event->modifiers() & ~Qt::KeypadModifier;
    if (!enter || mods != Qt::NoModifier) {
        QWidget::keyPressEvent(Event);
        return;
    }
    // A focused button does its own job, as in a dialog; a check box or radio is a field here.
    // An open drop-down list took the key before it came here.
    auto* button = qobject_cast<QAbstractButton*>(focusWidget());
    if (button && !qobject_cast<QCheckBox*>(button) && !qobject_cast<QRadioButton*>(button)) {
        if (button->isEnabled()) button->click();
    } else if (!Processing() && btnProcess->isEnabled()) {
        // Enter only ever starts: a run in progress stops by Stop itself, never by a stray key.
        btnProcess->click();
    }
    Event->accept();
}

} // namespace quarzel
