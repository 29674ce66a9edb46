#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qlx8::cli {

// A process that has a device open.
struct PortHolder {
    pid_t pid = 0;
    std::string name; // its command name
};

// The processes holding `device` open, found through /proc/*/fd (processes of other users are
// visible only to root).
std::vector<PortHolder> portHolders(const std::string& device);

// "held by ModemManager (pid 812): stop it with ...; minicom (pid 900)" — names the services known
// to grab USB serial adapters and how to stop them.
std::string describeHolders(const std::vector<PortHolder>& holders);

} // namespace qlx8::cli
