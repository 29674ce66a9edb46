#pragma once

#include "serial/ui_dispatcher.h"
#include "serial/unique_fd.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct pollfd;

namespace qlx8::serial {

// A UiDispatcher whose queue and input watches are run by hand: the thread that
// calls runPending() or pumpUntil() plays the user-interface thread. For tests
// and tools without an event loop.
class ManualDispatcher final : public UiDispatcher {
public:
    ManualDispatcher();

    void post(std::function<void()> task) override;
    std::unique_ptr<InputWatch> watchInput(int fd, std::function<void()> ready) override;

    // Runs the tasks queued now and those they post, one at a time, and the watches
    // whose descriptors have input, until neither is left; returns how many ran.
    std::size_t runPending();

    std::size_t queued() const;

    // Runs tasks and watches as they come until `done()` holds or `limit` passes;
    // returns done(). Checks done() at least every 10 ms, as other threads may make it true.
    template <typename Condition>
    bool pumpUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        return pump(done, limit, kOtherThreadsLook);
    }

    // As pumpUntil(), for a `done()` that only the tasks and watches run here change (a
    // signal handler that sets a flag also makes a watched descriptor readable): between
    // them the thread sleeps on the posting event and the watched descriptors, so it wakes
    // only when there is work.
    template <typename Condition>
    bool runUntil(Condition done, std::chrono::milliseconds limit) {
        return pump(done, limit, std::nullopt);
    }

    // Runs tasks and watches as they come for the whole of `period`.
    void pumpFor(std::chrono::milliseconds period) {
        pumpUntil([] { return false; }, period);
    }

    struct Watch {
        int fd;
        std::function<void()> ready;
        bool enabled = true;
        bool alive = true;
    };

private:
    static constexpr std::chrono::milliseconds kOtherThreadsLook{10};

    // Runs what comes until `done()` holds or `limit` passes, sleeping in between until there
    // is work, and at most `lookEvery` when given.
    template <typename Condition>
    bool pump(Condition& done, std::chrono::milliseconds limit,
              std::optional<std::chrono::milliseconds> lookEvery) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            runPending();
            if (done())
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            // Rounded up: a wait rounded down to nothing would spin until the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            waitForWork(lookEvery ? std::min(left, *lookEvery) : left);
        }
    }

    std::function<void()> take();
    std::vector<std::shared_ptr<Watch>> activeWatches(std::vector<pollfd>& polled);
    std::size_t runReadyWatches();
    // Sleeps until a task is posted, a watched descriptor has input, or `limit` passes.
    void waitForWork(std::chrono::milliseconds limit);

    mutable std::mutex lock_;
    std::deque<std::function<void()>> tasks_;
    UniqueFd postedFd_;                           // eventfd that a post makes readable
    std::vector<std::shared_ptr<Watch>> watches_; // touched only by the pumping thread
};

} // namespace qlx8::serial
