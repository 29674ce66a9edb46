/*
 * Maps an index of the port box to what it names. The box holds one entry per number in
 * portNumbers, then one per saved network port, then the add-network-port and port-settings
 * entries. The index arithmetic here must keep the order that portEntryTexts builds. portTargetOf
 * turns a naming entry into where a link opens, and showLineBoxes enables the line boxes by
 * setsLine.
 */
#include "app/port_entries.h"

namespace qlx8::app {

PortEntry portEntryAt(const MainState& state, int index) {
    PortEntry entry;
    // A negative index, as a box without a selection gives, yields kind None.
    if (index < 0)
        return entry;
    const auto local = static_cast<std::size_t>(index);
    const std::vector<serial::NetworkAddress>& network = state.savedPorts.networkPorts;
    if (local < state.portNumbers.size()) {
        entry.kind = PortEntryKind::Local;
        entry.number = state.portNumbers[local];
    } else if (local - state.portNumbers.size() < network.size()) {
        entry.kind = PortEntryKind::Network;
        entry.address = network[local - state.portNumbers.size()];
    } else if (local == state.portNumbers.size() + network.size()) {
        entry.kind = PortEntryKind::AddNetworkPort;
    } else if (local == state.portNumbers.size() + network.size() + 1) {
        entry.kind = PortEntryKind::PortSettings;
    }
    return entry;
}

int portEntryCount(const MainState& state) {
    // Only entries that name a port are counted, so the index equal to this count is the
    // add-network-port entry.
    return static_cast<int>(state.portNumbers.size() + state.savedPorts.networkPorts.size());
}

std::vector<std::string> portEntryTexts(const MainState& state) {
    std::vector<std::string> texts;
    for (const std::uint16_t n : state.portNumbers)
        texts.push_back("COM" + std::to_string(n));
    for (const serial::NetworkAddress& address : state.savedPorts.networkPorts)
        texts.push_back(serial::networkAddressText(address));
    texts.emplace_back(kAddNetworkPortText);
    texts.emplace_back(kPortSettingsText);
    return texts;
}

int networkEntryIndex(const MainState& state, const serial::NetworkAddress& address) {
    const std::vector<serial::NetworkAddress>& network = state.savedPorts.networkPorts;
    for (std::size_t i = 0; i < network.size(); ++i)
        if (network[i] == address)
            return static_cast<int>(state.portNumbers.size() + i);
    return -1;
}

PortTarget portTargetOf(const MainState& state, const PortEntry& entry) {
    PortTarget target;
    if (entry.kind == PortEntryKind::Network) {
        target.network = entry.address;
    } else if (entry.kind == PortEntryKind::Local) {
        target.number = entry.number;
        const auto rs485 = state.savedPorts.rs485Ports.find(entry.number);
        // A COM port without saved RS-485 settings keeps a default Rs485Settings.
        if (rs485 != state.savedPorts.rs485Ports.end())
            target.rs485 = rs485->second;
    }
    return target;
}

std::string portName(const PortTarget& target) {
    return target.network ? serial::networkAddressText(*target.network)
                          : "COM" + std::to_string(target.number);
}

bool setsLine(const PortTarget& target) {
    // A local port and an RFC 2217 network port set the line; every other network kind keeps its
    // own.
    return !target.network || target.network->kind == serial::NetworkKind::Rfc2217;
}

void showLineBoxes(device::ControlSurface& mainWindow, const PortTarget& target) {
    const bool sets = setsLine(target);
    for (const char* box : {"ComBaudrate", "ComParity", "ComStopBit"})
        mainWindow.setEnabled(box, sets);
    // Where the line is set, the data length box also needs the ASCII box checked.
    mainWindow.setEnabled("ComDataLen", sets && mainWindow.checked("ComProtocol"));
}

} // namespace qlx8::app
