/*
 * Finds, once, the handles of the status controls by their numbered names, so the status steps
 * need no name lookup on each answer. Every array holds one handle per channel, except alarm 2
 * lamps and CT currents, which have kCtAlarmEntries entries.
 */
#include "device/status_controls.h"

#include "device/control_names.h"

#include <string_view>

namespace qlx8::device {

namespace {

template <std::size_t N>
std::array<ControlHandle, N> numberedControls(ControlSurface& surface, std::string_view prefix,
                                              std::string_view suffix = {}) {
    // Entry i holds the control numbered i + 1, so index 0 is channel 1.
    std::array<ControlHandle, N> controls{};
    for (std::size_t i = 0; i < N; ++i)
        controls[i] = surface.handle(numbered(prefix, static_cast<int>(i) + 1, suffix));
    return controls;
}

} // namespace

StatusControls::StatusControls(ControlSurface& surface)
    : presentValue(numberedControls<kMaxChannels>(surface, "PV")),
      setValue(numberedControls<kMaxChannels>(surface, "SV")),
      output1Bar(numberedControls<kMaxChannels>(surface, "CH", "Out1")),
      output2Bar(numberedControls<kMaxChannels>(surface, "CH", "Out2")),
      autoTuneLamp(numberedControls<kMaxChannels>(surface, "ATLED")),
      output1Lamp(numberedControls<kMaxChannels>(surface, "OUT1LED")),
      output2Lamp(numberedControls<kMaxChannels>(surface, "OUT2LED")),
      alarm1Lamp(numberedControls<kMaxChannels>(surface, "ALMLED")),
      alarm2Lamp(numberedControls<kCtAlarmEntries>(surface, "ALM2LED")),
      ctCurrent(numberedControls<kCtAlarmEntries>(surface, "ALM", "CT")) {}

} // namespace qlx8::device
