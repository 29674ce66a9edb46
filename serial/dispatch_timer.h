#pragma once

#include "serial/unique_fd.h"

#include <time.h>

#include <chrono>
#include <optional>

namespace qlx8::serial {

// A timerfd setting that runs out once, after `in` (or at `in` since the clock's epoch with
// TFD_TIMER_ABSTIME). Zero is made a nanosecond, as zero would stop the timer.
itimerspec runsOnceAfter(std::chrono::nanoseconds in);

// The timer the dispatcher thread sleeps on: a timerfd that runs out when the
// dispatcher is to look at the port's timers. Setting it is a system call, and
// a time-out re-armed for every request would move it on every transaction. So
// a setting that looks no sooner than the one running is skipped while that one
// is in the first half of its wait: a request in the second half moves it on,
// so a steady stream of requests neither wakes the dispatcher nor sets the timer
// for each of them; when none comes, the dispatcher looks once at the earlier
// time and sets it afresh. A look is never later than asked for.
// Not thread-safe: the owner serialises the calls.
class DispatchTimer {
public:
    using Clock = std::chrono::steady_clock;

    // Check valid(): the timerfd may not have been created.
    DispatchTimer();

    bool valid() const { return fd_.valid(); }
    // Readable once the timer has run out; reading it clears that.
    int fd() const { return fd_.get(); }

    // Has the timer run out `in` after `now` (zero: at once), or no sooner than that
    // when the running setting is kept; nullopt stops it.
    void runOutAfter(std::optional<std::chrono::milliseconds> in, Clock::time_point now);

private:
    bool keeps(Clock::time_point wanted, Clock::time_point now) const;

    UniqueFd fd_;
    std::optional<Clock::time_point> due_; // when the running setting runs out; nullopt: stopped
    Clock::time_point setAt_{};
};

} // namespace qlx8::serial
