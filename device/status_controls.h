#pragma once

#include "device/control_surface.h"
#include "device/register_map.h"

#include <array>

namespace qlx8::device {

// The controls the status steps show a value in on every answer, by channel (index 0 is
// channel 1), found once by name when the window's decoder is made.
struct StatusControls {
    using PerChannel = std::array<ControlHandle, kMaxChannels>;
    using PerCtEntry = std::array<ControlHandle, kCtAlarmEntries>;

    explicit StatusControls(ControlSurface& surface);

    PerChannel presentValue;
    PerChannel setValue;
    PerChannel output1Bar;
    PerChannel output2Bar;
    PerChannel autoTuneLamp;
    PerChannel output1Lamp;
    PerChannel output2Lamp;
    PerChannel alarm1Lamp;
    PerCtEntry alarm2Lamp;
    PerCtEntry ctCurrent;
};

} // namespace qlx8::device
