// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own choice dialog.
#include "app/gui/SelectDlg.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "app/gui/Accessibility.h"
#include "app/gui/DialogTexts.h"
#include "app/gui/TestHooks.h"
#include "app/gui/TranslateComponent.h"
#include "app/gui/WindowFit.h"

namespace quarzel {

namespace {

// One value shared by all dialogs: empty means ask Qt, while true or false overrides the answer.
// As a function-local static it is created at first use.
std::optional<bool>& ForcedScreenReader() {
    static std::optional<bool> forced;
    return forced;
}

// Greedy line breaking at blanks; a word wider than the width keeps a line of its own, or, with
// Cut, is cut into pieces that fit (a long path has no blanks).
QString WrapText(const QString& text, const QFontMetrics& fm, int width, bool Cut) {
    // Each paragraph is broken separately, so existing line breaks stay and an empty paragraph
    // gives an empty line. Runs of blanks shrink to one. With Cut, a width of five equal
    // characters turns "abcdefgh ij" into "abcde", "fgh" and "ij".
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (!line.isEmpty() && fm.horizontalAdvance(candidate) > width) {
                lines << line;
                line = word;
            } else {
                line = candidate;
            }
            while (Cut && line.size() > 1 && fm.horizontalAdvance(line) > width) {
                // At least one character is taken off each time, even if it is wider than the
                // width, so the loop ends. The remainder stays in line and may be joined by the
                // next word.
                qsizetype fit = line.size() - 1;
                while (fit > 1 && fm.horizontalAdvance(line.left(fit)) > width)
                    --fit;
                lines << line.left(fit);
                line = line.mid(fit);
            }
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// The middle of the active window's screen, where a dialog that centres itself opens.
QPoint CentreOfActiveScreen() {
    // If no screen is found, the origin serves as the point.
    const QScreen* s = MonitorScreen(dmActiveForm);
    return s ? s->geometry().center() : QPoint();
}

} // namespace

// Takes effect for dialogs built afterwards, since the constructor reads the value once. Passing
// nullopt returns to Qt's own detection.
void TSelectDialog::ForceScreenReader(std::optional<bool> Active) {
    ForcedScreenReader() = Active;
}

TSelectDialog::TSelectDialog(QWidget* Parent) : QDialog(Parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("SelectDialog"));
    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    stCaption = new QLabel(this);
    stCaption->setObjectName(QStringLiteral("stCaption"));
    stCaption->setTextFormat(Qt::PlainText);
    stCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cbOption = new QCheckBox(this);
    cbOption->setObjectName(QStringLiteral("cbOption"));
    ilIcons = MessageIcons(WindowPixelsPerInch(this));
    ActiveScreenReader = ForcedScreenReader().value_or(QAccessible::isActive());
    TranslateComponent(this, "dialogs");
    MakeAccessible(this, "dialogs");
}

// Escape and the window's close button arrive here, so both count as Cancel. The dialog's own
// buttons call done() directly and set Selection themselves.
void TSelectDialog::reject() {
    Selection = -1;
    QDialog::reject();
}

// Returns the index of the chosen button, or -1 for Cancel, with SelectOptionChecked added when
// the option was shown and ticked. The layout and buttons are rebuilt for each call, while icon,
// question and check box are reused.
int TSelectDialog::Execute(QPoint APos, const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
                           TFontStyles ACaptionFormat, const QStringList& AButtons, const QString& AOption,
                           int ButtonWidth, int PreSelection, const QString& DefaultButton) {
    setWindowTitle(ATitle);
    const int ppi = WindowPixelsPerInch(this);
    auto sc = [ppi](int v) { return MulDiv(v, ppi, ReferencePixelsPerInch); };
    const int w = sc(ButtonWidth > 0 ? ButtonWidth : 105);
    const int base = sc(70), L = sc(50), m = sc(10);

    // The question.
    QFont captionFont = font();
    captionFont.setBold((ACaptionFormat & fsBold) != 0);
    captionFont.setItalic((ACaptionFormat & fsItalic) != 0);
    captionFont.setUnderline((ACaptionFormat & fsUnderline) != 0);
    captionFont.setStrikeOut((ACaptionFormat & fsStrikeOut) != 0);
    stCaption->setFont(captionFont);
    QString text = ACaption;
    // WrapText splits at a bare line feed, so Windows line ends are reduced to that first.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    stCaption->setText(text);
    const QFontMetrics plainMetrics(font());
    int W = MultiLineTextWidth(text, plainMetrics);
    // Bold text is allowed a quarter more than the plain width: 200 becomes 250. The real width of
    // the styled text is compared afterwards and wins if it is larger.
    if (ACaptionFormat & fsBold) W += W / 4;
    // Never narrower than the styled text really is.
    W = qMax(W, MultiLineTextWidth(text, QFontMetrics(captionFont)));
    // Wide enough for the whole caption in the title bar too.
    W = qMax(W, CaptionWidth(this) - L - m);
    const int lineHeight = qRound(1.2 * QFontMetrics(captionFont).height());
    // The question's width at which the dialog is exactly as wide as three buttons need. At
    // unscaled sizes with w = 105 it is 70 + 315 - 50 - 10 = 325, for a client width of 385; a
    // wider question widens the dialog from there.
    const int left = base + 3 * w - L - m;
    int clientWidth;
    if (W < left) {
        W = left;
        clientWidth = base + 3 * w;
    } else {
        clientWidth = L + W + m;
    }
    const int captionTop = sc(10);
    // A question too wide for the screen is broken into lines that fit it.
    const QSize room = RoomFor(this, WorkAreaAt(CentreOfActiveScreen()), QSize(L + m, 0));
    // Wrapping is done with the styled font, since bold text needs more room. Cut is on so that a
    // long path cannot push the dialog past the screen.
    if (W > room.width()) {
        text = WrapText(text, QFontMetrics(captionFont), room.width(), true);
        stCaption->setText(text);
        W = room.width();
        clientWidth = L + W + m;
    }
    // Counted after wrapping, so added lines get their height. With a line height of 18 and an
    // unscaled margin of 10, two lines give 46.
    const int captionHeight = m + lineHeight * TextLineCount(text);
    stCaption->setFixedSize(W, captionHeight);
    // The question can take the focus only when a screen reader is active, so that it can be read
    // by tabbing to it.
    stCaption->setFocusPolicy(ActiveScreenReader ? Qt::StrongFocus : Qt::NoFocus);

    // Rows from the top: icon and question, the check box, the buttons.
    delete layout();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, captionTop, 0, 0);
    root->setSpacing(0);
    // The dialog takes its size from the layout's size hint, so the user cannot resize it.
    root->setSizeConstraint(QLayout::SetFixedSize);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(sc(5), 0, m, 0);
    top->setSpacing(0);
    auto* iconColumn = new QVBoxLayout;
    // The icon starts at 15 from the top, unscaled, and the question at 10. The root margin
    // already supplies the 10, so only the difference is added here.
    iconColumn->setContentsMargins(0, sc(15) - captionTop, 0, 0);
    iconColumn->addWidget(imgIcon);
    iconColumn->addStretch(1);
    top->addLayout(iconColumn);
    top->addSpacing(qMax(0, L - sc(5) - ilIcons.ImageSize.width()));
    top->addWidget(stCaption, 0, Qt::AlignTop);
    top->addStretch(1);
    root->addLayout(top);
    imgIcon->setFixedSize(ilIcons.ImageSize);
    QSizePolicy keep = imgIcon->sizePolicy();
    // A hidden icon still takes up its place, so the question starts at the same left edge with or
    // without one.
    keep.setRetainSizeWhenHidden(true);
    imgIcon->setSizePolicy(keep);
    // The dialog type is used directly as the index into the pictures, so their order has to match
    // the enum. A type with no picture is shown without an icon, like mtCustom.
    if (DlgType == mtCustom || static_cast<int>(DlgType) >= ilIcons.Count()) {
        imgIcon->hide();
    } else {
        imgIcon->setPixmap(ilIcons.Images[static_cast<int>(DlgType)]);
        imgIcon->show();
    }

    if (!AOption.isEmpty()) {
        root->addSpacing(m - sc(5)); // the box sits a little into the gap below the question
        const int cbWidth = clientWidth - L - sc(10);
        // A check box does not wrap by itself: break its text at blanks to fit beside the box.
        const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, cbOption) +
                              style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, cbOption);
        QString option = AOption;
        option.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        cbOption->setText(WrapText(option, cbOption->fontMetrics(), cbWidth - indicator - 2, false));
        cbOption->setFixedSize(cbWidth, cbOption->sizeHint().height());
        auto* optionRow = new QHBoxLayout;
        optionRow->setContentsMargins(L, 0, sc(10), 0);
        optionRow->addWidget(cbOption);
        root->addLayout(optionRow);
        root->addSpacing(sc(5));
        // Bit 0x100 ticks the box. The sign is tested first because a negative number such as -1
        // has that bit set too.
        cbOption->setChecked(PreSelection > 0 && (PreSelection & 0x100) != 0);
        cbOption->show();
    } else {
        root->addSpacing(m);
        cbOption->setChecked(false);
        cbOption->hide();
    }

    // Buttons in rows of three, w + 5 apart, 10 from the right edge; the last row right-aligned.
    qDeleteAll(Buttons);
    Buttons.clear();
    const int count = static_cast<int>(AButtons.size());
    // One more than the caller's buttons, for Cancel, which comes last and therefore sits at the
    // right end of the last row.
    const int n = count + 1;
    const int h = qRound(2.4 * QFontMetrics(font()).height());
    const int rowStep = MulDiv(h, 30, 26);
    // Rounded up to whole rows. Five buttons give (5 + 2) / 3 = 2 rows with 5 - 3 = 2 in the last;
    // its buttons move one column to the right, into columns 1 and 2.
    const int rows = (n + 2) / 3;
    const int lastRowCount = n - 3 * (rows - 1);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, sc(10), rowStep - h + 5);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(rowStep - h);
    for (int i = 0; i < n; ++i) {
        auto* b = new QPushButton(this);
        const bool isCancel = i == count;
        b->setObjectName(isCancel ? QStringLiteral("btnCancel") : QStringLiteral("btnSelect%1").arg(i));
        b->setText(isCancel ? (DefaultButton.isEmpty() ? DialogText("&Cancel") : DefaultButton)
                            : AButtons[i]);
        const int row = i / 3;
        const int col = row == rows - 1 ? i % 3 + (3 - lastRowCount) : i % 3;
        b->setFixedSize(w, h);
        grid->addWidget(b, row, col);
        // Captured by value below, so each button keeps its own result after the loop has moved
        // on.
        const int result = isCancel ? -1 : i;
        connect(b, &QPushButton::clicked, this, [this, result] {
            Selection = result;
            done(result < 0 ? QDialog::Rejected : QDialog::Accepted);
        });
        Buttons.append(b);
    }
    for (int col = 0; col < 3; ++col)
        grid->setColumnMinimumWidth(col, w);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addLayout(grid);
    root->addLayout(buttonRow);
    // The client width: the question's or the three buttons', whichever is wider.
    setMinimumWidth(clientWidth);
    ShowButtonFocus(this);
    // Applied now instead of when the dialog is shown, so that PlaceForm works with the final
    // size.
    layout()->activate();

    // Tab order and focus.
    QWidget* prev = nullptr;
    auto chain = [&prev](QWidget* next) {
        if (prev) QWidget::setTabOrder(prev, next);
        prev = next;
    };
    // With a screen reader the tab order follows the reading order: question, option, buttons.
    // Otherwise the buttons come first and one of them gets the focus.
    if (ActiveScreenReader) {
        chain(stCaption);
        // isVisibleTo and not isVisible, because the dialog is not on screen yet and isVisible
        // would be false for all its children.
        if (cbOption->isVisibleTo(this)) chain(cbOption);
        for (QPushButton* b : Buttons)
            chain(b);
    } else {
        for (QPushButton* b : Buttons)
            chain(b);
        if (cbOption->isVisibleTo(this)) chain(cbOption);
        // The low byte is the button's index, where count means Cancel; a negative or too large
        // value falls back to Cancel. For example, 0x102 ticks the box and focuses the button with
        // index 2.
        int focus = PreSelection < 0 ? -1 : (PreSelection & 0xFF);
        if (focus > count) focus = -1;
        (focus < 0 ? Buttons.last() : Buttons[focus])->setFocus();
    }

    // Reset before the dialog runs, so that an earlier call's choice cannot be returned.
    Selection = -1;
    PlaceForm(this, APos);
    ExecModal(*this);
    int result = Selection;
    // A cancelled dialog stays at -1 even with the box ticked, so a negative result always means
    // Cancel.
    if (result >= 0 && cbOption->isVisibleTo(this) && cbOption->isChecked()) result += SelectOptionChecked;
    qDeleteAll(Buttons);
    Buttons.clear();
    return result;
}

int RunSelectDialog(const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
                    TFontStyles ACaptionFormat, const QStringList& AButtons, const QString& AOption,
                    int ButtonWidth, int PreSelection, const QString& DefaultButton) {
    TSelectDialog dlg(QApplication::activeWindow());
    return dlg.Execute(DefaultDialogPos, ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption,
                       ButtonWidth, PreSelection, DefaultButton);
}

} // namespace quarzel
