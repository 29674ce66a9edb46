#pragma once

#include "serial/network_address.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qlx8::app {

// What the command line asks of qlx8-setup.
struct Options {
    std::optional<int> port; // --port COMn
    // --port tcp://..., rfc2217://..., modbus-tcp://...: selected, and listed like one added in
    // the window.
    std::optional<serial::NetworkAddress> networkPort;
    bool connect = false;    // --connect
    std::string screenshot;  // --screenshot FILE
    std::string programFile; // --program FILE: open the ramp/soak editor with this file loaded
    // --window main|tune|secret|trend|traffic|bus: the window the screenshot shows (trend, traffic and
    // bus open their window at start).
    std::string screenshotWindow = "main";
    std::vector<std::string> openWindows; // --open trend|traffic|bus, repeatable: windows opened at start
    std::string logFile;                  // --log FILE: log every scan cycle to FILE from the start
    bool logLink = false;                 // --log-link: each request and its end to standard error
    std::optional<std::chrono::seconds> trendSpan; // --trend-span SECONDS: the trend window's span
    std::string password; // --password TEXT: typed into the password box once connected
    std::string unlock;   // --unlock NUMBER: entered in the lock box once connected
    std::optional<double> quitAfterSeconds;
    bool help = false;
    bool version = false;
};

struct CommandLineError {
    std::string message;
};

std::variant<Options, CommandLineError> parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

} // namespace qlx8::app
