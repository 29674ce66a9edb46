#pragma once

#include "line/saved_ports.h"
#include "modbus/link_state.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qlx8::app {

inline constexpr int kChannels = modbus::kMaxChannels;

// Per channel, the names of the controls that show one value of a group;
// decoding lights one slot of each group. An empty name is an unused slot.
enum class IndicatorGroup { RunState, ControlMode, Output1Action, Output2Action };
inline constexpr int kIndicatorGroups = 4;
inline constexpr int kIndicatorSlots = 4;
using IndicatorTable =
    std::array<std::array<std::array<std::string, kIndicatorSlots>, kChannels>, kIndicatorGroups>;

// The main window's shared state that start-up sets up; the link, decoders
// and secondary windows work on the same object, on the user-interface thread.
struct MainState {
    std::vector<std::uint16_t> portNumbers; // port number of each COM entry of the ComPort box
    int portCount = 0;
    // The network ports listed after the COM entries, and the local ports' RS-485 settings.
    line::SavedPorts savedPorts;
    IndicatorTable indicatorTable;
    modbus::LinkState link; // iScanStep, channelCount, connected and the rest of the link
};

} // namespace qlx8::app
