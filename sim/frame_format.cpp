/*
 * Converts between bare Modbus messages (address, function code, data) and their framing as ASCII,
 * RTU or Modbus TCP. encodeFrame wraps a message for a mode, and decodeFrame picks one of three
 * decoders by mode; each decoder checks the frame's shape and checksum or header length, then
 * returns the message with the framing removed, or nothing.
 */
#include "sim/frame_format.h"

namespace qlx8::sim {

namespace {

// Address, function code and one check byte (ASCII) or two (RTU) at the least.
constexpr std::size_t kMinAsciiBytes = 3;
constexpr std::size_t kMinRtuBytes = 4;

std::optional<std::vector<std::uint8_t>> decodeAscii(std::string_view frame) {
    if (frame.size() < 3 || frame.front() != ':' || !frame.ends_with("\r\n"))
        return std::nullopt;
    // Drops the leading ':' and the trailing CR LF, leaving only the hex digits.
    const std::string_view digits = frame.substr(1, frame.size() - 3);
    // Each byte takes two hex digits; with the LRC byte that makes at least 6 digits for the
    // 3-byte minimum.
    if (digits.size() % 2 != 0 || digits.size() / 2 < kMinAsciiBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    unsigned sum = 0;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bool ok = false;
        const int value = modbus::hexPairToByte(digits[i], digits[i + 1], &ok);
        if (!ok)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
        sum += static_cast<unsigned>(value);
    }
    // The LRC makes the sum of all bytes, itself included, 0 modulo 256.
    if ((sum & 0xFFu) != 0)
        return std::nullopt;
    // The last decoded byte is the LRC; it has been checked by the sum above and is not part of
    // the message.
    bytes.pop_back();
    return bytes;
}

std::optional<std::vector<std::uint8_t>> decodeRtu(std::string_view frame) {
    if (frame.size() < kMinRtuBytes)
        return std::nullopt;
    const std::string_view message = frame.substr(0, frame.size() - 2);
    // The last two bytes must equal the CRC-16 of everything before them.
    if (modbus::crc16Of(message) != frame.substr(message.size()))
        return std::nullopt;
    return std::vector<std::uint8_t>(message.begin(), message.end());
}

std::optional<std::vector<std::uint8_t>> decodeMbap(std::string_view frame) {
    // The MBAP header's length field must account for exactly the rest of the frame; bytes short
    // or extra reject it.
    if (frame.size() < modbus::kMbapHeaderLength || modbus::mbapFrameLength(frame) != frame.size())
        return std::nullopt;
    return std::vector<std::uint8_t>(frame.begin() + modbus::kMbapHeaderLength, frame.end());
}

} // namespace

modbus::Frame encodeFrame(std::span<const std::uint8_t> message, modbus::Mode mode) {
    modbus::Frame frame;
    if (mode == modbus::Mode::Tcp)
        return modbus::mbapFrame(0, std::string(message.begin(), message.end()));
    if (mode == modbus::Mode::Rtu) {
        frame.assign(message.begin(), message.end());
        return frame + modbus::crc16Of(frame);
    }
    frame = ":";
    for (const std::uint8_t byte : message)
        frame += modbus::byteToHex(byte);
    // The LRC is taken over the text built so far and appended before CR LF.
    return frame + modbus::lrcOf(frame) + "\r\n";
}

std::optional<std::vector<std::uint8_t>> decodeFrame(std::string_view frame, modbus::Mode mode) {
    switch (mode) {
    case modbus::Mode::Ascii:
        return decodeAscii(frame);
    case modbus::Mode::Rtu:
        return decodeRtu(frame);
    case modbus::Mode::Tcp:
        return decodeMbap(frame);
    }
    // Reached only with a mode value outside the three cases.
    return std::nullopt;
}

} // namespace qlx8::sim
