#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace qlx8::serial {

// The port's timeout timers. Each has a handle (a positive multiple of 8), a
// reload length in ticks, an expiry time and an active flag. The user-interface
// thread creates and arms them; the dispatcher thread collects the expired ones.
// The list belongs to the component, not to an open port, so handles stay valid
// across close and reopen.
class TimerTriggers {
public:
    static constexpr std::size_t kMaxTimers = 256;
    static constexpr std::uint16_t kHandleStep = 8;
    static constexpr std::uint32_t kMaxTicks = 39045157;

    // Adds an inactive timer; throws ENoFreeTimer when all handles are taken.
    std::uint16_t create();
    // With activate: a non-zero `ticks` becomes the reload length (capped at
    // kMaxTicks) and the timer runs for the reload length from `now`. Without:
    // the timer stops and `ticks` is not stored. Throws EBadTimerHandle for an
    // unknown handle.
    void arm(std::uint16_t handle, std::uint32_t ticks, bool activate, std::chrono::milliseconds now);
    // One expiry of one arming of a timer.
    struct Expiry {
        std::uint16_t handle;
        std::uint64_t arming;
    };
    // The active timers whose time has come, in creation order; each becomes
    // inactive, so it is reported once per arming.
    std::vector<Expiry> takeExpired(std::chrono::milliseconds now);
    // Whether the timer of `expiry` has been neither armed nor stopped since it
    // expired: only then is the expiry still news. An expiry is reported on
    // another thread than the one that arms, so it may have been overtaken by
    // a re-arming (say, by the data-available handler) before it is handled.
    bool stillExpired(const Expiry& expiry) const;
    // Every active timer runs for its reload length again from `now` (a network port's
    // timers, held while it connected, start over once it is connected).
    void restartRunning(std::chrono::milliseconds now);
    // When the earliest active timer runs out; nullopt when none is active.
    std::optional<std::chrono::milliseconds> nextExpiry() const;

private:
    struct Timer {
        std::uint16_t handle;
        std::uint32_t reloadTicks = 0;
        std::chrono::milliseconds expiry{0};
        bool active = false;
        std::uint64_t arming = 0; // counts the calls of arm()
    };

    mutable std::mutex lock_;
    std::vector<Timer> timers_;
};

} // namespace qlx8::serial
