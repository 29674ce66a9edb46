#include "sim/settings_word.h"

#include <algorithm>

namespace qlx8::sim {

std::uint32_t LineSettings::baud() const {
    return kBaudRates[static_cast<std::size_t>(
        std::clamp(baudIndex, 0, static_cast<int>(kBaudRates.size()) - 1))];
}

int LineSettings::bitsPerCharacter() const {
    return 1 + (sevenDataBits ? 7 : 8) + (parityIndex != 0 ? 1 : 0) + (oneStopBit ? 1 : 2);
}

std::chrono::microseconds LineSettings::wireTime(std::size_t bytes) const {
    const auto bits = static_cast<std::uint64_t>(bytes) * static_cast<std::uint64_t>(bitsPerCharacter());
    return std::chrono::microseconds(bits * 1'000'000u / baud());
}

std::uint16_t encodeSettings(const LineSettings& settings) {
    return static_cast<std::uint16_t>(settings.stationAddress * 256 + (settings.sevenDataBits ? 128 : 0) +
                                      settings.baudIndex * 16 + settings.parityIndex * 4 +
                                      (settings.mode == modbus::Mode::Rtu ? 2 : 0) +
                                      (settings.oneStopBit ? 1 : 0));
}

std::optional<LineSettings> decodeSettings(std::uint16_t word) {
    LineSettings settings;
    settings.stationAddress = word >> 8;
    settings.sevenDataBits = (word & 0x80u) != 0;
    settings.baudIndex = (word >> 4) & 0x7;
    settings.parityIndex = (word >> 2) & 0x3;
    settings.mode = (word & 0x2u) != 0 ? modbus::Mode::Rtu : modbus::Mode::Ascii;
    settings.oneStopBit = (word & 0x1u) != 0;
    if (settings.stationAddress < 1 || settings.stationAddress > 247 ||
        settings.baudIndex >= static_cast<int>(kBaudRates.size()) || settings.parityIndex > 2)
        return std::nullopt;
    return settings;
}

std::optional<int> baudIndexOf(std::uint32_t baud) {
    const auto* found = std::find(kBaudRates.begin(), kBaudRates.end(), baud);
    if (found == kBaudRates.end())
        return std::nullopt;
    return static_cast<int>(found - kBaudRates.begin());
}

} // namespace qlx8::sim
