#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qlx8::service {

// How a calibration value is shown and typed.
enum class TuneFormat { Integer, OneDecimal, Hex4 };

// One calibration value of the tune window: its edit box (Tag), label, register and scan step.
struct CalibrationField {
    int tag;
    std::string_view control;
    std::string_view label;
    std::uint16_t address;
    TuneFormat format;
    int step;
};

inline constexpr auto kCalibrationFields = std::to_array<CalibrationField>({
    {1, "TCAOffset", "TC_A OFFSET", 0x4811, TuneFormat::Integer, 49},
    {2, "TCAGain", "TC_A GAIN", 0x4812, TuneFormat::OneDecimal, 50},
    {3, "TCBOffset", "TC_B OFFSET", 0x4814, TuneFormat::Integer, 51},
    {4, "TCBGain", "TC_B GAIN", 0x4815, TuneFormat::OneDecimal, 52},
    {5, "TCACold", "TC_A COLD", 0x480A, TuneFormat::OneDecimal, 53},
    {6, "TCBCold", "TC_B COLD", 0x480B, TuneFormat::OneDecimal, 54},
    {7, "RTDAOFFSET", "RTD_A OFFSET", 0x4817, TuneFormat::OneDecimal, 55},
    {8, "RTDAGAIN", "RTD_A GAIN", 0x4818, TuneFormat::OneDecimal, 56},
    {9, "RTDBOffset", "RTD_B OFFSET", 0x4819, TuneFormat::OneDecimal, 57},
    {10, "RTDBGain", "RTD_B GAIN", 0x481A, TuneFormat::OneDecimal, 58},
    {11, "OUTINVERT", "OUT_INVERT", 0x4821, TuneFormat::Hex4, 59},
});

// The function items: one check box per bit of one register, read at step 60.
inline constexpr std::uint16_t kFunctionItemsRegister = 0x4824;
inline constexpr int kFunctionItemsStep = 60;
struct FunctionItem {
    std::string_view control;
    std::string_view caption;
    std::uint16_t bit; // also the box's Tag
};
inline constexpr auto kFunctionItems = std::to_array<FunctionItem>({
    {"FuncCb1", "SPEC", 1},
    {"FuncCb2", "EVT", 2},
    {"FuncCb3", "CT", 4},
    {"FuncCb4", "PSAVE", 8},
});
// EVT and CT exclude each other.
inline constexpr std::uint16_t kEventBit = 2;
inline constexpr std::uint16_t kCtBit = 4;

// The service commands: each button writes one value to one register.
inline constexpr std::uint16_t kTuneCommandRegister = 0x4808;
inline constexpr int kTuneStatusStep = 61;
// The tune-command status reads above this once the command has finished.
inline constexpr std::uint16_t kTuneCommandDone = 16;
struct ServiceCommand {
    int tag;
    std::string_view control;
    std::string_view caption;
    std::uint16_t address;
    std::uint16_t value;
};
inline constexpr auto kServiceCommands = std::to_array<ServiceCommand>({
    {12, "TCAOffTuneBt", "TC_A Off Tune", kTuneCommandRegister, 9},
    {13, "TCAGainTuneBt", "TC_A Gain Tune", kTuneCommandRegister, 13},
    {14, "TCBOffTuneBt", "TC_B Off Tune", kTuneCommandRegister, 10},
    {15, "TCBGainTuneBt", "TC_B Gain Tune", kTuneCommandRegister, 14},
    {16, "RestoreDefaultBt", "RESTORE DEFAULT SETTING ", 0x47F2, 4951},
    {17, "ClearAdjustBt", "CLEAR ADJUST VALUE", 0x4809, 9320},
    {18, "PowerRstBt", "POWER RESET", 0x481F, 1},
    {19, "SecretRstBt", "SECRET RESET", 0x47F2, 0x6D2E},
});

} // namespace qlx8::service
