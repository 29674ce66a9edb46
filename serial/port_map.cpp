#include "serial/port_map.h"

#include "serial/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

namespace qlx8::serial {
namespace fs = std::filesystem;

namespace {

// Built-in numbering: each device family owns a fixed range of port numbers,
// so an adapter keeps its COM number whatever else is plugged in.
struct PortRange {
    std::uint16_t firstPort;
    std::uint16_t count;
    std::string_view devicePrefix;
    bool isUart; // needs hardware behind the node to count as present
};

constexpr std::array<PortRange, 3> kPortRanges{{
    {1, 4, "ttyS", true},
    {5, 8, "ttyUSB", false},
    {13, 8, "ttyACM", false},
}};

fs::path linkFor(std::uint16_t portNumber, const PortMapRoots& roots) {
    if (roots.linksDir.empty())
        return {};
    fs::path link = roots.linksDir / ("COM" + std::to_string(portNumber));
    std::error_code ec;
    return fs::is_symlink(link, ec) || fs::exists(link, ec) ? link : fs::path{};
}

// The kernel creates ttyS nodes whether or not a UART answers; sysfs reports
// type 0 (unknown) for the empty ones.
bool uartHasHardware(std::string_view deviceName, const PortMapRoots& roots) {
    std::ifstream typeFile(roots.sysClassTty / std::string(deviceName) / "type");
    int type = 0;
    return typeFile >> type && type != 0;
}

// A link may point anywhere; it makes a port only when it leads to a
// terminal. A character device that cannot be opened to ask (held by another
// program, or not ours to open) is taken as one: Connect then says why.
bool leadsToTerminal(const fs::path& link) {
    struct stat status {};
    if (::stat(link.c_str(), &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    const UniqueFd fd(::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return errno == EBUSY || errno == EACCES || errno == EPERM;
    return ::isatty(fd.get()) == 1;
}

} // namespace

PortMapRoots PortMapRoots::fromEnvironment() {
    PortMapRoots roots;
    if (const char* dir = std::getenv("QLX8_PORTS_DIR"); dir != nullptr && *dir != '\0')
        roots.linksDir = dir;
    return roots;
}

fs::path devicePathFor(std::uint16_t portNumber, const PortMapRoots& roots) {
    if (fs::path link = linkFor(portNumber, roots); !link.empty())
        return link;
    for (const PortRange& range : kPortRanges) {
        if (portNumber >= range.firstPort && portNumber < range.firstPort + range.count)
            return roots.devDir /
                   (std::string(range.devicePrefix) + std::to_string(portNumber - range.firstPort));
    }
    return {};
}

bool portPresent(std::uint16_t portNumber, const PortMapRoots& roots) {
    if (fs::path link = linkFor(portNumber, roots); !link.empty())
        return leadsToTerminal(link); // a dangling link leads nowhere
    for (const PortRange& range : kPortRanges) {
        if (portNumber < range.firstPort || portNumber >= range.firstPort + range.count)
            continue;
        const std::string name =
            std::string(range.devicePrefix) + std::to_string(portNumber - range.firstPort);
        std::error_code ec;
        if (!fs::exists(roots.devDir / name, ec))
            return false;
        return !range.isUart || uartHasHardware(name, roots);
    }
    return false;
}

std::vector<std::uint16_t> listPresentPorts(const PortMapRoots& roots) {
    std::vector<std::uint16_t> ports;
    for (std::uint16_t n = 1; n <= kMaxListedPort; ++n) {
        if (portPresent(n, roots))
            ports.push_back(n);
    }
    return ports;
}

} // namespace qlx8::serial
