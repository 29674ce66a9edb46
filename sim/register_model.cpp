/*
 * Holds all 65536 holding registers and carries out the controller's Modbus behaviour on them.
 * read() checks the count and range, finds each address with locateRead and passes it through
 * presented(), which hides locked secret codes and answers error codes for absent or disabled
 * channels. write() first takes the one-shot calibration key, finds the block by its write
 * address, refuses keyed roles when the key was not armed, and applyWrite then acts by role: a
 * plain store, a checked store, a reset, or a step of the secret-code dialogue. peek and poke
 * reach the same storage without any of these side effects.
 */
#include "sim/register_model.h"

#include "line/settings_word.h"

#include <algorithm>
#include <utility>

namespace qlx8::sim {

namespace {

// Fills count consecutive registers from base with value; for example {kProgramExecTime, 64, 1}
// sets 0x2080..0x20BF to 1.
struct RegisterDefault {
    std::uint16_t base;
    std::uint16_t count;
    std::uint16_t value;
};

// Factory settings, restored by "RESTORE DEFAULT SETTING". Temperatures and percentages in tenths.
constexpr auto kFactoryDefaults = std::to_array<RegisterDefault>({
    {reg::kRangeHigh, 8, 13000},
    {reg::kProportionalBand, 8, 100},
    {reg::kIntegralTime, 8, 240},
    {reg::kDerivativeTime, 8, 60},
    {reg::kPCoefficient, 8, 100},
    {reg::kHysteresis1, 8, 10},
    {reg::kHysteresis2, 8, 10},
    {reg::kAlarmHigh, 8, 100},
    {reg::kAlarmLow, 8, 100},
    {reg::kOutput2Mode, 8, 2},
    {reg::kCycleTime1, 8, 20},
    {reg::kCycleTime2, 8, 20},
    {reg::kRunMode, 8, 1},
    {reg::kOutputHighLimit, 8, 1000},
    {reg::kTemperatureUnit, 1, 1},
    {reg::kProgramMaxStep, 8, 1},
    {reg::kProgramLinkPattern, 8, 8},
    {reg::kProgramExecTime, 64, 1},
});

// 25.0 degrees in tenths; all eight present values start here.
constexpr std::uint16_t kAmbientTenths = 250;
// Channel c gets 1000 + (c - 1) * 100 tenths, so channel 1 starts at 1000 and channel 8 at 1700.
constexpr std::uint16_t kFirstSetValueTenths = 1000;
constexpr std::uint16_t kSetValueSpacingTenths = 100;

// Calibration gains default to 100.0; offsets and cold-junction corrections to 0.
constexpr auto kCalibrationGains = std::to_array<std::uint16_t>(
    {reg::kThermocoupleA + 1, reg::kThermocoupleB + 1, reg::kRtd + 1, reg::kRtd + 3});
// 100.0 in tenths, written to the second register of each gain pair by clearCalibration.
constexpr std::uint16_t kUnityGain = 1000;

// Code 1 is set at the factory; the others are unset (0).
constexpr std::uint16_t kFactorySecretCode = 1234;

// Answers of the secret change dialogue, read back from 0x4641.
enum SecretDialogue : std::uint16_t { kAwaitingConfirmation = 2, kChangeAccepted = 3, kReEnter = 4 };

// changeSecret refuses larger values with IllegalDataValue.
constexpr std::uint16_t kMaxSecretCode = 9999;
// Codes live at kSecretCodes..kSecretCodes + 7; this also bounds the change index and the unlock
// number.
constexpr std::uint16_t kSecretCount = 8;

// Present values of channels a smaller controller lacks. The program counts channels from them:
// any "not found" means four channels or fewer, "0x8007" on channel 8 takes one more away, and
// on its own marks a six-channel controller.
constexpr std::uint16_t kChannelNotFound = 0x8003;
// Also answered for channels 7 and 8 of a six-channel controller and for channel 8 of a
// three-channel one.
constexpr std::uint16_t kSixChannelMark = 0x8007;
// Answered for a present channel whose bit is set in the disable mask.
constexpr std::uint16_t kChannelDisabled = 0x8006;

// Values of the service commands; any other value is refused.
constexpr std::uint16_t kRestoreDefaultValue = 4951; // 0x1357
// A service reset with any other value, including the restore value with one bit off, is refused.
constexpr std::uint16_t kSecretResetValue = 0x6D2E;
constexpr std::uint16_t kClearAdjustValue = 9320; // 0x2468
// A tune command must be 0 or one of these four values.
constexpr auto kTuneCommands = std::to_array<std::uint16_t>({9, 10, 13, 14});
// Bit values in the function items word; a value with both bits set, such as 6, is refused.
constexpr std::uint16_t kFunctionEvent = 2;
constexpr std::uint16_t kFunctionCt = 4;

// Linear search, used for the short tune command list.
template <std::size_t N>
bool isOneOf(std::uint16_t value, const std::array<std::uint16_t, N>& values) {
    for (const std::uint16_t v : values) {
        if (v == value)
            return true;
    }
    return false;
}

// Roles whose writes count only right after the calibration key; without it write() answers
// ServerDeviceFailure before the value is looked at.
bool needsKey(Role role) {
    switch (role) {
    case Role::Calibration:
    case Role::TuneCommand:
    case Role::ServiceReset:
    case Role::ClearAdjust:
    case Role::PowerReset:
    case Role::FunctionItems:
        return true;
    case Role::Plain:
    case Role::PresentValue:
    case Role::SecretCodes:
    case Role::SecretChange:
    case Role::SecretUnlock:
    case Role::ParameterReread:
    case Role::TuneKey:
    case Role::SettingsWord:
        return false;
    }
    // Reached only for a Role value outside the enumerators listed.
    return false;
}

} // namespace

// Any other count makes the constructor fall back to eight channels.
bool validChannelCount(int channels) {
    return channels == 8 || channels == 6 || channels == 4 || channels == 3;
}

// The order matters: restoreDefaults writes the default settings word, which the configured line
// then overwrites. Present values are not touched by any of the resets, so they are set to ambient
// here.
RegisterModel::RegisterModel(const ModelConfig& config)
    : channels_(validChannelCount(config.channels) ? config.channels : 8) {
    restoreDefaults();
    resetSecrets();
    clearCalibration();
    registers_[reg::kSettingsWord] = encodeSettings(config.line);
    registers_[reg::kOperationLevel] = static_cast<std::uint16_t>(config.level);
    registers_[reg::kFirmwareVersion] = config.firmwareVersion;
    for (std::uint16_t i = 0; i < 8; ++i)
        registers_[reg::kPresentValue + i] = kAmbientTenths;
    // Starts clear, so the first status pass does not see a re-read request.
    registers_[reg::kParameterReread] = 0;
}

// Bit c - 1 of the mask disables channel c; for example mask 0x0004 disables channel 3.
bool RegisterModel::channelEnabled(int channel) const {
    return channelPresent(channel) && (registers_[reg::kChannelDisableMask] & (1u << (channel - 1))) == 0;
}

// Writes to the settings word are checked, but poke is not, so an undecodable word falls back to
// default LineSettings.
LineSettings RegisterModel::lineSettings() const {
    return decodeSettings(registers_[reg::kSettingsWord]).value_or(LineSettings{});
}

// Only present values and secret codes differ from storage. Traced by controller size: six
// channels give 0x8007 for channels 7 and 8, three channels give 0x8007 for channel 8 and 0x8003
// for 4..7, four channels give 0x8003 for 5..8.
std::uint16_t RegisterModel::presented(std::uint16_t address) const {
    const auto location = locateRead(address);
    const Role role = location ? location->block->role : Role::Plain;
    if (role == Role::SecretCodes)
        return secretsUnlocked_ ? registers_[address] : 0;
    if (role != Role::PresentValue)
        return registers_[address];
    const int channel = address - reg::kPresentValue + 1;
    if (channel == 8 && (channels_ == 6 || channels_ == 3))
        return kSixChannelMark;
    if (!channelPresent(channel))
        return channels_ == 6 ? kSixChannelMark : kChannelNotFound;
    return channelEnabled(channel) ? registers_[address] : kChannelDisabled;
}

// Count must be 1..125, else IllegalDataValue. A range past 0xFFFF, such as start 0xFFFF with
// count 2, is IllegalDataAddress. One unreadable address anywhere fails the whole request and
// returns no values.
ReadResult RegisterModel::read(std::uint16_t start, std::uint16_t count) {
    ReadResult result;
    if (count == 0 || count > kMaxReadCount) {
        result.error = modbus::ExceptionCode::IllegalDataValue;
        return result;
    }
    if (start + count > 0x10000) {
        result.error = modbus::ExceptionCode::IllegalDataAddress;
        return result;
    }
    bool clearsReread = false;
    // The unsigned loop variable can reach 0x10000 without wrapping when the range ends at the top
    // of the space.
    for (unsigned address = start; address < start + count; ++address) {
        const auto location = locateRead(static_cast<std::uint16_t>(address));
        if (!location) {
            result.values.clear();
            result.error = modbus::ExceptionCode::IllegalDataAddress;
            return result;
        }
        clearsReread = clearsReread || location->block->role == Role::ParameterReread;
        result.values.push_back(presented(static_cast<std::uint16_t>(address)));
    }
    // Cleared only after every address was read, so a failed read leaves the request pending.
    if (clearsReread)
        registers_[reg::kParameterReread] = 0;
    return result;
}

// std::exchange disarms the key before any check, so any write, even one that fails or hits an
// unknown address, uses it up.
std::optional<modbus::ExceptionCode> RegisterModel::write(std::uint16_t address, std::uint16_t value) {
    // The calibration key opens exactly the one write that follows it.
    const bool keyed = std::exchange(calibrationKeyArmed_, false);
    const auto location = locateWrite(address);
    if (!location)
        return modbus::ExceptionCode::IllegalDataAddress;
    if (needsKey(location->block->role) && !keyed)
        return modbus::ExceptionCode::ServerDeviceFailure;
    return applyWrite(*location, value);
}

// Key checks are already done by write(). TuneKey stores nothing, so the firmware version stays
// readable, and only the exact key arms the next write. PresentValue, SecretCodes and
// ParameterReread blocks are read-only, and any role without write behaviour answers
// IllegalDataAddress.
std::optional<modbus::ExceptionCode> RegisterModel::applyWrite(const RegisterLocation& location,
                                                               std::uint16_t value) {
    switch (location.block->role) {
    case Role::Plain:
    case Role::Calibration:
        registers_[location.storage] = value;
        return std::nullopt;
    case Role::FunctionItems:
        if ((value & kFunctionEvent) != 0 && (value & kFunctionCt) != 0)
            return modbus::ExceptionCode::IllegalDataValue;
        registers_[location.storage] = value;
        return std::nullopt;
    case Role::SettingsWord:
        if (!decodeSettings(value))
            return modbus::ExceptionCode::IllegalDataValue;
        registers_[location.storage] = value;
        return std::nullopt;
    case Role::TuneKey:
        calibrationKeyArmed_ = value == kCalibrationKey;
        return std::nullopt;
    case Role::TuneCommand:
        if (value != 0 && !isOneOf(value, kTuneCommands))
            return modbus::ExceptionCode::IllegalDataValue;
        registers_[location.storage] = value;
        return std::nullopt;
    case Role::ServiceReset:
        if (value == kRestoreDefaultValue) {
            restoreDefaults();
            requestReread();
        } else if (value == kSecretResetValue) {
            // Both resets bring the line back to the factory settings the program then uses.
            resetSecrets();
            registers_[reg::kSettingsWord] = line::kDefaultSettingsWord;
        } else {
            return modbus::ExceptionCode::IllegalDataValue;
        }
        return std::nullopt;
    case Role::ClearAdjust:
        if (value != kClearAdjustValue)
            return modbus::ExceptionCode::IllegalDataValue;
        clearCalibration();
        return std::nullopt;
    case Role::PowerReset:
        if (value != 1)
            return modbus::ExceptionCode::IllegalDataValue;
        powerReset();
        return std::nullopt;
    case Role::SecretChange:
        return changeSecret(value);
    case Role::SecretUnlock:
        unlockSecrets(value);
        return std::nullopt;
    case Role::PresentValue:
    case Role::SecretCodes:
    case Role::ParameterReread:
        break;
    }
    return modbus::ExceptionCode::IllegalDataAddress;
}

// The controller runs the change dialogue: a first entry asks for confirmation (2), the same code
// again stores it (3), a different one asks to start over (4). The change register counts the
// codes from 0 (code 1 is 0), the unlock register from 1.
std::optional<modbus::ExceptionCode> RegisterModel::changeSecret(std::uint16_t value) {
    // The code index comes from the plain change-number register each time. Trace with the codes
    // unlocked and number 2: writing 4321 stores nothing and reads back 2; writing 4321 again
    // stores secret code 3 and reads back 3; writing 1111 instead reads back 4 and drops the
    // pending entry. Changing the number between the two entries also gives 4.
    const std::uint16_t index = registers_[reg::kSecretChangeNumber];
    // While locked the pending entry is left as it is.
    if (!secretsUnlocked_)
        return modbus::ExceptionCode::ServerDeviceFailure;
    if (index >= kSecretCount || value > kMaxSecretCode)
        return modbus::ExceptionCode::IllegalDataValue;
    if (!pendingSecret_) {
        pendingSecret_ = std::array<std::uint16_t, 2>{index, value};
        registers_[reg::kSecretChangeValue] = kAwaitingConfirmation;
        return std::nullopt;
    }
    const bool confirmed = (*pendingSecret_)[0] == index && (*pendingSecret_)[1] == value;
    if (confirmed)
        registers_[reg::kSecretCodes + index] = value;
    registers_[reg::kSecretChangeValue] = confirmed ? kChangeAccepted : kReEnter;
    pendingSecret_.reset();
    return std::nullopt;
}

// Code numbers 1..8 of the unlock box select secret codes 1..8; an unset code (0) never unlocks.
void RegisterModel::unlockSecrets(std::uint16_t value) {
    // Each attempt recomputes the state, so a wrong code locks again. With factory codes, number 1
    // and value 1234 unlock, and the value register reads 1.
    const std::uint16_t number = registers_[reg::kSecretUnlockNumber];
    secretsUnlocked_ = number >= 1 && number <= kSecretCount &&
                       registers_[reg::kSecretCodes + number - 1] != 0 &&
                       registers_[reg::kSecretCodes + number - 1] == value;
    registers_[reg::kSecretUnlockValue] = secretsUnlocked_ ? 1 : 0;
}

// Readable addresses go through presented(), so locked codes still peek as 0; write-only registers
// come straight from storage.
std::optional<std::uint16_t> RegisterModel::peek(std::uint16_t address) const {
    if (locateRead(address))
        return presented(address);
    if (const auto location = locateWrite(address))
        return registers_[location->storage];
    return std::nullopt;
}

// Stores without checks. For the unlock register it also sets the state directly: 1 unlocks and
// any other value locks.
bool RegisterModel::poke(std::uint16_t address, std::uint16_t value) {
    auto location = locateRead(address);
    if (!location)
        location = locateWrite(address);
    if (!location)
        return false;
    registers_[location->storage] = value;
    if (location->block->role == Role::SecretUnlock)
        secretsUnlocked_ = value == 1;
    return true;
}

// Zeroes every read-write plain block first and then lays the factory table and the set-value ramp
// over it. Calibration, secret codes and read-only blocks are left alone.
void RegisterModel::restoreDefaults() {
    for (const auto& block : kRegisterBlocks) {
        if (block.access == Access::ReadWrite && block.role == Role::Plain)
            for (std::uint16_t i = 0; i < block.count; ++i)
                registers_[block.readBase + i] = 0;
    }
    for (const RegisterDefault& entry : kFactoryDefaults) {
        for (std::uint16_t i = 0; i < entry.count; ++i)
            registers_[entry.base + i] = entry.value;
    }
    for (std::uint16_t i = 0; i < 8; ++i)
        registers_[reg::kSetValue + i] =
            static_cast<std::uint16_t>(kFirstSetValueTenths + i * kSetValueSpacingTenths);
    registers_[reg::kSettingsWord] = line::kDefaultSettingsWord;
}

// Only code 1 is set afterwards. It also locks, drops a half-finished change dialogue and clears
// both dialogue answers.
void RegisterModel::resetSecrets() {
    for (std::uint16_t i = 0; i < kSecretCount; ++i)
        registers_[reg::kSecretCodes + i] = 0;
    registers_[reg::kSecretCodes] = kFactorySecretCode;
    secretsUnlocked_ = false;
    pendingSecret_.reset();
    registers_[reg::kSecretUnlockValue] = 0;
    registers_[reg::kSecretChangeValue] = 0;
}

// Zeroes every calibration block, including output invert, and then sets the gain registers
// 0x4812, 0x4815, 0x4818 and 0x481A to 1000.
void RegisterModel::clearCalibration() {
    for (const auto& block : kRegisterBlocks) {
        if (block.role == Role::Calibration)
            for (std::uint16_t i = 0; i < block.count; ++i)
                registers_[block.readBase + i] = 0;
    }
    for (const std::uint16_t gain : kCalibrationGains)
        registers_[gain] = kUnityGain;
}

// A restart forgets what only lives in the controller's working memory.
void RegisterModel::powerReset() {
    // restarting() stays true until passTime has taken up these 2000 ms.
    restartLeft_ = kRestartSilence;
    secretsUnlocked_ = false;
    pendingSecret_.reset();
    registers_[reg::kSecretUnlockValue] = 0;
    registers_[reg::kSecretChangeValue] = 0;
    registers_[reg::kTuneCommand] = 0;
    for (std::uint16_t i = 0; i < 8; ++i)
        registers_[reg::kAutoTune + i] = 0;
    requestReread();
}

void RegisterModel::passTime(std::chrono::milliseconds elapsed) {
    // Clamped at zero, so a long step does not leave a negative remainder.
    restartLeft_ = std::max(std::chrono::milliseconds::zero(), restartLeft_ - elapsed);
}

} // namespace qlx8::sim
