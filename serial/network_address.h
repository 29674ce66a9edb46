#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace qlx8::serial {

// How a network port reaches the line.
enum class NetworkKind {
    RawTcp,    // tcp://HOST:PORT: a serial device server passing the line's bytes through as they are
    Rfc2217,   // rfc2217://HOST:PORT: the same over telnet, the remote port's settings set by us
    ModbusTcp, // modbus-tcp://HOST[:PORT]: a Modbus TCP gateway (MBAP framing, no CRC or LRC)
};

inline constexpr std::uint16_t kModbusTcpDefaultPort = 502;

// A port on the network. The host is a name, an IPv4 address or an IPv6 address (kept without
// the brackets it is written in).
struct NetworkAddress {
    NetworkKind kind = NetworkKind::RawTcp;
    std::string host;
    std::uint16_t port = 0;
    friend bool operator==(const NetworkAddress&, const NetworkAddress&) = default;
};

// Whether the text names a network port at all (it has a scheme: "NAME://").
bool looksLikeNetworkAddress(std::string_view text);

// "tcp://HOST:PORT", "rfc2217://HOST:PORT" or "modbus-tcp://HOST[:PORT]", the scheme in any case,
// an IPv6 host in brackets; the address, or what is wrong with the text in words.
std::variant<NetworkAddress, std::string> parseNetworkAddress(std::string_view text);

// The address as parseNetworkAddress reads it back: "tcp://10.0.0.5:4001", "modbus-tcp://[::1]:502".
std::string networkAddressText(const NetworkAddress& address);

} // namespace qlx8::serial
