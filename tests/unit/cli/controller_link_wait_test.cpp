#include "cli/controller_link.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <ostream>

namespace qlx8 {
namespace {

// How often the calling thread has gone to sleep and been woken since it started.
long wakeUpsOfThisThread() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// A wait of some hundred milliseconds costs a few wake-ups: one for what ends it, a few more for
// the system calls around it. A pump that looked at the clock in steps would wake dozens of times.
constexpr long kFewWakeUps = 8;

struct WaitCase {
    const char* name;
    std::function<void(cli::ControllerLink&)> wait;
};

void PrintTo(const WaitCase& c, std::ostream* out) {
    *out << c.name;
}

class ControllerLinkWaitTest : public ::testing::TestWithParam<WaitCase> {};

// The link over a pseudo-terminal nobody answers on: while nothing comes and no timer runs out,
// the thread sleeps on the port's descriptors.
TEST_P(ControllerLinkWaitTest, SleepsUntilThePortOrATimerHasSomething) {
    const test_support::PtyPair pty;
    cli::Connection connection;
    connection.port.path = pty.slavePath();
    connection.timeout = std::chrono::milliseconds(275);
    connection.retries = 0;
    cli::ControllerLink link(connection);

    const long before = wakeUpsOfThisThread();
    GetParam().wait(link);
    EXPECT_LE(wakeUpsOfThisThread() - before, kFewWakeUps);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, ControllerLinkWaitTest,
    ::testing::Values(WaitCase{"IdleBetweenSamples",
                               [](cli::ControllerLink& link) {
                                   link.idle(
                                       std::chrono::milliseconds(300), [] { return false; }, -1);
                               }},
                      WaitCase{"ReadThatTimesOut",
                               [](cli::ControllerLink& link) {
                                   const modbus::ReadResult result = link.client().read(0x4700, 1);
                                   ASSERT_FALSE(result.ok());
                                   EXPECT_EQ(result.error->failure, modbus::ClientFailure::NoAnswer);
                               }}),
    [](const ::testing::TestParamInfo<WaitCase>& instance) { return std::string(instance.param.name); });

} // namespace
} // namespace qlx8
