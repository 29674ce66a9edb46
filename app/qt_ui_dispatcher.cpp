#include "app/qt_ui_dispatcher.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

namespace qlx8::app {

namespace {

// A socket notifier on the device. It is only paused and left to the event loop to delete
// when the watch ends, as the watch may end inside the notifier's own signal.
class QtInputWatch final : public serial::InputWatch {
public:
    QtInputWatch(int fd, std::function<void()> ready, QObject* context)
        : notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, context)) {
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_,
                         [ready = std::move(ready)] { ready(); });
    }
    ~QtInputWatch() override {
        if (notifier_) {
            notifier_->setEnabled(false);
            notifier_->deleteLater();
        }
    }
    QtInputWatch(const QtInputWatch&) = delete;
    QtInputWatch& operator=(const QtInputWatch&) = delete;

    void setEnabled(bool enabled) override {
        if (notifier_)
            notifier_->setEnabled(enabled);
    }

private:
    QPointer<QSocketNotifier> notifier_; // the context owns it, and may be gone first
};

} // namespace

void QtUiDispatcher::post(std::function<void()> task) {
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

std::unique_ptr<serial::InputWatch> QtUiDispatcher::watchInput(int fd, std::function<void()> ready) {
    return std::make_unique<QtInputWatch>(fd, std::move(ready), context_);
}

} // namespace qlx8::app
