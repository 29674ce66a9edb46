/*
 * Keeps the port component's state over a PortSession. openPort builds a stream (a network
 * connection when an address is set, else the terminal device for the port number), wraps it in a
 * session whose hooks call back here, and marks the port Open. closePort stops and drops the
 * session. Line settings, frame gap, queue size and timers live here, so they survive reopening; a
 * session is only told of changes while it exists.
 */
#include "serial/t_serial_port.h"

#include "serial/network_stream.h"
#include "serial/port_session.h"
#include "serial/serial_error.h"
#include "serial/terminal_stream.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace qlx8::serial {

// clock_ binds to the component's own steadyClock_, which lives exactly as long as the component.
TSerialPort::TSerialPort(UiDispatcher& dispatcher)
    : dispatcher_(dispatcher), clock_(steadyClock_), roots_(PortMapRoots::fromEnvironment()) {}

TSerialPort::TSerialPort(UiDispatcher& dispatcher, const TickClock& clock, PortMapRoots roots)
    : dispatcher_(dispatcher), clock_(clock), roots_(std::move(roots)) {}

TSerialPort::~TSerialPort() {
    // The session is stopped directly rather than through closePort, so OnPortClose is not raised
    // during destruction.
    if (session_)
        session_->stop();
}

void TSerialPort::setPortNumber(std::uint16_t number) {
    if (number == portNumber_)
        return;
    portNumber_ = number;
    // An open network port has no device that the number names.
    if (state_ != PortState::Open || networkAddress_)
        return;
    closePort();
    openPort();
}

void TSerialPort::setNetworkAddress(std::optional<NetworkAddress> address) {
    if (address == networkAddress_)
        return;
    const bool wasOpen = state_ == PortState::Open;
    // The old session is stopped before the address changes, and the port is not reopened
    // afterwards.
    if (wasOpen)
        closePort();
    networkAddress_ = std::move(address);
}

bool TSerialPort::connecting() const {
    return session_ && session_->connecting();
}

std::chrono::milliseconds TSerialPort::roundTrip() const {
    return session_ ? session_->roundTrip() : std::chrono::milliseconds{0};
}

void TSerialPort::setBaud(std::uint32_t baud) {
    LineSettings settings = settings_;
    settings.baud = baud;
    changeLine(settings);
}

void TSerialPort::setParity(Parity parity) {
    LineSettings settings = settings_;
    settings.parity = parity;
    changeLine(settings);
}

void TSerialPort::setDataBits(std::uint16_t bits) {
    LineSettings settings = settings_;
    settings.dataBits = bits;
    changeLine(settings);
}

void TSerialPort::setStopBits(std::uint16_t bits) {
    LineSettings settings = settings_;
    settings.stopBits = bits;
    changeLine(settings);
}

void TSerialPort::changeLine(const LineSettings& settings) {
    // Validation throws before anything is stored, and settings_ is assigned only after reprogram
    // succeeds, so a refused value leaves the old one in place.
    validateLineSettings(settings);
    if (state_ == PortState::Open)
        session_->reprogram(settings);
    settings_ = settings;
}

void TSerialPort::setTxQueueSize(std::uint32_t bytes) {
    // 0 and 1048577 throw EINVAL, while 1 to 1048576 are accepted; the new size takes effect only
    // in the next session.
    if (bytes == 0 || bytes > kMaxTxQueueSize)
        throw ESystemError(EINVAL, std::system_category().message(EINVAL),
                           "the transmit queue must hold 1 to " + std::to_string(kMaxTxQueueSize) + " bytes");
    txQueueSize_ = bytes;
}

void TSerialPort::setOpen(bool open) {
    if (open && state_ == PortState::Closed)
        openPort();
    else if (!open && state_ == PortState::Open)
        closePort();
}

std::string TSerialPort::deviceName() const {
    return session_ ? session_->device() : std::string();
}

void TSerialPort::SendText(std::string_view bytes) {
    if (readyForOperation())
        session_->send(bytes);
}

void TSerialPort::setFrameGap(std::chrono::microseconds gap) {
    // A gap of -5 µs is stored as 0; the value is kept even without a session, so that openPort
    // passes it on later.
    frameGap_ = std::max(gap, std::chrono::microseconds(0));
    if (session_)
        session_->setFrameGap(frameGap_);
}

std::uint8_t TSerialPort::ReadByte() {
    return readyForOperation() ? session_->readByte() : 0;
}

void TSerialPort::DiscardInput() {
    if (readyForOperation())
        session_->discardInput();
}

std::uint16_t TSerialPort::CreateTimeoutTimer() {
    return readyForOperation() ? timers_.create() : 0;
}

void TSerialPort::ArmTimeoutTimer(std::uint16_t handle, std::uint32_t ticks, bool activate) {
    if (!readyForOperation())
        return;
    timers_.arm(handle, ticks, activate, clock_.now());
    if (session_)
        session_->timersChanged();
}

bool TSerialPort::readyForOperation() {
    switch (state_) {
    case PortState::Open:
        return true;
    case PortState::ShuttingDown:
        return false;
    case PortState::Closed:
        // A closed port either throws, naming "COM3 is closed" or the network endpoint, or opens
        // itself; openPort throws on failure, so returning true means the port is open.
        if (!openOnDemand_)
            throw EPortNotOpen((networkAddress_ ? networkAddressText(*networkAddress_)
                                                : "COM" + std::to_string(portNumber_)) +
                               " is closed");
        openPort();
        return true;
    }
    return false;
}

void TSerialPort::choosePortNumber() {
    std::optional<std::uint16_t> chosen;
    if (askForPort_ && choosePort)
        chosen = choosePort();
    // No chooser, AskForPort off, Cancel or a choice of 0 all end in ENoPortChosen, and
    // portNumber_ then stays 0.
    if (!chosen || *chosen == 0)
        throw ENoPortChosen();
    portNumber_ = *chosen;
}

// A network port connects on the session's I/O thread, so opening one returns at once.
std::unique_ptr<PortStream> TSerialPort::openStream() {
    if (networkAddress_)
        return std::make_unique<NetworkStream>(*networkAddress_, connectTimeout_, settings_);
    if (portNumber_ == 0)
        choosePortNumber();
    const std::filesystem::path path = devicePathFor(portNumber_, roots_);
    if (path.empty())
        throw EPortNotFound("COM" + std::to_string(portNumber_) + " has no device file");
    return std::make_unique<TerminalStream>(openLine(path, settings_, rs485_));
}

void TSerialPort::openPort() {
    std::unique_ptr<PortStream> stream = openStream();
    SessionHooks hooks{
        [this](std::uint16_t msg, std::uint16_t triggerHandle, std::uint16_t data) {
            // A copy, so a handler that destroys the component runs to its end.
            const auto handler = OnTrigger;
            if (handler)
                handler(msg, triggerHandle, data);
        },
        [this] { deviceLost(); },
    };
    auto session = std::make_shared<PortSession>(std::move(stream), txQueueSize_, dispatcher_, timers_,
                                                 clock_, std::move(hooks));
    session->setFrameGap(frameGap_);
    session->start();
    // Assigned only after start, so a throw from openStream or from the session setup leaves
    // state_ Closed and session_ empty.
    session_ = std::move(session);
    state_ = PortState::Open;
}

void TSerialPort::closePort() {
    // ShuttingDown makes any operation reached while stop() runs return without acting;
    // OnPortClose is raised only once state_ is Closed, so its handler can reopen the port.
    state_ = PortState::ShuttingDown;
    session_->stop();
    session_.reset();
    state_ = PortState::Closed;
    const auto handler = OnPortClose;
    if (handler)
        handler();
}

// Runs only while the reporting session is the open one.
void TSerialPort::deviceLost() {
    // The local copy keeps the session alive even if the handler resets session_ or destroys the
    // component.
    const std::shared_ptr<PortSession> session = session_;
    const auto handler = OnDeviceLost;
    if (handler)
        handler(session->lossText());
    // The handler may have closed, reopened or even destroyed the component;
    // each of those stopped this session.
    if (session->running())
        closePort();
}

} // namespace qlx8::serial
