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

#include <QEvent>

#include <algorithm>
#include <string>

#include "app/BatchRun.h"
#include "app/gui/Accessibility.h"
#include "app/gui/PaletteColors.h"
#include "app/gui/TestHooks.h"
#include "app/gui/TranslateComponent.h"
#include "app/gui/WindowPlacement.h"
#include "app/PasswordGenerator.h"
#include "app/PasswordStrength.h"
#include "container/Registration.h"
#include "env/Translate.h"

namespace quarzel {

namespace {

// Designed sizes at 96 dpi.
constexpr int kClientWidth = 271;
// These are lower bounds: FixPanelHeights raises a panel when the fonts need more. kConfirmPanel
// counts the repeat field alone, and the room for the two-line estimate is added to it there.
constexpr int kPwdPanel = 51, kConfirmPanel = 44, kBottomPanel = 46;

// An eye, for the show-password toggle (the icon themes do not reliably have one).
QIcon EyeIcon() {
    // The names are tried in order and the first one the theme has wins; fromTheme gives a null
    // icon for a name it cannot find. The painted eye below is reached only when all three fail.
    for (const char* name : {"view-reveal-symbolic", "password-show-on", "view-visible"}) {
        QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
        if (!icon.isNull()) return icon;
    }
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = QApplication::palette().color(QPalette::ButtonText);
    p.setPen(QPen(ink, 2.5));
    // Two curves between the corners (3,16) and (29,16). A quadratic curve goes only half way to
    // its control point, so with controls at y 3 and 29 the lids peak at y 9.5 and 22.5, well
    // inside the 32 pixel square.
    QPainterPath lid;
    lid.moveTo(3, 16);
    lid.quadTo(16, 3, 29, 16);
    lid.quadTo(16, 29, 3, 16);
    p.drawPath(lid);
    // Set after the lid is drawn, so the lid stays an outline and only the pupil is filled.
    p.setBrush(ink);
    p.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    return QIcon(pm);
}

// Code points, not UTF-16 units: an emoji is one character to the user.
int CharCount(const QString& s) {
    // A surrogate pair is counted by its high half alone: a letter followed by an emoji outside
    // the basic plane is three units and gives 2. A combining accent is a code point of its own
    // and counts separately.
    int n = 0;
    for (const QChar c : s)
        if (!c.isLowSurrogate()) ++n;
    return n;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A QString's UTF-8 bytes in a buffer that is wiped when released.
SecureBytes Utf8Of(const QString& s) {
    // The QByteArray is an ordinary heap buffer, so it is overwritten once its bytes have been
    // copied. Nothing else shares it, hence data() gives the buffer itself and not a detached
    // copy.
    QByteArray bytes = s.toUtf8();
    SecureBytes out(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                    reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
    SecureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return out;
}

// NarrowPassword over a typed text; the UTF-8 copy on the way lives in wiped memory.
bool NarrowText(const QString& Text, TPasswordCodePage CodePage, SecureBytes& Out, std::string& Error) {
    // Held in a named variable because the string_view below only points into it and must not
    // outlive it.
    const SecureBytes utf8 = Utf8Of(Text);
    return NarrowPassword(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()), CodePage,
                          Out, Error);
}

} // namespace

// The order matters: the panels exist before they are laid out, connected and translated, and the
// heights are fixed last, from the translated texts. The settings of a single call, such as title,
// minimum length and visible parts, are left to Execute.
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
    // accept and reject both end in the overridden done(), which is where the checks run. OK
    // therefore needs no handler of its own.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // textChanged also fires for setText, so generated, preset and cleared passwords refresh the
    // estimate like typed ones. The repeat field is not connected, since the estimate does not
    // depend on it.
    connect(edtPwd, &QLineEdit::textChanged, this, &TNewPwdDialog::UpdateStrength);
    connect(btnGenerate, &QPushButton::clicked, this, &TNewPwdDialog::btnGenerateClick);

    ShowButtonFocus(this);
    // Each call places its second widget right after its first, so the chain has to be built from
    // front to back. Generate comes before the show toggle, as it does on screen.
    setTabOrder(edtPwd, edtRepPwd);
    setTabOrder(edtRepPwd, btnGenerate);
    setTabOrder(btnGenerate, btnShow);
    setTabOrder(btnShow, OKBtn);
    setTabOrder(OKBtn, CancelBtn);

    TranslateComponent(this, "dialogs");
    MakeAccessible(this, "dialogs");
    // Set after the general accessibility pass and taken from the catalog directly, because the
    // label is marked noTranslate and its own text changes with the password.
    lblStrength->setAccessibleName(
        Q(dgettext("dialogs", "Password estimate"))); // the label itself is not translated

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
    edtPwd->setAccessibleName(QStringLiteral("Enter password:"));
    // The buddy makes the label's mnemonic move the focus to the field.
    lblPwd->setBuddy(edtPwd);
    auto* pwdLayout = new QVBoxLayout(paPwd);
    pwdLayout->setContentsMargins(10, 6, 10, 5);
    pwdLayout->setSpacing(3);
    pwdLayout->addWidget(lblPwd);
    pwdLayout->addWidget(edtPwd);
}

// The repeat field with the estimate below it: how long the password would hold out, and its
// length between the minimum and the method's key size.
void TNewPwdDialog::BuildConfirmPanel() {
    paConfirm = new QWidget(this);
    paConfirm->setObjectName(QStringLiteral("paConfirm"));
    lblRepPwd = new QLabel(QStringLiteral("&Repeat password:"), paConfirm);
    lblRepPwd->setObjectName(QStringLiteral("lblRepPwd"));
    edtRepPwd = new QLineEdit(paConfirm);
    edtRepPwd->setObjectName(QStringLiteral("edtRepPwd"));
    edtRepPwd->setPlaceholderText(QStringLiteral("Confirm password"));
    edtRepPwd->setAccessibleName(QStringLiteral("Repeat password:"));
    lblRepPwd->setBuddy(edtRepPwd);
    lblStrength = new QLabel(paConfirm);
    lblStrength->setObjectName(QStringLiteral("lblStrength"));
    // Plain text keeps Qt from reading a message that happens to contain angle brackets as rich
    // text.
    lblStrength->setTextFormat(Qt::PlainText);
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
    // Being checkable, the button reports its state through toggled, and btnShowClick gets that
    // state as its argument.
    btnShow->setCheckable(true);
    btnShow->setToolTip(QStringLiteral("Show password"));
    btnShow->setAccessibleName(QStringLiteral("Show password"));
    btnShow->setIcon(EyeIcon());
    btnShow->setIconSize({20, 20});
    btnShow->setFixedSize(32, 31);
    OKBtn = new QPushButton(QStringLiteral("&OK"), paBottom);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    OKBtn->setMinimumSize(71, 31);
    // Enter goes to OK. Cancel and Generate have autoDefault switched off, since an autoDefault
    // button would take over the default role while it has the focus.
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), paBottom);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    CancelBtn->setMinimumSize(101, 31);
    CancelBtn->setAutoDefault(false);
    btnShow->setAutoRaise(false);
    btnGenerate = new QPushButton(QStringLiteral("&Generate"), paBottom);
    btnGenerate->setObjectName(QStringLiteral("btnGenerate"));
    btnGenerate->setToolTip(QStringLiteral("Fill both fields with a new random password and show it"));
    btnGenerate->setMinimumHeight(31);
    btnGenerate->setAutoDefault(false);
    auto* bottomLayout = new QHBoxLayout(paBottom);
    bottomLayout->setContentsMargins(10, 10, 5, 5);
    bottomLayout->setSpacing(6);
    bottomLayout->addWidget(btnGenerate);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(btnShow);
    bottomLayout->addSpacing(1);
    bottomLayout->addWidget(OKBtn);
    bottomLayout->addWidget(CancelBtn);
}

void TNewPwdDialog::FixPanelHeights() {
    // The designed heights, or what the fonts need when that is more; the estimate has two lines.
    paPwd->setFixedHeight(qMax(kPwdPanel, paPwd->sizeHint().height()));
    paBottom->setFixedHeight(qMax(kBottomPanel, paBottom->sizeHint().height()));
    // Two lines of blanks measure the height of a full estimate. The minimum height set from them
    // stays after the text is cleared, so the label keeps its room while it is empty.
    lblStrength->setText(QStringLiteral(" \n "));
    lblStrength->setMinimumHeight(lblStrength->sizeHint().height());
    // The 3 is the layout's spacing above the estimate. With an estimate 30 pixels high the sum is
    // 44 + 30 + 3 = 77, used unless the layout asks for more. Execute adds hgt to the dialog's
    // height when the panel is shown.
    hgt = qMax(kConfirmPanel + lblStrength->sizeHint().height() + 3, paConfirm->sizeHint().height());
    paConfirm->setFixedHeight(hgt);
    lblStrength->clear();
}

void TNewPwdDialog::ReserveStrengthWidth() {
    // The widest texts the estimate can show: two-digit counts of every unit, both ends, and
    // the length line of every method.
    constexpr double kYear = kWeakBelowSeconds, kDay = 86400;
    // All values are in seconds, one for each unit: 58 * 60 is 58 minutes, 22 * 3600 is 22 hours
    // and 11 * kYear / 12 is eleven months. Zero and 1e30 stand for the two ends.
    const double samples[] = {0, 58, 58 * 60, 22 * 3600, 28 * kDay, 11 * kYear / 12, 88 * kYear, 1e30};
    const QFontMetrics fm = lblStrength->fontMetrics();
    int width = 0;
    for (const double seconds : samples)
        width = qMax(width, fm.horizontalAdvance(Q(
                                SafeFormat(dgettext("dialogs", "Estimate: %s"), {GuessTimeText(seconds)}))));
    for (int m = 0; m < MethodCount; ++m) {
        // The key size stands in for both the typed length and the maximum. All methods are
        // measured, not just FMethod, so the result does not depend on which one is set.
        const std::int64_t key = MethodAt(m).KeySize();
        width = qMax(width, fm.horizontalAdvance(Q(SafeFormat(
                                dgettext("dialogs", "%d characters (at least %d, at most %d for %s)"),
                                {key, std::int64_t{88}, key, MethodName(m)}))));
        width = qMax(width, fm.horizontalAdvance(
                                Q(SafeFormat(dgettext("dialogs", "Too long for %s: at most %d characters"),
                                             {MethodName(m), key}))));
    }
    lblStrength->setMinimumWidth(width + 2);
}

// The child widgets are still alive here, as QWidget's destructor deletes them later, so the
// fields can still be emptied.
TNewPwdDialog::~TNewPwdDialog() {
    ClearFields();
}

void TNewPwdDialog::ClearFields() {
    // setText also drops the undo history, so no earlier state of the text stays behind.
    edtPwd->setText(QString());
    edtRepPwd->setText(QString());
    // Cleared last, because emptying edtPwd runs UpdateStrength when the dialog asks for
    // confirmation.
    lblStrength->clear();
}

void TNewPwdDialog::btnShowClick(bool Down) {
    const QLineEdit::EchoMode mode = Down ? QLineEdit::Normal : QLineEdit::Password;
    edtPwd->setEchoMode(mode);
    edtRepPwd->setEchoMode(mode);
}

void TNewPwdDialog::UpdateStrength() {
    // Without confirmation an existing password is being asked for and the label is hidden. FConf
    // is also false until the first Execute, so palette changes before that end here.
    if (!FConf) return;
    const QString pwd = edtPwd->text();
    QString text;
    TStatusTone tone = TStatusTone::Normal;
    SecureBytes bytes;
    std::string error;
    if (pwd.isEmpty()) {
        // Nothing to say yet.
    } else if (!NarrowText(pwd, FCodePage, bytes, error)) {
        text = Q(error); // the message OK would show

        tone = TStatusTone::Failure;
    } else {
        const int keySize = MethodAt(FMethod).KeySize();
        // The length is counted in bytes after narrowing to the code page, the form the
        // byte-string Execute returns, and not in the characters typed.
        const auto length = static_cast<std::int64_t>(bytes.size());
        if (length > keySize) {
            text = Q(SafeFormat(dgettext("dialogs", "Too long for %s: at most %d characters"),
                                {MethodName(FMethod), std::int64_t{keySize}}));
            tone = TStatusTone::Failure;
        } else {
            // The estimate is made from the typed text as UTF-8; the narrowed bytes serve only for
            // the length.
            const SecureBytes utf8 = Utf8Of(pwd);
            const TPasswordEstimate e = EstimatePassword(
                std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()), FMethod);
            text = Q(SafeFormat(dgettext("dialogs", "Estimate: %s"), {e.Text}));
            // Weakness and shortness are tested first, so a long estimate cannot outweigh them:
            // with a minimum of 12, a password of 11 characters is shown as a failure even if it
            // would hold for centuries. Between the two limits the tone stays Normal.
            if (e.Weak || CharCount(pwd) < FMinLen)
                tone = TStatusTone::Failure;
            else if (e.Seconds >= kCenturiesFromSeconds)
                tone = TStatusTone::Success;
        }
        // Added to the too-long message as well. With a key size of 56 and 60 bytes typed, the
        // first line gives the limit and the second reads 60 characters, at most 56. A minimum of
        // 0 is shown as 1, matching FormCloseQuery.
        text += QLatin1Char('\n') +
                Q(SafeFormat(
                    dgettext("dialogs", "%d characters (at least %d, at most %d for %s)"),
                    {length, std::int64_t{qMax(FMinLen, 1)}, std::int64_t{keySize}, MethodName(FMethod)}));
    }
    lblStrength->setText(text);
    QPalette pal = lblStrength->palette();
    // The colour is derived from the dialog's palette, not the label's: the label's WindowText
    // still holds the colour of the previous tone, and Normal would pick that up again.
    pal.setColor(QPalette::WindowText, StatusColor(palette(), tone));
    lblStrength->setPalette(pal);
    // A screen reader on the field hears the same.
    QString spoken = text;
    spoken.replace(QLatin1Char('\n'), QStringLiteral("; "));
    lblStrength->setAccessibleDescription(spoken);
    edtPwd->setAccessibleDescription(spoken);
}

void TNewPwdDialog::btnGenerateClick() {
    try {
        // Generated before either field is touched, so when this throws, the fields keep what they
        // held.
        const SecureBytes pwd = GeneratePassword(kDefaultGeneratedLength, SystemRandomSource());
        // Latin-1 maps each byte to exactly one character, so the text is as long as the generated
        // password.
        const QString text = QString::fromLatin1(reinterpret_cast<const char*>(pwd.data()),
                                                 static_cast<qsizetype>(pwd.size()));
        // Both fields get the same text, which lets the comparison in FormCloseQuery pass without
        // retyping. The first setText also updates the estimate.
        edtPwd->setText(text);
        edtRepPwd->setText(text);
    } catch (const EGenerateError& e) {
        ErrorMessage(QString::fromStdString(e.what()));
        return;
    }
    // Shown, so that the user can write it down.
    btnShow->setChecked(true);
    edtPwd->setFocus();
}

void TNewPwdDialog::changeEvent(QEvent* Event) {
    QDialog::changeEvent(Event);
    if (Event->type() == QEvent::PaletteChange) UpdateStrength(); // the colour follows the theme
}

// The checks run in the order length, match, code page. The first that fails shows its message,
// puts the focus on the field to correct and returns false, which keeps the dialog open with its
// texts intact.
bool TNewPwdDialog::FormCloseQuery() {
    const QString pwd = edtPwd->text();
    if (FConf) {
        // An empty password is refused like a short one: a container under it protects nothing.
        const int minLen = qMax(FMinLen, 1);
        if (CharCount(pwd) < minLen) {
            ErrorMessage(TryFormat(Q(dgettext("dialogs", "Minimum length of password is %u characters")),
                                   {static_cast<std::uint64_t>(minLen)}));
            edtPwd->setFocus();
            return false;
        }
        // An exact comparison of the two texts: case and blanks count.
        if (pwd != edtRepPwd->text()) {
            ErrorMessage(Q(dgettext("dialogs", "Passwords do not match!")));
            edtRepPwd->setFocus();
            return false;
        }
    }
    if (FNarrow) {
        // Refused here, while the user can still type another one, never replaced by "?".
        std::string error;
        // Only the success of the narrowing matters here. The bytes are dropped, and the
        // byte-string Execute narrows the accepted text again.
        SecureBytes narrowed;
        if (!NarrowText(pwd, FCodePage, narrowed, error)) {
            ErrorMessage(QString::fromStdString(error));
            edtPwd->setFocus();
            return false;
        }
    }
    return true;
}

// Only acceptance is checked; Cancel, Escape and the close button always get through. Returning
// without calling the base leaves the modal loop running.
void TNewPwdDialog::done(int Result) {
    if (Result == QDialog::Accepted && !FormCloseQuery()) return;
    QDialog::done(Result);
}

bool TNewPwdDialog::Execute(QPoint APos, const QString& Title, QString& Pwd, bool Confirm, bool Show,
                            int MinLen) {
    setWindowTitle(Title);
    ClearFields();
    // Both fields start with the same text, so a preset password can be confirmed unchanged.
    if (Show) {
        edtPwd->setText(Pwd);
        edtRepPwd->setText(Pwd);
    }
    // Set after the fields are filled, so the updates triggered by setText above still ran with
    // the previous call's settings. That is why UpdateStrength is called once more below.
    FConf = Confirm;
    FMinLen = MinLen;
    btnShow->setVisible(Show);
    btnShow->setChecked(false);
    // setChecked emits toggled only when the state changes, so the masking is applied directly
    // too.
    btnShowClick(false);
    lblStrength->setVisible(Confirm);
    btnGenerate->setVisible(Confirm && Show);
    // Has to come before the width is computed below, which takes the label's minimum width into
    // account through minimumSizeHint.
    ReserveStrengthWidth();
    UpdateStrength();

    // Without confirmation the repeat panel is hidden: out of sight and out of the tab chain.
    paConfirm->setVisible(Confirm);
    // With the designed panel heights this is 51 + 46 = 97 without confirmation, and 97 + hgt with
    // it.
    const int height = paPwd->height() + paBottom->height() + (Confirm ? hgt : 0);
    // Wide enough for its content and for the title (the frame's buttons need room too).
    const int width =
        std::max({kClientWidth, minimumSizeHint().width(), fontMetrics().horizontalAdvance(Title) + 100});
    setFixedSize(width, height);
    // Placed with its final size, so the clamp sees the real height.
    PlaceForm(this, APos);

    edtPwd->setFocus();
    const bool ok = ExecModal(*this) == QDialog::Accepted;
    // Read before ClearFields empties the field. On Cancel the caller's Pwd is left untouched.
    if (ok) Pwd = edtPwd->text();
    ClearFields();
    return ok;
}

bool TNewPwdDialog::Execute(QPoint APos, const QString& Title, SecureBytes& Pwd, bool Confirm, bool Show,
                            int MinLen) {
    QString text; // empty: the fields start empty even with Show
    // Switches on the code page check in FormCloseQuery for this one call, so a text that cannot
    // be narrowed is refused while the dialog is still open.
    FNarrow = true;
    const bool ok = Execute(APos, Title, text, Confirm, Show, MinLen);
    FNarrow = false;
    if (ok) {
        std::string error;
        SecureBytes narrowed;
        const bool narrowedOk = NarrowText(text, FCodePage, narrowed, error);
        text.fill(QChar(0));
        text.clear();
        if (!narrowedOk) return false; // cannot happen: the close query checked it
        Pwd = std::move(narrowed);
    }
    return ok;
}

bool TNewPwdDialog::Execute(const QString& Title, QString& Pwd, bool Confirm, bool Show, int MinLen) {
    return Execute(DefaultDialogPos, Title, Pwd, Confirm, Show, MinLen);
}

bool TNewPwdDialog::Execute(const QString& Title, SecureBytes& Pwd, bool Confirm, bool Show, int MinLen) {
    return Execute(DefaultDialogPos, Title, Pwd, Confirm, Show, MinLen);
}

} // namespace quarzel
