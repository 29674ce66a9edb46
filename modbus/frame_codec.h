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

// "ASCII", "RTU" or "Modbus TCP", as the windows, qlx8ctl and the simulator name the framing.
std::string_view modeName(Mode mode);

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

// Modbus TCP: a frame is the MBAP header (transaction id, protocol id 0, the length of what
// follows, all big-endian) and the message (unit id, function code, data).
inline constexpr std::size_t kMbapHeaderLength = 6; // up to the unit id
// The longest message an MBAP length may announce: unit id and the longest PDU.
inline constexpr std::size_t kMaxMbapMessage = 254;

// The MBAP frame of a message (unit id, function code, data).
Frame mbapFrame(std::uint16_t transactionId, std::string_view message);
// The transaction id of an MBAP frame (its first two bytes), which the caller has checked is at
// least kMbapHeaderLength long.
std::uint16_t mbapTransactionId(std::string_view frame);
// Gives an MBAP frame a new transaction id.
void stampTransactionId(Frame& frame, std::uint16_t transactionId);
// The whole length of the MBAP frame whose header is `header` (kMbapHeaderLength bytes at least),
// or 0 when the header cannot start a frame: a protocol id other than 0, or a length too short for
// a unit id and a function code or longer than any message.
std::size_t mbapFrameLength(std::string_view header);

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
    BadHeader,     // MBAP: a protocol id other than 0, or a length that disagrees with the frame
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
// TCP: an MBAP header of protocol 0 whose length is that of the rest of the frame (the transaction
// id is the line's to check). All: the first byte is the station address; a function 03 answer carries
// exactly its byte count of data. Anything else, of any length, gives an invalid response.
Response validateResponse(std::string_view received, Mode mode, int stationAddress);

} // namespace qlx8::modbus
