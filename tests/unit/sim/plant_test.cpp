/*
 * Drives Plant, which moves a simulated controller forward in time and writes its results into the
 * registers of a RegisterModel. Each test sets registers with store or write, calls advance with a
 * duration, then reads the registers back with stored or read. Together the tests cover heating
 * and cooling, equal results across time step sizes, auto-tune, delayed alarms, a program ramp and
 * a calibration command.
 */
#include "sim/plant.h"
#include "sim/register_table.h"

#include <gtest/gtest.h>

namespace qlx8::sim {
namespace {

using namespace std::chrono_literals;

// Registers hold raw 16-bit words; this reads one as signed, so values below zero compare
// correctly.
std::int16_t signedAt(const RegisterModel& model, std::uint16_t address) {
    return static_cast<std::int16_t>(model.stored(address));
}

class PlantTest : public ::testing::Test {
protected:
    RegisterModel model_{ModelConfig{}};
    Plant plant_{model_, PlantConfig{}};
};

TEST_F(PlantTest, RunningChannelMovesTowardItsSetValue) {
    model_.store(reg::kSetValue, 1000);
    const int start = signedAt(model_, reg::kPresentValue);
    plant_.advance(2s);
    const int early = signedAt(model_, reg::kPresentValue);
    plant_.advance(60s);
    const int late = signedAt(model_, reg::kPresentValue);
    EXPECT_GT(early, start);
    EXPECT_GT(late, early);
    // Values are in tenths, as in the alarm test's 500 for 50.0: after 62 s the present value is
    // within 5 of 1000 and has not passed it.
    EXPECT_NEAR(late, 1000, 5);
    EXPECT_LE(late, 1000) << "no overshoot";
    EXPECT_GT(model_.stored(reg::kOutput1), 0);
    EXPECT_NE(model_.stored(reg::kStatusBits) & 0x40, 0) << "output 1 lamp";
}

TEST_F(PlantTest, StoppedChannelCoolsToAmbientWithOutputsOff) {
    plant_.advance(60s);
    // Run mode 0 stops the channel after a minute of heating; from there it must cool to 250 with
    // both output lamp bits (0x60) clear.
    model_.store(reg::kRunMode, 0);
    plant_.advance(120s);
    EXPECT_NEAR(signedAt(model_, reg::kPresentValue), 250, 5);
    EXPECT_EQ(model_.stored(reg::kOutput1), 0);
    EXPECT_EQ(model_.stored(reg::kStatusBits) & 0x60, 0);
}

TEST_F(PlantTest, SameAdvancesGiveTheSameRegisters) {
    RegisterModel other{ModelConfig{}};
    Plant otherPlant{other, PlantConfig{}};
    // One 3700 ms step and 37 steps of 100 ms must leave all eight present values equal, so
    // results do not depend on how time is sliced.
    plant_.advance(3700ms);
    for (int i = 0; i < 37; ++i)
        otherPlant.advance(100ms);
    for (std::uint16_t i = 0; i < 8; ++i)
        EXPECT_EQ(model_.stored(reg::kPresentValue + i), other.stored(reg::kPresentValue + i));
}

TEST_F(PlantTest, AutoTuneRunsForAWhileThenEnds) {
    // These tests treat a false result from write as the write being accepted.
    ASSERT_FALSE(model_.write(0x10E1, 1));
    plant_.advance(1s);
    EXPECT_NE(model_.stored(reg::kStatusBits + 1) & 0x80, 0) << "auto-tune lamp";
    EXPECT_EQ(model_.read(reg::kAutoTune + 1, 1).values.front(), 1);
    // After the full auto-tune duration the flag reads 0, lamp bit 0x80 is clear, and the
    // proportional band has moved from 100.
    plant_.advance(PlantConfig{}.autoTuneDuration);
    EXPECT_EQ(model_.read(reg::kAutoTune + 1, 1).values.front(), 0);
    EXPECT_EQ(model_.stored(reg::kStatusBits + 1) & 0x80, 0);
    EXPECT_NE(model_.stored(reg::kProportionalBand + 1), 100) << "tuned values";
    EXPECT_EQ(model_.read(reg::kParameterReread, 1).values.front(), 1) << "the program is told to re-read";
}

TEST_F(PlantTest, AlarmLightsAfterItsDelay) {
    // Absolute upper limit 50.0 on channel 1, 3 s delay; the channel heats well past it.
    model_.store(reg::kAlarmMode, 6);
    model_.store(reg::kAlarmHigh, 500);
    model_.store(reg::kAlarmDelay, 3);
    // After 20 s the value is past 500 and the 3 s delay has run out, so alarm bit 0x10 is lit.
    plant_.advance(20s);
    ASSERT_GT(signedAt(model_, reg::kPresentValue), 500);
    EXPECT_NE(model_.stored(reg::kStatusBits) & 0x10, 0);

    RegisterModel fresh{ModelConfig{}};
    Plant freshPlant{fresh, PlantConfig{}};
    fresh.store(reg::kAlarmMode, 6);
    fresh.store(reg::kAlarmHigh, 500);
    // The same alarm with a 60 s delay must still be unlit after 20 s.
    fresh.store(reg::kAlarmDelay, 60);
    freshPlant.advance(20s);
    EXPECT_EQ(fresh.stored(reg::kStatusBits) & 0x10, 0) << "still within its delay";
}

TEST(PlantFourChannels, AlarmEntriesFiveToEightAreAlarmTwo) {
    ModelConfig config;
    config.channels = 4;
    RegisterModel model{config};
    Plant plant{model, PlantConfig{}};
    model.store(reg::kAlarmMode + 4, 7); // entry 5: absolute lower limit of channel 1's alarm 2
    model.store(reg::kAlarmLow + 4, 5000);
    plant.advance(1s);
    // The mask checks two bits: 0x02 must be set and 0x10 clear.
    EXPECT_EQ(model.stored(reg::kStatusBits) & 0x12, 0x02);
}

TEST_F(PlantTest, ProgramRampsThroughItsStepsAndEnds) {
    // Channel 1 runs pattern 0: step 0 to 80.0 over 1 minute, step 1 holds 80.0 for 1 minute.
    model_.store(reg::kControlMethod, 3);
    model_.store(reg::kProgramSetValue, 800);
    model_.store(reg::kProgramSetValue + 1, 800);
    // 30 s into the 1-minute ramp: still step 0 with 30 s left, and a set value between 400 and
    // 700.
    plant_.advance(30s);
    EXPECT_EQ(model_.stored(reg::kRunningStep), 0);
    EXPECT_EQ(model_.stored(reg::kRemainingSeconds), 30);
    const int midway = signedAt(model_, reg::kSetValue);
    EXPECT_GT(midway, 400);
    EXPECT_LT(midway, 700);
    // At 75 s the ramp is over and step 1 holds exactly 800.
    plant_.advance(45s);
    EXPECT_EQ(model_.stored(reg::kRunningStep), 1);
    EXPECT_EQ(signedAt(model_, reg::kSetValue), 800);
    // At 135 s both steps are done, and run mode reads 2.
    plant_.advance(60s);
    EXPECT_EQ(model_.stored(reg::kRunMode), 2) << "link pattern 8 ends the program";
}

TEST_F(PlantTest, CalibrationCommandReportsCompletion) {
    // The calibration key is written before the command; both writes must be accepted.
    ASSERT_FALSE(model_.write(reg::kFirmwareVersion, RegisterModel::kCalibrationKey));
    ASSERT_FALSE(model_.write(reg::kTuneCommand, 13));
    plant_.advance(1s);
    EXPECT_EQ(model_.stored(reg::kTuneCommand), 13);
    plant_.advance(PlantConfig{}.tuneCommandDuration);
    // The command reads 13 after 1 s and rises above 16 once the full duration has passed.
    EXPECT_GT(model_.stored(reg::kTuneCommand), 16);
}

} // namespace
} // namespace qlx8::sim
