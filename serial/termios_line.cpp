#include "serial/termios_line.h"

#include "serial/low_latency.h"
#include "serial/serial_error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

namespace qlx8::serial {
namespace fs = std::filesystem;

namespace {

struct BaudRate {
    std::uint32_t bitsPerSecond;
    speed_t code;
};

constexpr std::array<BaudRate, 30> kBaudRates{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

constexpr std::array<tcflag_t, 4> kCharacterSizes{CS5, CS6, CS7, CS8}; // for 5 to 8 data bits

// Unix98 pty slaves use majors 136 to 143.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

std::optional<speed_t> speedCode(std::uint32_t baud) {
    auto found = std::find_if(kBaudRates.begin(), kBaudRates.end(),
                              [&](const BaudRate& rate) { return rate.bitsPerSecond == baud; });
    if (found == kBaudRates.end())
        return std::nullopt;
    return found->code;
}

std::string systemText(int error) {
    return std::system_category().message(error);
}

[[noreturn]] void throwSystemError(int error, std::string detail) {
    throw ESystemError(error, systemText(error), std::move(detail));
}

[[noreturn]] void throwInvalid(std::string detail) {
    throwSystemError(EINVAL, std::move(detail));
}

// The device file a port path stands for: links in the ports folder resolve to
// their target, so messages name /dev/ttyUSB0 rather than the link.
std::string deviceNameOf(const fs::path& path) {
    std::error_code ec;
    if (fs::path target = fs::canonical(path, ec); !ec)
        return target.string();
    if (fs::path target = fs::read_symlink(path, ec); !ec)
        return target.string();
    return path.string();
}

[[noreturn]] void throwOpenError(int error, const std::string& device) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        throw EPortNotFound("no such device: " + device);
    case EACCES:
    case EPERM:
        throwSystemError(error, "permission denied on " + device + " — add your user to the dialout group");
    case EBUSY:
        throw EPortInUse(device + " is held by another program");
    default:
        throwSystemError(error, "cannot open " + device);
    }
}

void holdExclusively(int fd, const std::string& device) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw EPortInUse(device + " is held by another program");
        throwSystemError(errno, "cannot lock " + device);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        if (errno == ENOTTY)
            throwSystemError(errno, device + " is not a serial device");
        throwSystemError(errno, "cannot reserve " + device);
    }
}

// A pty has no modem lines and refuses the request; a UART must take it.
void raiseModemLines(const OpenedLine& line) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(line.fd.get(), TIOCMBIS, &lines) == 0)
        return;
    if (line.pseudoTerminal && (errno == ENOTTY || errno == EINVAL))
        return;
    throwSystemError(errno, "cannot raise DTR and RTS on " + line.device);
}

termios readAttributes(const OpenedLine& line) {
    termios attributes{};
    if (::tcgetattr(line.fd.get(), &attributes) != 0) {
        if (errno == ENOTTY)
            throwSystemError(errno, line.device + " is not a serial device");
        throwSystemError(errno, "cannot read the line settings of " + line.device);
    }
    return attributes;
}

constexpr tcflag_t kProgrammedFlags = CSIZE | PARENB | PARODD | CSTOPB | CLOCAL | CREAD | CRTSCTS;

// A pseudo-terminal has no line: the kernel always keeps 8 data bits without
// parity there, and depending on the kernel and C library tcsetattr answers a
// request for other framing with 0 or with EINVAL (typically 0 the first time,
// when the speed changed too, and EINVAL for the identical request later). So
// only what a pty carries is asked for, and EINVAL is not taken as a refusal:
// the bytes pass unchanged whatever framing was asked for.
void applyToPseudoTerminal(const OpenedLine& line, const LineSettings& settings, termios wanted) {
    wanted.c_cflag = (wanted.c_cflag & ~(CSIZE | PARENB)) | CS8;
    wanted.c_iflag &= ~INPCK;
    if (::tcsetattr(line.fd.get(), TCSANOW, &wanted) != 0 && errno != EINVAL)
        throwSystemError(errno,
                         "the driver of " + line.device + " refused " + describeLineSettings(settings));
}

} // namespace

void validateLineSettings(const LineSettings& settings) {
    if (!speedCode(settings.baud))
        throwInvalid("unsupported baud rate " + std::to_string(settings.baud));
    if (settings.dataBits < 5 || settings.dataBits > 8)
        throwInvalid("data bits must be 5 to 8, not " + std::to_string(settings.dataBits));
    if (settings.stopBits != 1 && settings.stopBits != 2)
        throwInvalid("stop bits must be 1 or 2, not " + std::to_string(settings.stopBits));
    switch (settings.parity) {
    case Parity::None:
    case Parity::Odd:
    case Parity::Even:
        return;
    }
    throwInvalid("unknown parity");
}

std::string describeLineSettings(const LineSettings& settings) {
    std::string parity;
    switch (settings.parity) {
    case Parity::None:
        parity = "no parity";
        break;
    case Parity::Odd:
        parity = "odd parity";
        break;
    case Parity::Even:
        parity = "even parity";
        break;
    }
    return std::to_string(settings.baud) + " baud, " + std::to_string(settings.dataBits) + " data bits, " +
           parity + ", " + std::to_string(settings.stopBits) +
           (settings.stopBits == 1 ? " stop bit" : " stop bits");
}

bool isPseudoTerminal(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    const unsigned deviceMajor = major(status.st_rdev);
    return deviceMajor >= kFirstPtySlaveMajor && deviceMajor <= kLastPtySlaveMajor;
}

OpenedLine openLine(const fs::path& path, const LineSettings& settings, const Rs485Settings& rs485) {
    validateLineSettings(settings);
    const std::string device = deviceNameOf(path);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        throwOpenError(errno, device);
    holdExclusively(fd.get(), device);
    const bool pseudoTerminal = isPseudoTerminal(fd.get());
    OpenedLine line{std::move(fd), device, pseudoTerminal, {}};
    line.found.settings = readAttributes(line);
    try {
        applyLineSettings(line, settings);
        raiseModemLines(line);
        // Harmless where the driver has no such mode: the port then works as before.
        line.found.lowLatency = requestLowLatency(line.fd.get());
        if (rs485.enabled)
            line.found.rs485 = requestRs485(line.fd.get(), line.device, rs485);
        // Whatever the terminal still holds (an answer that came after the last
        // close) belongs to an earlier connection and would be taken for the answer
        // to this one's first request.
        if (::tcflush(line.fd.get(), TCIFLUSH) != 0)
            throwSystemError(errno, "cannot purge the input of " + line.device);
    } catch (...) {
        closeLine(line);
        throw;
    }
    return line;
}

void closeLine(OpenedLine& line) noexcept {
    if (!line.fd.valid())
        return;
    if (line.found.rs485)
        restoreRs485(line.fd.get(), *line.found.rs485);
    restoreLowLatency(line.fd.get(), line.found.lowLatency);
    ::tcsetattr(line.fd.get(), TCSANOW, &line.found.settings);
    line.fd.reset();
}

void applyLineSettings(const OpenedLine& line, const LineSettings& settings) {
    validateLineSettings(settings);
    termios wanted = readAttributes(line);
    ::cfmakeraw(&wanted);
    wanted.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    wanted.c_cflag |= CLOCAL | CREAD | kCharacterSizes[settings.dataBits - 5];
    wanted.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if (settings.parity != Parity::None) {
        // A byte with a parity error arrives as 0, which fails the frame check.
        wanted.c_cflag |= PARENB;
        wanted.c_iflag |= INPCK;
        if (settings.parity == Parity::Odd)
            wanted.c_cflag |= PARODD;
    }
    if (settings.stopBits == 2)
        wanted.c_cflag |= CSTOPB;
    wanted.c_cc[VMIN] = 0;
    wanted.c_cc[VTIME] = 0;
    const speed_t speed = *speedCode(settings.baud);
    if (::cfsetispeed(&wanted, speed) != 0 || ::cfsetospeed(&wanted, speed) != 0)
        throwInvalid("unsupported baud rate " + std::to_string(settings.baud));
    if (line.pseudoTerminal) {
        applyToPseudoTerminal(line, settings, wanted);
        return;
    }

    if (::tcsetattr(line.fd.get(), TCSANOW, &wanted) != 0)
        throwSystemError(errno,
                         "the driver of " + line.device + " refused " + describeLineSettings(settings));
    // tcsetattr succeeds when any part of the request was taken; read back to
    // see that all of it was.
    const termios applied = readAttributes(line);
    if ((applied.c_cflag & kProgrammedFlags) != (wanted.c_cflag & kProgrammedFlags) ||
        ::cfgetispeed(&applied) != speed || ::cfgetospeed(&applied) != speed)
        throwInvalid("the driver of " + line.device + " refused " + describeLineSettings(settings));
}

} // namespace qlx8::serial
