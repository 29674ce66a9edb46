#pragma once

#include "app/com_protocol_form.h"
#include "app/main_controller.h"
#include "device/main_form.h"
#include "serial/manual_dispatcher.h"
#include "serial/network_address.h"
#include "serial/port_map.h"
#include "serial/t_serial_port.h"
#include "tests/support/recording_timer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qlx8::test_support {

// The program's logic on an in-memory window and its real serial component,
// set up for port COM`portNumber` (looked up in QLX8_PORTS_DIR), or for a
// network port listed after the COM ports, in ASCII (9600 7E1, the program's
// default) or RTU (8 data bits); its settings file goes to `settingsFolder`.
// The test thread is the user-interface thread: it runs the component's
// notifications and the two window timers.
class ProgramDriver {
public:
    ProgramDriver(int portNumber, bool ascii, std::filesystem::path settingsFolder)
        : ProgramDriver(std::move(settingsFolder)) {
        const auto listed = std::find(state.portNumbers.begin(), state.portNumbers.end(), portNumber);
        if (listed == state.portNumbers.end())
            throw std::runtime_error("COM" + std::to_string(portNumber) + " is not listed");
        choosePort(static_cast<int>(listed - state.portNumbers.begin()), ascii);
    }
    ProgramDriver(const serial::NetworkAddress& address, bool ascii, std::filesystem::path settingsFolder)
        : ProgramDriver(std::move(settingsFolder)) {
        state.savedPorts.networkPorts = {address};
        choosePort(static_cast<int>(state.portNumbers.size()), ascii);
    }

    // The line other Modbus implementations speak over a pseudo-terminal.
    void useEightNoneOne() {
        surface.setItemIndex("ComParity", 0);
        surface.setItemIndex("ComDataLen", 1);
    }

    // Runs notifications and timers until `done` holds or `limit` passes. Each
    // timer fires an interval after it was started or last fired, as a Qt
    // timer does, also across calls shorter than its interval: Connect's first
    // poll comes 200 ms after Connect, and Timer2 ends the pause after a
    // time-out however the test slices its waiting.
    template <typename Condition>
    bool runUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto now = std::chrono::steady_clock::now();
            if (timer1.on && now >= std::max(timer1.startedAt, lastTimer1Tick_) + timer1.every) {
                lastTimer1Tick_ = now;
                controller.Timer1Tick();
            }
            if (timer2.on && now >= timer2.startedAt + timer2.every)
                controller.Timer2Tick();
            if (dispatcher.pumpUntil(done, std::chrono::milliseconds(20)))
                return true;
        }
        return false;
    }

    serial::ManualDispatcher dispatcher;
    serial::TSerialPort port{dispatcher};
    device::MemorySurface surface;
    device::MemorySurface settingsDialog;
    app::MainState state;
    RecordingTimer timer1{true};
    RecordingTimer timer2;
    std::vector<std::string> warnings;
    app::MainController controller;

private:
    explicit ProgramDriver(std::filesystem::path settingsFolder)
        : surface(device::mainForm()), settingsDialog(app::comProtocolForm()),
          controller(state, surface, settingsDialog, port, timer1, timer2,
                     app::WindowHooks{
                         [this](const std::string& text, const std::string&) { warnings.push_back(text); },
                         {},
                         {},
                         {},
                         [this](const app::PortTarget& target) {
                             port.setNetworkAddress(target.network);
                             port.setRs485(target.rs485);
                         }},
                     std::move(settingsFolder)) {
        state.portNumbers = serial::listPresentPorts(serial::PortMapRoots::fromEnvironment());
        state.portCount = static_cast<int>(state.portNumbers.size());
    }

    void choosePort(int entry, bool ascii) {
        surface.setItemIndex("ComPort", entry);
        controller.portSelected();
        surface.setChecked("ComProtocol", ascii);
        controller.ComProtocolClick();
        port.setOpenOnDemand(false);
    }

    std::chrono::steady_clock::time_point lastTimer1Tick_{};
};

} // namespace qlx8::test_support
