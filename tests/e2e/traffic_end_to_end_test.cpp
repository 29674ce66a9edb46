/*
 * Runs the program against a simulator while a traffic log watches the transaction engine, then
 * has the simulator spoil an answer. Each case names the framing, the simulator's fault command,
 * the outcome to expect for the spoiled transaction and the texts accepted for it. The test finds
 * that record in the log's ring and checks its wording and its kept frames. It then waits for the
 * scan to carry on with answers and compares the log's counters with the engine's.
 */
#include "tests/support/program_driver.h"
#include "tests/support/sim_process.h"
#include "traffic/traffic_log.h"
#include "traffic/transaction_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace qlx8;

namespace {

// Passed both to the simulator and to ProgramDriver, so that the two meet on the same port.
constexpr int kSimPort = 8;

struct FaultCase {
    const char* name;
    bool ascii;
    const char* fault; // control command
    // The outcome used to find the spoiled transaction in the ring.
    modbus::TransactionOutcome outcome;
    // What the monitor says; a corrupted ASCII digit may also stop being a hex digit.
    std::vector<std::string> said;
};

// Empty, because each case starts its own simulator in its own framing inside the test.
class TrafficEndToEnd : public ::testing::TestWithParam<FaultCase> {};

// The monitor watches the real engine over the real serial component: a fault the simulator
// puts on the line shows as its transaction with the reason in words, and the scan goes on.
TEST_P(TrafficEndToEnd, ShowsTheFaultWithItsReason) {
    const FaultCase& c = GetParam();
    test_support::SimProcess sim(QLX8_SIM,
                                 {"--com", std::to_string(kSimPort), "--mode", c.ascii ? "ascii" : "rtu"});
    // Declared before program, so it is destroyed after program; it is also removed as an observer
    // before the test ends.
    traffic::TrafficLog log; // outlives the engine that watches it
    test_support::ProgramDriver program(kSimPort, c.ascii, sim.portsDir());
    program.controller.engine().addObserver(&log);
    program.controller.StartBtClick();
    ASSERT_TRUE(program.state.link.connected) << (program.warnings.empty() ? "" : program.warnings.front());
    // Waits for five answers first, so the fault lands in a scan that is already running; on
    // failure, the request count shows whether any request went out.
    ASSERT_TRUE(program.runUntil([&] { return log.counters().answers >= 5; }))
        << program.controller.trafficSummary() << " " << log.counters().requests;

    ASSERT_EQ(sim.control(c.fault), "ok");
    // Returns the first record in the ring with the case's outcome, or null while none has been
    // logged yet.
    const auto faulty = [&] {
        for (std::size_t i = 0; i < log.ring().size(); ++i)
            if (log.ring().at(i).outcome == c.outcome)
                return &log.ring().at(i);
        return static_cast<const traffic::TrafficRecord*>(nullptr);
    };
    ASSERT_TRUE(program.runUntil([&] { return faulty() != nullptr; }))
        << traffic::outcomeText(log.ring().at(0));
    const traffic::TrafficRecord& record = *faulty();
    const std::string said = traffic::outcomeText(record);
    // The text must be one of the case's accepted texts, e.g. "bad frame: CRC mismatch" for a
    // corrupted RTU answer.
    EXPECT_NE(std::find(c.said.begin(), c.said.end(), said), c.said.end()) << said;
    EXPECT_EQ(record.requestFrame.empty(), false);
    EXPECT_EQ(record.received.empty(), false) << "what arrived is kept for the raw view";

    // More than three records past this point, with the newest an Answer, shows that polling
    // resumed after the fault.
    const std::size_t seen = log.ring().size();
    EXPECT_TRUE(program.runUntil([&] {
        return log.ring().size() > seen + 3 &&
               log.ring().at(log.ring().size() - 1).outcome == modbus::TransactionOutcome::Answer;
    })) << "the scan goes on";
    const modbus::LinkCounters& engine = program.controller.engine().counters();
    // The log must count exactly the requests, bad frames and time-outs that the engine counted.
    EXPECT_EQ(log.counters().requests, engine.requests);
    EXPECT_EQ(log.counters().badFrames, engine.badFrames);
    EXPECT_EQ(log.counters().timeouts, engine.timeouts);

    // Detached before the start button is pressed again, so the log receives nothing from what
    // follows.
    program.controller.engine().removeObserver(&log);
    program.controller.StartBtClick();
}

using modbus::TransactionOutcome;

// The expected exception texts are the standard Modbus names of exception codes 02 and 03.
INSTANTIATE_TEST_SUITE_P(Faults, TrafficEndToEnd,
                         ::testing::Values(FaultCase{"RtuCorrupt",
                                                     false,
                                                     "fault corrupt 1",
                                                     TransactionOutcome::BadFrame,
                                                     {"bad frame: CRC mismatch"}},
                                           FaultCase{
                                               "AsciiCorrupt",
                                               true,
                                               "fault corrupt 1",
                                               TransactionOutcome::BadFrame,
                                               {"bad frame: LRC mismatch", "bad frame: not a hex digit"}},
                                           FaultCase{"AsciiWrongStation",
                                                     true,
                                                     "fault wrong-address 1",
                                                     TransactionOutcome::BadFrame,
                                                     {"bad frame: wrong station 2"}},
                                           FaultCase{"RtuException",
                                                     false,
                                                     "fault exception 2 1",
                                                     TransactionOutcome::Exception,
                                                     {"exception 02 illegal data address"}},
                                           FaultCase{"AsciiException",
                                                     true,
                                                     "fault exception 3 1",
                                                     TransactionOutcome::Exception,
                                                     {"exception 03 illegal data value"}}),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
