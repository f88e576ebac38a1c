// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own message dialog.
#include "app/gui/ShowMessageDlg.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>

#include <algorithm>

#include "app/gui/Accessibility.h"
#include "app/gui/DialogTexts.h"
#include "app/gui/TestHooks.h"
#include "app/gui/TranslateComponent.h"
#include "app/gui/WindowFit.h"

namespace quarzel {

namespace {

// Shows a modal message, question or timed note and returns the result of the button that ended
// it. RunShowMsgDialog builds a dialog for one call; Execute sets buttons, icon, caption and size
// by the kind of message and then runs the dialog. A button carries its result in this property,
// and the click handler from the constructor passes it to done(). Key presses go through
// eventFilter to HandleKey before the focused control sees them. FRunTimer marks a timed note,
// which the timer or a key press ends with mrCancel.
const char* const ResultProperty = "modalResult";

// Turns Windows line ends into single line feeds, so that the text measured in Execute and the
// text shown have the same lines and no stray carriage returns.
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
    // The text takes the focus when the dialog opens, so no button has it and Space presses
    // nothing by accident.
    stInfo->setFocusPolicy(Qt::StrongFocus);
    // Messages may hold file names; a "<" in one must not be read as markup.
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
        // Otherwise a button that gets the focus would also become the default, and Enter would no
        // longer press the one chosen by Execute.
        b->setAutoDefault(false);
        // The property is read at the click and not here, as Execute gives the same button
        // different results from kind to kind.
        connect(b, &QPushButton::clicked, this, [this, b] { done(b->property(ResultProperty).toInt()); });
    }
    // The text scrolls only when the screen is too small for it.
    sbxInfo = new QScrollArea(this);
    sbxInfo->setObjectName(QStringLiteral("sbxInfo"));
    sbxInfo->setFrameShape(QFrame::NoFrame);
    sbxInfo->setWidgetResizable(true);
    sbxInfo->setFocusPolicy(Qt::NoFocus);
    sbxInfo->setBackgroundRole(QPalette::Window);
    sbxInfo->setWidget(stInfo);
    BuildLayout();
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setSingleShot(true);
    // Only a start value: Execute sets the interval before it starts the timer.
    Timer->setInterval(5000);
    connect(Timer, &QTimer::timeout, this, [this] { done(mrCancel); });

    const int ppi = WindowPixelsPerInch(this);
    ilIcons = MessageIcons(ppi);
    ilGlyphs.ImageSize = QSize(16, 16);
    // Execute names these pictures by position: 0 close, 1 cancel, 2 yes, 3 no, 4 retry. A new one
    // belongs at the end.
    for (QStyle::StandardPixmap kind :
         {QStyle::SP_DialogCloseButton, QStyle::SP_DialogCancelButton, QStyle::SP_DialogYesButton,
          QStyle::SP_DialogNoButton, QStyle::SP_BrowserReload})
        ilGlyphs.Images << StandardPixmap(kind, 16);
    ScaleImageList(ilGlyphs, ReferencePixelsPerInch, ppi);

    // Keys are seen before the focused control gets them.
    installEventFilter(this);
    // Covers only the widgets that exist now, so it must stay behind BuildLayout; a control added
    // later would get its keys unfiltered.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    TranslateComponent(this, "dialogs");
    MakeAccessible(this, "dialogs");
    ShowButtonFocus(this);
}

void TShowMsgDialog::BuildLayout() {
    // Designed at 96 dpi: icon at 5, 15; text at 45, 15 with twice its top to the right; the
    // buttons at the bottom right, 10 from the edges; scaled by the density Qt does not cover.
    const int ppi = WindowPixelsPerInch(this);
    // At 144 dpi a design value of 10 becomes 10 * 144 / 96 = 15.
    auto sc = [ppi](int v) { return MulDiv(v, ppi, ReferencePixelsPerInch); };
    const int m = sc(10), infoTop = sc(15), gap = sc(5);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(sc(5), infoTop, m, m);
    root->setSpacing(qMax(0, 2 * m - infoTop));
    // The window always takes the size its layout asks for and can't be resized by hand. Execute
    // therefore sizes only the parts inside.
    root->setSizeConstraint(QLayout::SetFixedSize);
    auto* top = new QHBoxLayout;
    // Adds to the outer margin: at 96 dpi 20 here and 10 there make 30, twice the text's top.
    top->setContentsMargins(0, 0, qMax(0, 2 * infoTop - m), 0);
    top->setSpacing(0);
    top->addWidget(imgIcon, 0, Qt::AlignTop);
    top->addSpacing(0); // set per call: from the icon's right to the text's left
    top->addWidget(sbxInfo, 1, Qt::AlignTop);
    root->addLayout(top, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(gap);
    buttons->addStretch(1);
    for (QPushButton* b : {btLeft, btCenter, btClose}) {
        // A note without buttons keeps the row's height, as designed.
        QSizePolicy sp = b->sizePolicy();
        sp.setRetainSizeWhenHidden(b == btClose);
        b->setSizePolicy(sp);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    QSizePolicy sp = imgIcon->sizePolicy();
    // A hidden icon keeps its place, so the text starts at the same left edge with or without it.
    sp.setRetainSizeWhenHidden(true);
    imgIcon->setSizePolicy(sp);
}

// Delay is in seconds: 3 gives 3000 ms. With 0 or less the time grows with the text: 25 characters
// give 2000 + 25 * 120 = 5000 ms.
int TShowMsgDialog::NoteInterval(const QString& AHint, int Delay) {
    if (Delay > 0) return Delay * 1000;
    return 2000 + 120 * static_cast<int>(AHint.size());
}

// Returns true when the key has been used up. In a timed note that is the case for whatever key
// arrives, Enter included. The hidden close button of mdtCustom needs no case of its own, since
// that kind is always a timed note.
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

// The title bar's close button ends here. It gives mrCancel even for a question whose "No" button,
// and so Esc, gives mrNo; callers have to expect both.
void TShowMsgDialog::reject() {
    done(mrCancel);
}

// Returns mrNone for an empty text without showing anything. A Delay above 0 makes a timed note of
// any kind of message; DefaultButton matters only for the kinds with a "Yes" button.
int TShowMsgDialog::Execute(QPoint APos, const QString& AHint, int Delay, TMsgDialogType DlgType,
                            QMessageBox::StandardButton DefaultButton, TDefMonitor AMonitor) {
    if (AHint.isEmpty()) return mrNone;
    // Comes before the measuring below, which asks this window for its density.
    if (QScreen* s = MonitorScreen(AMonitor)) setScreen(s);

    // A glyph outside the list, such as -1, leaves the button without a picture. The call also
    // shows the button, so a kind needs to name only those it uses.
    auto setButton = [this](QPushButton* b, const char* text, int glyph, int result, bool isDefault) {
        b->setText(DialogText(text));
        b->setIcon(glyph >= 0 && glyph < ilGlyphs.Count() ? QIcon(ilGlyphs.Images[glyph]) : QIcon());
        b->setIconSize(ilGlyphs.ImageSize);
        b->setProperty(ResultProperty, result);
        b->setDefault(isDefault);
        b->show();
    };
    // Undoes what an earlier call may have left. The close button starts as "Cancel", and the
    // kinds that don't set it again keep it that way.
    btLeft->hide();
    btCenter->hide();
    btClose->show();
    btLeft->setDefault(false);
    btCenter->setDefault(false);
    setButton(btClose, "Cancel", 1, mrCancel, false);

    const bool yesDefault = DefaultButton == QMessageBox::Yes;
    const bool noDefault = DefaultButton == QMessageBox::No;
    // Position in ilIcons and in Captions below: 0 warning, 1 error, 2 information, 3 question; -1
    // for none. The two lists must keep the same order.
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
    // Set before the sizes are worked out, as CaptionWidth measures this window's title.
    setWindowTitle(DialogText(FRunTimer || icon < 0 ? "Information" : Captions[icon]));
    if (FRunTimer) Timer->setInterval(NoteInterval(AHint, Delay));

    // Sizes: designed at 96 dpi, scaled by the density Qt does not already cover.
    const int ppi = WindowPixelsPerInch(this);
    auto sc = [ppi](int v) { return MulDiv(v, ppi, ReferencePixelsPerInch); };
    const int infoLeft = sc(45), infoTop = sc(15);
    const int iconSize = ilIcons.ImageSize.height();
    const int wSmall = sc(87), wClose = sc(112), hButton = sc(32);
    // At 96 dpi 87 + 112 = 199 for two buttons and 286 for three.
    int rowWidth = wSmall + wClose;
    if (DlgType == mdtConfirmYesNo) rowWidth += wSmall;
    btLeft->setFixedSize(wSmall, hButton);
    btCenter->setFixedSize(wSmall, hButton);
    btClose->setFixedSize(wClose, hButton);
    imgIcon->setFixedSize(iconSize, iconSize);
    // Relies on the order in BuildLayout: the upper row is the first item of the layout, and the
    // spacer is the second item of that row.
    if (auto* top = qobject_cast<QBoxLayout*>(layout()->itemAt(0)->layout()))
        if (QSpacerItem* space = top->itemAt(1)->spacerItem()) {
            // Brings the text to its left edge at 45: after the margin of 5, an icon of 32 leaves
            // 8. Qt notices a changed spacer only after invalidate.
            space->changeSize(qMax(0, infoLeft - sc(5) - iconSize), 0);
            top->invalidate();
        }

    const QString text = Plain(AHint);
    stInfo->setText(text);
    // The text's own size, at least as wide as the button row and as high as the icon; scrolled
    // only where the screen has no room for it, and wide enough for the caption.
    const QSize textSize = MultiLineTextSize(text, stInfo->font());
    // With an icon of 32 the text area is at least 15 + 32 = 47 high; a note without an icon needs
    // only 30.
    const int minTextHeight = DlgType == mdtCustom ? 2 * infoTop : infoTop + iconSize;
    // What the window adds around the text area, and it must match BuildLayout. At 96 dpi the
    // width is 45 + 30 = 75; the height is 62, made of 15 above, 5 between, 32 for the buttons and
    // 10 below.
    const int chromeWidth = infoLeft + 2 * infoTop;
    const int chromeHeight = 3 * sc(10) + hButton;
    // The caption spans the whole window, so the part beside the text is taken off: a caption of
    // 300 asks for an area of 225.
    QSize area(std::max({textSize.width(), rowWidth, CaptionWidth(this) - chromeWidth}),
               qMax(textSize.height(), minTextHeight));
    const QScreen* screen = MonitorScreen(AMonitor);
    const QSize room = RoomFor(this, WorkAreaAt(screen ? screen->geometry().center() : QPoint()),
                               QSize(chromeWidth, chromeHeight));
    const bool scrolls = area.width() > room.width() || area.height() > room.height();
    if (scrolls) {
        // A bar takes room from the text, so its thickness is added as far as the screen allows. A
        // text of 500 x 900 in a room of 800 x 600 with bars of 15 gives 515 x 600.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sbxInfo);
        area = QSize(qMin(area.width() + bar, room.width()), qMin(area.height() + bar, room.height()));
    }
    // Switched off when the text fits, so that a pixel of difference can't bring up a bar.
    sbxInfo->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    sbxInfo->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    sbxInfo->setFixedSize(area);
    // Gives the window its final size now, which PlaceForm needs to place it.
    layout()->activate();

    PlaceForm(this, APos);
    stInfo->setFocus();
    if (FRunTimer) Timer->start();
    const int result = ExecModal(*this);
    // A note closed by hand leaves the timer running; it must not fire into a later Execute of the
    // same dialog.
    Timer->stop();
    return result;
}

// The dialog lives only for this call. The empty text is caught here as well, which saves building
// a dialog for nothing. Without an active window it has no parent.
int RunShowMsgDialog(QPoint APos, const QString& AHint, int Delay, TMsgDialogType DlgType,
                     QMessageBox::StandardButton DefaultButton, TDefMonitor AMonitor) {
    if (AHint.isEmpty()) return mrNone;
    TShowMsgDialog dlg(QApplication::activeWindow());
    return dlg.Execute(APos, AHint, Delay, DlgType, DefaultButton, AMonitor);
}

// Passes no delay, so only mdtCustom closes by itself, after a time that depends on the text
// length.
int ShowMsgOfType(const QString& AHint, TMsgDialogType DlgType) {
    return RunShowMsgDialog(DefaultDialogPos, AHint, 0, DlgType, QMessageBox::Yes, dmActiveForm);
}

// The "Yes" passed on has no effect for this kind, whose only button, "Close", is always the
// default. With a Delay above 0 the caption reads "Information", though the error icon stays.
int ShowMsgError(const QString& AHint, int Delay) {
    return RunShowMsgDialog(DefaultDialogPos, AHint, Delay, mdtError, QMessageBox::Yes, dmActiveForm);
}

int ShowMsgInfo(const QString& AHint, int Delay) {
    return RunShowMsgDialog(DefaultDialogPos, AHint, Delay, mdtInformation, QMessageBox::Yes, dmActiveForm);
}

} // namespace quarzel
