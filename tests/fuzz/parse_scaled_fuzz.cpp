// parseScaled on any text, any decimals, both modes: a result is kParseInvalid or a value its mode can
// hold (a register word, negative ones as their two's complement; a code, never negative).
#include "modbus/parse_scaled.h"
#include "tests/fuzz/fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qlx8::modbus;
    qlx8::fuzz::FuzzInput input(data, size);
    const std::uint8_t choice = input.byte();
    const int decimals = choice % 6;
    const ParseMode mode = (choice & 0x80) != 0 ? ParseMode::Raw : ParseMode::Word16;
    const int value = parseScaled(input.rest(), decimals, mode);
    if (value == kParseInvalid)
        return 0;
    if (mode == ParseMode::Word16 && (value < 0 || value > 65535))
        std::abort();
    if (mode == ParseMode::Raw && value < 0)
        std::abort();
    return 0;
}
