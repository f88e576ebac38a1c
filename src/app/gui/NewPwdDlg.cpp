// SPDX-License-Identifier: GPL-3.0-or-later
// The password dialog.
#include "app/gui/NewPwdDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/gui/TestHooks.h"
#include "app/gui/TranslateComponent.h"
#include "app/gui/WindowPlacement.h"
#include "env/Translate.h"

namespace quarzel {

namespace {

// Designed sizes at 96 dpi.
constexpr int kClientWidth = 271;
// Lower limits only: FixPanelHeights raises each panel where the fonts need more and adds the line
// for the strength hint to the confirm panel.
constexpr int kPwdPanel = 51, kConfirmPanel = 44, kBottomPanel = 46;

// An eye, for the show-password toggle (the icon themes do not reliably have one).
QIcon EyeIcon() {
    // The first name the current theme knows wins; the drawing below is used only when it knows
    // none of them.
    for (const char* name : {"view-reveal-symbolic", "password-show-on", "view-visible"}) {
        QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
        if (!icon.isNull()) return icon;
    }
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The colour is taken once, when the icon is drawn, so a later change of palette does not
    // recolour it.
    const QColor ink = QApplication::palette().color(QPalette::ButtonText);
    p.setPen(QPen(ink, 2.5));
    QPainterPath lid;
    // Two curves from corner to corner. The control points at y 3 and 29 are not reached: each
    // curve turns halfway to them, at 9.5 and 22.5, which leaves room for the pen inside the 32
    // pixels.
    lid.moveTo(3, 16);
    lid.quadTo(16, 3, 29, 16);
    lid.quadTo(16, 29, 3, 16);
    p.drawPath(lid);
    p.setBrush(ink);
    p.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    return QIcon(pm);
}

// Code points, not UTF-16 units: an emoji is one character to the user.
int CharCount(const QString& s) {
    int n = 0;
    // Skipping the low half counts a surrogate pair once: "a" and an emoji outside the basic plane
    // make three units but two characters. A combining mark still counts on its own.
    for (const QChar c : s)
        if (!c.isLowSurrogate()) ++n;
    return n;
}

// fromStdString reads UTF-8, so the catalog texts passed through here have to be in UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A QString's UTF-8 bytes in a buffer that is wiped when released.
SecureBytes Utf8Of(const QString& s) {
    QByteArray bytes = s.toUtf8();
    SecureBytes out(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                    reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
    // The array is not shared with anyone, so data() gives the very memory that was filled and no
    // detached copy. The caller's QString is left as it is.
    SecureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return out;
}

// NarrowPassword over a typed text; the UTF-8 copy on the way lives in wiped memory.
bool NarrowText(const QString& Text, TPasswordCodePage CodePage, SecureBytes& Out, std::string& Error) {
    // Has to stay a named variable: the string_view below only borrows its bytes for the call.
    const SecureBytes utf8 = Utf8Of(Text);
    return NarrowPassword(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()), CodePage,
                          Out, Error);
}

} // namespace

// Estimates bits as a reduced length times log2 of the size of the character classes used.
// "password" has a doubled s, so it counts as 7 characters from a pool of 26, about 33 bits, and
// is weak.
TPasswordStrength EstimatePasswordStrength(const QString& Pwd) {
    // Nothing typed is a state of its own, so the dialog can show no hint instead of "weak".
    if (Pwd.isEmpty()) return psNone;
    bool lower = false, upper = false, digit = false, other = false, wide = false;
    int length = 0;
    char32_t previous = 0;
    // Copies of the password's characters live in wiped memory only.
    std::vector<char32_t, WipingAllocator<char32_t>> chars;
    // There are never more code points than UTF-16 units, so the vector does not have to grow and
    // move its contents while it is filled.
    chars.reserve(static_cast<std::size_t>(Pwd.size()));
    for (qsizetype i = 0; i < Pwd.size(); ++i) {
        const QChar q = Pwd.at(i);
        // A valid pair becomes one code point; a lone surrogate falls through and is stored as it
        // stands, later counted as a wide character.
        if (q.isHighSurrogate() && i + 1 < Pwd.size() && Pwd.at(i + 1).isLowSurrogate()) {
            chars.push_back(QChar::surrogateToUcs4(q, Pwd.at(i + 1)));
            ++i;
        } else {
            chars.push_back(q.unicode());
        }
    }
    // This pass compares neighbours in the order they were typed, so it has to run before the sort
    // below.
    for (const char32_t c : chars) {
        if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= 'A' && c <= 'Z')
            upper = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else if (c < 0x80)
            other = true;
        else
            wide = true;
        // A run of one character adds next to nothing for a guesser.
        if (c != previous) ++length;
        previous = c;
    }
    // Each class counts once, however many of its characters occur: "abc123" has a pool of 26 + 10
    // = 36.
    const int pool =
        (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0) + (wide ? 100 : 0);
    // Few distinct characters cap the estimate as well ("abababab").
    std::sort(chars.begin(), chars.end());
    // std::unique drops only adjacent duplicates, hence the sort before it.
    const auto distinct = std::unique(chars.begin(), chars.end()) - chars.begin();
    // "abababab" has length 8 but 2 distinct characters, so it counts as 4.
    const int effective = qMin(length, 2 * static_cast<int>(distinct));
    // Every character sets one of the flags, so pool is at least 10 here; the floor of 2 merely
    // guards the logarithm.
    const double bits = effective * std::log2(static_cast<double>(qMax(pool, 2)));
    // With lower case letters alone and no repeats, 10 characters give 47 bits and are weak, while
    // 11 give about 52 and are fair.
    if (bits < 50) return psWeak;
    if (bits < 80) return psFair;
    return psGood;
}

// Builds the dialog once for repeated use; each Execute then sets it up for its own call. The
// steps depend on each other: the panels exist before they are laid out and translated, and
// heights are measured only after translation.
TNewPwdDialog::TNewPwdDialog(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("NewPwdDialog"));

    BuildPasswordPanel();
    BuildConfirmPanel();
    BuildButtonPanel();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(paPwd);
    layout->addWidget(paConfirm);
    layout->addWidget(paBottom);

    connect(btnShow, &QToolButton::toggled, this, &TNewPwdDialog::btnShowClick);
    // accept ends in the virtual done, so the checks in FormCloseQuery run for the button and for
    // Enter alike.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Only the first field feeds the strength hint; the repeat field is compared when the dialog
    // is accepted.
    connect(edtPwd, &QLineEdit::textChanged, this, &TNewPwdDialog::UpdateStrength);

    ShowButtonFocus(this);
    setTabOrder(edtPwd, edtRepPwd);
    setTabOrder(edtRepPwd, btnShow);
    setTabOrder(btnShow, OKBtn);
    setTabOrder(OKBtn, CancelBtn);

    // Has to precede FixPanelHeights, so that the panels are measured with the texts that will be
    // shown.
    TranslateComponent(this, "dialogs");

    FixPanelHeights();
    setMinimumWidth(kClientWidth);
    edtPwd->setEchoMode(QLineEdit::Password);
    edtRepPwd->setEchoMode(QLineEdit::Password);
}

void TNewPwdDialog::BuildPasswordPanel() {
    paPwd = new QWidget(this);
    paPwd->setObjectName(QStringLiteral("paPwd"));
    lblPwd = new QLabel(QStringLiteral("&Enter password:"), paPwd);
    lblPwd->setObjectName(QStringLiteral("lblPwd"));
    edtPwd = new QLineEdit(paPwd);
    edtPwd->setObjectName(QStringLiteral("edtPwd"));
    edtPwd->setPlaceholderText(QStringLiteral("Password"));
    // Sends the mnemonic of the caption to the field; the repeat field is wired the same way.
    lblPwd->setBuddy(edtPwd);
    auto* pwdLayout = new QVBoxLayout(paPwd);
    pwdLayout->setContentsMargins(10, 6, 10, 5);
    pwdLayout->setSpacing(3);
    pwdLayout->addWidget(lblPwd);
    pwdLayout->addWidget(edtPwd);
}

// The repeat field with the strength hint below it.
void TNewPwdDialog::BuildConfirmPanel() {
    paConfirm = new QWidget(this);
    paConfirm->setObjectName(QStringLiteral("paConfirm"));
    lblRepPwd = new QLabel(QStringLiteral("&Repeat password:"), paConfirm);
    lblRepPwd->setObjectName(QStringLiteral("lblRepPwd"));
    edtRepPwd = new QLineEdit(paConfirm);
    edtRepPwd->setObjectName(QStringLiteral("edtRepPwd"));
    edtRepPwd->setPlaceholderText(QStringLiteral("Confirm password"));
    lblRepPwd->setBuddy(edtRepPwd);
    lblStrength = new QLabel(paConfirm);
    lblStrength->setObjectName(QStringLiteral("lblStrength"));
    lblStrength->setProperty("noTranslate", true); // set from the catalog whenever it changes
    auto* confirmLayout = new QVBoxLayout(paConfirm);
    confirmLayout->setContentsMargins(10, 1, 10, 2);
    confirmLayout->setSpacing(3);
    confirmLayout->addWidget(lblRepPwd);
    confirmLayout->addWidget(edtRepPwd);
    confirmLayout->addWidget(lblStrength);
}

void TNewPwdDialog::BuildButtonPanel() {
    paBottom = new QWidget(this);
    paBottom->setObjectName(QStringLiteral("paBottom"));
    btnShow = new QToolButton(paBottom);
    btnShow->setObjectName(QStringLiteral("btnShow"));
    btnShow->setCheckable(true);
    btnShow->setToolTip(QStringLiteral("Show password"));
    // The button shows only an icon, so this name is what a screen reader has to announce.
    btnShow->setAccessibleName(QStringLiteral("Show password"));
    btnShow->setIcon(EyeIcon());
    btnShow->setIconSize({20, 20});
    btnShow->setFixedSize(32, 31);
    OKBtn = new QPushButton(QStringLiteral("&OK"), paBottom);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    OKBtn->setMinimumSize(71, 31);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), paBottom);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    CancelBtn->setMinimumSize(101, 31);
    // In a QDialog a push button is auto-default and would take over Enter when it gets the focus;
    // switched off here, Enter stays with OK.
    CancelBtn->setAutoDefault(false);
    btnShow->setAutoRaise(false);
    auto* bottomLayout = new QHBoxLayout(paBottom);
    bottomLayout->setContentsMargins(10, 10, 5, 5);
    bottomLayout->setSpacing(6);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(btnShow);
    bottomLayout->addSpacing(1);
    bottomLayout->addWidget(OKBtn);
    bottomLayout->addWidget(CancelBtn);
}

// Gives each panel a fixed height, because Execute computes the dialog's height as the sum of the
// visible panels.
void TNewPwdDialog::FixPanelHeights() {
    // The designed heights, or what the fonts need when that is more.
    const int hint = lblStrength->sizeHint().height() + 3;
    paPwd->setFixedHeight(qMax(kPwdPanel, paPwd->sizeHint().height()));
    paBottom->setFixedHeight(qMax(kBottomPanel, paBottom->sizeHint().height()));
    // An empty label may report less height than a line of text, so a blank stands in while the
    // confirm panel is measured; it is removed again below.
    lblStrength->setText(QStringLiteral(" "));
    // The strength hint gets a line of its own below the repeat field.
    hgt = qMax(kConfirmPanel + hint, paConfirm->sizeHint().height());
    // hgt is kept as a member so that Execute can add it with confirmation and leave it out
    // without. With a hint height of 18 it is at least 44 + 18 = 62.
    paConfirm->setFixedHeight(hgt);
    lblStrength->clear();
}

TNewPwdDialog::~TNewPwdDialog() {
    ClearFields();
}

void TNewPwdDialog::ClearFields() {
    // setText also drops the undo history, so no earlier state of the text stays behind.
    edtPwd->setText(QString());
    edtRepPwd->setText(QString());
    // Needed besides the textChanged signal, since UpdateStrength does nothing while FConf is
    // false.
    lblStrength->clear();
}

// Switches both fields together. Runs on the button's toggled signal and is also called directly
// by Execute.
void TNewPwdDialog::btnShowClick(bool Down) {
    const QLineEdit::EchoMode mode = Down ? QLineEdit::Normal : QLineEdit::Password;
    edtPwd->setEchoMode(mode);
    edtRepPwd->setEchoMode(mode);
}

void TNewPwdDialog::UpdateStrength() {
    // The hint belongs to choosing a new password; when an existing one is asked for, there is
    // nothing to rate.
    if (!FConf) return;
    switch (EstimatePasswordStrength(edtPwd->text())) {
    case psNone:
        lblStrength->clear();
        break;
    case psWeak:
        lblStrength->setText(Q(dgettext("dialogs", "Password strength: weak")));
        break;
    case psFair:
        lblStrength->setText(Q(dgettext("dialogs", "Password strength: fair")));
        break;
    case psGood:
        lblStrength->setText(Q(dgettext("dialogs", "Password strength: good")));
        break;
    }
}

// Checks length, then the repetition, then the code page, and stops at the first failure with one
// message and the focus in the field to correct. Without confirmation the first two are skipped,
// so an empty entry is not refused by them.
bool TNewPwdDialog::FormCloseQuery() {
    const QString pwd = edtPwd->text();
    if (FConf) {
        // An empty password is refused like a short one: a container under it protects nothing.
        const int minLen = qMax(FMinLen, 1);
        if (CharCount(pwd) < minLen) {
            // Names minLen, not FMinLen, so with a minimum of 0 the message still asks for 1
            // character.
            ErrorMessage(TryFormat(Q(dgettext("dialogs", "Minimum length of password is %u characters")),
                                   {static_cast<std::uint64_t>(minLen)}));
            edtPwd->setFocus();
            return false;
        }
        // Compares the code units exactly: an accented letter typed as one character does not
        // match the same letter made of two.
        if (pwd != edtRepPwd->text()) {
            ErrorMessage(Q(dgettext("dialogs", "Passwords do not match!")));
            edtRepPwd->setFocus();
            return false;
        }
    }
    // Only the SecureBytes form of Execute sets this; a QString password may hold characters the
    // code page lacks.
    if (FNarrow) {
        // Refused here, while the user can still type another one, never replaced by "?".
        std::string error;
        // A trial conversion: the result is dropped and Execute converts again after the dialog
        // has closed.
        SecureBytes narrowed;
        if (!NarrowText(pwd, FCodePage, narrowed, error)) {
            ErrorMessage(QString::fromStdString(error));
            edtPwd->setFocus();
            return false;
        }
    }
    return true;
}

// Only acceptance is checked, so Cancel and Esc always get out. Returning without the base call
// keeps the dialog open and its modal loop running.
void TNewPwdDialog::done(int Result) {
    if (Result == QDialog::Accepted && !FormCloseQuery()) return;
    QDialog::done(Result);
}

// Runs the dialog once. Pwd is read only with Show, to fill the fields, and written only on OK;
// after a cancel it is unchanged. The fields are emptied before and after, so no entry carries
// over to the next call.
bool TNewPwdDialog::Execute(QPoint APos, const QString& Title, QString& Pwd, bool Confirm, bool Show,
                            int MinLen) {
    setWindowTitle(Title);
    ClearFields();
    if (Show) {
        edtPwd->setText(Pwd);
        edtRepPwd->setText(Pwd);
    }
    FConf = Confirm;
    FMinLen = MinLen;
    btnShow->setVisible(Show);
    btnShow->setChecked(false);
    // setChecked emits toggled only when the state changes, so the call is made directly to be
    // sure both fields are masked again.
    btnShowClick(false);
    lblStrength->setVisible(Confirm);
    // The fields were filled while FConf still had the value of the previous call, so the hint is
    // worked out anew.
    UpdateStrength();

    // Without confirmation the repeat panel is hidden: out of sight and out of the tab chain.
    paConfirm->setVisible(Confirm);
    // With the designed heights this is 51 + 46 = 97 without confirmation; a confirm panel of 62
    // makes it 159.
    const int height = paPwd->height() + paBottom->height() + (Confirm ? hgt : 0);
    const int width = qMax(kClientWidth, minimumSizeHint().width());
    setFixedSize(width, height);
    // Placed with its final size, so the clamp sees the real height.
    PlaceForm(this, APos);

    edtPwd->setFocus();
    const bool ok = ExecModal(*this) == QDialog::Accepted;
    // Has to be read before ClearFields empties the field.
    if (ok) Pwd = edtPwd->text();
    ClearFields();
    return ok;
}

// Goes through the QString form and then converts the text to the code page's bytes. Pwd is
// replaced only when both the dialog and the conversion succeed.
bool TNewPwdDialog::Execute(QPoint APos, const QString& Title, SecureBytes& Pwd, bool Confirm, bool Show,
                            int MinLen) {
    QString text; // empty: the fields start empty even with Show
    FNarrow = true;
    const bool ok = Execute(APos, Title, text, Confirm, Show, MinLen);
    // Reset at once, or a later call of the QString form would also refuse characters outside the
    // code page.
    FNarrow = false;
    if (ok) {
        std::string error;
        SecureBytes narrowed;
        const bool narrowedOk = NarrowText(text, FCodePage, narrowed, error);
        // Overwrites the characters first, since clear alone would release the memory with the
        // text still in it.
        text.fill(QChar(0));
        text.clear();
        if (!narrowedOk) return false; // cannot happen: the close query checked it
        Pwd = std::move(narrowed);
    }
    return ok;
}

// The forms without a position pass DefaultDialogPos on; the type of Pwd decides which of the two
// full forms runs.
bool TNewPwdDialog::Execute(const QString& Title, QString& Pwd, bool Confirm, bool Show, int MinLen) {
    return Execute(DefaultDialogPos, Title, Pwd, Confirm, Show, MinLen);
}

bool TNewPwdDialog::Execute(const QString& Title, SecureBytes& Pwd, bool Confirm, bool Show, int MinLen) {
    return Execute(DefaultDialogPos, Title, Pwd, Confirm, Show, MinLen);
}

} // namespace quarzel
