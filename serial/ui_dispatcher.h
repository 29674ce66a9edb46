#pragma once

#include <functional>

namespace qlx8::serial {

// Carries the component's notifications to the user-interface thread. post()
// may be called from any thread and must queue the task to run later on the
// user-interface thread, in posting order, one at a time, and never block: the
// component's threads post and go on.
// The Qt program posts to its event loop; core tests run the queue by hand.
class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;
    virtual void post(std::function<void()> task) = 0;
};

} // namespace qlx8::serial
