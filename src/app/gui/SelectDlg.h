// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own choice dialog: a question, rows of command buttons plus Cancel, and an
// optional check box; the result is the index of the button pressed.
#pragma once

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

#include "app/gui/WindowPlacement.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace quarzel {

// Added to a non-negative result when the check box was ticked.
inline constexpr int SelectOptionChecked = 256;

class TSelectDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TSelectDialog(QWidget* Parent = nullptr);

    // Returns the index of the command button pressed (plus 256 when the check box is ticked),
    // or -1 for Cancel, Esc and the close box. ButtonWidth at 96 dpi, 0: 105. PreSelection -1
    // puts the focus on Cancel; otherwise its low byte names the focused button and bit 8
    // pre-checks the check box. DefaultButton is the caption of the cancel button (empty:
    // "Cancel").
    int Execute(QPoint APos, const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
                TFontStyles ACaptionFormat, const QStringList& AButtons, const QString& AOption,
                int ButtonWidth, int PreSelection, const QString& DefaultButton);

    // The screen reader state is Qt's accessibility state; tests may force it.
    static void ForceScreenReader(std::optional<bool> Active);

  protected:
    void reject() override;

  private:
    QLabel* imgIcon;
    QLabel* stCaption;
    QCheckBox* cbOption;
    TImageList ilIcons; // 0 warning, 1 error, 2 information, 3 confirmation
    QList<QPushButton*> Buttons;
    int Selection = -1;
    bool ActiveScreenReader = false;
};

int RunSelectDialog(const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
                    TFontStyles ACaptionFormat, const QStringList& AButtons, const QString& AOption = {},
                    int ButtonWidth = 0, int PreSelection = -1, const QString& DefaultButton = {});

} // namespace quarzel
