/*
 * Lists COM1 to COM20 as a table of device, by-id names and whether each port could be opened now,
 * then prints the network ports and RS-485 settings kept by qlx8-setup. A port gets a row when it
 * is linked in the links folder or reported present. Each row's status comes from actually opening
 * and locking the device, and a busy port names the processes holding it.
 */
#include "cli/commands.h"
#include "cli/port_holders.h"
#include "cli/text_table.h"
#include "files/error_text.h"
#include "line/saved_ports.h"
#include "line/settings_file.h"
#include "serial/port_map.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/file.h>
#include <unistd.h>

namespace qlx8::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kLastPort = 20;

// Whether a device could be opened now, judged as the serial component opens it: read and
// write, then an exclusive advisory lock.
std::string openStatus(const fs::path& device) {
    // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return "missing";
        case EACCES:
        case EPERM:
            return "no permission: add your user to the dialout group (sudo usermod -aG dialout $USER, then "
                   "log in "
                   "again)";
        case EBUSY:
            return "busy: " + describeHolders(portHolders(device.string()));
        default:
            return std::string("cannot open: ") + files::errorText(errno);
        }
    }
    // The lock only tests availability; the close right after releases it. A lock held elsewhere
    // reads as busy, with holders looked up as for EBUSY.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked ? "free" : "busy: " + describeHolders(portHolders(device.string()));
}

// The /dev/serial/by-id names that lead to a device.
std::string byIdNames(const fs::path& device) {
    std::error_code ec;
    const fs::path target = fs::canonical(device, ec);
    std::string names;
    if (ec)
        return names;
    for (fs::directory_iterator link("/dev/serial/by-id", ec), end; !ec && link != end; link.increment(ec)) {
        std::error_code linkError;
        // A by-id link that fails to resolve yields an empty path, which never equals the
        // canonical target, so it is skipped.
        if (fs::canonical(link->path(), linkError) == target && !linkError)
            names += (names.empty() ? "" : " ") + link->path().filename().string();
    }
    return names;
}

// The network ports and RS-485 settings qlx8-setup keeps, which --port and --rs485 take as well.
void listSavedPorts(std::ostream& out) {
    const line::SavedPorts saved = line::loadSavedPorts(line::settingsFolder());
    for (const std::string& problem : saved.problems)
        std::cerr << "qlx8ctl: " << problem << "\n";
    if (!saved.networkPorts.empty()) {
        out << "\nNetwork ports added in qlx8-setup:\n";
        for (const serial::NetworkAddress& address : saved.networkPorts)
            out << "  " << serial::networkAddressText(address) << "\n";
    }
    for (const auto& [port, rs485] : saved.rs485Ports)
        out << "COM" << port << " drives RS-485 in qlx8-setup (--rs485-delays "
            << rs485.delayBeforeSend.count() << "," << rs485.delayAfterSend.count() << ")\n";
}

} // namespace

void runPorts(std::ostream& out) {
    const serial::PortMapRoots roots = serial::PortMapRoots::fromEnvironment();
    TextTable table({"PORT", "DEVICE", "BY-ID", "STATUS"});
    bool any = false;
    for (std::uint16_t n = 1; n <= kLastPort; ++n) {
        const fs::path device = serial::devicePathFor(n, roots);
        std::error_code ec;
        // Counts only when a links folder is set; a COMn symlink there gives a row even when
        // portPresent says no.
        const bool linked =
            !roots.linksDir.empty() && fs::is_symlink(roots.linksDir / ("COM" + std::to_string(n)), ec);
        if (device.empty() || (!linked && !serial::portPresent(n, roots)))
            continue;
        any = true;
        // canonical is tried only when the device exists, so a broken link is shown by the path
        // devicePathFor gave, with a missing status.
        const fs::path shown = fs::exists(device, ec) ? fs::canonical(device, ec) : device;
        table.add({"COM" + std::to_string(n), shown.string(), byIdNames(device), openStatus(device)});
    }
    if (any)
        table.print(out);
    else
        out << "No serial ports found. Plug in the adapter, or link a device as COMn in $QLX8_PORTS_DIR.\n";
    listSavedPorts(out);
}

} // namespace qlx8::cli
