// SPDX-License-Identifier: GPL-3.0-or-later
// The password dialog: one field, or two for a confirmation, with a minimum length and a toggle
// that shows the typed characters.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

#include "app/Password.h"
#include "platform/SecureMemory.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace quarzel {

class TNewPwdDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TNewPwdDialog(QWidget* Parent = nullptr);
    ~TNewPwdDialog() override;

    // True on OK; Pwd is written only then. APos with a negative coordinate centres the dialog.
    // Show offers the show-password toggle and, in the text forms, starts both fields with Pwd.
    // Confirm asks for the password twice and checks MinLen (at least 1 character).
    bool Execute(QPoint APos, const QString& Title, QString& Pwd, bool Confirm, bool Show, int MinLen);
    // The byte-string forms start with empty fields and store the text narrowed to the code page
    // (Windows-1252 unless set otherwise); a text the code page cannot represent is refused.
    bool Execute(QPoint APos, const QString& Title, SecureBytes& Pwd, bool Confirm, bool Show, int MinLen);
    bool Execute(const QString& Title, QString& Pwd, bool Confirm, bool Show, int MinLen);
    bool Execute(const QString& Title, SecureBytes& Pwd, bool Confirm, bool Show, int MinLen);

    void SetCodePage(TPasswordCodePage CodePage) { FCodePage = CodePage; }
    TPasswordCodePage CodePage() const { return FCodePage; }
    // The method the next password is for: its key size is the longest password, its cost the
    // estimate's rate, and Generate makes a password for it.
    void SetMethod(int Method) { FMethod = Method; }

    void done(int Result) override;

  protected:
    void changeEvent(QEvent* Event) override;

  private:
    // The three panels from top to bottom, and their heights once the texts are translated.
    void BuildPasswordPanel();
    void BuildConfirmPanel();
    void BuildButtonPanel();
    void FixPanelHeights();
    // Room for the widest estimate and length texts, so that typing never resizes the dialog.
    void ReserveStrengthWidth();
    // Asked before the dialog closes with OK; shows why it may not.
    bool FormCloseQuery();
    void btnShowClick(bool Down);
    void UpdateStrength();
    void btnGenerateClick();
    void ClearFields();

    QWidget* paPwd;
    QWidget* paConfirm;
    QWidget* paBottom;
    QLabel* lblPwd;
    QLineEdit* edtPwd;
    QLabel* lblRepPwd;
    QLineEdit* edtRepPwd;
    QLabel* lblStrength;
    QToolButton* btnShow;
    QPushButton* btnGenerate;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    bool FConf = false;
    int FMinLen = 0;
    int hgt = 0;          // designed height of the repeat panel
    bool FNarrow = false; // the current call wants bytes in FCodePage
    int FMethod = 0;
    TPasswordCodePage FCodePage = TPasswordCodePage::cp1252;
};

} // namespace quarzel
