#pragma once

#include "modbus/modbus_codes.h"
#include "sim/register_table.h"
#include "sim/settings_word.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace qlx8::sim {

struct ModelConfig {
    int channels = 8; // 8, 6, 4 or 3
    int level = 0;    // operation level 0..4
    LineSettings line;
    // High byte major version, low byte minor version in hex digits: 0x0220 shows as 2.20.
    std::uint16_t firmwareVersion = 0x0220;
};

bool validChannelCount(int channels);

struct ReadResult {
    std::vector<std::uint16_t> values;
    std::optional<modbus::ExceptionCode> error;
};

// The controller's holding registers as the program sees them over Modbus, laid out by
// kRegisterBlocks. Values are kept at the address they are read from; writes at a block's write
// address land there too. Registers with a role (secret codes, calibration key, settings word...)
// act on the controller's state instead of, or besides, holding a value.
class RegisterModel {
public:
    static constexpr std::uint16_t kMaxReadCount = 125;
    // Written to the firmware version register right before each calibration write.
    static constexpr std::uint16_t kCalibrationKey = 0x5A3C;

    explicit RegisterModel(const ModelConfig& config);

    // Function 03: all of start..start+count-1 must be readable.
    ReadResult read(std::uint16_t start, std::uint16_t count);
    // Function 06. Nothing on success; the request is then echoed.
    std::optional<modbus::ExceptionCode> write(std::uint16_t address, std::uint16_t value);

    // Control-channel access to any register by its read or write address, without the side
    // effects of a Modbus request. Nothing when the address is not one the controller serves.
    std::optional<std::uint16_t> peek(std::uint16_t address) const;
    bool poke(std::uint16_t address, std::uint16_t value);

    // Raw storage at a read address, for the plant.
    std::uint16_t stored(std::uint16_t address) const { return registers_[address]; }
    void store(std::uint16_t address, std::uint16_t value) { registers_[address] = value; }

    int channelCount() const { return channels_; }
    bool channelPresent(int channel) const { return channel >= 1 && channel <= channels_; }
    bool channelEnabled(int channel) const;
    // The line settings the controller answers with now (station address, framing, baud).
    LineSettings lineSettings() const;
    // After "POWER RESET" the controller restarts: it answers nothing for a moment.
    static constexpr std::chrono::milliseconds kRestartSilence{2000};
    bool restarting() const { return restartLeft_ > std::chrono::milliseconds::zero(); }
    void passTime(std::chrono::milliseconds elapsed);
    // Makes the program re-read all parameters on its next status pass.
    void requestReread() { registers_[reg::kParameterReread] = 1; }

private:
    std::uint16_t presented(std::uint16_t address) const;
    std::optional<modbus::ExceptionCode> applyWrite(const RegisterLocation& location, std::uint16_t value);
    std::optional<modbus::ExceptionCode> changeSecret(std::uint16_t value);
    void unlockSecrets(std::uint16_t value);
    void restoreDefaults();
    void resetSecrets();
    void clearCalibration();
    void powerReset();

    int channels_;
    std::vector<std::uint16_t> registers_ = std::vector<std::uint16_t>(0x10000, 0);
    bool calibrationKeyArmed_ = false;
    std::chrono::milliseconds restartLeft_{0};
    bool secretsUnlocked_ = false;
    std::optional<std::array<std::uint16_t, 2>> pendingSecret_; // code index and value awaiting confirmation
};

} // namespace qlx8::sim
