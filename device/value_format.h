#pragma once

#include <cstdint>
#include <string>

namespace qlx8::device {

// A register word as text with a fixed number of decimals; words of 0x8000 and more are
// negative (16-bit two's complement): (13000, 1) gives "1300.0", (0xFFF6, 1) gives "-1.0".
std::string formatValue(std::uint16_t word, int decimals);

// A present value as the windows show it: the temperature with one decimal, or the text of its
// error code ("No sensor").
std::string presentValueText(std::uint16_t word);

} // namespace qlx8::device
