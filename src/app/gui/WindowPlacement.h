// SPDX-License-Identifier: GPL-3.0-or-later
// Routines all windows share: keeping windows inside the work area, placing dialogs, measuring
// multi-line texts, enlarging glyphs on dense screens, the standard message boxes, safe formatting.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QList>
#include <QMessageBox>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStyle>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "filetransfer/FileErrors.h"

class QAbstractButton;
class QScreen;
class QWidget;

namespace quarzel {

// Passed as a position, asks for a place in the middle of the screen.
inline constexpr QPoint DefaultDialogPos{-1, -1};

// Which monitor a message box opens on.
enum TDefMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };

// Message types, in the order the icon lists of the dialogs use (0 warning ... 3 confirmation).
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Font styles of a caption (bit set).
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

// Reference pixel density of all designed sizes.
inline constexpr int ReferencePixelsPerInch = 96;

// a * b / c rounded to the nearest integer (halves away from zero); -1 when c is 0.
int MulDiv(int a, int b, int c) noexcept;

// The work area (screen rectangle without panels and docks) of the screen nearest to a point.
// Tests replace the screens with a provider of their own; an empty provider restores them.
using TWorkAreaProvider = std::function<QRect(const QPoint&)>;
void SetWorkAreaProvider(TWorkAreaProvider provider);
QRect WorkAreaAt(const QPoint& p);
// The screen a monitor choice names (never null while a QGuiApplication exists).
QScreen* MonitorScreen(TDefMonitor monitor);

// Moves (X, Y) so that a window of the given size lies inside the work area of the screen
// nearest to the point: 20 pixels from the left, right and top edges, 30 from the bottom edge
// when it had to be moved.
void ClampToWorkArea(int& X, int& Y, int Height, int Width);
// Shrinks a window larger than the area to fit it (lowering its minimum size where needed);
// a window that fits keeps its size.
void FitSizeToWorkArea(QWidget* Form, const QRect& Area);
// ClampToWorkArea over the window's own position and frame size; a window larger than the work
// area is first shrunk to fit it, and the window always ends inside it.
void FitFormToWorkArea(QWidget* Form);
// A point with a negative coordinate centres the window on the screen when shown; otherwise the
// window's top-left corner goes to the point, clamped into the work area. Either way a window
// larger than the work area is shrunk to fit it.
void PlaceForm(QWidget* Form, QPoint Pos);
// The button's bottom-right corner in screen coordinates, plus the offset.
QPoint ButtonCornerPos(const QWidget* Button, QPoint Offset = {0, 0});

// Lines are separated by "\r\n" (also "\n" alone, the form our catalogs use).
int TextLineCount(const QString& Text);
// Width of the widest line; 0 for an empty text.
int MultiLineTextWidth(const QString& Text, const QFontMetrics& Metrics);
// Width of the widest line, and the line height of "X" times the number of lines.
QSize MultiLineTextSize(const QString& Text, const QFont& Font);

// The density beyond what Qt's device pixel ratio already covers: the logical pixels per inch of
// the window's screen (96 on a normally set up screen, whatever its physical density).
int WindowPixelsPerInch(const QWidget* Window);
// Enlarges the icon of a push or tool button by actual/reference from 130 % on; other controls
// are left alone.
void ScaleButtonGlyph(QWidget* Control, int Reference, int Actual);
// ScaleButtonGlyph on every control inside, recursively, from 120 % on.
void ScaleChildGlyphs(QWidget* Container, int Reference, int Actual);

// A list of equally sized images (icons of the dialogs).
struct TImageList {
    QSize ImageSize{16, 16};
    QList<QPixmap> Images;
    int Count() const { return static_cast<int>(Images.size()); }
};
// From 120 % on, the images are stretched to the enlarged image size; an image that cannot be
// rebuilt is dropped.
void ScaleImageList(TImageList& List, int Reference, int Actual);

// The icon theme's icon of that name, or the style's standard pixmap where the theme has none.
QIcon ThemeIcon(const char* Name, QStyle::StandardPixmap Fallback, const QWidget* W);

// The style's standard icon of that kind as a square pixmap of Size pixels.
QPixmap StandardPixmap(QStyle::StandardPixmap Kind, int Size);
// The icons of the message dialogs in TMsgDlgType order (warning, error, information,
// confirmation) at 32 pixels, scaled as ScaleImageList does for a window of PixelsPerInch.
TImageList MessageIcons(int PixelsPerInch);

// Gives the push buttons inside a frame around their caption while they have the keyboard focus:
// the toolkit's own style draws a default button the same with and without it.
void ShowButtonFocus(QWidget* Container);

// Sets the button down (checked when it is checkable), then fires its click.
void PressSpeedButton(QAbstractButton* Button);

// The toolkit's message box, on top, modal; the default button is OK when the set has it, else
// Yes. Only a point with both coordinates negative centres the box; otherwise the point is clamped
// into the work area and becomes the top-left corner. A non-empty title becomes the caption.
// Returns the QMessageBox::StandardButton pressed.
int ShowMessageBox(const QString& Title, const QString& Msg, TMsgDlgType DlgType, TDefMonitor Monitor,
                   QPoint Pos, QMessageBox::StandardButtons Buttons);
int InfoMessage(const QString& Msg, TDefMonitor Monitor = dmActiveForm);
int ErrorMessage(const QString& Msg, TDefMonitor Monitor = dmActiveForm);

// printf-like formatting that never fails: a format that does not fit its arguments gives
// "Format error: " (translated) followed by the format text.
std::string TryFormat(std::string_view Fmt, const std::vector<FormatArg>& Args);
QString TryFormat(const QString& Fmt, const std::vector<FormatArg>& Args);

} // namespace quarzel
