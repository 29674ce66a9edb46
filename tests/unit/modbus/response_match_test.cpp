/*
 * Checks responseMatches, which decides whether a validated response answers the request in
 * flight. A request names the function code, the register address, and either the register count
 * or the value written. The responses are built here as RTU frames from station 1.
 */
#include "modbus/response_match.h"

#include <gtest/gtest.h>

#include <string>

namespace qlx8::modbus {
namespace {

using namespace std::string_literals;

// Appends the CRC the frame needs, so each case gets past validation and reaches the matching
// rule.
Response rtuResponse(const std::string& message) {
    return validateResponse(message + crc16Of(message), Mode::Rtu, 1);
}

constexpr Request kReadPresentValues{FunctionCode::ReadHoldingRegisters, 0x4700, 2};
constexpr Request kWriteRangeLow{FunctionCode::WriteSingleRegister, 0x1018, 0xFF83};

TEST(ResponseMatches, OnlyTheAnswerToTheRequestInFlight) {
    // A read of two registers matches only a byte count of 4 or its own exception, 0x83. A write
    // matches only an exact six-byte echo of its register and value, or exception 0x86 with its
    // code. The other function's exception, any other function, and an invalid Response never
    // match.
    struct Case {
        const char* name;
        Response response;
        Request request;
        bool matches;
    } const cases[] = {
        {"read answer", rtuResponse("\x01\x03\x04\x00\x64\xFF\xF6"s), kReadPresentValues, true},
        {"read answer from a step of one register", rtuResponse("\x01\x03\x02\x00\x01"s), kReadPresentValues,
         false},
        {"read answer with more registers", rtuResponse("\x01\x03\x06\x00\x01\x00\x02\x00\x03"s),
         kReadPresentValues, false},
        {"read exception", rtuResponse("\x01\x83\x02"s), kReadPresentValues, true},
        {"write exception to a read", rtuResponse("\x01\x86\x02"s), kReadPresentValues, false},
        {"write echo to a read", rtuResponse("\x01\x06\x10\x18\xFF\x83"s), kReadPresentValues, false},
        {"write echo", rtuResponse("\x01\x06\x10\x18\xFF\x83"s), kWriteRangeLow, true},
        {"echo of another register", rtuResponse("\x01\x06\x10\x19\xFF\x83"s), kWriteRangeLow, false},
        {"echo of another value", rtuResponse("\x01\x06\x10\x18\x00\x83"s), kWriteRangeLow, false},
        {"short echo", rtuResponse("\x01\x06\x10\x18\xFF"s), kWriteRangeLow, false},
        {"long echo", rtuResponse("\x01\x06\x10\x18\xFF\x83\x00"s), kWriteRangeLow, false},
        {"write exception", rtuResponse("\x01\x86\x02"s), kWriteRangeLow, true},
        {"exception without its code", rtuResponse("\x01\x86"s), kWriteRangeLow, false},
        {"read answer to a write", rtuResponse("\x01\x03\x02\x00\x01"s), kWriteRangeLow, false},
        {"other function", rtuResponse("\x01\x10\x10\x18\x00\x01"s), kWriteRangeLow, false},
        {"invalid frame", Response{}, kWriteRangeLow, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(responseMatches(c.response, c.request), c.matches) << c.name;
    }
}

} // namespace
} // namespace qlx8::modbus
