#include "link_fixture.h"

#include "modbus/frame_codec.h"
#include "traffic/link_log.h"
#include "traffic/traffic_log.h"

#include <set>
#include <sstream>

using namespace qlx8;
using namespace qlx8::test_support;

namespace {

// The link through a Modbus TCP gateway: MBAP frames, no character timing.
class ModbusTcpScan : public LinkFixture {
protected:
    void SetUp() override {
        port.speakModbusTcp(true);
        settings.mode = modbus::Mode::Tcp;
    }
    std::set<std::uint16_t> transactionIds() const {
        std::set<std::uint16_t> ids;
        for (const std::string& frame : port.sent())
            ids.insert(modbus::mbapTransactionId(frame));
        return ids;
    }
};

TEST_F(ModbusTcpScan, AWholeScanRunsWithATransactionIdPerRequest) {
    connect();
    run(120);
    EXPECT_EQ(events.version, "2.20");
    const std::vector<int> steps = readSteps();
    ASSERT_GE(steps.size(), 9u);
    EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 9), concat({{81}, stepRange(0, 6), {12}}));
    EXPECT_EQ(events.foreignValues(), 0);
    EXPECT_EQ(transactionIds().size(), port.sent().size());
    EXPECT_EQ(engine.counters().timeouts, 0);
}

// A late answer comes while the next request waits: thrown away as another transaction's, told
// to the traffic monitor and the link log, never decoded; the scan goes on without a pause.
TEST_F(ModbusTcpScan, ALateAnswerIsThrownAwayAndCountedNeverDecoded) {
    traffic::TrafficLog monitor;
    std::ostringstream text;
    traffic::LinkLog log(text);
    engine.addObserver(&monitor);
    engine.addObserver(&log);
    connect();
    run(120);
    model.poke(0x4700, 999); // what the late answer carries, and later answers too
    port.delayNextReply(15);
    const std::size_t decodedBefore = events.decoded.size();
    run(60);
    EXPECT_EQ(engine.counters().timeouts, 1);
    EXPECT_EQ(engine.counters().strays, 1);
    EXPECT_EQ(monitor.counters().strays, 1);
    EXPECT_NE(text.str().find("qlx8 link: thrown away, wrong transaction id: "), std::string::npos);
    EXPECT_FALSE(timer2.on) << "no pause after a time-out in TCP";
    EXPECT_GT(events.decoded.size(), decodedBefore + 5);
    EXPECT_EQ(events.foreignValues(), 0);
    EXPECT_GT(link.line.knowledge.learnedTimeout, std::chrono::milliseconds(0));
    engine.removeObserver(&monitor);
    engine.removeObserver(&log);
}

} // namespace
