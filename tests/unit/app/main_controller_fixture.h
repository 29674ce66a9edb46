#pragma once

// The main window's logic against the simulator's request handler on an in-memory port.
#include "app/com_protocol_form.h"
#include "app/main_controller.h"
#include "device/main_form.h"
#include "sim/in_memory_port.h"
#include "tests/support/recording_timer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qlx8::app {

namespace fs = std::filesystem;

inline constexpr std::uint16_t kPb1Read = 0x4728;
inline constexpr int kPb1Tag = 51; // field code 5, channel 1
inline constexpr int kTicksPerSecond = 18;
inline constexpr int kTicksPerTimer1 = 9;

class MainControllerTest : public ::testing::Test {
protected:
    explicit MainControllerTest(const sim::ModelConfig& controllerConfig = {})
        : model(controllerConfig),
          folder(fs::temp_directory_path() /
                 ("qlx8-controller-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))),
          controller(
              state, surface, dialog, port, timer1, timer2,
              WindowHooks{[this](const std::string& text, const std::string&) { warnings.push_back(text); },
                          [this] {
                              statusBar = controller.connectionSummary();
                              trafficBar = controller.trafficSummary();
                          },
                          {}},
              folder) {
        fs::remove_all(folder);
        state.portNumbers = {1};
        state.portCount = 1;
        surface.setItemIndex("ComPort", 0);
        controller.FormShow();
    }
    ~MainControllerTest() override { fs::remove_all(folder); }

    void connectAndScan() {
        controller.StartBtClick();
        ASSERT_TRUE(state.link.connected);
        controller.Timer1Tick();
        port.advance(200);
    }
    // Runs the link for `ticks` of 55 ms, the window's timers firing as in the program: Timer1
    // every 500 ms, Timer2 a second after it was started.
    void runFor(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            port.advance(1);
            timer2Ticks = timer2.on ? timer2Ticks + 1 : 0;
            if (timer2Ticks >= kTicksPerSecond) {
                timer2Ticks = 0;
                controller.Timer2Tick();
            }
            if (++timer1Ticks % kTicksPerTimer1 == 0)
                controller.Timer1Tick();
        }
    }
    // Runs the link until `done` holds, for a minute at most; whether it came to hold.
    template <typename Done>
    bool runUntil(Done done) {
        for (int tick = 0; tick < 60 * kTicksPerSecond && !done(); ++tick)
            runFor(1);
        return done();
    }
    void typePb1(const std::string& text) {
        surface.setText("PB1", text);
        controller.controlEvent("RangeHi1KeyPress", "PB1", kPb1Tag);
    }

    sim::RegisterModel model;
    fs::path folder;
    sim::ModbusServer server{model};
    sim::InMemoryPort port{server};
    MainState state;
    device::MemorySurface surface{device::mainForm()};
    device::MemorySurface dialog{comProtocolForm()};
    test_support::RecordingTimer timer1{true};
    test_support::RecordingTimer timer2;
    int timer1Ticks = 0; // ticks run, for Timer1's period
    int timer2Ticks = 0; // how long Timer2 has run
    std::vector<std::string> warnings;
    std::string statusBar;  // the connection part of the status bar, as last refreshed
    std::string trafficBar; // its counters and messages
    MainController controller;
};

} // namespace qlx8::app
