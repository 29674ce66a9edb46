/*
 * Follows the controller through a power reset and through a tune command, with ModbusServer and
 * Plant sharing one RegisterModel. Time advanced by the plant decides when the server answers
 * again and when the command completes.
 */
#include "sim/modbus_server.h"
#include "sim/plant.h"
#include "sim/register_table.h"
#include "sim_frames.h"

#include <gtest/gtest.h>

namespace qlx8::sim {
namespace {

using modbus::Mode;
using testing::readRequest;
using testing::writeRequest;

// "POWER RESET" is echoed, then the controller hears nothing while it restarts, then answers
// again; a tune command runs for a while and ends with a status above 16.
TEST(PowerReset, EchoesThenStaysSilentWhileRestartingThenAnswersAgain) {
    RegisterModel model{ModelConfig{}};
    ModbusServer server{model};
    Plant plant{model, PlantConfig{}};
    const std::string key =
        writeRequest(1, reg::kFirmwareVersion, RegisterModel::kCalibrationKey, Mode::Ascii);
    const std::string reset = writeRequest(1, reg::kPowerReset, 1, Mode::Ascii);
    const std::string read = readRequest(1, reg::kSetValue, 1, Mode::Ascii);

    // The calibration key write is echoed before the reset request.
    ASSERT_EQ(server.handle(key, Mode::Ascii), key);
    EXPECT_EQ(server.handle(reset, Mode::Ascii), reset);
    // Right after the echo reads go unanswered; they are still silent halfway through
    // kRestartSilence and answered after a further full kRestartSilence.
    EXPECT_FALSE(server.handle(read, Mode::Ascii));
    plant.advance(RegisterModel::kRestartSilence / 2);
    EXPECT_FALSE(server.handle(read, Mode::Ascii));
    plant.advance(RegisterModel::kRestartSilence);
    EXPECT_TRUE(server.handle(read, Mode::Ascii));
}

TEST(TuneCommand, RunsForAWhileAndEndsWithAStatusAboveSixteen) {
    RegisterModel model{ModelConfig{}};
    Plant plant{model, PlantConfig{}};
    ASSERT_FALSE(model.write(reg::kFirmwareVersion, RegisterModel::kCalibrationKey));
    ASSERT_FALSE(model.write(reg::kTuneCommand, 14));
    // Halfway through the tune duration the command value is still at most 16; after a further
    // full duration it exceeds 16.
    plant.advance(PlantConfig{}.tuneCommandDuration / 2);
    EXPECT_LE(model.read(reg::kTuneCommand, 1).values.front(), 16);
    plant.advance(PlantConfig{}.tuneCommandDuration);
    EXPECT_GT(model.read(reg::kTuneCommand, 1).values.front(), 16);
}

} // namespace
} // namespace qlx8::sim
