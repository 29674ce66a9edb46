/*
 * Keeps a top-level window and its frame inside its screen's available area. keepInRoom attaches a
 * RoomKeeper, owned by the window, that watches its show, paint, move and resize events. Each fit
 * caps the window's maximum size at its room and moves it back inside. The room is the screen's
 * available geometry less the frame, which frameOf reads from the real frame once the window
 * manager has added one and otherwise estimates from the style.
 */
#include "device/window_room.h"

#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace qlx8::device {

namespace {

// What usual window managers draw: a title bar of 20 to 30 pixels, a thin border.
constexpr int kLeastTitleBar = 30;
constexpr int kBorder = 4;

// Until the window manager adds its frame, frameGeometry has the window's own size, so any
// difference means the real frame is known.
bool framed(const QWidget& window) {
    return window.frameGeometry().size() != window.size();
}

// Fits its window into the room each time it is shown, and again after it is first painted and
// after each move or resize until the window manager has framed it: by then the manager has
// placed the window, and the real frame corrects the estimate.
class RoomKeeper : public QObject {
public:
    // Parented to the window, so the keeper is deleted with it and the bare new in keepInRoom
    // needs no matching delete.
    explicit RoomKeeper(QWidget& window) : QObject(&window), window_(window) {
        window_.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // The maximum from before the first fit is kept, since every fit overwrites the
            // maximum size with the room.
            if (!ownMaximum_.isValid())
                ownMaximum_ = window_.maximumSize();
            painted_ = false;
            fit();
            break;
        case QEvent::Paint:
            if (!painted_) {
                painted_ = true;
                // Only the first paint after each show refits, because later paints come with no
                // new placement.
                fitLater();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (!settled_)
                fitLater();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void fitLater() {
        // Queued so the fit runs after the current event is handled; a window hidden by then is
        // skipped.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (window_.isVisible())
                    fit();
            },
            Qt::QueuedConnection);
    }

    void fit() {
        const QRect room = windowRoom(window_);
        // expandedTo lets the minimum win over a smaller room, and boundedTo then applies the
        // window's own cap: room 1912x1046 with minimum 2000x300 gives 2000x1046.
        window_.setMaximumSize(room.size().expandedTo(window_.minimumSize()).boundedTo(ownMaximum_));
        const QMargins frame = frameOf(window_);
        const QRect inside = placedInRoom(window_.geometry(), room);
        if (inside.topLeft() != window_.geometry().topLeft())
            window_.move(inside.topLeft() - QPoint(frame.left(), frame.top()));
        // Once the window is framed, later moves and resizes no longer refit it.
        settled_ = framed(window_);
    }

    QWidget& window_;
    QSize ownMaximum_;
    bool painted_ = false;
    bool settled_ = false;
};

} // namespace

QMargins estimatedFrame(const QStyle& style) {
    const int titleBar = std::max(style.pixelMetric(QStyle::PM_TitleBarHeight), kLeastTitleBar);
    return {kBorder, titleBar + kBorder, kBorder, kBorder};
}

QMargins frameOf(const QWidget& window) {
    if (!framed(window))
        return estimatedFrame(*window.style());
    const QRect outside = window.frameGeometry();
    const QRect inside = window.geometry();
    return {inside.left() - outside.left(), inside.top() - outside.top(), outside.right() - inside.right(),
            outside.bottom() - inside.bottom()};
}

QRect windowRoom(const QRect& available, const QMargins& frame) {
    return available.marginsRemoved(frame);
}

QRect windowRoom(const QWidget& window) {
    return windowRoom(window.screen()->availableGeometry(), frameOf(window));
}

// Right and bottom are clamped first so that left and top win: with a room from x 0 to 999, a
// 100-wide window at 950 moves to 900, while a 1200-wide one first moves to -200 and then back to
// 0.
QRect placedInRoom(const QRect& inside, const QRect& room) {
    QRect placed = inside;
    placed.moveRight(std::min(placed.right(), room.right()));
    placed.moveBottom(std::min(placed.bottom(), room.bottom()));
    placed.moveLeft(std::max(placed.left(), room.left()));
    placed.moveTop(std::max(placed.top(), room.top()));
    return placed;
}

void keepInRoom(QWidget& window) {
    new RoomKeeper(window);
}

} // namespace qlx8::device
