/*
 * Encodes the line settings as five RFC 2217 subnegotiations in fixed order: baud rate, data size,
 * parity, stop size and flow control, each framed by appendCommand. The numbers are the
 * client-to-server command codes and values of that option.
 */
#include "serial/com_port_option.h"

#include "serial/telnet_codec.h"

#include <cstdint>
#include <initializer_list>

namespace qlx8::serial {

namespace {

// The client's command codes and the values they carry.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;

constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kParityOdd = 2;
constexpr std::uint8_t kParityEven = 3;
constexpr std::uint8_t kNoFlowControl = 1;

// IAC SB COM-PORT-OPTION command value IAC SE, a 0xFF in the value doubled.
void appendCommand(std::string& out, std::uint8_t command, std::initializer_list<std::uint8_t> value) {
    using namespace telnet;
    // The framing bytes go out as they are; only value bytes are escaped, as a lone 0xFF inside
    // the subnegotiation would start a telnet command.
    for (const std::uint8_t byte : {kIac, kSb, kOptionComPort, command})
        out.push_back(static_cast<char>(byte));
    for (const std::uint8_t byte : value) {
        out.push_back(static_cast<char>(byte));
        if (byte == kIac)
            out.push_back(static_cast<char>(byte));
    }
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(kSe));
}

std::uint8_t parityCode(Parity parity) {
    switch (parity) {
    case Parity::Odd:
        return kParityOdd;
    case Parity::Even:
        return kParityEven;
    case Parity::None:
        break;
    }
    // Parity::None, and any value outside the three, is sent as no parity.
    return kParityNone;
}

} // namespace

std::string comPortSettingCommands(const LineSettings& settings) {
    std::string out;
    const std::uint32_t baud = settings.baud;
    // The baud rate goes as four bytes, most significant first: 9600 is 00 00 25 80.
    appendCommand(out, kSetBaudRate,
                  {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                   static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)});
    appendCommand(out, kSetDataSize, {static_cast<std::uint8_t>(settings.dataBits)});
    appendCommand(out, kSetParity, {parityCode(settings.parity)});
    // Data and stop bits are sent as their own numbers, so 8 goes as 8 and 1 as 1.
    appendCommand(out, kSetStopSize, {static_cast<std::uint8_t>(settings.stopBits)});
    appendCommand(out, kSetControl, {kNoFlowControl});
    return out;
}

} // namespace qlx8::serial
