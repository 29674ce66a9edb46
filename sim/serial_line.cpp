/*
 * Sets up the simulator's end of a serial line, either a newly created pseudo-terminal or an
 * existing device, both raw and non-blocking. It also reads back what the other side did with the
 * line. For a pty, the simulator holds the slave open and watches it with inotify, so
 * takeSessionNotices can tell that the program closed and reopened its side. lineSettingsText
 * reads the current terminal settings to show the speed and character format the program chose.
 * Each failed setup step throws std::system_error carrying errno.
 */
#include "sim/serial_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace qlx8::sim {

namespace {

// Must be called directly after the failing call, before anything else can overwrite errno.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// cfmakeraw turns off echo, line editing and character translation. CLOCAL ignores modem control
// lines and CREAD enables the receiver. VMIN 1 with VTIME 0 makes a blocking read return as soon
// as one byte is there.
void makeRaw(int fd, const std::string& what) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        fail("tcgetattr " + what);
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0)
        fail("tcsetattr " + what);
}

struct Speed {
    speed_t code;
    const char* baud;
};

// Only these speeds are named; any other speed shows as "other".
constexpr Speed kSpeeds[] = {{B1200, "1200"},   {B2400, "2400"},   {B4800, "4800"},   {B9600, "9600"},
                             {B19200, "19200"}, {B38400, "38400"}, {B57600, "57600"}, {B115200, "115200"}};

} // namespace

std::string lineSettingsText(const SerialLine& line) {
    // On a pty the settings live on the slave, so they are read through the keeper; an existing
    // device is read through its own fd.
    const int fd = line.slaveKeeper.valid() ? line.slaveKeeper.get() : line.fd.get();
    termios settings{};
    if (fd < 0 || ::tcgetattr(fd, &settings) != 0)
        return "error the line's settings cannot be read";
    std::string baud = "other";
    for (const Speed& speed : kSpeeds)
        if (::cfgetospeed(&settings) == speed.code)
            baud = speed.baud;
    const tcflag_t size = settings.c_cflag & CSIZE;
    // Example: CS8 with PARENB set, PARODD clear and CSTOPB clear reads as "8E1".
    const char dataBits = size == CS5 ? '5' : size == CS6 ? '6' : size == CS7 ? '7' : '8';
    const char parity = (settings.c_cflag & PARENB) == 0 ? 'N' : (settings.c_cflag & PARODD) != 0 ? 'O' : 'E';
    const char stopBits = (settings.c_cflag & CSTOPB) != 0 ? '2' : '1';
    return "ok " + baud + " " + dataBits + parity + stopBits;
}

SerialLine createPseudoTerminal() {
    SerialLine line;
    line.fd.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!line.fd.valid())
        fail("posix_openpt");
    if (::grantpt(line.fd.get()) != 0)
        fail("grantpt");
    if (::unlockpt(line.fd.get()) != 0)
        fail("unlockpt");
    char name[128];
    if (::ptsname_r(line.fd.get(), name, sizeof name) != 0)
        fail("ptsname");
    line.devicePath = name;
    // The slave can only be opened after grantpt and unlockpt have succeeded.
    line.slaveKeeper.reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!line.slaveKeeper.valid())
        fail("open " + line.devicePath);
    // Master and slave share one set of line settings; the slave is where the kernel keeps them.
    makeRaw(line.slaveKeeper.get(), line.devicePath);
    // The keeper hides the program's close from the master; the file system still reports it, and
    // an open after it, which starts the next session.
    line.closeWatch.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!line.closeWatch.valid())
        fail("inotify_init1");
    // The watch is added after the simulator's own open of the slave, so that open is never
    // reported.
    if (::inotify_add_watch(line.closeWatch.get(), name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
        fail("inotify_add_watch " + line.devicePath);
    return line;
}

SessionNotices takeSessionNotices(const SerialLine& line) {
    SessionNotices notices;
    alignas(inotify_event) char buffer[4096];
    // Reads until the non-blocking descriptor has nothing left, retrying after EINTR; any other
    // read error also just ends the loop.
    for (;;) {
        const ssize_t n = ::read(line.closeWatch.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return notices;
        for (ssize_t at = 0; at < n;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            // A close resets both flags, so only an open after the last close counts. Example:
            // close, open, close gives closed with reopened false.
            if ((event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0)
                notices = {true, false};
            else if ((event.mask & IN_OPEN) != 0 && notices.closed)
                notices.reopened = true;
            // Each event is the fixed header followed by len bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
}

// Opens only the device itself, with no keeper and no close watch; lineSettingsText then reads the
// settings through fd.
SerialLine openDevice(const std::string& path) {
    SerialLine line;
    line.fd.reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!line.fd.valid())
        fail("open " + path);
    line.devicePath = path;
    makeRaw(line.fd.get(), path);
    return line;
}

} // namespace qlx8::sim
