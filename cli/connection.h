#pragma once

#include "line/settings_word.h"
#include "modbus/frame_codec.h"
#include "serial/com_port.h"
#include "serial/network_address.h"
#include "serial/rs485.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace qlx8::cli {

// The connection options as typed; unset ones fall back to the saved settings, then to the
// controller's defaults.
struct ConnectionOptions {
    std::string port;
    std::string baud;
    std::string parity;
    std::string dataBits;
    std::string stopBits;
    std::string address; // a station, or a list of stations and ranges such as 1,2,5-8
    std::string mode;
    std::string timeout; // seconds
    std::string retries;
    bool logLink = false;    // --log-link
    bool rs485 = false;      // --rs485
    std::string rs485Delays; // --rs485-delays BEFORE,AFTER (ms)
};

void addConnectionOptions(CLI::App& app, ConnectionOptions& options);

struct LineSettings {
    std::uint32_t baud = 9600;
    serial::Parity parity = serial::Parity::Even;
    std::uint16_t dataBits = 7;
    std::uint16_t stopBits = 1;
    modbus::Mode mode = modbus::Mode::Ascii;
    int address = 1;
    // The line's baud rate, parity, data bits and stop bits are the device server's own (tcp://,
    // modbus-tcp://): nothing here sets them, so they are not named.
    bool serverLine = false;
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// "RTU 19200 8N1 address 7"; "RTU, line set by the server, address 7"; "Modbus TCP unit 7".
std::string describe(const LineSettings& line);
// The same without the station: "RTU 19200 8N1"; "RTU, line set by the server"; "Modbus TCP".
std::string describeLine(const LineSettings& line);

// The settings saved by the desktop program, or the controller's defaults when there are none.
// The line a packed settings word describes.
LineSettings lineOf(const line::CommSettings& settings);
LineSettings savedOrDefaultLine();

// Where the controller is: a COM number, a device path or a network port.
struct PortChoice {
    std::optional<std::uint16_t> number;
    std::string path;
    std::optional<serial::NetworkAddress> network;
    std::string label() const;
    // How the desktop program names the port in the files it keeps per port ("COM5",
    // "tcp://10.0.0.5:4001"); empty for a port given by its device path.
    std::string key() const;
};

struct Connection {
    PortChoice port;
    LineSettings line;         // its address is the first of `stations`
    std::vector<int> stations; // of --address, ascending; the saved or default station alone without it
    std::chrono::milliseconds timeout{1000};
    int retries = 3;
    bool logLink = false;        // each request and its end written to standard error
    serial::Rs485Settings rs485; // local ports only
};

// Throws CommandError (usage) for a value no option takes (a network address that does not
// parse, line settings or RS-485 for a port whose line they cannot set), (no port) when no port is
// given and none is present.
PortChoice resolvePort(const std::string& typed);
Connection resolveConnection(const ConnectionOptions& options);

// The stations --address names (one, or a list such as 1,2,5-8); throws CommandError (usage)
// for text that names none.
std::vector<int> stationsOf(const std::string& typed);

// The one station of a command that talks to one controller at a time; throws CommandError (usage)
// naming `command` when --address names several.
int onlyStation(const Connection& connection, const std::string& command);

} // namespace qlx8::cli
