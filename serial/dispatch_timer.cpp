#include "serial/dispatch_timer.h"

#include <sys/timerfd.h>

namespace qlx8::serial {

itimerspec runsOnceAfter(std::chrono::nanoseconds in) {
    itimerspec setting{};
    setting.it_value.tv_sec = static_cast<time_t>(in.count() / 1'000'000'000);
    setting.it_value.tv_nsec = static_cast<long>(in.count() % 1'000'000'000);
    if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0)
        setting.it_value.tv_nsec = 1;
    return setting;
}

DispatchTimer::DispatchTimer() : fd_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {}

void DispatchTimer::runOutAfter(std::optional<std::chrono::milliseconds> in, Clock::time_point now) {
    if (!in) {
        // A setting that has run out has stopped by itself.
        if (due_ && *due_ > now) {
            const itimerspec stopped{};
            ::timerfd_settime(fd_.get(), 0, &stopped, nullptr);
        }
        due_.reset();
        return;
    }
    const Clock::time_point wanted = now + *in;
    if (keeps(wanted, now))
        return;
    const itimerspec setting = runsOnceAfter(*in);
    ::timerfd_settime(fd_.get(), 0, &setting, nullptr);
    due_ = wanted;
    setAt_ = now;
}

// The running setting looks no later than `wanted`, and is in the first half of its wait.
bool DispatchTimer::keeps(Clock::time_point wanted, Clock::time_point now) const {
    return due_ && now < *due_ && *due_ <= wanted && now - setAt_ < (*due_ - setAt_) / 2;
}

} // namespace qlx8::serial
