#pragma once

#include "app/main_state.h"
#include "device/control_surface.h"

namespace qlx8::app {

// Name prefixes of the indicator controls, by group and slot; the channel
// number is appended ("STOP1", "COOL28").
inline constexpr std::array<std::array<const char*, kIndicatorSlots>, kIndicatorGroups> kIndicatorPrefixes{{
    {"STOP", "RUN", "END", "HOLD"},
    {"PID", "ONF", "MAN", "PRG"},
    {"HEAT", "COOL", "LIN", nullptr},
    {"HEAT2", "COOL2", "ALM", nullptr},
}};

// Looks every indicator up on the surface; a missing control throws UnknownControl.
IndicatorTable buildIndicatorTable(const device::ControlSurface& surface);

} // namespace qlx8::app
