#pragma once

#include "app/connection.h"
#include "app/main_link_events.h"
#include "app/main_state.h"
#include "modbus/transaction_engine.h"
#include "program_editor/program_data.h"

#include <functional>
#include <string>

namespace qlx8::app {

// The main window's logic without its widgets: connecting, the link and what
// it shows, wired to a control surface, a serial port and two window timers.
// The Qt window feeds it clicks, timer ticks and port notifications; tests do
// the same with an in-memory surface.
class MainController {
public:
    MainController(MainState& state, device::ControlSurface& surface, serial::ComPort& port,
                   modbus::WindowTimer& timer1, modbus::WindowTimer& timer2, ConnectionHooks hooks);

    void StartBtClick();
    void Timer1Tick() { engine_.Timer1Tick(); }
    void Timer2Tick() { engine_.Timer2Tick(); }
    // The device went away under an open port: stop as on Disconnect.
    void portLost(const std::string& device);

    // What the status bar shows: state and port, then the link's counters.
    std::string connectionSummary() const;
    std::string trafficSummary() const;

    modbus::TransactionEngine& engine() { return engine_; }
    // Called after the port was lost, so the window can show it.
    std::function<void()> onPortLost;
    program_editor::ProgramData& program() { return program_; }

private:
    modbus::LinkSettings linkSettings() const;

    MainState& state_;
    device::ControlSurface& surface_;
    serial::ComPort& port_;
    program_editor::ProgramData program_;
    MainLinkEvents events_;
    Connection connection_;
    modbus::TransactionEngine engine_;
    std::string lostDevice_;
};

} // namespace qlx8::app
