// SPDX-License-Identifier: GPL-3.0-or-later
// Small controls of the main window: the activity indicator, the status line that elides in the
// middle, and the source field that tells when its list closes.
#pragma once

#include <QLabel>
#include <QWidget>

#include "app/gui/HistoryCombo.h"
#include "app/gui/PaletteColors.h"

class QTimer;

namespace quarzel {

// A rotating sector, one step every 100 ms while it animates.
class TActivityIndicator : public QWidget {
    Q_OBJECT
  public:
    explicit TActivityIndicator(QWidget* Parent = nullptr);
    bool Animate() const { return FAnimate; }
    void SetAnimate(bool Value);
    int Frame() const { return FFrame; }
    QSize sizeHint() const override { return {31, 31}; }

  protected:
    void paintEvent(QPaintEvent* Event) override;

  private:
    QTimer* FTimer;
    bool FAnimate = false;
    int FFrame = 0;
};

// The status line: one line, elided in the middle when it does not fit, so that the end of a
// file name stays in view; text() keeps the whole text. It never widens the window.
class TStatusLine : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
    // What the line shows at its current width.
    QString DisplayedText() const;
    // The tone of the text; its colour comes from the current palette whenever the line paints.
    void SetTone(TStatusTone Tone);
    TStatusTone Tone() const { return FTone; }
    QColor TextColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* Event) override;

  private:
    TStatusTone FTone = TStatusTone::Normal;
};

// The source field: tells when its drop-down list closes, whether or not an entry was picked.
class TCloseUpHistoryCombo : public THistoryCombo {
    Q_OBJECT
  public:
    using THistoryCombo::THistoryCombo;
    void hidePopup() override;
  signals:
    void closedUp();
};

} // namespace quarzel
