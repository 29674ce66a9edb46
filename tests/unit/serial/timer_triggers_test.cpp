/*
 * Tests TimerTriggers, a fixed pool of timers addressed by 16-bit handles. Each timer is armed
 * with a tick count, and takeExpired(now) is polled with a caller-given millisecond time. Time
 * never comes from a real clock; every call passes kStart plus an offset, so results do not depend
 * on when the test runs. The tests cover handle allocation and refusal, how a zero tick count
 * reuses the last length, capping, one-shot firing, and stillExpired. stillExpired tells whether
 * an expiry already taken has since been overtaken by arming or stopping.
 */
#include "serial/timer_triggers.h"

#include "serial/serial_error.h"
#include "serial/tick_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

namespace qlx8::serial {
namespace {

using std::chrono::milliseconds;
using Handles = std::vector<std::uint16_t>;

// A fixed base moment; every time in these tests is this value plus a multiple of kTickLength.
constexpr milliseconds kStart{500'000};

// Taking expiries removes them, so each call reports only timers that ran out since the previous
// take.
Handles expiredHandles(TimerTriggers& timers, milliseconds now) {
    Handles handles;
    for (const TimerTriggers::Expiry& expiry : timers.takeExpired(now))
        handles.push_back(expiry.handle);
    return handles;
}

TEST(TimerTriggersTest, HandlesArePositiveMultiplesOfEightUntilTheSlotsRunOut) {
    TimerTriggers timers;
    std::set<std::uint16_t> seen;
    // Every one of the kMaxTimers slots must yield a distinct, positive multiple of eight; the set
    // size checks distinctness.
    for (std::size_t i = 0; i < TimerTriggers::kMaxTimers; ++i) {
        const std::uint16_t handle = timers.create();
        EXPECT_GT(handle, 0);
        EXPECT_EQ(handle % 8, 0);
        seen.insert(handle);
    }
    EXPECT_EQ(seen.size(), TimerTriggers::kMaxTimers);
    // Once all slots are used, create throws a SerialError carrying ENoFreeTimer instead of
    // returning a handle.
    try {
        timers.create();
        FAIL() << "a handle beyond the last slot";
    } catch (const SerialError& error) {
        EXPECT_EQ(error.code(), ENoFreeTimer::kCode);
    }
}

TEST(TimerTriggersTest, UnknownHandlesAreRefused) {
    TimerTriggers timers;
    const std::uint16_t handle = timers.create();
    // These are refused: 0, handle+1 (not a multiple of eight), handle+8 (shaped like a handle but
    // never created) and 0xFFFF.
    for (const std::uint16_t bad :
         {std::uint16_t{0}, std::uint16_t(handle + 1), std::uint16_t(handle + 8), std::uint16_t{0xFFFF}}) {
        try {
            timers.arm(bad, 10, true, kStart);
            ADD_FAILURE() << "handle " << bad << " was taken";
        } catch (const SerialError& error) {
            EXPECT_EQ(error.code(), EBadTimerHandle::kCode);
        }
    }
}

// Each case arms a fresh timer by its steps and looks at which moments see it expire.
struct ArmStep {
    // A length of 0 reuses the length last set, as the zeroTicks and disarm cases show.
    std::uint32_t ticks;
    // False stops the timer without firing.
    bool activate;
};

struct ArmCase {
    const char* name;
    std::vector<ArmStep> steps;
    milliseconds quietUntil; // not expired at kStart + this - 1 ms
    // When false, the timer must not expire even a billion milliseconds later.
    bool firesAtAll;
};

class TimerArmingTest : public ::testing::TestWithParam<ArmCase> {};

TEST_P(TimerArmingTest, ExpiresOnceAfterItsLength) {
    const ArmCase& c = GetParam();
    TimerTriggers timers;
    const std::uint16_t handle = timers.create();
    // Every step uses kStart as now, so the last activating step fixes when the timer runs out.
    for (const ArmStep& step : c.steps)
        timers.arm(handle, step.ticks, step.activate, kStart);
    if (!c.firesAtAll) {
        EXPECT_EQ(expiredHandles(timers, kStart + milliseconds(1'000'000'000)), Handles{});
        return;
    }
    // Expiry must happen exactly at the length and not 1 ms earlier. Taking it again at three
    // times the length must report nothing, so a timer fires once per arming.
    EXPECT_EQ(expiredHandles(timers, kStart + c.quietUntil - milliseconds(1)), Handles{});
    EXPECT_EQ(expiredHandles(timers, kStart + c.quietUntil), Handles{handle});
    EXPECT_EQ(expiredHandles(timers, kStart + c.quietUntil * 3), Handles{}) << "fired twice";
}

// Reading the cases: arming with 18 and then 0 still expires at 18 ticks. Disarming with 5 and
// then arming with 0 also gives 18, so a disarming call leaves the reload alone. Rearming with 2
// replaces 18. 0xFFFFFFFF is cut to kMaxTicks.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimerArmingTest,
    ::testing::Values(
        ArmCase{"eighteenTicks", {{18, true}}, 18 * kTickLength, true},
        ArmCase{"oneTickRunsAFullTick", {{1, true}}, kTickLength, true},
        ArmCase{"zeroTicksReusesTheReload", {{18, true}, {0, true}}, 18 * kTickLength, true},
        ArmCase{"disarmKeepsTheReload", {{18, true}, {5, false}, {0, true}}, 18 * kTickLength, true},
        ArmCase{"rearmRestartsWithNewLength", {{18, true}, {2, true}}, 2 * kTickLength, true},
        ArmCase{"lengthIsCapped", {{0xFFFFFFFF, true}}, TimerTriggers::kMaxTicks* kTickLength, true},
        ArmCase{"disarmedTimerStaysQuiet", {{18, true}, {18, false}}, {}, false},
        ArmCase{"createdTimerIsInactive", {}, {}, false}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(TimerTriggersTest, ExpiredTimerFiresAgainOnlyAfterRearming) {
    TimerTriggers timers;
    const std::uint16_t first = timers.create();
    const std::uint16_t second = timers.create();
    timers.arm(first, 2, true, kStart);
    timers.arm(second, 4, true, kStart);
    // One take past both lengths returns both timers, in creation order here.
    EXPECT_EQ(expiredHandles(timers, kStart + 10 * kTickLength), (Handles{first, second}));
    EXPECT_EQ(expiredHandles(timers, kStart + 20 * kTickLength), Handles{});
    // Zero reuses the reload of 4 counted from tick 20, so the timer runs out at tick 24.
    timers.arm(second, 0, true, kStart + 20 * kTickLength);
    EXPECT_EQ(expiredHandles(timers, kStart + 24 * kTickLength), Handles{second});
}

// What happens to a timer between its expiry being taken and being handled.
struct AfterExpiryCase {
    const char* name;
    std::vector<ArmStep> steps;
    bool stillNews;
};

class TimerAfterExpiryTest : public ::testing::TestWithParam<AfterExpiryCase> {};

// stillExpired compares a taken Expiry with the timer's present state, and is true only if nothing
// has armed or stopped the timer since.
TEST_P(TimerAfterExpiryTest, AnExpiryOvertakenByArmingOrStoppingIsNoLongerNews) {
    const AfterExpiryCase& c = GetParam();
    TimerTriggers timers;
    const std::uint16_t handle = timers.create();
    timers.arm(handle, 1, true, kStart);
    // One tick armed at kStart runs out exactly one tick later.
    const std::vector<TimerTriggers::Expiry> expired = timers.takeExpired(kStart + kTickLength);
    ASSERT_EQ(expired.size(), 1U);
    for (const ArmStep& step : c.steps)
        timers.arm(handle, step.ticks, step.activate, kStart + kTickLength);
    EXPECT_EQ(timers.stillExpired(expired.front()), c.stillNews);
    // When the last step arms again, the new arming runs out by tick 3 and its own expiry is
    // current. The first expiry stays stale, so each Expiry stands for one particular arming.
    if (!c.steps.empty() && c.steps.back().activate) {
        const std::vector<TimerTriggers::Expiry> again = timers.takeExpired(kStart + 3 * kTickLength);
        ASSERT_EQ(again.size(), 1U) << "the new arming expires in its own right";
        EXPECT_TRUE(timers.stillExpired(again.front()));
        EXPECT_FALSE(timers.stillExpired(expired.front()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerAfterExpiryTest,
                         ::testing::Values(AfterExpiryCase{"untouched", {}, true},
                                           AfterExpiryCase{"rearmed", {{1, true}}, false},
                                           AfterExpiryCase{"rearmedWithTheReload", {{0, true}}, false},
                                           AfterExpiryCase{"stopped", {{0, false}}, false}),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
} // namespace qlx8::serial
