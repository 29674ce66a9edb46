/*
 * Closes a window when an unmodified Esc press reaches the window itself; the filter object is a
 * child of the window, so the window owns and deletes it.
 */
#include "device/escape_closes.h"

#include <QKeyEvent>

namespace qlx8::device {

namespace {

// Sees the key events that the window's controls passed on to it.
class EscapeCloses : public QObject {
public:
    explicit EscapeCloses(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        // Returning true consumes the press, so the window's own key handling never sees it.
        window_->close();
        return true;
    }

private:
    QWidget* window_;
};

} // namespace

void closeOnEscape(QWidget* window) {
    window->installEventFilter(new EscapeCloses(window));
}

} // namespace qlx8::device
