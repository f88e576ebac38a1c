// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own message dialog: an icon, a text and one to three buttons, or a note that
// closes by itself.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPoint>
#include <QString>

#include "app/gui/WindowPlacement.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace quarzel {

// Modal results of the program's dialogs.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7
};

enum TMsgDialogType {
    mdtInformation,
    mdtWarning,
    mdtError,
    mdtConfirm,
    mdtConfirmError,
    mdtConfirmRetry,
    mdtConfirmCancel,
    mdtConfirmYesNo,
    mdtCustom
};

class TShowMsgDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TShowMsgDialog(QWidget* Parent = nullptr);

    // Shows AHint modally and returns the modal result (mrCancel for Close, Esc, a key press of
    // a self-closing note and F11). An empty AHint shows nothing and returns mrNone. Delay in
    // seconds: 0 lets a note close after 2000 ms + 120 ms per character.
    int Execute(QPoint APos, const QString& AHint, int Delay, TMsgDialogType DlgType,
                QMessageBox::StandardButton DefaultButton, TDefMonitor AMonitor);

    bool RunTimer() const { return FRunTimer; }

    // The time a note stays open for Delay (seconds, 0: by the text's length).
    static int NoteInterval(const QString& AHint, int Delay);

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void reject() override;

  private:
    bool HandleKey(int Key);
    void BuildLayout();

    QLabel* imgIcon;
    QLabel* stInfo;
    QScrollArea* sbxInfo;
    QPushButton* btLeft;
    QPushButton* btCenter;
    QPushButton* btClose;
    QTimer* Timer;
    TImageList ilIcons;  // 0 warning, 1 error, 2 information, 3 question
    TImageList ilGlyphs; // 0 close, 1 cancel, 2 yes, 3 no, 4 retry
    bool FRunTimer = false;
};

// Creates a dialog, runs Execute, frees it.
int RunShowMsgDialog(QPoint APos, const QString& AHint, int Delay, TMsgDialogType DlgType,
                     QMessageBox::StandardButton DefaultButton, TDefMonitor AMonitor);
// Default position, the monitor of the active window; Delay 0 and "yes" as the default button.
int ShowMsgOfType(const QString& AHint, TMsgDialogType DlgType);
int ShowMsgError(const QString& AHint, int Delay = 0);
int ShowMsgInfo(const QString& AHint, int Delay = 0);

} // namespace quarzel
