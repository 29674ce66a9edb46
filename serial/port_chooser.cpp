/*
 * Lists chooser port numbers by opening each mapped device without waiting and trying a
 * non-blocking exclusive flock on it. A terminal that opens and locks is free; one refused with
 * EBUSY or EACCES, or already locked, is held; everything else is left out.
 */
#include "serial/port_chooser.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qlx8::serial {

namespace {

enum class Probe { Free, Held, Absent };

Probe probe(const std::filesystem::path& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY || errno == EACCES ? Probe::Held : Probe::Absent;
    // Something that opens but is no terminal (a file, /dev/null) is no port.
    const bool terminal = ::isatty(fd) == 1;
    // A failed flock, such as a lock another program holds, makes the port Held.
    const bool locked = terminal && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd); // also drops the lock
    if (!terminal)
        return Probe::Absent;
    return locked ? Probe::Free : Probe::Held;
}

} // namespace

std::vector<std::uint16_t> chooserPorts(const PortMapRoots& roots) {
    std::vector<std::uint16_t> ports;
    for (std::uint16_t n = 1; n <= kMaxChooserPort; ++n) {
        const std::filesystem::path device = devicePathFor(n, roots);
        if (!device.empty() && probe(device) != Probe::Absent)
            ports.push_back(n);
    }
    return ports;
}

} // namespace qlx8::serial
