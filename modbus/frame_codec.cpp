#include "modbus/frame_codec.h"

#include "modbus/modbus_codes.h"

#include <algorithm>
#include <array>
#include <optional>

namespace qlx8::modbus {

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// The CRC-16 (polynomial 0xA001, reflected) of each byte value, so that each byte of a frame costs one
// lookup rather than eight shifts.
constexpr std::array<std::uint16_t, 256> kCrcOfByte = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned value = 0; value < table.size(); ++value) {
        auto crc = static_cast<std::uint16_t>(value);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                                  : static_cast<std::uint16_t>(crc >> 1);
        }
        table[value] = crc;
    }
    return table;
}();

// Smallest RTU frame: address, function code and the two CRC bytes.
constexpr std::size_t kMinRtuLength = 4;
// Smallest ASCII frame: ":", address, function code, LRC (two digits each), CR LF.
constexpr std::size_t kMinAsciiLength = 9;

std::optional<int> hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return std::nullopt;
}

// The bytes of an ASCII frame (pairs between ":" and CR LF, LRC included), or why it is malformed:
// wrong start or end, an odd number of digits or a character that is not a hex digit.
FrameFault asciiFrameBytes(std::string_view frame, std::vector<std::uint8_t>& bytes) {
    if (frame.size() < kMinAsciiLength)
        return FrameFault::ShortFrame;
    if (frame.front() != ':')
        return FrameFault::NoStart;
    if (!frame.ends_with("\r\n"))
        return FrameFault::NoLineEnd;
    const std::string_view digits = frame.substr(1, frame.size() - 3);
    if (digits.size() % 2 != 0) {
        return FrameFault::OddDigits;
    }
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bool ok = true;
        const int value = hexPairToByte(digits[i], digits[i + 1], &ok);
        if (!ok) {
            return FrameFault::NotHex;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return FrameFault::None;
}

// The message bytes of a validated ASCII frame: the LRC makes the sum of all bytes 0 modulo 256.
FrameFault checkAscii(std::string_view received, std::vector<std::uint8_t>& bytes) {
    if (const FrameFault fault = asciiFrameBytes(received, bytes); fault != FrameFault::None) {
        return fault;
    }
    unsigned sum = 0;
    for (const std::uint8_t b : bytes) {
        sum += b;
    }
    if ((sum & 0xFFu) != 0) {
        return FrameFault::LrcMismatch;
    }
    bytes.pop_back();
    return FrameFault::None;
}

// The message bytes of a validated RTU frame: its last two bytes are the CRC of the rest.
FrameFault checkRtu(std::string_view received, std::vector<std::uint8_t>& bytes) {
    if (received.size() < kMinRtuLength) {
        return FrameFault::ShortFrame;
    }
    const std::string_view message = received.substr(0, received.size() - 2);
    if (crc16Of(message) != received.substr(message.size())) {
        return FrameFault::CrcMismatch;
    }
    bytes.assign(message.begin(), message.end());
    return FrameFault::None;
}

// The message bytes of an MBAP frame: its header's protocol id is 0 and its length is the rest's
// (a frame that stops short of it is short, one that runs past it has a bad header).
FrameFault checkMbap(std::string_view received, std::vector<std::uint8_t>& bytes) {
    if (received.size() < kMbapHeaderLength)
        return FrameFault::ShortFrame;
    const std::size_t length = mbapFrameLength(received);
    if (length == 0 || length < received.size())
        return FrameFault::BadHeader;
    if (length > received.size())
        return FrameFault::ShortFrame;
    bytes.assign(received.begin() + kMbapHeaderLength, received.end());
    return FrameFault::None;
}

FrameFault checkFrame(std::string_view received, Mode mode, std::vector<std::uint8_t>& bytes) {
    switch (mode) {
    case Mode::Ascii:
        return checkAscii(received, bytes);
    case Mode::Rtu:
        return checkRtu(received, bytes);
    case Mode::Tcp:
        return checkMbap(received, bytes);
    }
    return FrameFault::ShortFrame;
}

std::uint16_t wordAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) << 8 |
                                      static_cast<std::uint8_t>(bytes[at + 1]));
}

void putWord(Frame& frame, std::size_t at, std::uint16_t word) {
    frame[at] = static_cast<char>(word >> 8);
    frame[at + 1] = static_cast<char>(word & 0xFFu);
}

// A function 03 answer is address, function, byte count c and c data bytes; anything else is malformed.
bool readAnswerComplete(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 3 && bytes[2] % 2 == 0 && bytes.size() == 3u + bytes[2];
}

std::vector<std::uint16_t> registerWords(const std::vector<std::uint8_t>& bytes) {
    const std::size_t count = std::min<std::size_t>(bytes[2] / 2, kMaxRegisterValues);
    std::vector<std::uint16_t> words;
    words.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 3 + 2 * i;
        words.push_back(static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]));
    }
    return words;
}

} // namespace

std::string_view modeName(Mode mode) {
    switch (mode) {
    case Mode::Ascii:
        return "ASCII";
    case Mode::Rtu:
        return "RTU";
    case Mode::Tcp:
        return "Modbus TCP";
    }
    return "RTU";
}

std::string byteToHex(int value) {
    const auto low = static_cast<unsigned>(value) & 0xFFu;
    return {kHexDigits[low >> 4], kHexDigits[low & 0x0Fu]};
}

int hexPairToByte(char high, char low, bool* ok) {
    const auto h = hexDigitValue(high);
    const auto l = hexDigitValue(low);
    if (ok != nullptr) {
        *ok = h && l;
    }
    return h && l ? *h * 16 + *l : 0;
}

std::string lrcOf(std::string_view colonAndBody) {
    unsigned sum = 0;
    const std::size_t pairs = colonAndBody.empty() ? 0 : (colonAndBody.size() - 1) / 2;
    for (std::size_t i = 0; i < pairs; ++i) {
        sum += static_cast<unsigned>(hexPairToByte(colonAndBody[1 + 2 * i], colonAndBody[2 + 2 * i]));
    }
    // Two's complement of the byte sum, so that the sum over message and LRC is 0 modulo 256.
    return byteToHex(static_cast<int>((256 - (sum & 0xFFu)) & 0xFFu));
}

std::string crc16Of(std::string_view bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc =
            static_cast<std::uint16_t>((crc >> 8) ^ kCrcOfByte[(crc ^ static_cast<std::uint8_t>(c)) & 0xFFu]);
    }
    return {static_cast<char>(crc & 0xFFu), static_cast<char>(crc >> 8)};
}

Frame asciiToRtu(std::string_view asciiFrame) {
    // ":" + 2k digits + 2 LRC digits + CR LF: keep the k message bytes, drop LRC and line end.
    const std::size_t pairs = asciiFrame.size() >= 5 ? (asciiFrame.size() - 5) / 2 : 0;
    Frame rtu;
    rtu.reserve(pairs + 2);
    for (std::size_t i = 0; i < pairs; ++i) {
        rtu.push_back(static_cast<char>(hexPairToByte(asciiFrame[1 + 2 * i], asciiFrame[2 + 2 * i])));
    }
    rtu += crc16Of(rtu);
    return rtu;
}

Frame mbapFrame(std::uint16_t transactionId, std::string_view message) {
    Frame frame(kMbapHeaderLength, '\0');
    putWord(frame, 0, transactionId);
    putWord(frame, 4, static_cast<std::uint16_t>(message.size()));
    return frame.append(message);
}

std::uint16_t mbapTransactionId(std::string_view frame) {
    return wordAt(frame, 0);
}

void stampTransactionId(Frame& frame, std::uint16_t transactionId) {
    putWord(frame, 0, transactionId);
}

std::size_t mbapFrameLength(std::string_view header) {
    const std::size_t length = wordAt(header, 4);
    if (wordAt(header, 2) != 0 || length < 2 || length > kMaxMbapMessage)
        return 0;
    return kMbapHeaderLength + length;
}

Response validateResponse(std::string_view received, Mode mode, int stationAddress) {
    Response response;
    std::vector<std::uint8_t> bytes;
    response.fault = checkFrame(received, mode, bytes);
    if (response.fault != FrameFault::None) {
        return response;
    }
    if (bytes.size() < 2) {
        response.fault = FrameFault::ShortFrame;
        return response;
    }
    if (bytes[0] != stationAddress) {
        response.fault = FrameFault::WrongStation;
        response.bytes = std::move(bytes);
        return response;
    }
    if (bytes[1] == static_cast<std::uint8_t>(FunctionCode::ReadHoldingRegisters)) {
        if (!readAnswerComplete(bytes)) {
            response.fault = FrameFault::ByteCount;
            response.bytes = std::move(bytes);
            return response;
        }
        response.registerValues = registerWords(bytes);
    }
    response.valid = true;
    response.bytes = std::move(bytes);
    return response;
}

} // namespace qlx8::modbus
