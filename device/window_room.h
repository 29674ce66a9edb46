#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QStyle;
class QWidget;

namespace qlx8::device {

// The frame a window manager draws around a window that it has not framed yet: a title bar as
// high as the style's (and at least as high as a usual manager's) above, a border on each side.
QMargins estimatedFrame(const QStyle& style);

// The frame around a window: the real one once the window manager has framed it, else the estimate.
QMargins frameOf(const QWidget& window);

// The room a window has on its screen: the screen's available area (panels excluded) less the
// window's frame, as the rectangle the inside of the window may cover.
QRect windowRoom(const QRect& available, const QMargins& frame);

// The room of a window on the screen it is on.
QRect windowRoom(const QWidget& window);

// Where the inside of a window goes so that it lies in the room, moved as little as possible;
// one larger than the room sits at the room's top left.
QRect placedInRoom(const QRect& inside, const QRect& room);

// Keeps a top-level window and its frame on its screen: a window that can be resized is capped
// at its room and shrunk when larger, and each time it is shown it is moved back inside.
// Checked again when the window manager has framed it, since only then is the frame known.
void keepInRoom(QWidget& window);

} // namespace qlx8::device
