#pragma once

#include "sim/register_model.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <random>

namespace qlx8::sim {

struct PlantConfig {
    std::int16_t ambientTenths = 250;
    // How fast a controlled channel settles: the gap to its target shrinks by 1/e per time constant.
    std::chrono::milliseconds timeConstant{8000};
    std::chrono::milliseconds autoTuneDuration{5000};
    std::chrono::milliseconds tuneCommandDuration{3000};
    // Measurement noise of the present values, in tenths of a degree either way; 0 for none.
    int noiseTenths = 0;
    std::uint32_t seed = 1;
};

// The processes behind the eight channels, advanced by elapsed time: present values, outputs,
// status bits, alarms, auto-tune, ramp/soak programs and calibration commands. It reads the
// parameters from the register model and writes the measured values back into it. With the same
// configuration and the same sequence of advance() calls it produces the same registers.
class Plant {
public:
    Plant(RegisterModel& model, const PlantConfig& config);

    void advance(std::chrono::milliseconds elapsed);

private:
    struct ProgramRun {
        bool active = false;
        int pattern = 0;
        int step = 0;
        int loopsLeft = 0;
        std::chrono::milliseconds elapsed{0};
        double startTenths = 0;
    };
    struct AlarmState {
        std::chrono::milliseconds conditionHeld{0};
        bool latched = false; // hysteresis alarms: on until the value is back past the band
        bool armed = false;   // standby alarms: armed once the value has been inside the band
        bool lit = false;
    };
    struct Channel {
        double presentTenths = 0;
        ProgramRun program;
        bool autoTuning = false;
        std::chrono::milliseconds autoTuneElapsed{0};
    };

    void step(std::chrono::milliseconds dt);
    void stepChannel(int index, std::chrono::milliseconds dt);
    void runProgram(int index, std::chrono::milliseconds dt);
    void startProgram(int index);
    bool finishProgramStep(int index);
    void stepAutoTune(int index, std::chrono::milliseconds dt);
    void stepTuneCommand(std::chrono::milliseconds dt);
    void stepAlarms(std::chrono::milliseconds dt);
    bool alarmCondition(int entry, int channelIndex, int alarmNumber);
    void updateStatusBits();
    std::uint16_t at(std::uint16_t base, int index) const;
    void put(std::uint16_t base, int index, std::uint16_t value);

    RegisterModel& model_;
    PlantConfig config_;
    std::mt19937 random_;
    std::array<Channel, 8> channels_{};
    std::array<AlarmState, 8> alarms_{};
    std::chrono::milliseconds tuneCommandElapsed_{0};
    std::uint16_t runningTuneCommand_ = 0;
};

} // namespace qlx8::sim
