// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own message dialog.
#include "app/gui/ShowMessageDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "app/gui/Accessibility.h"
#include "app/gui/DialogTexts.h"
#include "app/gui/TestHooks.h"
#include "app/gui/TranslateComponent.h"

namespace quarzel {

namespace {

const char* const ResultProperty = "modalResult";

QString Plain(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

} // namespace

TShowMsgDialog::TShowMsgDialog(QWidget* Parent)
    : QDialog(Parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("ShowMsgDialog"));
    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    stInfo = new QLabel(this);
    stInfo->setObjectName(QStringLiteral("stInfo"));
    stInfo->setFocusPolicy(Qt::StrongFocus);
    stInfo->setTextFormat(Qt::PlainText);
    stInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont infoFont = font();
    infoFont.setPointSizeF(infoFont.pointSizeF() + 1.0); // one point above the dialog's font
    stInfo->setFont(infoFont);
    btLeft = new QPushButton(this);
    btLeft->setObjectName(QStringLiteral("btLeft"));
    btCenter = new QPushButton(this);
    btCenter->setObjectName(QStringLiteral("btCenter"));
    btClose = new QPushButton(this);
    btClose->setObjectName(QStringLiteral("btClose"));
    for (QPushButton* b : {btLeft, btCenter, btClose}) {
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, b] { done(b->property(ResultProperty).toInt()); });
    }
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setSingleShot(true);
    Timer->setInterval(5000);
    connect(Timer, &QTimer::timeout, this, [this] { done(mrCancel); });

    const int ppi = WindowPixelsPerInch(this);
    ilIcons = MessageIcons(ppi);
    ilGlyphs.ImageSize = QSize(16, 16);
    for (QStyle::StandardPixmap kind :
         {QStyle::SP_DialogCloseButton, QStyle::SP_DialogCancelButton, QStyle::SP_DialogYesButton,
          QStyle::SP_DialogNoButton, QStyle::SP_BrowserReload})
        ilGlyphs.Images << StandardPixmap(kind, 16);
    ScaleImageList(ilGlyphs, ReferencePixelsPerInch, ppi);

    // Keys are seen before the focused control gets them.
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    TranslateComponent(this, "dialogs");
    MakeAccessible(this, "dialogs");
    ShowButtonFocus(this);
}

int TShowMsgDialog::NoteInterval(const QString& AHint, int Delay) {
    if (Delay > 0) return Delay * 1000;
    return 2000 + 120 * static_cast<int>(AHint.size());
}

bool TShowMsgDialog::HandleKey(int Key) {
    if (Key == Qt::Key_F11 || FRunTimer) {
        done(mrCancel);
        return true;
    }
    // Esc presses the cancel button, whose result depends on the kind ("no" for a question).
    if (Key == Qt::Key_Escape && btClose->isVisible()) {
        btClose->click();
        return true;
    }
    return false;
}

bool TShowMsgDialog::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress && isVisible()) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        // Modifier keys alone are no key press of the user's intent.
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta &&
            HandleKey(key))
            return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TShowMsgDialog::reject() {
    done(mrCancel);
}

int TShowMsgDialog::Execute(QPoint APos, const QString& AHint, int Delay, TMsgDialogType DlgType,
                            QMessageBox::StandardButton DefaultButton, TDefMonitor AMonitor) {
    if (AHint.isEmpty()) return mrNone;
    if (QScreen* s = MonitorScreen(AMonitor)) setScreen(s);

    auto setButton = [this](QPushButton* b, const char* text, int glyph, int result, bool isDefault) {
        b->setText(DialogText(text));
        b->setIcon(glyph >= 0 && glyph < ilGlyphs.Count() ? QIcon(ilGlyphs.Images[glyph]) : QIcon());
        b->setIconSize(ilGlyphs.ImageSize);
        b->setProperty(ResultProperty, result);
        b->setDefault(isDefault);
        b->show();
    };
    btLeft->hide();
    btCenter->hide();
    btClose->show();
    btLeft->setDefault(false);
    btCenter->setDefault(false);
    setButton(btClose, "Cancel", 1, mrCancel, false);

    const bool yesDefault = DefaultButton == QMessageBox::Yes;
    const bool noDefault = DefaultButton == QMessageBox::No;
    int icon = -1;
    switch (DlgType) {
    case mdtInformation:
    case mdtWarning:
    case mdtError:
        icon = DlgType == mdtInformation ? 2 : (DlgType == mdtWarning ? 0 : 1);
        setButton(btClose, "&Close", 0, mrCancel, true);
        break;
    case mdtConfirm:
    case mdtConfirmError:
        icon = DlgType == mdtConfirm ? 3 : 1;
        setButton(btCenter, "&Yes", 2, mrYes, yesDefault);
        setButton(btClose, "&No", 3, mrNo, noDefault);
        break;
    case mdtConfirmRetry:
        icon = 3;
        setButton(btCenter, "&Retry", 4, mrRetry, true);
        break;
    case mdtConfirmCancel:
        icon = 3;
        setButton(btCenter, "&Yes", 2, mrYes, yesDefault);
        break;
    case mdtConfirmYesNo:
        icon = 3;
        setButton(btLeft, "&Yes", 2, mrYes, yesDefault);
        setButton(btCenter, "&No", 3, mrNo, noDefault);
        break;
    case mdtCustom:
        btClose->hide();
        break;
    }
    if (icon >= 0 && icon < ilIcons.Count()) {
        imgIcon->setPixmap(ilIcons.Images[icon]);
        imgIcon->show();
    } else {
        imgIcon->hide();
    }

    FRunTimer = DlgType == mdtCustom || Delay > 0;
    static const char* const Captions[] = {"Warning", "Error", "Information", "Confirm"};
    setWindowTitle(DialogText(FRunTimer || icon < 0 ? "Information" : Captions[icon]));
    if (FRunTimer) Timer->setInterval(NoteInterval(AHint, Delay));

    // Sizes: designed at 96 dpi, scaled by the density Qt does not already cover.
    const int ppi = WindowPixelsPerInch(this);
    auto sc = [ppi](int v) { return MulDiv(v, ppi, ReferencePixelsPerInch); };
    const int m = sc(10);
    const int infoLeft = sc(45), infoTop = sc(15);
    const int iconSize = ilIcons.ImageSize.height();
    const int wSmall = sc(87), wClose = sc(112), hButton = sc(32), gap = sc(5);
    int rowWidth = wSmall + wClose;
    if (DlgType == mdtConfirmYesNo) rowWidth += wSmall;

    const QString text = Plain(AHint);
    stInfo->setText(text);
    const QSize textSize = MultiLineTextSize(text, stInfo->font());
    const int minTextHeight = DlgType == mdtCustom ? 2 * infoTop : infoTop + iconSize;
    const int areaWidth = qMax(textSize.width(), rowWidth);
    const int areaHeight = qMax(textSize.height(), minTextHeight);
    const int clientWidth = areaWidth + infoLeft + 2 * infoTop;
    const int clientHeight = areaHeight + 3 * m + hButton;

    imgIcon->setGeometry(sc(5), infoTop, iconSize, iconSize);
    stInfo->setGeometry(infoLeft, infoTop, areaWidth, areaHeight);
    const int yButtons = clientHeight - m - hButton;
    btClose->setGeometry(clientWidth - m - wClose, yButtons, wClose, hButton);
    btCenter->setGeometry(btClose->x() - gap - wSmall, yButtons, wSmall, hButton);
    btLeft->setGeometry(btCenter->x() - gap - wSmall, yButtons, wSmall, hButton);
    setFixedSize(clientWidth, clientHeight);

    PlaceForm(this, APos);
    stInfo->setFocus();
    if (FRunTimer) Timer->start();
    const int result = ExecModal(*this);
    Timer->stop();
    return result;
}

int RunShowMsgDialog(QPoint APos, const QString& AHint, int Delay, TMsgDialogType DlgType,
                     QMessageBox::StandardButton DefaultButton, TDefMonitor AMonitor) {
    if (AHint.isEmpty()) return mrNone;
    TShowMsgDialog dlg(QApplication::activeWindow());
    return dlg.Execute(APos, AHint, Delay, DlgType, DefaultButton, AMonitor);
}

int ShowMsgOfType(const QString& AHint, TMsgDialogType DlgType) {
    return RunShowMsgDialog(DefaultDialogPos, AHint, 0, DlgType, QMessageBox::Yes, dmActiveForm);
}

int ShowMsgError(const QString& AHint, int Delay) {
    return RunShowMsgDialog(DefaultDialogPos, AHint, Delay, mdtError, QMessageBox::Yes, dmActiveForm);
}

int ShowMsgInfo(const QString& AHint, int Delay) {
    return RunShowMsgDialog(DefaultDialogPos, AHint, Delay, mdtInformation, QMessageBox::Yes, dmActiveForm);
}

} // namespace quarzel
