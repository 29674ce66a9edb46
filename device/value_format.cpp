/*
 * Turns register words into text: formatValue reads a word as signed 16-bit with a fixed decimal
 * point, and presentValueText uses one decimal unless the word is an error code.
 */
#include "device/value_format.h"

#include "device/register_map.h"

namespace qlx8::device {

std::string formatValue(std::uint16_t word, int decimals) {
    const bool negative = word >= 0x8000;
    const int magnitude = negative ? 65536 - word : word;
    std::string text = negative ? "-" : "";
    if (decimals <= 0)
        return text + std::to_string(magnitude);
    int scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    std::string fraction = std::to_string(magnitude % scale);
    // Pads the remainder to full width: word 5 with 2 decimals gives "5", then "05", so "0.05".
    fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    return text + std::to_string(magnitude / scale) + "." + fraction;
}

std::string presentValueText(std::uint16_t word) {
    if (const auto error = pvErrorText(word))
        return std::string(*error);
    return formatValue(word, 1);
}

} // namespace qlx8::device
