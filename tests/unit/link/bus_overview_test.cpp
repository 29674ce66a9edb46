#include "link_fixture.h"

#include "device/bus_overview.h"
#include "device/value_format.h"
#include "sim/register_table.h"
#include "sim/settings_word.h"

#include <algorithm>
#include <memory>

using namespace qlx8;
using namespace qlx8::test_support;
using device::BusOverview;
using device::BusRow;

namespace {

// A line of three controllers in RTU, at stations 1 (the one the scan polls), 2 and 5, each with
// present values, set values and status bits of its own; nobody answers at station 9.
class BusOverviewTest : public ::testing::Test {
protected:
    static constexpr int kScanned = 1;
    static constexpr int kSilent = 9;

    struct Station {
        explicit Station(int address) : model(configAt(address)), server(model) {
            for (std::uint16_t n = 0; n < device::kMaxChannels; ++n) {
                model.poke(device::kPresentValueBase + n, static_cast<std::uint16_t>(address * 1000 + n));
                model.poke(device::kPresentValueBase + 8 + n, static_cast<std::uint16_t>(address * 100 + n));
                model.poke(device::kStatusBitsBase + n, static_cast<std::uint16_t>(address + n));
            }
        }
        static sim::ModelConfig configAt(int address) {
            sim::ModelConfig config;
            config.line.mode = modbus::Mode::Rtu;
            config.line.sevenDataBits = false;
            config.line.stationAddress = address;
            return config;
        }
        sim::RegisterModel model;
        sim::ModbusServer server;
    };

    BusOverviewTest() {
        settings.mode = modbus::Mode::Rtu;
        port.OnTrigger = [this](std::uint16_t msg, std::uint16_t handle, std::uint16_t data) {
            engine.SerialPort1Trigger(msg, handle, data);
        };
        overview.setStations({kScanned, 2, 5, kSilent});
    }

    void connect() {
        connectOverMemory(port, link, engine);
        overview.follow();
    }
    void disconnect() {
        modbus::endLink(link);
        link.jobs.failAll();
        port.setOpen(false);
        overview.follow();
    }
    void run(int ticks) { runTicks(port, engine, timer2, ticks); }
    // Background reads sent so far.
    long overviewReads() const {
        return std::ranges::count_if(events.diagnostics,
                                     [](const std::string& line) { return line.starts_with("Read job"); });
    }
    long scanReads() const {
        return std::ranges::count_if(
            events.diagnostics, [](const std::string& line) { return line.starts_with("Read iScanStep"); });
    }
    // The reading of a row, against what its own station's registers hold now.
    static void expectReadingOf(const BusRow& row, const sim::RegisterModel& model) {
        ASSERT_TRUE(row.reading) << "station " << row.address;
        for (std::uint16_t n = 0; n < device::kMaxChannels; ++n) {
            EXPECT_EQ(row.reading->presentValues[n], model.peek(device::kPresentValueBase + n));
            EXPECT_EQ(row.reading->setValues[n], model.peek(device::kPresentValueBase + 8 + n));
            EXPECT_EQ(row.reading->statusBits[n], model.peek(device::kStatusBitsBase + n));
        }
    }

    std::vector<std::unique_ptr<Station>> stations = [] {
        std::vector<std::unique_ptr<Station>> all;
        for (const int address : {kScanned, 2, 5})
            all.push_back(std::make_unique<Station>(address));
        return all;
    }();
    sim::InMemoryPort port{{stations[0]->server, stations[1]->server, stations[2]->server}};
    modbus::LinkState link;
    model::ProgramData program;
    RecordingEvents events;
    RecordingTimer timer1{true};
    RecordingTimer timer2;
    modbus::LinkSettings settings;
    modbus::TransactionEngine engine{link, port, events, program, timer1, timer2, settings};
    int changes = 0;
    BusOverview overview{link, [this] { ++changes; }};
};

// Every row shows what its own station holds, the rows are polled in turn, a station nobody
// answers at never shows anything, and the scan's controller never looks silent for it.
TEST_F(BusOverviewTest, EachRowShowsItsOwnStationsRegistersInTurn) {
    overview.setOpen(true);
    EXPECT_FALSE(overview.polling()) << "not connected yet";
    connect();
    ASSERT_TRUE(overview.polling());
    run(6000);

    expectReadingOf(*overview.row(kScanned), stations[0]->model);
    expectReadingOf(*overview.row(2), stations[1]->model);
    expectReadingOf(*overview.row(5), stations[2]->model);
    for (const int address : {kScanned, 2, 5}) {
        const BusRow& row = *overview.row(address);
        EXPECT_TRUE(row.current) << address;
        EXPECT_GE(row.health.answers, 4) << address; // two reads a round, polled in turn
        EXPECT_EQ(row.health.timeouts, 0) << address;
        EXPECT_TRUE(row.health.turnaround) << address;
        EXPECT_EQ(row.reading->channels, 8) << address;
    }
    const BusRow& silent = *overview.row(kSilent);
    EXPECT_FALSE(silent.reading);
    EXPECT_FALSE(silent.current);
    EXPECT_GE(silent.health.timeouts, 1);
    EXPECT_EQ(engine.counters().unansweredInARow, 0);
    EXPECT_EQ(events.lamp, modbus::LampColor::Green);

    // A value changed in one controller shows in its row only.
    stations[1]->model.poke(device::kPresentValueBase, 0x8002); // "No sensor"
    run(3000);
    expectReadingOf(*overview.row(2), stations[1]->model);
    EXPECT_EQ(device::presentValueText(overview.row(2)->reading->presentValues[0]), "No sensor");
    expectReadingOf(*overview.row(5), stations[2]->model);
}

// Polling runs only while the overview is open on a connected link, and what an earlier link
// read is never current on the next one until its station answers there.
TEST_F(BusOverviewTest, PollsOnlyWhileOpenAndConnected) {
    connect();
    run(1000);
    EXPECT_EQ(overviewReads(), 0) << "closed";
    overview.setOpen(true);
    run(3000);
    EXPECT_GT(overviewReads(), 0);
    ASSERT_TRUE(overview.row(5)->current);

    overview.setOpen(false);
    EXPECT_FALSE(overview.polling());
    for (const BusRow& row : overview.rows())
        EXPECT_FALSE(row.current) << row.address;
    const long readsAtClose = overviewReads();
    run(3000);
    EXPECT_LE(overviewReads(), readsAtClose + 1) << "only the read already queued may still go out";

    overview.setOpen(true);
    run(3000);
    ASSERT_TRUE(overview.row(5)->current);
    disconnect();
    EXPECT_FALSE(overview.polling());
    for (const BusRow& row : overview.rows())
        EXPECT_FALSE(row.current) << row.address;

    // The next link: the old values are kept, but none is current before its station answers.
    stations[2]->model.poke(device::kPresentValueBase, 4321);
    events.diagnostics.clear();
    connect();
    ASSERT_TRUE(overview.polling());
    EXPECT_FALSE(overview.row(5)->current);
    EXPECT_EQ(overview.row(5)->health.answers, 0);
    run(4000);
    EXPECT_TRUE(overview.row(5)->current);
    expectReadingOf(*overview.row(5), stations[2]->model);
}

// A controller that falls silent, or moves to another address, leaves its row not current, and
// the row never takes what another station answers.
TEST_F(BusOverviewTest, ASilentStationsRowIsNotCurrent) {
    overview.setOpen(true);
    connect();
    run(3000);
    ASSERT_TRUE(overview.row(2)->current);
    const device::StationReading before = *overview.row(2)->reading;
    // Station 2 moves to address 9, where a row waits for it: row 2 goes silent, row 9 gets its values.
    ASSERT_TRUE(stations[1]->model.poke(sim::reg::kSettingsWord,
                                        sim::encodeSettings(Station::configAt(kSilent).line)));
    run(6000);
    const BusRow& two = *overview.row(2);
    EXPECT_FALSE(two.current);
    EXPECT_GE(two.health.timeouts, 1);
    EXPECT_EQ(two.reading->presentValues, before.presentValues);
    EXPECT_TRUE(overview.row(kSilent)->current);
    expectReadingOf(*overview.row(kSilent), stations[1]->model);
}

// With the overview polling, the scan of the selected controller keeps at least the rest of the
// line beyond the share the user set.
TEST_F(BusOverviewTest, TheScanKeepsItsShareOfTheLine) {
    connect();
    run(200);
    events.diagnostics.clear();
    run(4000);
    const double alone = static_cast<double>(scanReads());
    overview.setStations({2, 5});
    link.backgroundShare.setShare(0.2);
    overview.setOpen(true);
    events.diagnostics.clear();
    run(4000);
    const double beside = static_cast<double>(scanReads());
    EXPECT_GT(overviewReads(), 0);
    EXPECT_GE(beside / alone, 0.78);
}

} // namespace
