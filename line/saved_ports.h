#pragma once

#include "serial/network_address.h"
#include "serial/rs485.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qlx8::line {

// The ports the user keeps besides the COM ports found: the network ports added to the port box,
// and the local ports that speak through an RS-485 transceiver. One entry a line:
//   tcp://10.0.0.5:4001
//   rs485 COM5 BEFORE_MS AFTER_MS
inline constexpr const char* kSavedPortsFileName = "ports";
inline constexpr std::size_t kMaxSavedPortsFileRead = 65536;
inline constexpr std::chrono::milliseconds kMaxRs485Delay{1000};

struct SavedPorts {
    std::vector<serial::NetworkAddress> networkPorts;          // in the order added, each once
    std::map<std::uint16_t, serial::Rs485Settings> rs485Ports; // local ports with RS-485 on
    // Lines that name nothing understood, written back as they were, so nothing the file held
    // is lost by saving.
    std::vector<std::string> unreadLines;
    // What was wrong with the file, one message a fault, naming the file and line.
    std::vector<std::string> problems;
    // Whether a save may replace the file: false when it could not be read at all (a folder, a
    // device, too large), so what stands there is never replaced.
    bool writable = true;
};

// A missing file is an empty list without problems.
SavedPorts loadSavedPorts(const std::filesystem::path& folder);

// Writes the list through the atomic writer, creating the folder; what went wrong, or nothing.
std::optional<std::string> saveSavedPorts(const std::filesystem::path& folder, const SavedPorts& ports);

// Adds the address at the end; false when it is listed already.
bool addNetworkPort(SavedPorts& ports, const serial::NetworkAddress& address);
// False when it was not listed.
bool removeNetworkPort(SavedPorts& ports, const serial::NetworkAddress& address);

// The RS-485 delays as typed ("BEFORE,AFTER" in milliseconds, each 0 to kMaxRs485Delay); what is
// wrong in words otherwise.
std::variant<serial::Rs485Settings, std::string> parseRs485Delays(const std::string& text);

} // namespace qlx8::line
