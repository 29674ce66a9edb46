#pragma once

#include "serial/ui_dispatcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace qlx8::serial {

// A UiDispatcher whose queue is run by hand: the thread that calls runPending()
// or pumpUntil() plays the user-interface thread. For tests and tools without
// an event loop.
class ManualDispatcher final : public UiDispatcher {
public:
    void post(std::function<void()> task) override {
        {
            std::lock_guard guard(lock_);
            tasks_.push_back(std::move(task));
        }
        posted_.notify_all();
    }

    // Runs the tasks queued now and those they post, one at a time; returns how many ran.
    std::size_t runPending() {
        std::size_t ran = 0;
        while (std::function<void()> task = take()) {
            task();
            ++ran;
        }
        return ran;
    }

    std::size_t queued() const {
        std::lock_guard guard(lock_);
        return tasks_.size();
    }

    // Runs tasks as they come until `done()` holds or `limit` passes; returns
    // done(). Checks done() at least every 10 ms, as other threads may make it true.
    template <typename Condition>
    bool pumpUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            runPending();
            if (done())
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            std::unique_lock guard(lock_);
            posted_.wait_until(guard, std::min(deadline, now + std::chrono::milliseconds(10)),
                               [this] { return !tasks_.empty(); });
        }
    }

    // Runs tasks as they come for the whole of `period`.
    void pumpFor(std::chrono::milliseconds period) {
        pumpUntil([] { return false; }, period);
    }

private:
    std::function<void()> take() {
        std::lock_guard guard(lock_);
        if (tasks_.empty())
            return {};
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        return task;
    }

    mutable std::mutex lock_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

} // namespace qlx8::serial
