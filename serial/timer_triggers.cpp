/*
 * Keeps up to kMaxTimers countdown timers measured in 55 ms ticks, all behind one mutex. create
 * hands out handles; arm starts, restarts or stops a timer; takeExpired collects the timers whose
 * deadline passed together with their arming count. stillExpired then checks that a collected
 * timer was not re-armed meanwhile, and nextExpiry gives the earliest deadline to wait for.
 */
#include "serial/timer_triggers.h"

#include "serial/serial_error.h"
#include "serial/tick_clock.h"

#include <algorithm>
#include <string>

namespace qlx8::serial {

std::uint16_t TimerTriggers::create() {
    std::lock_guard guard(lock_);
    if (timers_.size() >= kMaxTimers)
        throw ENoFreeTimer("all " + std::to_string(kMaxTimers) + " timer handles are in use");
    // Timers are never removed, so each handle is a distinct multiple of kHandleStep: the third
    // timer created gets 3 * kHandleStep.
    const auto handle = static_cast<std::uint16_t>((timers_.size() + 1) * kHandleStep);
    timers_.push_back(Timer{handle});
    return handle;
}

void TimerTriggers::arm(std::uint16_t handle, std::uint32_t ticks, bool activate,
                        std::chrono::milliseconds now) {
    std::lock_guard guard(lock_);
    auto timer =
        std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.handle == handle; });
    if (timer == timers_.end())
        throw EBadTimerHandle("no timer has handle " + std::to_string(handle));
    // Every arm call, stops included, bumps the count, so stillExpired can tell a collected expiry
    // from one a later call made stale.
    ++timer->arming;
    if (!activate) {
        timer->active = false;
        return;
    }
    // A count of 0 keeps the previous length; larger counts are capped at kMaxTicks. Armed for 3
    // ticks, a timer runs out 165 ms after now.
    if (ticks != 0)
        timer->reloadTicks = std::min(ticks, kMaxTicks);
    // The full length counts from the moment of arming rather than from the
    // last tick boundary, so a one-tick timer never runs out almost at once.
    timer->expiry = now + timer->reloadTicks * kTickLength;
    timer->active = true;
}

std::vector<TimerTriggers::Expiry> TimerTriggers::takeExpired(std::chrono::milliseconds now) {
    std::lock_guard guard(lock_);
    std::vector<Expiry> expired;
    for (Timer& timer : timers_) {
        if (timer.active && now >= timer.expiry) {
            // Disarming as it is collected reports each arming once.
            timer.active = false;
            expired.push_back({timer.handle, timer.arming});
        }
    }
    return expired;
}

bool TimerTriggers::stillExpired(const Expiry& expiry) const {
    std::lock_guard guard(lock_);
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& timer) {
        return timer.handle == expiry.handle && timer.arming == expiry.arming && !timer.active;
    });
}

void TimerTriggers::restartRunning(std::chrono::milliseconds now) {
    std::lock_guard guard(lock_);
    for (Timer& timer : timers_) {
        if (timer.active)
            timer.expiry = now + timer.reloadTicks * kTickLength;
    }
}

std::optional<std::chrono::milliseconds> TimerTriggers::nextExpiry() const {
    std::lock_guard guard(lock_);
    std::optional<std::chrono::milliseconds> earliest;
    for (const Timer& timer : timers_) {
        if (timer.active && (!earliest || timer.expiry < *earliest))
            earliest = timer.expiry;
    }
    return earliest;
}

} // namespace qlx8::serial
