/*
 * Simulates the process behind the controller's registers. Each step reads the settings for every
 * enabled channel from RegisterModel and works out its outputs. The present value then moves
 * toward a target with a first-order lag. The step also runs ramp-and-soak programs, auto-tune
 * timing, the shared calibration command, and alarm conditions with their delays, then writes the
 * results back to the model. advance cuts elapsed time into steps of at most 100 ms. Within a
 * step, channels run before alarms, so output 2 in alarm mode follows the previous step's alarms,
 * while status bits show the current step's.
 */
#include "sim/plant.h"

#include "sim/register_table.h"

#include <algorithm>
#include <cmath>

namespace qlx8::sim {

namespace {

using std::chrono::milliseconds;

// A 250 ms advance runs as steps of 100, 100 and 50 ms, so the lag and the alarm delays move in
// small increments.
constexpr milliseconds kMaxStep{100};

enum class RunMode : std::uint16_t { Stop = 0, Run = 1, End = 2, Hold = 3 };
enum class ControlMethod : std::uint16_t { Pid = 0, OnOff = 1, Manual = 2, Program = 3 };
enum class OutputMode : std::uint16_t { Heat = 0, Cool = 1, Alarm = 2 };

enum class AlarmMode : std::uint16_t {
    Disabled,
    UpperLower,
    Upper,
    Lower,
    ReverseUpperLower,
    AbsoluteUpperLower,
    AbsoluteUpper,
    AbsoluteLower,
    StandbyUpperLower,
    StandbyUpper,
    StandbyLower,
    HysteresisUpper,
    HysteresisLower,
    CtUpperLower,
    ProgramEnd,
    RampUp,
    RampDown,
    Soak,
    ProgramRunning,
};
// Mode words at or above this count never raise an alarm.
constexpr std::uint16_t kAlarmModeCount = 19;

// Outputs are in tenths of a percent; a full output holds the process 400.0 degrees above ambient.
constexpr int kFullOutput = 1000;
// Output tenths times 4 gives tenths of a degree above ambient: an output of 250 (25.0 %) holds
// 1000 tenths, 100.0 degrees, above ambient.
constexpr double kTenthsPerOutputUnit = 4.0;
// The current a CT sees while output 1 is on, in tenths of an ampere.
constexpr std::uint16_t kCtCurrentOn = 52;
// What an auto-tune run settles on.
constexpr std::uint16_t kTunedBand = 123;
constexpr std::uint16_t kTunedIntegral = 200;
constexpr std::uint16_t kTunedDerivative = 50;
// A calibration command reports completion as its own code + 16 (status values above 16 mean done).
constexpr std::uint16_t kTuneCommandDone = 16;
// Guards against a program of zero-length steps that links to itself.
constexpr int kMaxStepChangesPerAdvance = 64;
// Link pattern 0..7 goes on with that pattern, 9 stops the channel, 8 (and anything else) ends it.
constexpr std::uint16_t kLinkRunStop = 9;

constexpr std::uint16_t kStatusAutoTune = 0x80;
constexpr std::uint16_t kStatusOutput1 = 0x40;
constexpr std::uint16_t kStatusOutput2 = 0x20;
constexpr std::uint16_t kStatusAlarm1 = 0x10;
constexpr std::uint16_t kStatusAlarm2 = 0x02;

int asSigned(std::uint16_t word) {
    // Registers hold two's-complement values, so 0xFFF6 reads as -10.
    return static_cast<std::int16_t>(word);
}
std::uint16_t asWord(double tenths) {
    // Rounds, then clamps to the int16 range before storing: -12.6 becomes -13, stored as 0xFFF3.
    return static_cast<std::uint16_t>(
        static_cast<std::int16_t>(std::clamp(std::lround(tenths), -32768L, 32767L)));
}

template <typename Enum>
Enum as(std::uint16_t word) {
    return static_cast<Enum>(word);
}

} // namespace

Plant::Plant(RegisterModel& model, const PlantConfig& config)
    : model_(model), config_(config), random_(config.seed) {
    // The simulation starts from whatever present values the model already holds.
    for (int i = 0; i < 8; ++i)
        channels_[static_cast<std::size_t>(i)].presentTenths = asSigned(at(reg::kPresentValue, i));
}

std::uint16_t Plant::at(std::uint16_t base, int index) const {
    // Per-channel registers sit consecutively from a base address, indexed 0 to 7.
    return model_.stored(static_cast<std::uint16_t>(base + index));
}

void Plant::put(std::uint16_t base, int index, std::uint16_t value) {
    model_.store(static_cast<std::uint16_t>(base + index), value);
}

void Plant::advance(milliseconds elapsed) {
    // A zero or negative elapsed time does nothing.
    while (elapsed > milliseconds::zero()) {
        const milliseconds dt = std::min(elapsed, kMaxStep);
        step(dt);
        elapsed -= dt;
    }
}

void Plant::step(milliseconds dt) {
    for (int i = 0; i < 8; ++i) {
        // channelEnabled takes a 1-based channel number. A disabled channel has its outputs zeroed
        // and its present value left where it was.
        if (model_.channelEnabled(i + 1)) {
            stepChannel(i, dt);
        } else {
            put(reg::kOutput1, i, 0);
            put(reg::kOutput2, i, 0);
        }
    }
    model_.passTime(dt);
    stepTuneCommand(dt);
    stepAlarms(dt);
    updateStatusBits();
}

void Plant::stepChannel(int index, milliseconds dt) {
    Channel& channel = channels_[static_cast<std::size_t>(index)];
    const auto run = as<RunMode>(at(reg::kRunMode, index));
    const auto method = as<ControlMethod>(at(reg::kControlMethod, index));
    // Hold keeps the loop controlling but passes zero time to the program, freezing its position.
    const bool controlling = run == RunMode::Run || run == RunMode::Hold;

    if (controlling && method == ControlMethod::Program)
        runProgram(index, run == RunMode::Hold ? milliseconds::zero() : dt);
    else
        channel.program.active = false;
    stepAutoTune(index, dt);

    const double ambient = config_.ambientTenths;
    const double setValue = asSigned(at(reg::kSetValue, index));
    const double error = setValue - channel.presentTenths;
    // The band is floored at 1, so the divisions below never use zero or a negative band.
    const double band = std::max(1, asSigned(at(reg::kProportionalBand, index)));
    const int lowLimit = std::clamp(asSigned(at(reg::kOutputLowLimit, index)), 0, kFullOutput);
    // The high limit is kept no lower than the low limit, so the clamps below stay well formed
    // even when the registers cross.
    const int highLimit = std::clamp(asSigned(at(reg::kOutputHighLimit, index)), lowLimit, kFullOutput);

    int output1 = 0;
    int output2 = 0;
    double target = ambient;
    if (controlling && method == ControlMethod::Manual) {
        output1 = std::clamp(asSigned(at(reg::kOutput1, index)), 0, kFullOutput);
        // In manual mode the output 1 register is the operator's value; it is read here and never
        // overwritten, so 500 drives the target to 200.0 degrees above ambient.
        target = ambient + output1 * kTenthsPerOutputUnit;
    } else if (controlling) {
        // The loop holds the set value as far as the output limits let it; the output shows the
        // holding power plus a proportional share of the error.
        const double holding = (setValue - ambient) / kTenthsPerOutputUnit;
        const double demand = method == ControlMethod::OnOff ? (error > 0 ? kFullOutput : 0)
                                                             : holding + error * kFullOutput / band;
        output1 = std::clamp(static_cast<int>(std::lround(demand)), lowLimit, highLimit);
        if (as<OutputMode>(at(reg::kOutput1Mode, index)) == OutputMode::Cool)
            output1 =
                std::clamp(static_cast<int>(std::lround(-error * kFullOutput / band)), lowLimit, highLimit);
        if (as<OutputMode>(at(reg::kOutput2Mode, index)) == OutputMode::Cool)
            output2 = std::clamp(static_cast<int>(std::lround(-error * kFullOutput / band)), 0, kFullOutput);
        // The target is capped at what the high output limit can hold; a high limit of 500 caps it
        // at ambient plus 200.0 degrees.
        target = std::min(setValue, ambient + highLimit * kTenthsPerOutputUnit);
    }
    if (as<OutputMode>(at(reg::kOutput2Mode, index)) == OutputMode::Alarm)
        output2 = alarms_[static_cast<std::size_t>(index)].lit ? kFullOutput : 0;

    const double seconds = std::chrono::duration<double>(dt).count();
    const double tau = std::chrono::duration<double>(config_.timeConstant).count();
    // Each step closes 1 - exp(-dt/tau) of the gap; 100 ms against a 60 s time constant closes
    // about 0.17 %.
    channel.presentTenths += (target - channel.presentTenths) * (1.0 - std::exp(-seconds / tau));

    double measured = channel.presentTenths;
    if (config_.noiseTenths > 0)
        measured += std::uniform_int_distribution<int>(-config_.noiseTenths, config_.noiseTenths)(random_);
    put(reg::kPresentValue, index, asWord(measured));
    if (!(controlling && method == ControlMethod::Manual))
        put(reg::kOutput1, index, static_cast<std::uint16_t>(output1));
    put(reg::kOutput2, index, static_cast<std::uint16_t>(output2));
    // Only channels 1 to 4 have a CT current register.
    if (index < 4)
        put(reg::kCtCurrent, index, output1 > 0 ? kCtCurrentOn : 0);
}

void Plant::startProgram(int index) {
    ProgramRun& program = channels_[static_cast<std::size_t>(index)].program;
    program.active = true;
    // The start pattern and step are capped at 7, and the loop count is taken from the chosen
    // pattern.
    program.pattern = std::min<int>(at(reg::kStartPattern, index), 7);
    program.step = std::min<int>(at(reg::kStartStep, index), 7);
    program.loopsLeft = at(reg::kProgramLoopCount, program.pattern);
    program.elapsed = milliseconds::zero();
    program.startTenths = channels_[static_cast<std::size_t>(index)].presentTenths;
}

// Ends the current step; false when the program has finished and left run mode.
bool Plant::finishProgramStep(int index) {
    ProgramRun& program = channels_[static_cast<std::size_t>(index)].program;
    // The next step ramps from the finished step's set value rather than from the present value.
    program.startTenths = asSigned(at(reg::kProgramSetValue, program.pattern * 8 + program.step));
    program.elapsed = milliseconds::zero();
    // Steps run from 0 to the pattern's max step, capped at 7; a max step of 3 runs steps 0 to 3,
    // then wraps to 0.
    if (++program.step <= std::min<int>(at(reg::kProgramMaxStep, program.pattern), 7))
        return true;
    program.step = 0;
    // A loop count of N runs the pattern N + 1 times before its link is followed.
    if (program.loopsLeft > 0) {
        --program.loopsLeft;
        return true;
    }
    const std::uint16_t link = at(reg::kProgramLinkPattern, program.pattern);
    if (link < 8) {
        program.pattern = link;
        program.loopsLeft = at(reg::kProgramLoopCount, link);
        return true;
    }
    // Link 9 stops the channel; any other value from 8 up ends it.
    put(reg::kRunMode, index,
        static_cast<std::uint16_t>(link == kLinkRunStop ? RunMode::Stop : RunMode::End));
    program.active = false;
    return false;
}

// Ramp from where the step started to the step's set value over its execute time (minutes).
void Plant::runProgram(int index, milliseconds dt) {
    ProgramRun& program = channels_[static_cast<std::size_t>(index)].program;
    if (!program.active)
        startProgram(index);
    program.elapsed += dt;
    milliseconds duration{};
    for (int changes = 0;; ++changes) {
        // Execute times are in minutes and are indexed pattern * 8 + step, so pattern 2, step 3
        // reads entry 19.
        duration = std::chrono::minutes(at(reg::kProgramExecTime, program.pattern * 8 + program.step));
        // A zero-length step finishes at once. After 64 step changes the loop stops on the current
        // step, which ends a chain of zero-length steps that links to itself.
        if (program.elapsed < duration || changes == kMaxStepChangesPerAdvance)
            break;
        // Overrun carries into the next step, so 90 s spent in a 1-minute step leaves 30 s in the
        // next one.
        const milliseconds carried = program.elapsed - duration;
        if (!finishProgramStep(index))
            return;
        program.elapsed = carried;
    }
    const double target = asSigned(at(reg::kProgramSetValue, program.pattern * 8 + program.step));
    const double fraction = duration > milliseconds::zero()
                                ? std::min(1.0, static_cast<double>(program.elapsed.count()) /
                                                    static_cast<double>(duration.count()))
                                : 1.0;
    // The set value ramps linearly: from 200 toward 1000, halfway through the step it is 600.
    put(reg::kSetValue, index, asWord(program.startTenths + (target - program.startTenths) * fraction));
    const auto remaining = std::chrono::duration_cast<std::chrono::seconds>(duration - program.elapsed);
    // The remaining time is clamped at zero; 125 s left gives 125 seconds and 2 minutes.
    const auto remainingSeconds = static_cast<std::uint16_t>(std::max<std::int64_t>(0, remaining.count()));
    put(reg::kRemainingSeconds, index, remainingSeconds);
    put(reg::kRemainingMinutes, index, static_cast<std::uint16_t>(remainingSeconds / 60));
    put(reg::kRunningPattern, index, static_cast<std::uint16_t>(program.pattern));
    put(reg::kRunningStep, index, static_cast<std::uint16_t>(program.step));
}

void Plant::stepAutoTune(int index, milliseconds dt) {
    Channel& channel = channels_[static_cast<std::size_t>(index)];
    // Writing 0 cancels the run, and a later start times it again from zero.
    if (at(reg::kAutoTune, index) == 0) {
        channel.autoTuning = false;
        return;
    }
    if (!channel.autoTuning) {
        channel.autoTuning = true;
        channel.autoTuneElapsed = milliseconds::zero();
    }
    channel.autoTuneElapsed += dt;
    if (channel.autoTuneElapsed < config_.autoTuneDuration)
        return;
    channel.autoTuning = false;
    // Once autoTuneDuration has passed, the flag is cleared, the fixed tuned values are written,
    // and requestReread is called.
    put(reg::kAutoTune, index, 0);
    put(reg::kProportionalBand, index, kTunedBand);
    put(reg::kIntegralTime, index, kTunedIntegral);
    put(reg::kDerivativeTime, index, kTunedDerivative);
    model_.requestReread();
}

void Plant::stepTuneCommand(milliseconds dt) {
    const std::uint16_t command = model_.stored(reg::kTuneCommand);
    // Zero and the completion codes above 16 mean no command is running. Command 3 becomes 19
    // after tuneCommandDuration, and writing a different command restarts the timer.
    if (command == 0 || command > kTuneCommandDone) {
        runningTuneCommand_ = 0;
        return;
    }
    if (command != runningTuneCommand_) {
        runningTuneCommand_ = command;
        tuneCommandElapsed_ = milliseconds::zero();
    }
    tuneCommandElapsed_ += dt;
    if (tuneCommandElapsed_ >= config_.tuneCommandDuration) {
        model_.store(reg::kTuneCommand, static_cast<std::uint16_t>(command + kTuneCommandDone));
        runningTuneCommand_ = 0;
    }
}

// With six or eight channels alarm entry k is alarm 1 of channel k; with three or four, entries
// 5 to 8 are alarm 2 of channels 1 to 4.
void Plant::stepAlarms(milliseconds dt) {
    const bool twoAlarmsPerChannel = model_.channelCount() <= 4;
    for (int entry = 0; entry < 8; ++entry) {
        // With four channels, entry 6 maps to channel index 2 (channel 3), alarm 2.
        const int channelIndex = twoAlarmsPerChannel ? entry % 4 : entry;
        const int alarmNumber = twoAlarmsPerChannel && entry >= 4 ? 2 : 1;
        AlarmState& alarm = alarms_[static_cast<std::size_t>(entry)];
        const bool condition =
            model_.channelEnabled(channelIndex + 1) && alarmCondition(entry, channelIndex, alarmNumber);
        // The condition must hold without a break for the entry's delay in seconds; any break
        // resets it, and a delay of 0 lights the alarm at once.
        alarm.conditionHeld = condition ? alarm.conditionHeld + dt : milliseconds::zero();
        alarm.lit = condition && alarm.conditionHeld >= std::chrono::seconds(at(reg::kAlarmDelay, entry));
    }
}

bool Plant::alarmCondition(int entry, int channelIndex, int alarmNumber) {
    AlarmState& alarm = alarms_[static_cast<std::size_t>(entry)];
    const std::uint16_t modeWord = at(reg::kAlarmMode, entry);
    if (modeWord >= kAlarmModeCount)
        return false;
    const double pv = channels_[static_cast<std::size_t>(channelIndex)].presentTenths;
    const double sv = asSigned(at(reg::kSetValue, channelIndex));
    const double high = asSigned(at(reg::kAlarmHigh, entry));
    const double low = asSigned(at(reg::kAlarmLow, entry));
    const ProgramRun& program = channels_[static_cast<std::size_t>(channelIndex)].program;
    // stepTarget is used only by the program modes, each of which checks active first.
    const double stepTarget =
        program.active ? asSigned(at(reg::kProgramSetValue, program.pattern * 8 + program.step)) : 0;
    const bool above = pv > sv + high;
    const bool below = pv < sv - low;
    if (!above && !below)
        alarm.armed = true;

    switch (as<AlarmMode>(modeWord)) {
    case AlarmMode::Disabled:
        return false;
    case AlarmMode::UpperLower:
        return above || below;
    case AlarmMode::Upper:
        return above;
    case AlarmMode::Lower:
        return below;
    case AlarmMode::ReverseUpperLower:
        return !above && !below;
    case AlarmMode::AbsoluteUpperLower:
        // Absolute modes compare the present value with high and low directly, not relative to the
        // set value.
        return pv > high || pv < low;
    case AlarmMode::AbsoluteUpper:
        return pv > high;
    case AlarmMode::AbsoluteLower:
        return pv < low;
    case AlarmMode::StandbyUpperLower:
        return alarm.armed && (above || below);
    case AlarmMode::StandbyUpper:
        return alarm.armed && above;
    case AlarmMode::StandbyLower:
        return alarm.armed && below;
    // The high value is the threshold above (low value below) the set value, the other one the
    // hysteresis that the value must fall back through before the alarm clears.
    case AlarmMode::HysteresisUpper:
        // With set value 1000, high 50 and low 10, the alarm latches above 1050 and clears once
        // the value is no longer above 1040.
        alarm.latched = above || (alarm.latched && pv > sv + high - low);
        return alarm.latched;
    case AlarmMode::HysteresisLower:
        // The alarm latches below sv - low and clears once the value is no longer below sv - low +
        // high.
        alarm.latched = below || (alarm.latched && pv < sv - low + high);
        return alarm.latched;
    case AlarmMode::CtUpperLower: {
        // A CT alarm exists only as alarm 1 of channels 1 to 4.
        if (channelIndex >= 4 || alarmNumber != 1)
            return false;
        const double current = at(reg::kCtCurrent, channelIndex);
        return current > high || current < low;
    }
    case AlarmMode::ProgramEnd:
        return as<RunMode>(at(reg::kRunMode, channelIndex)) == RunMode::End;
    case AlarmMode::RampUp:
        // The ramp modes compare the step's target with the value the step started from.
        return program.active && stepTarget > program.startTenths;
    case AlarmMode::RampDown:
        return program.active && stepTarget < program.startTenths;
    case AlarmMode::Soak:
        return program.active && stepTarget == program.startTenths;
    case AlarmMode::ProgramRunning:
        return program.active;
    }
    return false;
}

void Plant::updateStatusBits() {
    const bool twoAlarmsPerChannel = model_.channelCount() <= 4;
    for (int i = 0; i < 8; ++i) {
        std::uint16_t bits = 0;
        const auto setIf = [&bits](bool on, std::uint16_t bit) {
            if (on)
                bits |= bit;
        };
        if (model_.channelEnabled(i + 1)) {
            setIf(at(reg::kAutoTune, i) != 0, kStatusAutoTune);
            setIf(at(reg::kOutput1, i) > 0, kStatusOutput1);
            setIf(at(reg::kOutput2, i) > 0, kStatusOutput2);
            // With four or fewer channels, channel i takes alarm 1 from entry i and alarm 2 from
            // entry i + 4; otherwise it has only alarm 1.
            setIf(alarms_[static_cast<std::size_t>(i)].lit && (!twoAlarmsPerChannel || i < 4), kStatusAlarm1);
            setIf(twoAlarmsPerChannel && i < 4 && alarms_[static_cast<std::size_t>(i) + 4].lit,
                  kStatusAlarm2);
        }
        // A disabled channel gets all its bits cleared.
        put(reg::kStatusBits, i, bits);
    }
}

} // namespace qlx8::sim
