/*
 * Decides whether a checked response belongs to the request in flight. An exception answer to the
 * same function is accepted first. Otherwise the function code must match, and then the part of
 * the body that ties the answer to the request is compared.
 */
#include "modbus/response_match.h"

#include "modbus/modbus_codes.h"

namespace qlx8::modbus {

namespace {

// Address, function code and exception code.
constexpr std::size_t kExceptionLength = 3;
// Address, function code, register and value.
constexpr std::size_t kEchoLength = 6;

bool isExceptionTo(const Response& response, std::uint8_t function) {
    // Both the function with bit 7 set and the exact three-byte length must agree. The bytes held
    // here carry no checksum.
    return response.function() == (function | kExceptionBit) && response.bytes.size() == kExceptionLength;
}

bool readAnswers(const Response& response, const Request& request) {
    // A read of 4 registers needs byte count 8 in the third byte.
    return response.bytes.size() >= 3 && response.bytes[2] == 2u * request.countOrValue;
}

bool echoes(const Response& response, const Request& request) {
    const auto& b = response.bytes;
    // Register and value are rebuilt big-endian from bytes 2-3 and 4-5, and both must equal the
    // request's own.
    return b.size() == kEchoLength && (b[2] << 8 | b[3]) == request.registerAddress &&
           (b[4] << 8 | b[5]) == request.countOrValue;
}

} // namespace

bool responseMatches(const Response& response, const Request& request) {
    if (!response.valid) {
        return false;
    }
    const auto function = static_cast<std::uint8_t>(request.function);
    if (isExceptionTo(response, function)) {
        return true;
    }
    if (response.function() != function) {
        return false;
    }
    switch (request.function) {
    case FunctionCode::ReadHoldingRegisters:
        return readAnswers(response, request);
    case FunctionCode::WriteSingleRegister:
        return echoes(response, request);
    }
    return false;
}

} // namespace qlx8::modbus
