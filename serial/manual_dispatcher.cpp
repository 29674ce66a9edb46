#include "serial/manual_dispatcher.h"

#include "serial/serial_error.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <system_error>
#include <utility>

namespace qlx8::serial {

namespace {

class ManualInputWatch final : public InputWatch {
public:
    explicit ManualInputWatch(std::shared_ptr<ManualDispatcher::Watch> watch) : watch_(std::move(watch)) {}
    ~ManualInputWatch() override { watch_->alive = false; }
    void setEnabled(bool enabled) override { watch_->enabled = enabled; }

private:
    std::shared_ptr<ManualDispatcher::Watch> watch_;
};

} // namespace

ManualDispatcher::ManualDispatcher() : postedFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!postedFd_.valid())
        throw ESystemError(errno, std::system_category().message(errno),
                           "cannot create the dispatcher's event");
}

void ManualDispatcher::post(std::function<void()> task) {
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    // A failure can only be a saturated counter, which is a wake-up already pending.
    const ssize_t written = ::write(postedFd_.get(), &one, sizeof one);
    static_cast<void>(written);
}

std::unique_ptr<InputWatch> ManualDispatcher::watchInput(int fd, std::function<void()> ready) {
    auto watch = std::make_shared<Watch>(Watch{fd, std::move(ready)});
    watches_.push_back(watch);
    return std::make_unique<ManualInputWatch>(std::move(watch));
}

std::size_t ManualDispatcher::runPending() {
    std::size_t ran = 0;
    for (;;) {
        std::size_t round = 0;
        while (std::function<void()> task = take()) {
            task();
            ++round;
        }
        round += runReadyWatches();
        if (round == 0)
            return ran;
        ran += round;
    }
}

std::size_t ManualDispatcher::queued() const {
    std::lock_guard guard(lock_);
    return tasks_.size();
}

std::function<void()> ManualDispatcher::take() {
    std::lock_guard guard(lock_);
    if (tasks_.empty())
        return {};
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
}

// The watches that may be called now, each with its descriptor appended to `polled`; watches
// that were destroyed are dropped.
std::vector<std::shared_ptr<ManualDispatcher::Watch>>
ManualDispatcher::activeWatches(std::vector<pollfd>& polled) {
    std::erase_if(watches_, [](const std::shared_ptr<Watch>& watch) { return !watch->alive; });
    std::vector<std::shared_ptr<Watch>> active;
    for (const std::shared_ptr<Watch>& watch : watches_) {
        if (watch->enabled) {
            polled.push_back({watch->fd, POLLIN, 0});
            active.push_back(watch);
        }
    }
    return active;
}

// Calls each active watch whose descriptor is ready now, once. A call may destroy or pause
// watches, or add new ones, so each is looked at again before it runs.
std::size_t ManualDispatcher::runReadyWatches() {
    std::vector<pollfd> polled;
    const std::vector<std::shared_ptr<Watch>> candidates = activeWatches(polled);
    if (polled.empty() || ::poll(polled.data(), polled.size(), 0) <= 0)
        return 0;
    std::size_t ran = 0;
    for (std::size_t i = 0; i < polled.size(); ++i) {
        const std::shared_ptr<Watch>& watch = candidates[i];
        if (polled[i].revents == 0 || !watch->alive || !watch->enabled)
            continue;
        // A copy, so a watch destroyed by its own call runs to its end.
        const std::function<void()> ready = watch->ready;
        ready();
        ++ran;
    }
    return ran;
}

void ManualDispatcher::waitForWork(std::chrono::milliseconds limit) {
    std::vector<pollfd> polled{{postedFd_.get(), POLLIN, 0}};
    activeWatches(polled);
    const auto timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(limit.count(), INT_MAX));
    if (::poll(polled.data(), polled.size(), timeout) > 0 && polled[0].revents != 0) {
        std::uint64_t count = 0;
        const ssize_t got = ::read(postedFd_.get(), &count, sizeof count);
        static_cast<void>(got);
    }
}

} // namespace qlx8::serial
