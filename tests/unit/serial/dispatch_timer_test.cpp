#include "serial/dispatch_timer.h"

#include <gtest/gtest.h>

#include <sys/timerfd.h>

#include <chrono>
#include <optional>

namespace qlx8::serial {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

milliseconds remaining(const DispatchTimer& timer) {
    itimerspec setting{};
    EXPECT_EQ(::timerfd_gettime(timer.fd(), &setting), 0);
    return std::chrono::duration_cast<milliseconds>(std::chrono::seconds(setting.it_value.tv_sec) +
                                                    std::chrono::nanoseconds(setting.it_value.tv_nsec));
}

// A timer running for a second is asked again: a later look is skipped in the first half of
// its wait and taken in the second, an earlier one always, and a stop stops it. The running
// setting's remaining time shows which one the timerfd holds.
TEST(DispatchTimerTest, ALaterLookMovesTheTimerOnlyInTheSecondHalfOfItsWait) {
    const struct {
        const char* name;
        milliseconds askedAfter;
        std::optional<milliseconds> in;
        milliseconds least;
        milliseconds most;
    } cases[] = {
        {"later, in the first half: kept", 400ms, 3000ms, 1ms, 1000ms},
        {"later, in the second half: moved", 600ms, 3000ms, 1001ms, 3000ms},
        {"later, after running out: set", 1200ms, 3000ms, 1001ms, 3000ms},
        {"earlier: moved", 100ms, 200ms, 1ms, 200ms},
        {"stopped", 100ms, std::nullopt, 0ms, 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchTimer timer;
        ASSERT_TRUE(timer.valid());
        const auto start = DispatchTimer::Clock::now();
        timer.runOutAfter(1000ms, start);
        timer.runOutAfter(c.in, start + c.askedAfter);
        const milliseconds left = remaining(timer);
        EXPECT_GE(left, c.least);
        EXPECT_LE(left, c.most);
    }
}

} // namespace
} // namespace qlx8::serial
