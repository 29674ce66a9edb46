/*
 * Finds which processes hold a device open by scanning the fd links of each numeric /proc entry
 * for the device's canonical path. It then turns that list into a message, adding a remedy for
 * known services. Directories it cannot read are skipped quietly, so without permission the result
 * is short or empty, and describeHolders then gives a generic line.
 */
#include "cli/port_holders.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace qlx8::cli {

namespace fs = std::filesystem;

namespace {

struct KnownGrabber {
    std::string_view name;
    std::string_view remedy;
};

// Services that open USB serial adapters as soon as they appear.
constexpr std::array<KnownGrabber, 2> kKnownGrabbers{{
    {"ModemManager",
     "it probes new serial adapters for modems; stop it with: sudo systemctl stop ModemManager "
     "(or disable it for good with: sudo systemctl disable --now ModemManager)"},
    {"brltty", "it takes USB serial adapters for Braille displays; stop it with: sudo systemctl stop brltty "
               "brltty-udev (or remove it: sudo apt remove brltty)"},
}};

std::string commandName(const fs::path& processDir) {
    std::ifstream comm(processDir / "comm");
    std::string name;
    // Only the first line of comm is taken; a file that cannot be read leaves the name empty.
    std::getline(comm, name);
    return name;
}

bool isPid(const std::string& name) {
    if (name.empty())
        return false;
    for (const char c : name)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

std::vector<PortHolder> portHolders(const std::string& device) {
    std::vector<PortHolder> holders;
    std::error_code ec;
    const fs::path target = fs::canonical(device, ec);
    // A path that cannot be resolved matches nothing, so an empty list is returned.
    if (ec)
        return holders;
    for (fs::directory_iterator process("/proc", ec), end; !ec && process != end; process.increment(ec)) {
        const std::string pid = process->path().filename().string();
        if (!isPid(pid))
            continue;
        std::error_code fdError;
        for (fs::directory_iterator fd(process->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            std::error_code linkError;
            const fs::path open = fs::read_symlink(fd->path(), linkError);
            // The raw link text of each descriptor is compared with the canonical device path, so
            // a device passed through another name or a symlink still matches.
            if (!linkError && open == target) {
                holders.push_back({static_cast<pid_t>(std::stol(pid)), commandName(process->path())});
                // One match per process is enough; the break stops a process with several
                // descriptors on the device from being listed twice.
                break;
            }
        }
    }
    return holders;
}

std::string describeHolders(const std::vector<PortHolder>& holders) {
    if (holders.empty())
        return "held by another program (run as root to see which)";
    std::string text = "held by ";
    for (const PortHolder& holder : holders) {
        if (&holder != &holders.front())
            text += "; ";
        text += holder.name + " (pid " + std::to_string(holder.pid) + ")";
        for (const KnownGrabber& grabber : kKnownGrabbers)
            if (holder.name == grabber.name)
                text += ": " + std::string(grabber.remedy);
    }
    return text;
}

} // namespace qlx8::cli
