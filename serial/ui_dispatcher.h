#pragma once

#include <functional>
#include <memory>

namespace qlx8::serial {

// A descriptor watched for input on the user-interface thread (see UiDispatcher::watchInput).
class InputWatch {
public:
    virtual ~InputWatch() = default;
    // A paused watch does not call; resumed, it calls again while input waits.
    virtual void setEnabled(bool enabled) = 0;
};

// Carries the component's notifications to the user-interface thread. post()
// may be called from any thread and must queue the task to run later on the
// user-interface thread, in posting order, one at a time, and never block: the
// component's threads post and go on.
// watchInput() lets the user-interface thread itself wait for a device's input,
// so an answer wakes that thread directly instead of a thread that passes it on.
// The Qt program posts to its event loop and watches with a socket notifier; core
// tests and the command-line tool run the queue and the watches by hand.
class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;
    virtual void post(std::function<void()> task) = 0;
    // Calls `ready` on the user-interface thread whenever `fd` has input, has hung up
    // or failed, until the watch is destroyed. Called, paused and destroyed on that
    // thread; destroying it from inside `ready` is allowed. `ready` must read the input
    // or pause the watch, or it is called again at once.
    virtual std::unique_ptr<InputWatch> watchInput(int fd, std::function<void()> ready) = 0;
};

} // namespace qlx8::serial
