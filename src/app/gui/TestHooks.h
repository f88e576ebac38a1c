// SPDX-License-Identifier: GPL-3.0-or-later
// Every modal dialog of the program runs through ExecModal, so that tests can answer it instead
// of a user and no test ever waits on a window nobody will close.
#pragma once

#include <QString>

#include <functional>

class QDialog;

namespace quarzel {

// A hook gets the dialog once it is shown and its event loop runs; it reads the widgets, types,
// presses buttons. When the dialog is still open after a hook (a refused OK, say), the next queued
// hook runs on the same dialog; dialogs opened meanwhile take hooks from the same queue.
using TModalHook = std::function<void(QDialog&)>;

// Runs dlg.exec() and returns its result.
int ExecModal(QDialog& Dlg);

void PushModalHook(TModalHook Hook);
// Answers the next dialog with done(Result).
void AnswerNextDialog(int Result);
// Presses the button with the object name in the next dialog (it must exist).
void ClickInNextDialog(const QString& ObjectName);
int PendingModalHooks();
void ClearModalHooks();

// Strict mode (for tests): a dialog shown while no hook is queued is closed with done(0) at once,
// and one left open after the last hook is closed so after a few seconds; both are counted.
void SetStrictModal(bool Strict);
int UnansweredDialogs();
void ResetUnansweredDialogs();

} // namespace quarzel
