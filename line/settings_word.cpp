/*
 * Converts between the controller's packed 16-bit line settings word and CommSettings indexes.
 * packSettings and unpackSettings are the two directions. isComplete and isAcceptedWord decide
 * whether a result may be used, and withInterlocks brings choices into the combinations the
 * frame-length rule allows.
 */
#include "line/settings_word.h"

#include <algorithm>

namespace qlx8::line {

namespace {

bool within(int index, std::size_t count) {
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

} // namespace

std::uint32_t baudOf(int baudIndex) {
    // An index off the list falls back to the default word's index 2, giving 9600. That index is
    // on the list, so the recursion stops there.
    return within(baudIndex, kBaudRates.size()) ? kBaudRates[static_cast<std::size_t>(baudIndex)]
                                                : baudOf(unpackSettings(kDefaultSettingsWord).baudIndex);
}

std::string baudRatesInWords() {
    std::string words;
    for (std::size_t i = 0; i < kBaudRates.size(); ++i)
        words += (i == 0 ? "" : i + 1 == kBaudRates.size() ? " or " : ", ") + std::to_string(kBaudRates[i]);
    return words;
}

std::optional<int> baudIndexOf(std::uint32_t baud) {
    const auto* found = std::find(kBaudRates.begin(), kBaudRates.end(), baud);
    if (found == kBaudRates.end())
        return std::nullopt;
    return static_cast<int>(found - kBaudRates.begin());
}

int dataLengthFor(int modbusIndex, int chosen) {
    return modbusIndex == kRtu ? kEightBits : chosen;
}

CommSettings withInterlocks(CommSettings settings) {
    // The data length is forced first, so an RTU frame's 8 bits feed the stop-bit rule below.
    // Mixed cases keep the chosen stop bits.
    settings.dataLengthIndex = dataLengthFor(settings.modbusIndex, settings.dataLengthIndex);
    const bool eightBits = settings.dataLengthIndex == kEightBits;
    const bool parity = settings.parityIndex != kParityNone;
    if (eightBits && parity)
        settings.stopBitIndex = 0;
    else if (!eightBits && !parity)
        settings.stopBitIndex = 1;
    return settings;
}

std::uint16_t packSettings(const CommSettings& settings) {
    const int address = std::clamp(settings.address, kMinAddress, kMaxAddress);
    // The defaults give 256 + 128 + 2*16 + 1*4 + 0*2 + 1 = 421. Only the address is clamped; each
    // other index must lie within its list, or its field runs into the next.
    return static_cast<std::uint16_t>(address * 256 + (settings.dataLengthIndex == kEightBits ? 0 : 128) +
                                      settings.baudIndex * 16 + settings.parityIndex * 4 +
                                      settings.modbusIndex * 2 + (settings.stopBitIndex == 0 ? 1 : 0));
}

CommSettings unpackSettings(std::uint16_t word) {
    CommSettings settings;
    settings.address = std::clamp(word / 256, kMinAddress, kMaxAddress);
    int rest = word % 256;
    settings.dataLengthIndex = rest >= 128 ? 0 : kEightBits;
    rest %= 128;
    // The baud field spans 0..7 and the parity field 0..3, more than their lists hold, so both are
    // checked.
    const int baud = rest / 16;
    settings.baudIndex = within(baud, kBaudItems.size()) ? baud : -1;
    rest %= 16;
    const int parity = rest / 4;
    settings.parityIndex = within(parity, kParityItems.size()) ? parity : -1;
    rest %= 4;
    settings.modbusIndex = rest / 2;
    settings.stopBitIndex = rest % 2 == 1 ? 0 : 1;
    return settings;
}

bool isAcceptedWord(std::uint16_t word) {
    // The station is checked on the raw word because unpackSettings clamps the address. Without
    // this, word 0x0025 would pass as station 1.
    const int station = word / 256;
    return station >= kMinAddress && station <= kMaxAddress && isComplete(unpackSettings(word));
}

bool isComplete(const CommSettings& s) {
    return s.address >= kMinAddress && s.address <= kMaxAddress && within(s.baudIndex, kBaudItems.size()) &&
           within(s.parityIndex, kParityItems.size()) && within(s.dataLengthIndex, kDataLengthItems.size()) &&
           within(s.modbusIndex, kModbusItems.size()) && within(s.stopBitIndex, kStopBitItems.size());
}

} // namespace qlx8::line
