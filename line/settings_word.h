#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qlx8::line {

// The controller's line settings word (register 0x4820) and its choices: the one model of it that
// the program, qlx8ctl and the simulator share.

// The controller's line settings as the item indexes of the settings dialog's choices.
struct CommSettings {
    int address = 1;         // station 1..247
    int baudIndex = 2;       // into kBaudItems
    int parityIndex = 1;     // None, Even, Odd
    int dataLengthIndex = 0; // 0 = 7 bits, 1 = 8 bits
    int modbusIndex = 0;     // 0 = ASCII, 1 = RTU
    int stopBitIndex = 0;    // 0 = one stop bit, 1 = two
    friend bool operator==(const CommSettings&, const CommSettings&) = default;
};

inline constexpr auto kBaudItems = std::to_array<std::string_view>(
    {"2400bps", "4800bps", "9600bps", "19200bps", "38400bps", "57600bps", "115200bps"});
// Bits per second of each baud item.
inline constexpr std::array<std::uint32_t, 7> kBaudRates{2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr auto kParityItems = std::to_array<std::string_view>({"None", "Even", "Odd"});
inline constexpr auto kDataLengthItems = std::to_array<std::string_view>({"7 bits", "8 bits"});
inline constexpr auto kStopBitItems = std::to_array<std::string_view>({"1 bit", "2 bits"});
inline constexpr auto kModbusItems = std::to_array<std::string_view>({"ASCII", "RTU"});

inline constexpr int kMinAddress = 1;
inline constexpr int kMaxAddress = 247;
inline constexpr int kEightBits = 1;
inline constexpr int kAscii = 0;
inline constexpr int kRtu = 1;
inline constexpr int kParityNone = 0;
// Station 1, 9600 bps, Even parity, 7 data bits, one stop bit, ASCII: a freshly reset controller.
inline constexpr std::uint16_t kDefaultSettingsWord = 421;

// The bits per second of a baud index; the default word's rate for an index off the list.
std::uint32_t baudOf(int baudIndex);
// The baud rates offered, in words: "2400, 4800, ... or 115200".
std::string baudRatesInWords();
// The index of a baud rate in kBaudRates, or nothing for a rate the controller does not offer.
std::optional<int> baudIndexOf(std::uint32_t baud);

// The data length a Modbus format takes with `chosen` selected: RTU frames carry 8 data bits,
// ASCII frames the length chosen.
int dataLengthFor(int modbusIndex, int chosen);

// Settings with the frame-length interlock applied: 8 data bits with parity take one stop bit,
// 7 data bits without parity take two; RTU frames always have 8 data bits.
CommSettings withInterlocks(CommSettings settings);

// address * 256 + (7 bits ? 128 : 0) + baud * 16 + parity * 4 + Modbus * 2 + (one stop bit ? 1 : 0).
std::uint16_t packSettings(const CommSettings& settings);

// The settings of a word as the program reads a saved or reported one. The address is brought
// into 1..247; a baud or parity field outside its list gives the index -1 (no choice), which
// makes the settings incomplete: such a word is never used for a line.
CommSettings unpackSettings(std::uint16_t word);

// Whether the controller takes the word: it names a station (1..247) and a baud rate and parity
// on their lists.
bool isAcceptedWord(std::uint16_t word);

// Every choice made and within its list.
bool isComplete(const CommSettings& settings);

} // namespace qlx8::line
