#pragma once

#include "modbus/frame_codec.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::sim {

struct SimOptions {
    int channels = 8;
    int level = 0;
    // The station address of each controller on the line, ascending; one unless --stations lists more.
    std::vector<int> stations{1};
    modbus::Mode mode = modbus::Mode::Ascii;
    std::optional<std::uint16_t> com;           // link the device as COMn in $QLX8_PORTS_DIR
    std::optional<std::string> device;          // serve this device instead of a new pseudo-terminal
    std::optional<std::string> control;         // control socket path
    std::optional<std::uint16_t> tcpPort;       // also serve the line's bytes on this TCP port
    std::optional<std::uint16_t> modbusTcpPort; // also serve Modbus TCP on this port
    std::string bindAddress = "127.0.0.1";      // where the TCP ports listen
    bool pace = false;
    bool echo = false; // the adapter sends the program's bytes back to it
    std::uint32_t baud = 9600;
    std::uint32_t seed = 1;
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    std::optional<SimOptions> options;
    std::string error; // why parsing failed, when options is empty
};

// The command line without the program name; "--name value" and "--name=value" both work.
ParsedOptions parseOptions(std::span<const std::string_view> args);

std::string_view usageText();

} // namespace qlx8::sim
