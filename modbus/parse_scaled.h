#pragma once

#include <string_view>

namespace qlx8::modbus {

// The parser's "invalid" result; callers write nothing when they get it.
inline constexpr int kParseInvalid = -9999;

enum class ParseMode {
    Word16, // a register word: scaled, negative values as 16-bit two's complement
    Raw,    // a code: the digits as an unsigned number, sign ignored, no 16-bit limit
};

// Typed text to an integer scaled by 10^decimals: leading blanks, an optional "-", then digits and
// "." only (the first "." is the decimal point, any later one is ignored). Surplus decimal digits
// are dropped, missing ones taken as 0. Word16: a value outside -32768..32767 is kParseInvalid.
// Raw: a value above the int range is kParseInvalid. Text without a digit is kParseInvalid.
int parseScaled(std::string_view text, int decimals, ParseMode mode = ParseMode::Word16);

} // namespace qlx8::modbus
