/*
 * Describes in words which communication settings differ between two settings values: the address
 * is compared as a number, and each index field is turned into a name through its table before
 * comparing. Only fields whose text differs are written, joined by ", ", always in the order
 * address, Modbus format, baud rate, parity, data bits, stop bits.
 */
#include "app/settings_changes.h"

#include <array>
#include <span>
#include <string_view>
#include <type_traits>

namespace qlx8::app {

namespace {

// Indexed by `dataLengthIndex` and `stopBitIndex`: index 0 gives "7" or "1", index 1 gives "8" or
// "2".
constexpr auto kDataBitNames = std::to_array<std::string_view>({"7", "8"});
constexpr auto kStopBitNames = std::to_array<std::string_view>({"1", "2"});

// Any index below zero or past the table's end becomes "none". Arithmetic items such as baud rates
// are printed as numbers; other items are copied as text.
template <typename Item>
std::string nameOf(std::span<const Item> items, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        return "none";
    if constexpr (std::is_arithmetic_v<Item>)
        return std::to_string(items[index]);
    else
        return std::string(items[index]);
}

} // namespace

std::string settingsChanges(const line::CommSettings& from, const line::CommSettings& to) {
    std::string text;
    // Comparing the text rather than the raw fields means two out-of-range indexes both read
    // "none" and count as unchanged. For example, address 7→12 and baud 9600→19200 give "address 7
    // → 12, baud rate 9600 → 19200".
    const auto note = [&text](std::string_view what, const std::string& before, const std::string& after) {
        if (before == after)
            return;
        if (!text.empty())
            text += ", ";
        text += std::string(what) + " " + before + " → " + after;
    };
    note("address", std::to_string(from.address), std::to_string(to.address));
    note("Modbus format", nameOf<std::string_view>(line::kModbusItems, from.modbusIndex),
         nameOf<std::string_view>(line::kModbusItems, to.modbusIndex));
    note("baud rate", nameOf<std::uint32_t>(line::kBaudRates, from.baudIndex),
         nameOf<std::uint32_t>(line::kBaudRates, to.baudIndex));
    note("parity", nameOf<std::string_view>(line::kParityItems, from.parityIndex),
         nameOf<std::string_view>(line::kParityItems, to.parityIndex));
    note("data bits", nameOf<std::string_view>(kDataBitNames, from.dataLengthIndex),
         nameOf<std::string_view>(kDataBitNames, to.dataLengthIndex));
    note("stop bits", nameOf<std::string_view>(kStopBitNames, from.stopBitIndex),
         nameOf<std::string_view>(kStopBitNames, to.stopBitIndex));
    return text;
}

} // namespace qlx8::app
