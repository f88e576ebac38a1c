// SPDX-License-Identifier: GPL-3.0-or-later
// Modal dialogs run here, so that tests can answer them in place of a user.
#include "app/gui/TestHooks.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <utility>

namespace quarzel {

namespace {

struct THookState {
    std::deque<TModalHook> Hooks;
    bool Strict = false;
    int Unanswered = 0;
};

THookState& State() {
    static THookState state;
    return state;
}

// How long strict mode leaves a dialog open after its last hook before closing it.
constexpr int StrictGraceMs = 5000;

// Strict mode's answer to a dialog nobody answered: closed with 0, and counted.
void CloseUnanswered(const QPointer<QDialog>& dlg) {
    if (dlg && dlg->isVisible()) {
        ++State().Unanswered;
        dlg->done(0);
    }
}

void RunNextHook(const QPointer<QDialog>& dlg) {
    if (!dlg || !dlg->isVisible()) return;
    THookState& st = State();
    if (st.Hooks.empty()) {
        if (!st.Strict) return;
        QTimer::singleShot(StrictGraceMs, dlg, [dlg] { CloseUnanswered(dlg); });
        return;
    }
    // A desktop activates a dialog that opens; the offscreen platform does so only when asked.
    if (!dlg->isActiveWindow()) {
        dlg->activateWindow();
        QCoreApplication::processEvents();
        if (!dlg || !dlg->isVisible()) return;
    }
    TModalHook hook = std::move(st.Hooks.front());
    st.Hooks.pop_front();
    hook(*dlg);
    // Still open (an OK that was refused, say): the next hook gets the same dialog.
    if (dlg && dlg->isVisible()) QTimer::singleShot(0, dlg, [dlg] { RunNextHook(dlg); });
}

} // namespace

int ExecModal(QDialog& Dlg) {
    THookState& st = State();
    QPointer<QDialog> dlg(&Dlg);
    if (!st.Hooks.empty()) {
        QTimer::singleShot(0, &Dlg, [dlg] { RunNextHook(dlg); });
    } else if (st.Strict) {
        QTimer::singleShot(0, &Dlg, [dlg] { CloseUnanswered(dlg); });
    }
    return Dlg.exec();
}

void PushModalHook(TModalHook Hook) {
    State().Hooks.push_back(std::move(Hook));
}

void AnswerNextDialog(int Result) {
    PushModalHook([Result](QDialog& dlg) { dlg.done(Result); });
}

void ClickInNextDialog(const QString& ObjectName) {
    PushModalHook([ObjectName](QDialog& dlg) {
        if (auto* b = dlg.findChild<QAbstractButton*>(ObjectName))
            b->click();
        else
            dlg.done(0); // a missing button must not leave the test waiting
    });
}

int PendingModalHooks() {
    return static_cast<int>(State().Hooks.size());
}
void ClearModalHooks() {
    State().Hooks.clear();
}
void SetStrictModal(bool Strict) {
    State().Strict = Strict;
}
int UnansweredDialogs() {
    return State().Unanswered;
}
void ResetUnansweredDialogs() {
    State().Unanswered = 0;
}

} // namespace quarzel
