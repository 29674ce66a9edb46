/*
 * Parses the text form of a network port into its kind, host and port, and writes an address back
 * in a form the parser reads again. The scheme before "://" is matched against a fixed table in
 * lower case, the host is taken from brackets or from before the only colon, then its characters
 * and the port's range are checked; each failure returns a sentence saying what is wrong instead
 * of an address.
 */
#include "serial/network_address.h"

#include <array>
#include <cctype>
#include <charconv>

namespace qlx8::serial {

namespace {

struct Scheme {
    std::string_view name;
    NetworkKind kind;
};

constexpr std::array<Scheme, 3> kSchemes{{
    {"tcp", NetworkKind::RawTcp},
    {"rfc2217", NetworkKind::Rfc2217},
    {"modbus-tcp", NetworkKind::ModbusTcp},
}};

constexpr std::string_view kSeparator = "://";

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::string_view schemeOf(NetworkKind kind) {
    for (const Scheme& scheme : kSchemes)
        if (scheme.kind == kind)
            return scheme.name;
    // Every NetworkKind is in the table, so this fallback serves only values outside the enum's
    // named ones.
    return kSchemes.front().name;
}

} // namespace

// Only checks for the separator; whether the scheme is known is left to parseNetworkAddress.
bool looksLikeNetworkAddress(std::string_view text) {
    return text.find(kSeparator) != std::string_view::npos;
}

std::variant<NetworkAddress, std::string> parseNetworkAddress(std::string_view text) {
    const std::size_t separator = text.find(kSeparator);
    if (separator == std::string_view::npos)
        return std::string("a network port is written KIND://HOST:PORT");
    const std::string scheme = lower(text.substr(0, separator));
    NetworkAddress address;
    bool known = false;
    for (const Scheme& entry : kSchemes)
        if (entry.name == scheme) {
            address.kind = entry.kind;
            known = true;
        }
    if (!known)
        return "\"" + scheme + "://\" is no network port kind: tcp://, rfc2217:// or modbus-tcp://";

    std::string_view rest = text.substr(separator + kSeparator.size());
    std::string_view portText;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return std::string("an IPv6 host needs its closing \"]\"");
        // For "[::1]:502", close is 4, the host becomes "::1" and rest becomes ":502".
        address.host = std::string(rest.substr(1, close - 1));
        rest = rest.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return std::string("a \":PORT\" or nothing may follow the host");
        portText = rest.empty() ? rest : rest.substr(1);
        if (rest == ":")
            return std::string("the port number after \":\" is missing");
    } else {
        const std::size_t colon = rest.rfind(':');
        // More than one colon without brackets is an unbracketed IPv6 host, whose last part cannot
        // be told from a port.
        if (colon != std::string_view::npos && rest.find(':') != colon)
            return std::string("write an IPv6 host in brackets: [::1]:502");
        // With no colon, colon is npos and substr takes the whole rest as the host.
        address.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty())
                return std::string("the port number after \":\" is missing");
        }
    }
    if (address.host.empty())
        return std::string("the host is missing");
    for (const char c : address.host) {
        // Not quoted: the text may come from a file, and the character would reach a terminal.
        if (std::iscntrl(static_cast<unsigned char>(c)))
            return std::string("the host holds a control character");
        // Brackets only enclose an IPv6 host: one inside a host would be written back as an
        // address that does not read again.
        if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '@' || c == '[' || c == ']')
            return "\"" + address.host + "\" is no host name";
    }

    // Only Modbus TCP has a default port, 502; the other kinds need one written.
    if (portText.empty()) {
        if (address.kind != NetworkKind::ModbusTcp)
            return "a " + std::string(schemeOf(address.kind)) + ":// port needs its TCP port: HOST:PORT";
        address.port = kModbusTcpDefaultPort;
        return address;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    // All the text must be used, so "80x" fails; "0" and "70000" fail the range, and a sign fails
    // because from_chars takes none here.
    if (error != std::errc{} || end != portText.data() + portText.size() || value < 1 || value > 65535)
        return "\"" + std::string(portText) + "\" is no TCP port (1 to 65535)";
    address.port = static_cast<std::uint16_t>(value);
    return address;
}

std::string networkAddressText(const NetworkAddress& address) {
    // A parsed unbracketed host never holds a colon, so any colon marks an IPv6 host that must be
    // written back in brackets.
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return std::string(schemeOf(address.kind)) + "://" + (ipv6 ? "[" + address.host + "]" : address.host) +
           ":" + std::to_string(address.port);
}

} // namespace qlx8::serial
