// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own choice dialog.
#include "app/gui/SelectDlg.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/gui/Accessibility.h"
#include "app/gui/DialogTexts.h"
#include "app/gui/TestHooks.h"
#include "app/gui/TranslateComponent.h"

namespace quarzel {

namespace {

std::optional<bool>& ForcedScreenReader() {
    static std::optional<bool> forced;
    return forced;
}

// Greedy line breaking at blanks; a word wider than the width keeps a line of its own.
QString WrapText(const QString& text, const QFontMetrics& fm, int width) {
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
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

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

void TSelectDialog::reject() {
    Selection = -1;
    QDialog::reject();
}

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
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    stCaption->setText(text);
    const QFontMetrics plainMetrics(font());
    int W = MultiLineTextWidth(text, plainMetrics);
    if (ACaptionFormat & fsBold) W += W / 4;
    // Never narrower than the styled text really is.
    W = qMax(W, MultiLineTextWidth(text, QFontMetrics(captionFont)));
    const int lineHeight = qRound(1.2 * QFontMetrics(captionFont).height());
    const int captionHeight = m + lineHeight * TextLineCount(text);
    const int left = base + 3 * w - L - m;
    int clientWidth;
    if (W < left) {
        W = left;
        clientWidth = base + 3 * w;
    } else {
        clientWidth = L + W + m;
    }
    const int captionTop = sc(10);
    stCaption->setGeometry(L, captionTop, W, captionHeight);
    stCaption->setFocusPolicy(ActiveScreenReader ? Qt::StrongFocus : Qt::NoFocus);

    int y = captionTop + captionHeight + m;
    if (!AOption.isEmpty()) {
        const int cbWidth = clientWidth - L - sc(10);
        // A check box does not wrap by itself: break its text at blanks to fit beside the box.
        const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, cbOption) +
                              style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, cbOption);
        QString option = AOption;
        option.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        cbOption->setText(WrapText(option, cbOption->fontMetrics(), cbWidth - indicator - 2));
        const int cbHeight = cbOption->sizeHint().height();
        cbOption->setGeometry(L, y - sc(5), cbWidth, cbHeight);
        cbOption->setChecked(PreSelection > 0 && (PreSelection & 0x100) != 0);
        cbOption->show();
        y += cbHeight;
    } else {
        cbOption->setChecked(false);
        cbOption->hide();
    }

    if (DlgType == mtCustom || static_cast<int>(DlgType) >= ilIcons.Count()) {
        imgIcon->hide();
    } else {
        imgIcon->setPixmap(ilIcons.Images[static_cast<int>(DlgType)]);
        imgIcon->setGeometry(sc(5), sc(15), ilIcons.ImageSize.width(), ilIcons.ImageSize.height());
        imgIcon->show();
    }

    // Buttons in rows of three; the last row right-aligned.
    qDeleteAll(Buttons);
    Buttons.clear();
    const int count = static_cast<int>(AButtons.size());
    const int n = count + 1;
    const int h = qRound(2.4 * QFontMetrics(font()).height());
    const int rowStep = MulDiv(h, 30, 26);
    const int rows = (n + 2) / 3;
    const int lastRowCount = n - 3 * (rows - 1);
    const int x0 = clientWidth - 3 * (w + 5) - 5;
    for (int i = 0; i < n; ++i) {
        auto* b = new QPushButton(this);
        const bool isCancel = i == count;
        b->setObjectName(isCancel ? QStringLiteral("btnCancel") : QStringLiteral("btnSelect%1").arg(i));
        b->setText(isCancel ? (DefaultButton.isEmpty() ? DialogText("&Cancel") : DefaultButton)
                            : AButtons[i]);
        const int row = i / 3;
        const int col = row == rows - 1 ? i % 3 + (3 - lastRowCount) : i % 3;
        b->setGeometry(x0 + col * (w + 5), y + row * rowStep, w, h);
        const int result = isCancel ? -1 : i;
        connect(b, &QPushButton::clicked, this, [this, result] {
            Selection = result;
            done(result < 0 ? QDialog::Rejected : QDialog::Accepted);
        });
        b->show();
        Buttons.append(b);
    }
    ShowButtonFocus(this);
    const int lastRowTop = y + (rows - 1) * rowStep;
    setFixedSize(clientWidth, lastRowTop + rowStep + 5);

    // Tab order and focus.
    QWidget* prev = nullptr;
    auto chain = [&prev](QWidget* next) {
        if (prev) QWidget::setTabOrder(prev, next);
        prev = next;
    };
    if (ActiveScreenReader) {
        chain(stCaption);
        if (cbOption->isVisibleTo(this)) chain(cbOption);
        for (QPushButton* b : Buttons)
            chain(b);
    } else {
        for (QPushButton* b : Buttons)
            chain(b);
        if (cbOption->isVisibleTo(this)) chain(cbOption);
        int focus = PreSelection < 0 ? -1 : (PreSelection & 0xFF);
        if (focus > count) focus = -1;
        (focus < 0 ? Buttons.last() : Buttons[focus])->setFocus();
    }

    Selection = -1;
    PlaceForm(this, APos);
    ExecModal(*this);
    int result = Selection;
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
