#pragma once

#include "serial/port_map.h"

#include <cstdint>
#include <vector>

namespace qlx8::serial {

inline constexpr std::uint16_t kMaxChooserPort = 50;

// Ports 1..50 worth offering in the port chooser: those whose device opens,
// and those held by another program (they may be free by the time the user
// picks one). Missing devices, and whatever is not a terminal, are left out.
std::vector<std::uint16_t> chooserPorts(const PortMapRoots& roots);

} // namespace qlx8::serial
