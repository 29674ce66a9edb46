// Several controllers on one RTU line: the serial component and the synchronous client against the
// simulator's line of stations 1, 2, 5 and 17 over a real pseudo-terminal.
#include "line/settings_word.h"
#include "modbus/sync_client.h"
#include "serial/manual_dispatcher.h"
#include "serial/t_serial_port.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qlx8;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kSimPort = 7;
constexpr std::uint16_t kSetValue = 0x4708;
constexpr std::uint16_t kSettingsWord = 0x4820;
const std::vector<int> kStations{1, 2, 5, 17};

class BusEndToEnd : public ::testing::Test {
protected:
    BusEndToEnd() {
        port_.setBaud(9600);
        port_.setParity(serial::Parity::Even);
        port_.setDataBits(8);
        port_.setStopBits(1);
        port_.setPortNumber(kSimPort);
        port_.setOpen(true);
        // Each controller holds a set value of its own: its address times ten.
        for (const int station : kStations)
            control("station " + std::to_string(station) + " set 0x4708 " + std::to_string(station * 10));
    }

    // ASSERT_EQ inside this void helper only returns from the helper, so a refused command is
    // reported but the calling test carries on.
    void control(const std::string& command) { ASSERT_EQ(sim_.control(command), "ok") << command; }

    // A new client is built for each read, addressed to the given station in RTU. Its wait
    // callback drives the shared dispatcher until the reply is done or the slice runs out, so one
    // port serves reads to any station.
    modbus::ReadResult readAt(int station, std::uint16_t address = kSetValue) {
        modbus::SyncClient client(
            port_,
            [this](const std::function<bool()>& done, std::chrono::milliseconds slice) {
                dispatcher_.runUntil(done, slice);
            },
            modbus::SyncClientOptions{static_cast<std::uint8_t>(station), modbus::Mode::Rtu, 300ms, 0});
        return client.read(address, 1);
    }

    // Members are built in declaration order, so the simulator process is up before the port
    // opens, and the dispatcher exists before the port that takes it by reference. Teardown runs
    // in reverse: port, then dispatcher, then simulator.
    test_support::SimProcess sim_{
        QLX8_SIM, {"--stations", "1,2,5,17", "--mode", "rtu", "--com", std::to_string(kSimPort)}};
    serial::ManualDispatcher dispatcher_;
    serial::TSerialPort port_{dispatcher_};
};

TEST_F(BusEndToEnd, EachStationAnswersWithItsOwnRegistersAndAnAbsentOneIsSilent) {
    for (const int station : kStations) {
        SCOPED_TRACE(station);
        const auto setValue = readAt(station);
        ASSERT_TRUE(setValue.ok()) << setValue.error->message();
        EXPECT_EQ(setValue.values, std::vector<std::uint16_t>{static_cast<std::uint16_t>(station * 10)});
        const auto word = readAt(station, kSettingsWord);
        ASSERT_TRUE(word.ok()) << word.error->message();
        // The settings word carries the station address, so each reply is shown to come from the
        // station asked.
        EXPECT_EQ(line::unpackSettings(word.values.front()).address, station) << "the settings word shows it";
    }
    // Station 3 is not on the simulated line, so nothing answers it.
    const auto absent = readAt(3);
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error->failure, modbus::ClientFailure::NoAnswer);
}

// Two controllers at one address answer together: the master gets a damaged frame, never a value,
// also when both hold the same registers.
TEST_F(BusEndToEnd, TwoControllersAtOneAddressGiveABadFrameNeverAValue) {
    // Station 5 is given station 2's set value (2 × 10 = 20) before moving to address 2. The two
    // 0x4708 replies then carry identical data, yet the read still fails.
    control("station 5 set 0x4708 20");
    control("station 5 address 2");
    for (const std::uint16_t address : {kSetValue, kSettingsWord}) {
        SCOPED_TRACE(address == kSetValue ? "identical registers" : "different settings words");
        const auto collided = readAt(2, address);
        ASSERT_FALSE(collided.ok()) << "read " << collided.values.front();
        EXPECT_EQ(collided.error->failure, modbus::ClientFailure::BadFrame);
    }
    // After the move nothing answers at address 5.
    const auto moved = readAt(5);
    ASSERT_FALSE(moved.ok()) << "5 has moved";
    EXPECT_EQ(moved.error->failure, modbus::ClientFailure::NoAnswer);
}

// Each fault names station 5 only. Every other station must still answer normally while that fault
// is active.
TEST_F(BusEndToEnd, AStationsFaultHitsOnlyItsReplies) {
    const struct {
        const char* fault;
        modbus::ClientFailure failure;
    } cases[] = {
        {"fault drop station 5", modbus::ClientFailure::NoAnswer},
        {"fault corrupt station 5", modbus::ClientFailure::BadFrame},
        {"fault exception 4 station 5", modbus::ClientFailure::Exception},
        {"fault silent on station 5", modbus::ClientFailure::NoAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        control(c.fault);
        for (const int station : kStations) {
            const auto read = readAt(station);
            if (station == 5) {
                ASSERT_FALSE(read.ok());
                EXPECT_EQ(read.error->failure, c.failure);
            } else {
                EXPECT_TRUE(read.ok()) << station << ": " << read.error->message();
            }
        }
        // Clearing the fault before the next case keeps faults from stacking, and the read at 5
        // shows the station recovered.
        control("fault clear");
        EXPECT_TRUE(readAt(5).ok());
    }
}

} // namespace
