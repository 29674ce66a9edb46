/*
 * Opens the controller's port from a resolved Connection and turns each Modbus client failure into
 * a CommandError with the exit status of its kind. The constructor builds the serial port over a
 * manual dispatcher, applies the line, opens it, waits for a network port to connect, and only
 * then makes the synchronous client, whose waits run that same dispatcher. A device given by path
 * is reached through a temporary folder holding a COM1 link, so the port opens it by number. read
 * splits long blocks, channelCount caches its answer until useStation or changeLine change the
 * station or line, and idle runs the port's notifications between commands.
 */
#include "cli/controller_link.h"

#include "cli/command_error.h"
#include "cli/port_holders.h"
#include "device/parameter_catalogue.h"
#include "device/register_map.h"
#include "line/settings_word.h"
#include "modbus/frame_codec.h"
#include "serial/serial_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace qlx8::cli {

namespace fs = std::filesystem;

namespace {

// Largest block one request asks for; read splits longer ones, so 250 registers go out as 120, 120
// and 10.
constexpr int kMaxRegistersPerRead = 120;
// Added to the port's own connect time-out so the wait below still ends if the port never reports
// giving up.
constexpr std::chrono::milliseconds kConnectMargin{1000};

// mkdtemp replaces the XXXXXX of the buffer in place, which is why the edited pattern then names
// the folder; if the link cannot be made, the folder is removed before throwing so nothing is left
// in the temporary directory.
fs::path makeLinkFolder(const std::string& device) {
    std::string pattern = (fs::temp_directory_path() / "qlx8ctl-port-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw CommandError(ExitStatus::NoPort, "cannot create a temporary folder for the port link");
    fs::path folder = pattern;
    std::error_code ec;
    fs::create_symlink(fs::absolute(device, ec), folder / "COM1", ec);
    if (ec) {
        fs::remove_all(folder, ec);
        throw CommandError(ExitStatus::NoPort, "cannot link " + device);
    }
    return folder;
}

// Only the four serial framing values go to the port; the Modbus mode and station go to the client
// through clientOptions.
void applyLine(serial::TSerialPort& port, const LineSettings& line) {
    port.setBaud(line.baud);
    port.setParity(line.parity);
    port.setDataBits(line.dataBits);
    port.setStopBits(line.stopBits);
}

// The station is narrowed to one byte for the client.
modbus::SyncClientOptions clientOptions(const LineSettings& line, std::chrono::milliseconds timeout,
                                        int retries) {
    return {static_cast<std::uint8_t>(line.address), line.mode, timeout, retries};
}

} // namespace

// The port number stays 1 for a network port and for a device path; a path reaches the port as the
// COM1 link in linkFolder_, whose folder replaces the environment's link folder in roots.
ControllerLink::ControllerLink(const Connection& connection)
    : portLabel_(connection.port.label()), line_(connection.line) {
    serial::PortMapRoots roots = serial::PortMapRoots::fromEnvironment();
    std::uint16_t number = 1;
    if (connection.port.number) {
        number = *connection.port.number;
    } else if (!connection.port.network) {
        std::error_code ec;
        // A missing device is reported by its path before any temporary folder is made.
        if (!fs::exists(connection.port.path, ec))
            throw CommandError(ExitStatus::NoPort, connection.port.path + " does not exist");
        linkFolder_.path = makeLinkFolder(connection.port.path);
        roots.linksDir = linkFolder_.path;
    }
    port_ = std::make_unique<serial::TSerialPort>(dispatcher_, clock_, roots);
    port_->setAskForPort(false);
    port_->setOpenOnDemand(false);
    // Line, number, network address and RS-485 are all set before setOpen(true), so the port opens
    // with them; a busy port is reported with the processes holding it, looked up by the device
    // path.
    try {
        applyLine(*port_, connection.line);
        port_->setPortNumber(number);
        port_->setNetworkAddress(connection.port.network);
        port_->setRs485(connection.rs485);
        port_->setOpen(true);
    } catch (const serial::EPortInUse&) {
        throw CommandError(ExitStatus::NoPort,
                           portLabel_ + " is busy: " + describeHolders(portHolders(connection.port.path)));
    } catch (const serial::SerialError& error) {
        // Prefers the error's detail and falls back to its what() text when the detail is empty.
        throw CommandError(ExitStatus::NoPort, "cannot open " + portLabel_ + ": " +
                                                   (error.detail().empty() ? error.what() : error.detail()));
    }
    // Only a network port is waited for, so no request goes out before its connection settles.
    if (connection.port.network)
        awaitConnection();
    // The client waits for each answer by running the same dispatcher that carries the port's
    // notifications, one slice at a time, until its request is done.
    client_ = std::make_unique<modbus::SyncClient>(
        *port_,
        [this](const std::function<bool()>& done, std::chrono::milliseconds slice) {
            dispatcher_.runUntil(done, slice);
        },
        clientOptions(connection.line, connection.timeout, connection.retries));
    // The log is attached as the client's observer, so each request and its end reach standard
    // error.
    if (connection.logLink) {
        linkLog_ = std::make_unique<traffic::LinkLog>(std::cerr);
        client_->setObserver(linkLog_.get());
    }
}

void ControllerLink::awaitConnection() {
    std::string lost;
    port_->OnDeviceLost = [&lost](const std::string& endpoint) { lost = endpoint; };
    // The connection is made on the port's own thread, so the wait looks at it now and then. The
    // port gives up on its own once its connect time-out has passed; the margin only keeps a port
    // that never said so from holding the command for ever.
    const bool settled =
        dispatcher_.pumpUntil([this, &lost] { return !lost.empty() || !port_->connecting(); },
                              port_->connectTimeout() + kConnectMargin);
    // Cleared before any return or throw, since the handler captures the local lost by reference
    // and must not outlive this call.
    port_->OnDeviceLost = nullptr;
    // Checked in this order: a lost endpoint wins over a closed port, which wins over a time-out,
    // so a port that closes without reporting a loss gives "the port closed" even when the wait
    // settled.
    if (!lost.empty())
        throw CommandError(ExitStatus::NoPort, "cannot connect to " + lost);
    if (!port_->isOpen())
        throw CommandError(ExitStatus::NoPort, "cannot connect to " + portLabel_ + ": the port closed");
    if (!settled)
        throw CommandError(ExitStatus::NoPort, "cannot connect to " + portLabel_ + ": no connection within " +
                                                   std::to_string(port_->connectTimeout().count()) + " ms");
}

// Errors are ignored; this also runs when the constructor throws after the folder exists, because
// linkFolder_ is by then a fully built member.
ControllerLink::LinkFolder::~LinkFolder() {
    std::error_code ec;
    if (!path.empty())
        fs::remove_all(path, ec);
}

// The client goes first since it works over the port; the port then goes while the dispatcher,
// clock and link folder it was built over still exist.
ControllerLink::~ControllerLink() {
    client_.reset();
    port_.reset();
}

// NoAnswer and BadFrame map to the no-answer status, Exception to refused, PortLost to no port;
// any other value falls through to no answer. Every path throws.
void ControllerLink::fail(const modbus::ClientError& error) const {
    switch (error.failure) {
    case modbus::ClientFailure::NoAnswer:
        // Silence mostly means a wrong station or line setting: say which were used and what finds them.
        throw CommandError(ExitStatus::NoAnswer,
                           "no answer from station " + std::to_string(line_.address) + " on " + portLabel_ +
                               " (" + describe(line_) + ")" +
                               (error.detail.empty() ? "" : " (" + error.detail + ")") +
                               ": check the address and line settings, or run qlx8ctl probe");
    case modbus::ClientFailure::BadFrame:
        throw CommandError(ExitStatus::NoAnswer, error.message());
    case modbus::ClientFailure::Exception:
        throw CommandError(ExitStatus::Refused, error.message());
    case modbus::ClientFailure::PortLost:
        throw CommandError(ExitStatus::NoPort, portLabel_ + " went away: " + error.message());
    }
    throw CommandError(ExitStatus::NoAnswer, error.message());
}

std::vector<std::uint16_t> ControllerLink::read(std::uint16_t registerAddress, int count) {
    std::vector<std::uint16_t> values;
    while (count > 0) {
        const int part = std::min(count, kMaxRegistersPerRead);
        modbus::ReadResult result = client_->read(registerAddress, static_cast<std::uint8_t>(part));
        if (!result.ok())
            fail(*result.error);
        values.insert(values.end(), result.values.begin(), result.values.end());
        // The cast keeps the address within 16 bits, so a block running past 65535 continues from
        // 0.
        registerAddress = static_cast<std::uint16_t>(registerAddress + part);
        count -= part;
    }
    return values;
}

void ControllerLink::write(std::uint16_t registerAddress, std::uint16_t value) {
    if (const auto error = client_->write(registerAddress, value))
        fail(*error);
}

// Reads every channel's present value once and caches the count until useStation or changeLine
// drops it.
int ControllerLink::channelCount() {
    if (!channelCount_)
        channelCount_ =
            device::channelCountFromPresentValues(read(device::kPresentValueBase, device::kMaxChannels));
    return *channelCount_;
}

// Asking for the current station changes nothing and keeps the cached count; another station may
// be another model, so its count is read afresh.
void ControllerLink::useStation(int station) {
    if (station == line_.address)
        return;
    modbus::SyncClientOptions options = client_->options();
    options.stationAddress = static_cast<std::uint8_t>(station);
    client_->setOptions(options);
    line_.address = station;
    channelCount_.reset();
}

// If the port refuses the line, the client options and line_ keep their old values.
void ControllerLink::changeLine(const LineSettings& line, std::chrono::milliseconds timeout, int retries) {
    try {
        applyLine(*port_, line);
    } catch (const serial::SerialError& error) {
        throw CommandError(ExitStatus::NoPort, "cannot set " + describe(line) + " on " + portLabel_ + ": " +
                                                   (error.detail().empty() ? error.what() : error.detail()));
    }
    client_->setOptions(clientOptions(line, timeout, retries));
    line_ = line;
    channelCount_.reset();
}

void ControllerLink::idle(std::chrono::milliseconds period, const std::function<bool()>& stop,
                          int stopEvent) {
    // The watch drains the eventfd's eight-byte counter so it stops being readable; it is released
    // when idle returns.
    const std::unique_ptr<serial::InputWatch> watch = dispatcher_.watchInput(stopEvent, [stopEvent] {
        std::uint64_t count = 0;
        const ssize_t got = ::read(stopEvent, &count, sizeof count);
        static_cast<void>(got);
    });
    dispatcher_.runUntil(stop, period);
}

} // namespace qlx8::cli
