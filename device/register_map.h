#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qlx8::device {

// The controller's holding registers and what they mean. A per-channel block holds one register
// per channel: channel c (1..8) lies at the block's base + c - 1. Parameters are read from one
// address range and written to another.

inline constexpr int kMaxChannels = 8;

// Blocks read with the detected channel count N, or always with eight registers.
enum class ReadCount { Channels, Eight };

enum class Parameter {
    SetValue,
    RangeHigh,
    RangeLow,
    InputOffset,
    ProportionalBand,
    IntegralTime,
    DerivativeTime,
    IOffset,
    PdOffset,
    PCoefficient,
    DeadBand,
    Hysteresis1,
    Hysteresis2,
    Output1,
    Output2,
    AlarmHigh,
    AlarmLow,
    AnalogTuneHigh,
    AnalogTuneLow,
    InputType,
    Output1Mode,
    Output2Mode,
    ControlMethod,
    AlarmMode,
    CycleTime1,
    CycleTime2,
    RunMode,
    AutoTune,
    Prop,
    OutputHighLimit,
    OutputLowLimit,
    AlarmDelay,
    EventSetting,
    StartPattern,
    StartStep,
};

struct ParameterBlock {
    Parameter parameter;
    // Main window control of the value, before the channel number; empty for button groups.
    std::string_view control;
    // Key of the edit boxes (tag = field code * 10 + entry); 0 where a combo or buttons edit it.
    int fieldCode;
    std::uint16_t readBase;
    std::uint16_t writeBase;
    int decimals;
    ReadCount readCount;
    // The scan step that reads the block.
    int scanStep;
};

// In the order of Parameter, one row each. Word values are scaled by 10^decimals. For every block from set
// value to Prop the write base is the read base - 0x3700; output limits, event setting and start pattern/step
// are read and written at one address; alarm delay is read at 0x4890 but written at 0x1990.
inline constexpr auto kParameterBlocks = std::to_array<ParameterBlock>({
    {Parameter::SetValue, "InputSV", 23, 0x4708, 0x1008, 1, ReadCount::Channels, 42},
    {Parameter::RangeHigh, "RangeHi", 1, 0x4710, 0x1010, 1, ReadCount::Channels, 17},
    {Parameter::RangeLow, "RangeLo", 2, 0x4718, 0x1018, 1, ReadCount::Channels, 18},
    {Parameter::InputOffset, "InputOfs", 3, 0x4720, 0x1020, 1, ReadCount::Channels, 19},
    {Parameter::ProportionalBand, "PB", 5, 0x4728, 0x1028, 1, ReadCount::Channels, 20},
    {Parameter::IntegralTime, "TI", 6, 0x4730, 0x1030, 0, ReadCount::Channels, 21},
    {Parameter::DerivativeTime, "TD", 7, 0x4738, 0x1038, 0, ReadCount::Channels, 22},
    {Parameter::IOffset, "IOFS", 9, 0x4740, 0x1040, 1, ReadCount::Channels, 23},
    {Parameter::PdOffset, "PDOFS", 8, 0x4748, 0x1048, 1, ReadCount::Channels, 24},
    {Parameter::PCoefficient, "COEFF", 4, 0x4750, 0x1050, 2, ReadCount::Channels, 30},
    {Parameter::DeadBand, "DEAD", 10, 0x4758, 0x1058, 1, ReadCount::Channels, 29},
    {Parameter::Hysteresis1, "Hyst1", 11, 0x4760, 0x1060, 1, ReadCount::Channels, 31},
    {Parameter::Hysteresis2, "Hyst2", 12, 0x4768, 0x1068, 1, ReadCount::Channels, 32},
    {Parameter::Output1, "Out1", 17, 0x4770, 0x1070, 1, ReadCount::Eight, 39},
    {Parameter::Output2, "Out2", 18, 0x4778, 0x1078, 1, ReadCount::Eight, 40},
    {Parameter::AlarmHigh, "ALM1Hi", 21, 0x4780, 0x1080, 1, ReadCount::Eight, 36},
    {Parameter::AlarmLow, "ALM1Lo", 22, 0x4788, 0x1088, 1, ReadCount::Eight, 37},
    {Parameter::AnalogTuneHigh, "TuneH", 24, 0x4790, 0x1090, 0, ReadCount::Eight, 43},
    {Parameter::AnalogTuneLow, "TuneL", 25, 0x4798, 0x1098, 0, ReadCount::Eight, 44},
    {Parameter::InputType, "Input", 0, 0x47A0, 0x10A0, 0, ReadCount::Channels, 16},
    {Parameter::Output1Mode, "", 0, 0x47A8, 0x10A8, 0, ReadCount::Eight, 14},
    {Parameter::Output2Mode, "", 0, 0x47B0, 0x10B0, 0, ReadCount::Eight, 15},
    {Parameter::ControlMethod, "", 0, 0x47B8, 0x10B8, 0, ReadCount::Channels, 13},
    {Parameter::AlarmMode, "ALM1Mode", 0, 0x47C0, 0x10C0, 0, ReadCount::Eight, 35},
    {Parameter::CycleTime1, "CycTime1", 13, 0x47C8, 0x10C8, 0, ReadCount::Channels, 25},
    {Parameter::CycleTime2, "CycTime2", 14, 0x47D0, 0x10D0, 0, ReadCount::Channels, 26},
    {Parameter::RunMode, "", 0, 0x47D8, 0x10D8, 0, ReadCount::Channels, 12},
    {Parameter::AutoTune, "AT", 0, 0x47E0, 0x10E0, 0, ReadCount::Eight, 41},
    {Parameter::Prop, "Prop", 27, 0x47E8, 0x10E8, 0, ReadCount::Eight, 45},
    {Parameter::OutputHighLimit, "CtlMax", 15, 0x4880, 0x4880, 1, ReadCount::Channels, 27},
    {Parameter::OutputLowLimit, "CtlMin", 16, 0x4888, 0x4888, 1, ReadCount::Channels, 28},
    {Parameter::AlarmDelay, "ALM1DLY", 28, 0x4890, 0x1990, 0, ReadCount::Eight, 38},
    {Parameter::EventSetting, "EvtSet", 29, 0x1998, 0x1998, 0, ReadCount::Channels, 47},
    {Parameter::StartPattern, "StartPatt", 19, 0x4620, 0x4620, 0, ReadCount::Channels, 33},
    {Parameter::StartStep, "StartStep", 20, 0x4628, 0x4628, 0, ReadCount::Channels, 34},
});

// Status and single registers. Per-channel ones are bases (channel c at base + c - 1).
inline constexpr std::uint16_t kPresentValueBase = 0x4700;       // 1 decimal, signed
inline constexpr std::uint16_t kRemainingSecondsBase = 0x4600;   // only the value mod 3600 is used
inline constexpr std::uint16_t kRemainingMinutesBase = 0x4608;   // whole minutes
inline constexpr std::uint16_t kRunningPatternBase = 0x4610;     // of the running program
inline constexpr std::uint16_t kRunningStepBase = 0x4618;        // of the running program
inline constexpr std::uint16_t kStatusBitsBase = 0x4630;         // see StatusBit
inline constexpr std::uint16_t kOperationLevel = 0x4644;         // 0..4
inline constexpr std::uint16_t kParameterRereadRequest = 0x481E; // 1: re-read all parameters
inline constexpr std::uint16_t kCtCurrentBase = 0x4826;          // channels 1..4, 1 decimal
inline constexpr int kCtCurrentCount = 4;
inline constexpr std::uint16_t kTemperatureUnit = 0x10F0; // read and written: 1 = C, 0 = F
// Channel disable mask: bit c - 1 set means channel c is disabled.
inline constexpr std::uint16_t kChannelDisableMaskRead = 0x47F6;
inline constexpr std::uint16_t kChannelDisableMaskWrite = 0x10F6;
inline constexpr std::uint16_t kAutoSynchronize = 0x47F8; // 1 = on
inline constexpr std::uint16_t kFirmwareVersion = 0x47F1; // high byte major, low byte minor

// Edit boxes of the channel disable mask carry this field code; it writes the whole mask.
inline constexpr int kChannelDisableMaskFieldCode = 26;

enum class StatusBit : std::uint16_t {
    AutoTuneRunning = 0x80,
    Output1On = 0x40,
    Output2On = 0x20,
    Alarm1 = 0x10,
    Alarm2 = 0x02,
};

constexpr bool hasStatusBit(std::uint16_t word, StatusBit bit) {
    return (word & static_cast<std::uint16_t>(bit)) != 0;
}

// Button groups; tags are group * 100 + channel * 10 + selection, and selection s writes s - 1.
enum class ButtonGroup { RunMode = 1, ControlMethod = 2, Output1Mode = 3, Output2Mode = 4 };

struct Button {
    std::string_view control; // before the channel number
    std::uint32_t colour;     // 0xRRGGBB when selected
};

inline constexpr auto kRunModeButtons = std::to_array<Button>({
    {"STOP", 0x008000},
    {"RUN", 0x800000},
    {"END", 0x008080},
    {"HOLD", 0x000080},
});
// The controller also reports run mode 5, which is shown as STOP.
inline constexpr std::uint16_t kRunModeShownAsStop = 5;

inline constexpr auto kControlMethodButtons = std::to_array<Button>({
    {"PID", 0x0000FF},
    {"ONF", 0x800080},
    {"MAN", 0x008000},
    {"PRG", 0x808000},
});

// Output modes have a fourth value, 3, for which no button is selected.
inline constexpr auto kOutput1ModeButtons = std::to_array<Button>({
    {"HEAT", 0xFF0000},
    {"COOL", 0x000080},
    {"LIN", 0x800000},
});

inline constexpr auto kOutput2ModeButtons = std::to_array<Button>({
    {"HEAT2", 0xFF0000},
    {"COOL2", 0x000080},
    {"ALM", 0xFF6020},
});

struct ButtonGroupEntry {
    ButtonGroup group;
    Parameter parameter;
    std::span<const Button> buttons;
};

inline constexpr auto kButtonGroups = std::to_array<ButtonGroupEntry>({
    {ButtonGroup::RunMode, Parameter::RunMode, kRunModeButtons},
    {ButtonGroup::ControlMethod, Parameter::ControlMethod, kControlMethodButtons},
    {ButtonGroup::Output1Mode, Parameter::Output1Mode, kOutput1ModeButtons},
    {ButtonGroup::Output2Mode, Parameter::Output2Mode, kOutput2ModeButtons},
});

// Combo groups; tags are 10 + channel (input type) or 20 + alarm entry (alarm mode).
enum class ComboGroup { InputType = 1, AlarmMode = 2 };

struct ComboGroupEntry {
    ComboGroup group;
    Parameter parameter;
};

inline constexpr auto kComboGroups = std::to_array<ComboGroupEntry>({
    {ComboGroup::InputType, Parameter::InputType},
    {ComboGroup::AlarmMode, Parameter::AlarmMode},
});

inline constexpr auto kInputTypes = std::to_array<std::string_view>({
    "K Type",
    "J Type",
    "T Type",
    "E Type",
    "N Type",
    "R Type",
    "S Type",
    "B Type",
    "L Type",
    "U Type",
    "Txk Type",
    "JPt100",
    "Pt100",
    "Ni120",
    "Cu50",
});

// Alarm mode 13 is the CT alarm, offered only for alarm entries 1..4 (alarm 1 of channels 1..4).
inline constexpr std::uint16_t kCtAlarmMode = 13;
inline constexpr int kCtAlarmEntries = 4;

// The item texts of the alarm mode combo of an alarm entry (1..8). The texts, misspelling
// included, are the controller's own.
constexpr std::array<std::string_view, 19> alarmModeItems(int alarmEntry) {
    return {
        "Alarm Disabled",
        "Upper/Lower Limit",
        "Upper Limit",
        "Lower Limit",
        "Reverse Upper/Lower Limit",
        "Absolute Upper/Lower Limit",
        "Absolute Upper Limit",
        "Absolute Lower Limit",
        "Standby Upper/Lower Limit",
        "Standby Upper Limit",
        "Standby Lower Limit",
        "Hysteresis Upper Limit",
        "Hysteriesis Lower Limit",
        alarmEntry <= kCtAlarmEntries ? "CT Upper/Lower Limit" : "------------------",
        "Program End",
        "Ramp Up",
        "Ramp Down",
        "Soak",
        "Program Running",
    };
}

// Present values from 0x8000 to 0x8FFF are error codes, not temperatures.
struct PvError {
    std::uint16_t code;
    std::string_view text;
};

inline constexpr auto kPvErrors = std::to_array<PvError>({
    {0x8001, "EEPROM ERR"},
    {0x8002, "No sensor"},
    {0x8003, "Not found"},
    {0x8004, "OUT ERR"},
    {0x8005, "SENSOR ERR"},
    {0x8006, "CHANNEL DISABLE"},
});
inline constexpr std::uint16_t kNotFoundCode = 0x8003;   // marks a four-channel controller
inline constexpr std::uint16_t kSixChannelCode = 0x8007; // in channel 8: a six-channel controller

constexpr bool isPvErrorCode(std::uint16_t word) {
    return (word & 0xF000) == 0x8000;
}

// The text shown for a present value that is an error code, or nothing for a temperature.
std::optional<std::string_view> pvErrorText(std::uint16_t word);

struct WriteTarget {
    std::uint16_t address;
    int decimals;
};

// Write base and decimals of a field code (1..29), or nothing for an unknown code.
std::optional<WriteTarget> fieldTarget(int fieldCode);

// Register and decimals an edit box writes: tag = field code * 10 + entry (1..8). The channel
// disable mask has no per-entry edit box, so its field code gives nothing here.
std::optional<WriteTarget> editBoxTarget(int tag);

// Register a combo box writes, from its tag (10 + channel or 20 + alarm entry).
std::optional<std::uint16_t> comboWriteAddress(int tag);

// Register a button of a button group writes, from its tag (group * 100 + channel * 10 + selection).
std::optional<std::uint16_t> buttonWriteAddress(int tag);

// The parameter block a scan step reads, or nothing for a step outside the parameter blocks.
std::optional<ParameterBlock> blockForScanStep(int scanStep);

const ParameterBlock& parameterBlock(Parameter parameter);

// Which entry (1..8) of the alarm blocks holds alarm 1 or 2 of a channel. With four (or three)
// channels entries 5..8 are alarm 2 of channels 1..4; with more there is only alarm 1.
std::optional<int> alarmEntry(int channelCount, int alarm, int channel);

} // namespace qlx8::device
