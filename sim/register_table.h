/*
 * Gives the register map: named addresses, what each register does beyond holding a value, and one
 * block table that ties read addresses to write addresses. A RegisterBlock keeps entry i at
 * readBase + i, and the program writes it at writeBase + i * writeStride. locateRead and
 * locateWrite turn an address into a RegisterLocation, which pairs the block with the storage
 * address. Where blocks overlap, the earliest one in kRegisterBlocks wins for both lookups.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qlx8::sim {

// Addresses the simulator's own logic needs by name. Per-channel blocks hold channel c (1..8) at
// base + c - 1; values are stored at the address the program reads them from.
namespace reg {
inline constexpr std::uint16_t kRemainingSeconds = 0x4600;
inline constexpr std::uint16_t kRemainingMinutes = 0x4608;
inline constexpr std::uint16_t kRunningPattern = 0x4610;
inline constexpr std::uint16_t kRunningStep = 0x4618;
inline constexpr std::uint16_t kStartPattern = 0x4620;
inline constexpr std::uint16_t kStartStep = 0x4628;
inline constexpr std::uint16_t kStatusBits = 0x4630;
inline constexpr std::uint16_t kSecretChangeNumber = 0x4640;
inline constexpr std::uint16_t kSecretChangeValue = 0x4641;
inline constexpr std::uint16_t kSecretUnlockNumber = 0x4642;
inline constexpr std::uint16_t kSecretUnlockValue = 0x4643;
inline constexpr std::uint16_t kOperationLevel = 0x4644;
// Eight codes, 0x4645..0x464C.
inline constexpr std::uint16_t kSecretCodes = 0x4645;
inline constexpr std::uint16_t kProgramMaxStep = 0x4668;
inline constexpr std::uint16_t kProgramLoopCount = 0x4670;
inline constexpr std::uint16_t kProgramLinkPattern = 0x4678;
// 64 entries, read at 0x2000..0x203F.
inline constexpr std::uint16_t kProgramSetValue = 0x2000;
// Read at 0x2080..0x20BF.
inline constexpr std::uint16_t kProgramExecTime = 0x2080;
inline constexpr std::uint16_t kPresentValue = 0x4700;
inline constexpr std::uint16_t kSetValue = 0x4708;
inline constexpr std::uint16_t kRangeHigh = 0x4710;
inline constexpr std::uint16_t kRangeLow = 0x4718;
inline constexpr std::uint16_t kInputOffset = 0x4720;
inline constexpr std::uint16_t kProportionalBand = 0x4728;
inline constexpr std::uint16_t kIntegralTime = 0x4730;
inline constexpr std::uint16_t kDerivativeTime = 0x4738;
inline constexpr std::uint16_t kIOffset = 0x4740;
inline constexpr std::uint16_t kPdOffset = 0x4748;
inline constexpr std::uint16_t kPCoefficient = 0x4750;
inline constexpr std::uint16_t kDeadBand = 0x4758;
inline constexpr std::uint16_t kHysteresis1 = 0x4760;
inline constexpr std::uint16_t kHysteresis2 = 0x4768;
inline constexpr std::uint16_t kOutput1 = 0x4770;
inline constexpr std::uint16_t kOutput2 = 0x4778;
inline constexpr std::uint16_t kAlarmHigh = 0x4780;
inline constexpr std::uint16_t kAlarmLow = 0x4788;
inline constexpr std::uint16_t kAnalogTuneHigh = 0x4790;
inline constexpr std::uint16_t kAnalogTuneLow = 0x4798;
inline constexpr std::uint16_t kInputType = 0x47A0;
inline constexpr std::uint16_t kOutput1Mode = 0x47A8;
inline constexpr std::uint16_t kOutput2Mode = 0x47B0;
inline constexpr std::uint16_t kControlMethod = 0x47B8;
inline constexpr std::uint16_t kAlarmMode = 0x47C0;
inline constexpr std::uint16_t kCycleTime1 = 0x47C8;
inline constexpr std::uint16_t kCycleTime2 = 0x47D0;
inline constexpr std::uint16_t kRunMode = 0x47D8;
inline constexpr std::uint16_t kAutoTune = 0x47E0;
inline constexpr std::uint16_t kProp = 0x47E8;
// Same address as the calibration key register; a key write is not stored, so reads keep returning
// the version.
inline constexpr std::uint16_t kFirmwareVersion = 0x47F1;
inline constexpr std::uint16_t kServiceReset = 0x47F2;
inline constexpr std::uint16_t kChannelDisableMask = 0x47F6;
inline constexpr std::uint16_t kAutoSynchronize = 0x47F8;
inline constexpr std::uint16_t kTuneCommand = 0x4808;
inline constexpr std::uint16_t kClearAdjust = 0x4809;
inline constexpr std::uint16_t kColdJunction = 0x480A;
// Cold junction, thermocouple A, thermocouple B and RTD are two, two, two and four registers long;
// the second of each pair, and RTD + 3, are gains.
inline constexpr std::uint16_t kThermocoupleA = 0x4811;
inline constexpr std::uint16_t kThermocoupleB = 0x4814;
inline constexpr std::uint16_t kRtd = 0x4817;
// Read-only; the model clears it after any successful read that includes it.
inline constexpr std::uint16_t kParameterReread = 0x481E;
inline constexpr std::uint16_t kPowerReset = 0x481F;
inline constexpr std::uint16_t kSettingsWord = 0x4820;
inline constexpr std::uint16_t kOutputInvert = 0x4821;
inline constexpr std::uint16_t kFunctionItems = 0x4824;
inline constexpr std::uint16_t kCtCurrent = 0x4826;
inline constexpr std::uint16_t kOutputHighLimit = 0x4880;
inline constexpr std::uint16_t kOutputLowLimit = 0x4888;
inline constexpr std::uint16_t kAlarmDelay = 0x4890;
// Read and written at 0x1998; the alarm delays are written just below it, at 0x1990..0x1997.
inline constexpr std::uint16_t kEventSetting = 0x1998;
// Read and written at the same address, far from the per-channel blocks.
inline constexpr std::uint16_t kTemperatureUnit = 0x10F0;
} // namespace reg

// Read blocks are never found by locateWrite, and Write blocks are never found by locateRead.
enum class Access { Read, Write, ReadWrite };

// What a register does beyond holding its value; the register model acts on it.
enum class Role {
    Plain,
    PresentValue,    // absent or disabled channels answer error codes
    SecretCodes,     // read as 0 while the secret codes are locked
    SecretChange,    // write: one entry of the change dialogue; read: the dialogue state
    SecretUnlock,    // write: the unlock code; read: 1 unlocked, 0 locked
    ParameterReread, // reading it clears it
    Calibration,     // written only right after the calibration key
    TuneKey,         // write: the calibration key; read: the firmware version
    TuneCommand,     // write (keyed): start a calibration command; read: its status
    ServiceReset,    // write (keyed): restore defaults or reset the secret codes
    ClearAdjust,     // write (keyed): clear the calibration values
    PowerReset,      // write (keyed): restart the controller
    FunctionItems,   // keyed; EVT and CT exclude each other
    SettingsWord,    // the controller's own line settings
};

// One block of holding registers. Values live at readBase + i; the program writes entry i at
// writeBase + i * writeStride. Write-only registers are kept at their write address.
struct RegisterBlock {
    // Display name only; nothing here looks it up.
    std::string_view name;
    std::uint16_t readBase;
    std::uint16_t writeBase;
    // Number of entries, 8 for per-channel blocks.
    std::uint16_t count;
    // 1 for contiguous writes; 2 for the interleaved program tables.
    std::uint16_t writeStride;
    Access access;
    Role role;

    // Write-only blocks are never found by read, so reading a service or power reset address
    // fails.
    constexpr bool readable() const { return access != Access::Write; }
    constexpr bool writable() const { return access != Access::Read; }
};

// Per-channel parameters are written 0x3700 below where they are read.
inline constexpr std::uint16_t kParameterWriteOffset = 0x3700;

// Write address is the read address minus 0x3700; for example set value is read at 0x4708 and
// written at 0x1008.
constexpr RegisterBlock channelParameter(std::string_view name, std::uint16_t readBase) {
    return {name,       readBase, static_cast<std::uint16_t>(readBase - kParameterWriteOffset),
            8,          1,        Access::ReadWrite,
            Role::Plain};
}

// Read and written at the same addresses.
constexpr RegisterBlock sameAddress(std::string_view name, std::uint16_t base, std::uint16_t count,
                                    Role role = Role::Plain) {
    return {name, base, base, count, 1, Access::ReadWrite, role};
}

// Stored at base and never writable over Modbus; the plant and poke reach it through storage.
constexpr RegisterBlock readOnly(std::string_view name, std::uint16_t base, std::uint16_t count,
                                 Role role = Role::Plain) {
    return {name, base, base, count, 1, Access::Read, role};
}

// Always a single register, kept at its write address.
constexpr RegisterBlock writeOnly(std::string_view name, std::uint16_t base, Role role) {
    return {name, base, base, 1, 1, Access::Write, role};
}

// Order decides overlaps: locateRead keeps the earliest readable block for an address and
// locateWrite returns the first writable match. Alarm delay uses its own write base 0x1990 instead
// of the 0x3700 offset. The program tables interleave their writes: entry 3 of set value is
// written at 0x4686 and kept at 0x2003, and entry 3 of exec time is written at 0x4687 and kept at
// 0x2083.
inline constexpr auto kRegisterBlocks = std::to_array<RegisterBlock>({
    readOnly("present value", reg::kPresentValue, 8, Role::PresentValue),
    channelParameter("set value", reg::kSetValue),
    channelParameter("range high", reg::kRangeHigh),
    channelParameter("range low", reg::kRangeLow),
    channelParameter("input offset", reg::kInputOffset),
    channelParameter("proportional band", reg::kProportionalBand),
    channelParameter("integral time", reg::kIntegralTime),
    channelParameter("derivative time", reg::kDerivativeTime),
    channelParameter("I offset", reg::kIOffset),
    channelParameter("PD offset", reg::kPdOffset),
    channelParameter("P coefficient", reg::kPCoefficient),
    channelParameter("dead band", reg::kDeadBand),
    channelParameter("hysteresis 1", reg::kHysteresis1),
    channelParameter("hysteresis 2", reg::kHysteresis2),
    channelParameter("output 1", reg::kOutput1),
    channelParameter("output 2", reg::kOutput2),
    channelParameter("alarm high", reg::kAlarmHigh),
    channelParameter("alarm low", reg::kAlarmLow),
    channelParameter("analog tune high", reg::kAnalogTuneHigh),
    channelParameter("analog tune low", reg::kAnalogTuneLow),
    channelParameter("input type", reg::kInputType),
    channelParameter("output 1 mode", reg::kOutput1Mode),
    channelParameter("output 2 mode", reg::kOutput2Mode),
    channelParameter("control method", reg::kControlMethod),
    channelParameter("alarm mode", reg::kAlarmMode),
    channelParameter("cycle time 1", reg::kCycleTime1),
    channelParameter("cycle time 2", reg::kCycleTime2),
    channelParameter("run mode", reg::kRunMode),
    channelParameter("auto-tune", reg::kAutoTune),
    channelParameter("prop", reg::kProp),
    sameAddress("output high limit", reg::kOutputHighLimit, 8),
    sameAddress("output low limit", reg::kOutputLowLimit, 8),
    {"alarm delay", reg::kAlarmDelay, 0x1990, 8, 1, Access::ReadWrite, Role::Plain},
    sameAddress("event setting", reg::kEventSetting, 8),
    sameAddress("start pattern", reg::kStartPattern, 8),
    sameAddress("start step", reg::kStartStep, 8),
    readOnly("remaining seconds", reg::kRemainingSeconds, 8),
    readOnly("remaining minutes", reg::kRemainingMinutes, 8),
    readOnly("running pattern", reg::kRunningPattern, 8),
    readOnly("running step", reg::kRunningStep, 8),
    readOnly("status bits", reg::kStatusBits, 8),
    readOnly("CT current", reg::kCtCurrent, 4),
    readOnly("operation level", reg::kOperationLevel, 1),
    readOnly("parameter re-read", reg::kParameterReread, 1, Role::ParameterReread),
    sameAddress("temperature unit", reg::kTemperatureUnit, 1),
    {"channel disable mask", reg::kChannelDisableMask, 0x10F6, 1, 1, Access::ReadWrite, Role::Plain},
    sameAddress("auto-synchronize", reg::kAutoSynchronize, 1),
    sameAddress("settings word", reg::kSettingsWord, 1, Role::SettingsWord),
    sameAddress("secret change number", reg::kSecretChangeNumber, 1),
    sameAddress("secret change value", reg::kSecretChangeValue, 1, Role::SecretChange),
    sameAddress("secret unlock number", reg::kSecretUnlockNumber, 1),
    sameAddress("secret unlock value", reg::kSecretUnlockValue, 1, Role::SecretUnlock),
    readOnly("secret codes", reg::kSecretCodes, 8, Role::SecretCodes),
    sameAddress("firmware version", reg::kFirmwareVersion, 1, Role::TuneKey),
    writeOnly("service reset", reg::kServiceReset, Role::ServiceReset),
    sameAddress("tune command", reg::kTuneCommand, 1, Role::TuneCommand),
    writeOnly("clear adjust", reg::kClearAdjust, Role::ClearAdjust),
    sameAddress("cold junction", reg::kColdJunction, 2, Role::Calibration),
    sameAddress("thermocouple A", reg::kThermocoupleA, 2, Role::Calibration),
    sameAddress("thermocouple B", reg::kThermocoupleB, 2, Role::Calibration),
    sameAddress("RTD", reg::kRtd, 4, Role::Calibration),
    sameAddress("output invert", reg::kOutputInvert, 1, Role::Calibration),
    sameAddress("function items", reg::kFunctionItems, 1, Role::FunctionItems),
    writeOnly("power reset", reg::kPowerReset, Role::PowerReset),
    sameAddress("program max step", reg::kProgramMaxStep, 8),
    sameAddress("program loop count", reg::kProgramLoopCount, 8),
    sameAddress("program link pattern", reg::kProgramLinkPattern, 8),
    {"program set value", reg::kProgramSetValue, 0x4680, 64, 2, Access::ReadWrite, Role::Plain},
    {"program exec time", reg::kProgramExecTime, 0x4681, 64, 2, Access::ReadWrite, Role::Plain},
});

// A register found in the table: its block and the address its value is kept at.
struct RegisterLocation {
    // Points into kRegisterBlocks, which lives for the whole program.
    const RegisterBlock* block;
    // readBase plus the entry index; this is where the model stores and reads the value.
    std::uint16_t storage;
};

// A table built once maps each address to its block, so reading many registers needs no search per
// register.
std::optional<RegisterLocation> locateRead(std::uint16_t address);
// Matches when the offset from writeBase divides by the stride and the quotient is below count;
// for example 0x4687 lands in exec time entry 3, storage 0x2083.
std::optional<RegisterLocation> locateWrite(std::uint16_t address);

} // namespace qlx8::sim
