/*
 * Converts between the simulator's LineSettings and the 16-bit settings word by way of
 * line::CommSettings and its pack and unpack routines. It also derives the line's baud rate and
 * the time a given number of characters occupies the line.
 */
#include "sim/settings_word.h"

#include "line/settings_word.h"
#include "modbus/frame_gap.h"

namespace qlx8::sim {

namespace {

// Field values meaning seven data bits and one stop bit; the other value of each field is
// line::kEightBits or the literal 1.
constexpr int kSevenBits = 0;
constexpr int kOneStopBit = 0;

} // namespace

std::uint32_t LineSettings::baud() const {
    return line::baudOf(baudIndex);
}

std::chrono::microseconds LineSettings::wireTime(std::size_t bytes) const {
    // Any parity other than none counts as one parity bit in each character.
    return modbus::wireTime(bytes, baud(),
                            modbus::bitsPerCharacter(sevenDataBits ? 7 : 8, parityIndex != line::kParityNone,
                                                     oneStopBit ? 1 : 2));
}

std::uint16_t encodeSettings(const LineSettings& settings) {
    line::CommSettings word;
    word.address = settings.stationAddress;
    word.baudIndex = settings.baudIndex;
    word.parityIndex = settings.parityIndex;
    word.dataLengthIndex = settings.sevenDataBits ? kSevenBits : line::kEightBits;
    // The word has no TCP value; RTU maps to kRtu and every other mode to kAscii.
    word.modbusIndex = settings.mode == modbus::Mode::Rtu ? line::kRtu : line::kAscii;
    word.stopBitIndex = settings.oneStopBit ? kOneStopBit : 1;
    return line::packSettings(word);
}

// A word rejected by line::isAcceptedWord yields nothing. Any data length other than kEightBits
// reads as seven bits, and any Modbus index other than kRtu as ASCII.
std::optional<LineSettings> decodeSettings(std::uint16_t word) {
    if (!line::isAcceptedWord(word))
        return std::nullopt;
    const line::CommSettings unpacked = line::unpackSettings(word);
    LineSettings settings;
    settings.stationAddress = unpacked.address;
    settings.sevenDataBits = unpacked.dataLengthIndex != line::kEightBits;
    settings.baudIndex = unpacked.baudIndex;
    settings.parityIndex = unpacked.parityIndex;
    settings.mode = unpacked.modbusIndex == line::kRtu ? modbus::Mode::Rtu : modbus::Mode::Ascii;
    settings.oneStopBit = unpacked.stopBitIndex == kOneStopBit;
    return settings;
}

} // namespace qlx8::sim
