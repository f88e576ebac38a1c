// SPDX-License-Identifier: GPL-3.0-or-later
// Placement, measuring, glyph scaling and the standard message boxes shared by all windows.
#include "app/gui/WindowPlacement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleOption>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <limits>
#include <utility>

#include "app/gui/ReadableIcon.h"
#include "app/gui/TestHooks.h"
#include "app/gui/WindowFit.h"
#include "env/Translate.h"

namespace quarzel {

namespace {

// Decides where windows go and how large they and their glyphs are, and runs the standard message
// boxes. Placement rests on WorkAreaAt, which asks the provider kept here if one is set and the
// screens otherwise. PlaceForm either moves a window at once or leaves a TPlaceOnShow on it that
// centres it when shown; both shrink the window to the work area first and then keep its frame
// inside. Scaling goes through Reaches, which ignores small density differences, and MulDiv, which
// rounds.
TWorkAreaProvider& Provider() {
    static TWorkAreaProvider provider;
    return provider;
}

// For a point on no screen, picks the one with the smallest squared distance. With a screen of
// 1920 x 1080 at the origin, (2000, 1100) is 81 and 21 pixels away, giving 6561 + 441 = 7002. On a
// tie the earlier screen stays; without any screen the result is null.
QScreen* ScreenNearest(const QPoint& p) {
    if (QScreen* s = QGuiApplication::screenAt(p)) return s;
    QScreen* best = QGuiApplication::primaryScreen();
    std::int64_t bestDist = std::numeric_limits<std::int64_t>::max();
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const std::int64_t dx =
            p.x() < g.left() ? g.left() - p.x() : (p.x() > g.right() ? p.x() - g.right() : 0);
        const std::int64_t dy =
            p.y() < g.top() ? g.top() - p.y() : (p.y() > g.bottom() ? p.y() - g.bottom() : 0);
        const std::int64_t d = dx * dx + dy * dy;
        if (d < bestDist) {
            bestDist = d;
            best = s;
        }
    }
    return best;
}

// Where a window that centres itself goes: the middle of the active window's screen (or the
// screen the window was put on).
QPoint CentringPoint(const QWidget* form) {
    if (const QWidget* active = QApplication::activeWindow(); active && active != form)
        return active->frameGeometry().center();
    if (form && form->screen()) return form->screen()->geometry().center();
    if (QScreen* s = QGuiApplication::primaryScreen()) return s->geometry().center();
    return {0, 0};
}

// Keeps the top-left corner so that the frame lies inside the area (at its left or top edge
// when it is no smaller than the area).
QPoint Inside(QPoint pos, QSize frame, const QRect& area) {
    // The outer qMax lets the left edge win. In an area from 0 to 1920, a frame 500 wide at 1700
    // moves to 1420; one 2000 wide would get -80 and is held at 0.
    const int x = qMax(area.left(), qMin(pos.x(), area.x() + area.width() - frame.width()));
    const int y = qMax(area.top(), qMin(pos.y(), area.y() + area.height() - frame.height()));
    return {x, y};
}

// The frame's size around the window: the window system's once it told it, else an estimate.
QSize FrameSize(const QWidget* form) {
    const QMargins f = FrameMarginsOf(form);
    return form->size() + QSize(f.left() + f.right(), f.top() + f.bottom());
}

// Until the window manager has told the frame it put around a shown window, the frame was only
// estimated, and the window manager may still place the window: while it does (the first seconds
// after showing), a window whose known frame reaches out of the work area is fitted again. A user
// who moves it later is not overruled.
class TFrameWatch : public QObject {
  public:
    explicit TFrameWatch(QWidget* form) : QObject(form) {
        setObjectName(QStringLiteral("quarzelFrameWatch"));
        form->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* form = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Show:
            // X11 window managers tell the frame by a property, which Qt turns into no event: it
            // is looked at a few times while the window manager maps the window.
            FSettling = true;
            // On a busy machine the window manager can take seconds: the last look is at 3 s.
            for (int ms : {50, 250, 600, 1000, 2000, 3000})
                QTimer::singleShot(ms, this, [this, form, ms] {
                    Check(form);
                    if (ms == 3000) FSettling = false;
                });
            break;
        case QEvent::Hide:
            FSettling = false;
            break;
        case QEvent::Move:
        case QEvent::Resize:
            Check(form);
            break;
        default:
            break;
        }
        return false;
    }

  private:
    void Check(QWidget* form) {
        if (!FSettling || !form->isVisible() || form->frameGeometry() == form->geometry()) return;
        if (!WorkAreaAt(form->frameGeometry().center()).contains(form->frameGeometry()))
            QTimer::singleShot(0, form, [form] { FitFormToWorkArea(form); });
    }

    bool FSettling = false;
};

void WatchFrame(QWidget* form) {
    if (!form->findChild<QObject*>(QStringLiteral("quarzelFrameWatch"), Qt::FindDirectChildrenOnly))
        new TFrameWatch(form);
}

// Moves the window's top-left corner to Pos, clamped into the work area by its frame size.
// The clamp's margins could leave a window that nearly fills the area partly outside; the
// window never is.
void MoveClamped(QWidget* form, QPoint pos) {
    const QRect area = WorkAreaAt(pos);
    WatchFrame(form);
    FitSizeToWorkArea(form, area);
    const QSize frame = FrameSize(form);
    int x = pos.x(), y = pos.y();
    ClampToWorkArea(x, y, frame.height(), frame.width());
    form->move(Inside(QPoint(x, y), frame, WorkAreaAt(QPoint(x, y))));
}

// Positions a window when it is shown, once its layouts have given it its final size.
class TPlaceOnShow : public QObject {
  public:
    enum TMode { pmCentre, pmClamp };
    // Being a child of the window, the object is freed with it. The name lets ReplacePlacement
    // find it.
    TPlaceOnShow(QWidget* form, TMode mode, QPoint pos) : QObject(form), FMode(mode), FPos(pos) {
        setObjectName(QStringLiteral("quarzelPlaceOnShow"));
        form->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            auto* form = static_cast<QWidget*>(watched);
            if (FMode == pmCentre) {
                const QRect area = WorkAreaAt(CentringPoint(form));
                WatchFrame(form);
                FitSizeToWorkArea(form, area);
                const QSize frame = FrameSize(form);
                form->move(Inside(QPoint(area.x() + (area.width() - frame.width()) / 2,
                                         area.y() + (area.height() - frame.height()) / 2),
                                  frame, area));
            } else {
                MoveClamped(form, FPos);
            }
        }
        return false;
    }

  private:
    TMode FMode;
    QPoint FPos;
};

// Qt calls the filter installed last first, so an older placement left in place would run after
// the new one and win.
void ReplacePlacement(QWidget* form) {
    const auto old =
        form->findChildren<QObject*>(QStringLiteral("quarzelPlaceOnShow"), Qt::FindDirectChildrenOnly);
    for (QObject* o : old)
        delete o;
}

// The application's style, plus the focus frame on push buttons.
class TButtonFocusStyle : public QProxyStyle {
  public:
    void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget) const override {
        // The base style draws first, so that the frame lies on top of the finished button.
        QProxyStyle::drawControl(Element, Option, Painter, Widget);
        if (Element != CE_PushButton || !(Option->state & State_HasFocus)) return;
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(*Option);
        // Some styles draw the focus frame only when this flag is set, which otherwise depends on
        // the user having used the keyboard.
        focus.state |= State_KeyboardFocusChange;
        focus.rect = subElementRect(SE_PushButtonFocusRect, Option, Widget);
        focus.backgroundColor = Option->palette.color(QPalette::Button);
        drawPrimitive(PE_FrameFocusRect, &focus, Painter, Widget);
    }
};

// True when actual is at least percent of reference, without rounding. For 120 percent of 96 the
// limit is 115.2, so 115 fails and 116 passes. A reference of 0 or less gives false, which also
// keeps callers from dividing by it.
bool Reaches(int reference, int actual, int percent) {
    return reference > 0 && 100LL * actual >= static_cast<long long>(percent) * reference;
}

} // namespace

// Multiplies in 64 bits, so the product cannot overflow, and returns -1 for a zero divisor. 15 *
// 120 / 96 is 18 with remainder 72; twice 72 reaches 96, so the result is 19. -5 * 1 / 2 gives -3.
// The quotient itself must fit an int.
int MulDiv(int a, int b, int c) noexcept {
    if (c == 0) return -1;
    const long long n = static_cast<long long>(a) * b;
    long long q = n / c;
    const long long r = n % c;
    // Round halves away from zero.
    if (2 * (r < 0 ? -r : r) >= (c < 0 ? -static_cast<long long>(c) : c)) q += ((n < 0) != (c < 0)) ? -1 : 1;
    return static_cast<int>(q);
}

// An empty function switches back to the real screens.
void SetWorkAreaProvider(TWorkAreaProvider provider) {
    Provider() = std::move(provider);
}

QRect WorkAreaAt(const QPoint& p) {
    if (Provider()) return Provider()(p);
    QScreen* s = ScreenNearest(p);
    // The fixed rectangle stands in when there is no screen at all, so that callers can go on
    // calculating.
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Falls back to the primary screen when the wanted window does not exist. That can be null, so
// callers test the result.
QScreen* MonitorScreen(TDefMonitor monitor) {
    QScreen* primary = QGuiApplication::primaryScreen();
    switch (monitor) {
    case dmActiveForm:
        if (QWidget* w = QApplication::activeWindow(); w && w->screen()) return w->screen();
        break;
    case dmMainForm:
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow*>(w) && w->screen()) return w->screen();
        break;
    case dmDesktop:
    case dmPrimary:
        break;
    }
    return primary;
}

void ClampToWorkArea(int& X, int& Y, int Height, int Width) {
    const QRect area = WorkAreaAt(QPoint(X, Y));
    // Edges as a Windows rectangle gives them: right and bottom lie just outside the area.
    const int left = area.x(), top = area.y();
    const int right = area.x() + area.width(), bottom = area.y() + area.height();
    // In an area of 1920 x 1040, a window of 400 x 200 at (1800, 1000) goes to (1500, 810). Left
    // and top are tested last, so a window too large for the area starts 20 pixels inside them.
    // One that exactly touches the right or bottom edge is not moved.
    if (X + Width > right) X = right - Width - 20;
    if (X < left) X = left + 20;
    if (Y + Height > bottom) Y = bottom - Height - 30;
    if (Y < top) Y = top + 20;
}

void FitSizeToWorkArea(QWidget* Form, const QRect& Area) {
    if (!Form || Area.isEmpty()) return;
    // The frame's share (title bar, borders): the window system's, or estimated before it tells.
    const QSize room = RoomFor(Form, Area, QSize(0, 0));
    const QSize min = Form->minimumSize();
    if (min.width() > room.width() || min.height() > room.height()) Form->setMinimumSize(min.boundedTo(room));
    const QSize size = Form->size();
    if (size.width() > room.width() || size.height() > room.height()) Form->resize(size.boundedTo(room));
}

void FitFormToWorkArea(QWidget* Form) {
    if (!Form) return;
    // Uses the corner of the frame, not of the client area, because move() takes the frame's
    // position.
    MoveClamped(Form, Form->frameGeometry().topLeft());
}

// One negative coordinate is enough to ask for centring, which waits until the window is shown.
// Any other position is applied at once with the present size, so the size should be final by
// then. An earlier placement is dropped in both cases.
void PlaceForm(QWidget* Form, QPoint Pos) {
    if (!Form) return;
    ReplacePlacement(Form);
    if (Pos.x() < 0 || Pos.y() < 0) {
        new TPlaceOnShow(Form, TPlaceOnShow::pmCentre, Pos);
        return;
    }
    MoveClamped(Form, Pos);
}

QPoint ButtonCornerPos(const QWidget* Button, QPoint Offset) {
    if (!Button) return Offset;
    const QRect g = Button->geometry();
    // Adds the width and height instead of using right() and bottom(), which lie one pixel further
    // in. Geometry is relative to the parent, hence the mapping through the parent below.
    const QPoint corner(g.x() + g.width(), g.y() + g.height());
    const QWidget* parent = Button->parentWidget();
    return (parent ? parent->mapToGlobal(corner) : corner) + Offset;
}

namespace {
const QRegularExpression& LineBreak() {
    // Takes CRLF as one break. Counting and width measuring share this expression, so they agree
    // on what a line is.
    static const QRegularExpression re(QStringLiteral("\r\n|\n"));
    return re;
}
} // namespace

// Counts breaks plus one: "a\r\nb\nc" has 3 lines, and an empty text has 1.
int TextLineCount(const QString& Text) {
    int n = 1;
    auto it = LineBreak().globalMatch(Text);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

int MultiLineTextWidth(const QString& Text, const QFontMetrics& Metrics) {
    int width = 0;
    if (Text.isEmpty()) return 0;
    for (const QString& line : Text.split(LineBreak()))
        width = qMax(width, Metrics.horizontalAdvance(line));
    return width;
}

// An empty text has width 0 but still the height of one line.
QSize MultiLineTextSize(const QString& Text, const QFont& Font) {
    const QFontMetrics fm(Font);
    return {MultiLineTextWidth(Text, fm), fm.height() * TextLineCount(Text)};
}

int WindowPixelsPerInch(const QWidget* Window) {
    QScreen* s = Window && Window->screen() ? Window->screen() : QGuiApplication::primaryScreen();
    return s ? qRound(s->logicalDotsPerInch()) : ReferencePixelsPerInch;
}

// Acts from 130 percent on, which is 125 dpi for a reference of 96. It starts from the present
// icon size, so a second call would enlarge again: from 96 to 144, 16 becomes 24, then 36.
void ScaleButtonGlyph(QWidget* Control, int Reference, int Actual) {
    if (!Reaches(Reference, Actual, 130)) return;
    auto* button = qobject_cast<QAbstractButton*>(Control);
    if (!button || button->icon().isNull()) return;
    const QSize old = button->iconSize();
    const QSize size(MulDiv(old.width(), Actual, Reference), MulDiv(old.height(), Actual, Reference));
    const qreal dpr = button->devicePixelRatioF();
    QPixmap pm = button->icon().pixmap(size, dpr);
    const QSize physical = (QSizeF(size) * dpr).toSize();
    // QIcon does not enlarge beyond the sizes it holds, so a smaller pixmap is stretched here. A
    // size of 24 at a pixel ratio of 2 needs 48 physical pixels.
    if (pm.size() != physical) {
        pm = pm.scaled(physical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pm.setDevicePixelRatio(dpr);
    }
    button->setIcon(QIcon(pm));
    button->setIconSize(size);
}

void ScaleChildGlyphs(QWidget* Container, int Reference, int Actual) {
    if (!Container || !Reaches(Reference, Actual, 120)) return;
    // Takes one level at a time and recurses into every child, so buttons inside nested panels are
    // reached as well.
    for (QWidget* child : Container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        ScaleButtonGlyph(child, Reference, Actual);
        ScaleChildGlyphs(child, Reference, Actual);
    }
}

// Changes the list in place, so call it once per list. From 96 to 120, a size of 32 becomes 40;
// below 120 percent the list stays as it is.
void ScaleImageList(TImageList& List, int Reference, int Actual) {
    if (!Reaches(Reference, Actual, 120)) return;
    const QList<QPixmap> copy = std::move(List.Images);
    // A moved-from list has no guaranteed contents, so it is emptied before it is filled again.
    List.Images.clear();
    List.ImageSize = QSize(MulDiv(List.ImageSize.width(), Actual, Reference),
                           MulDiv(List.ImageSize.height(), Actual, Reference));
    for (const QPixmap& image : copy) {
        // The alpha channel plays the part of the mask and is stretched with the image.
        QPixmap scaled = image.isNull()
                             ? QPixmap()
                             : image.scaled(List.ImageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!scaled.isNull()) List.Images.append(scaled);
    }
}

QPixmap StandardPixmap(QStyle::StandardPixmap Kind, int Size) {
    return QApplication::style()->standardIcon(Kind).pixmap(Size, Size);
}

TImageList MessageIcons(int PixelsPerInch) {
    TImageList list;
    list.ImageSize = QSize(32, 32);
    // The order is a contract: TShowMsgDialog picks icons and captions by these positions.
    for (QStyle::StandardPixmap kind : {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                        QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion})
        list.Images << StandardPixmap(kind, 32);
    ScaleImageList(list, ReferencePixelsPerInch, PixelsPerInch);
    return list;
}

QIcon ThemeIcon(const char* Name, QStyle::StandardPixmap Fallback, const QWidget* W) {
    return ReadableIcon(QIcon::fromTheme(QLatin1String(Name), W->style()->standardIcon(Fallback)));
}

// Reaches only the buttons that exist at the time of the call, so call it after the window is
// built. setStyle does not take ownership, so the shared style is not deleted with a button.
void ShowButtonFocus(QWidget* Container) {
    if (!Container) return;
    // One style for all windows, alive as long as the program (the buttons use it until their end).
    static auto* style = new TButtonFocusStyle;
    for (QPushButton* b : Container->findChildren<QPushButton*>())
        b->setStyle(style);
}

void PressSpeedButton(QAbstractButton* Button) {
    if (!Button) return;
    if (Button->isCheckable()) {
        // click() would toggle a button that is already down. setChecked keeps it down but does
        // not emit clicked, so the signal is sent by hand.
        Button->setChecked(true);
        emit Button->clicked(true);
    } else {
        Button->click();
    }
}

int ShowMessageBox(const QString& Title, const QString& Msg, TMsgDlgType DlgType, TDefMonitor Monitor,
                   QPoint Pos, QMessageBox::StandardButtons Buttons) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    switch (DlgType) {
    case mtWarning:
        icon = QMessageBox::Warning;
        caption = QString::fromStdString(ResourceText("Warning"));
        break;
    case mtError:
        icon = QMessageBox::Critical;
        caption = QString::fromStdString(ResourceText("Error"));
        break;
    case mtInformation:
        icon = QMessageBox::Information;
        caption = QString::fromStdString(ResourceText("Information"));
        break;
    case mtConfirmation:
        icon = QMessageBox::Question;
        caption = QString::fromStdString(ResourceText("Confirm"));
        break;
    case mtCustom:
        caption = QGuiApplication::applicationDisplayName();
        break;
    }
    // Decided before the box is built, so that the default button below is chosen from the final
    // set.
    if (Buttons == QMessageBox::NoButton) Buttons = QMessageBox::Ok;
    QMessageBox box(icon, Title.isEmpty() ? caption : Title, Msg, Buttons);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (Buttons.testFlag(QMessageBox::Ok))
        box.setDefaultButton(QMessageBox::Ok);
    else if (Buttons.testFlag(QMessageBox::Yes))
        box.setDefaultButton(QMessageBox::Yes);
    // The screen counts for centring when no other window is active. Unlike in PlaceForm, both
    // coordinates must be negative to centre the box; otherwise it is clamped near Pos.
    if (QScreen* s = MonitorScreen(Monitor)) box.setScreen(s);
    // QMessageBox itself widens the box to the caption's width plus 50 pixels.
    new TPlaceOnShow(&box, Pos.x() < 0 && Pos.y() < 0 ? TPlaceOnShow::pmCentre : TPlaceOnShow::pmClamp, Pos);
    // The return value is not used: the answer is read from the clicked button.
    ExecModal(box);
    // A box closed without a button (Esc with no cancel button) gives its escape button's value.
    const QAbstractButton* clicked = box.clickedButton();
    return clicked ? static_cast<int>(box.standardButton(const_cast<QAbstractButton*>(clicked)))
                   : static_cast<int>(QMessageBox::NoButton);
}

// The empty title makes ShowMessageBox use the caption that belongs to the type.
int InfoMessage(const QString& Msg, TDefMonitor Monitor) {
    return ShowMessageBox(QString(), Msg, mtInformation, Monitor, DefaultDialogPos, QMessageBox::Ok);
}

int ErrorMessage(const QString& Msg, TDefMonitor Monitor) {
    return ShowMessageBox(QString(), Msg, mtError, Monitor, DefaultDialogPos, QMessageBox::Ok);
}

std::string TryFormat(std::string_view Fmt, const std::vector<FormatArg>& Args) {
    return SafeFormat(Fmt, Args);
}

// Goes through UTF-8 and back, so strings among the arguments have to be UTF-8 too.
QString TryFormat(const QString& Fmt, const std::vector<FormatArg>& Args) {
    return QString::fromStdString(SafeFormat(Fmt.toStdString(), Args));
}

} // namespace quarzel
