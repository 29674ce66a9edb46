#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::modbus {

// Frames are 8-bit byte strings: ASCII frames as text, RTU frames one char per byte.
using Frame = std::string;

// How frames are written: Modbus ASCII, Modbus RTU, or Modbus TCP (an MBAP header with a
// transaction id before the request, no CRC or LRC), which a Modbus TCP gateway speaks.
enum class Mode { Ascii, Rtu, Tcp };

// The low 8 bits of value as two upper-case hex digits (300 gives "2C").
std::string byteToHex(int value);

// Two hex digits to 0..255. Accepts upper and lower case; `ok` (when given)
// turns false for a character that is not a hex digit, and the result is then 0.
int hexPairToByte(char high, char low, bool* ok = nullptr);

// Modbus LRC of ":" + body hex text (no LRC, no line end), as two hex digits.
std::string lrcOf(std::string_view colonAndBody);

// Modbus CRC-16 of the bytes: two chars, low byte first.
std::string crc16Of(std::string_view bytes);

// A complete ASCII request (":" body LRC CR LF) as its RTU frame (body + CRC).
Frame asciiToRtu(std::string_view asciiFrame);

inline constexpr std::size_t kMaxRegisterValues = 16;

// Why a received frame was not taken as the answer: where validation or matching stopped.
enum class FrameFault {
    None,
    ShortFrame,    // fewer bytes than the smallest frame
    NoStart,       // ASCII: does not begin with ":"
    NoLineEnd,     // ASCII: does not end with CR LF
    OddDigits,     // ASCII: an odd number of hex digits
    NotHex,        // ASCII: a character that is not a hex digit
    LrcMismatch,   // ASCII: the LRC does not match
    CrcMismatch,   // RTU: the CRC does not match
    WrongStation,  // another station's address
    ByteCount,     // a function 03 answer whose byte count disagrees with its length
    TooLong,       // longer than any answer may be
    NotForRequest, // well formed, but not the answer to the request in flight
};

struct Response {
    bool valid = false;
    FrameFault fault = FrameFault::None; // why it is not valid
    // Address, function code, data (no LRC/CRC); also kept for a frame from the wrong station or
    // with a wrong byte count, so that what it said can be told.
    std::vector<std::uint8_t> bytes;
    std::uint8_t function() const { return bytes.size() > 1 ? bytes[1] : 0; }
    // Function 03 only: the register words, at most 16.
    std::vector<std::uint16_t> registerValues;
};

// Checks a received frame and extracts its bytes. ASCII: ":", an even number of hex digits (either
// case) and CR LF, with a correct LRC. RTU: at least 4 bytes, the last two the CRC of the others.
// Both: the first byte is the station address; a function 03 answer carries exactly its byte count
// of data. Anything else, of any length, gives an invalid response.
Response validateResponse(std::string_view received, Mode mode, int stationAddress);

} // namespace qlx8::modbus
