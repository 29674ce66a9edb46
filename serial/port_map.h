#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qlx8::serial {

// Where port discovery looks. The defaults are the real system; tests point
// them at folders of their own.
struct PortMapRoots {
    std::filesystem::path devDir = "/dev";
    std::filesystem::path sysClassTty = "/sys/class/tty";
    // Folder of links named COMn (from QLX8_PORTS_DIR); empty when unset.
    std::filesystem::path linksDir;

    static PortMapRoots fromEnvironment();
};

inline constexpr std::uint16_t kMaxListedPort = 20;

// The device file of port n ("COM"n). A link COMn in linksDir wins; otherwise
// the built-in table: COM1-4 are ttyS0-3, COM5-12 ttyUSB0-7, COM13-20 ttyACM0-7.
// Empty when n has no device file.
std::filesystem::path devicePathFor(std::uint16_t portNumber, const PortMapRoots& roots);

// Whether port n's device is there (a real UART must also have hardware behind
// it, a COMn link must lead to a terminal).
bool portPresent(std::uint16_t portNumber, const PortMapRoots& roots);

// The present ports among 1..20, ascending: the entries of the main window's list.
std::vector<std::uint16_t> listPresentPorts(const PortMapRoots& roots);

} // namespace qlx8::serial
