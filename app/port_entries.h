#pragma once

#include "app/main_state.h"
#include "device/control_surface.h"
#include "serial/network_address.h"
#include "serial/rs485.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qlx8::app {

// The main window's port box: the COM ports found, then the network ports the user added, then
// the two entries that act instead of naming a port.
enum class PortEntryKind { None, Local, Network, AddNetworkPort, PortSettings };

inline constexpr const char* kAddNetworkPortText = "Add network port…";
inline constexpr const char* kPortSettingsText = "Port settings…";

struct PortEntry {
    PortEntryKind kind = PortEntryKind::None;
    std::uint16_t number = 0;       // Local
    serial::NetworkAddress address; // Network
};

// The entry at `index` of the box filled from `state`; None off the list.
PortEntry portEntryAt(const MainState& state, int index);
// How many entries name a port; the action entries follow them.
int portEntryCount(const MainState& state);
// The box's texts, in order.
std::vector<std::string> portEntryTexts(const MainState& state);
// The index of a network port's entry; -1 when it is not listed.
int networkEntryIndex(const MainState& state, const serial::NetworkAddress& address);

// Where a link opens: a local port by number (with its RS-485 settings), or a network port.
struct PortTarget {
    std::uint16_t number = 0; // 0: none chosen
    std::optional<serial::NetworkAddress> network;
    serial::Rs485Settings rs485;
};
PortTarget portTargetOf(const MainState& state, const PortEntry& entry);

// "COM5" or "tcp://10.0.0.5:4001".
std::string portName(const PortTarget& target);
// Whether the baud rate, parity, data length and stop bits boxes set the line: not through a
// device server that keeps its own (tcp://, modbus-tcp://).
bool setsLine(const PortTarget& target);

// The baud rate, parity, data length and stop bits boxes are enabled only where they set the
// line; the data length box, where it does, follows the Modbus format as ever (RTU takes 8 bits).
void showLineBoxes(device::ControlSurface& mainWindow, const PortTarget& target);

} // namespace qlx8::app
