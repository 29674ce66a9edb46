#include "app/connection.h"

#include "app/settings_word.h"
#include "app/unwritten_edits.h"
#include "serial/serial_error.h"

#include <algorithm>
#include <array>

namespace qlx8::app {

namespace {

constexpr device::Rgb kLampGrey{128, 128, 128};
constexpr std::uint16_t kConnectResponseTicks = 18;
constexpr int kVersionStep = 81;

serial::Parity parityOf(int index) {
    switch (index) {
    case 0:
        return serial::Parity::None;
    case 1:
        return serial::Parity::Even;
    default:
        return serial::Parity::Odd;
    }
}

int parityIndexOf(serial::Parity parity) {
    switch (parity) {
    case serial::Parity::None:
        return 0;
    case serial::Parity::Even:
        return 1;
    case serial::Parity::Odd:
        return 2;
    }
    return -1;
}

std::uint16_t dataBitsOf(int dataLengthIndex) {
    return static_cast<std::uint16_t>(dataLengthIndex + 7);
}

} // namespace

std::string openFailureText(const std::string& reason) {
    std::string text = "Com port not exist";
    if (!reason.empty())
        text += "\n" + reason;
    return text;
}

Connection::Connection(MainState& state, device::ControlSurface& surface, serial::ComPort& port,
                       modbus::WindowTimer& timer1, ConnectionHooks hooks)
    : state_(state), link_(state.link), surface_(surface), port_(port), timer1_(timer1),
      hooks_(std::move(hooks)) {}

void Connection::StartBtClick() {
    dropUnwrittenEdits();
    link_.programNotFound = false;
    link_.channelCount = kChannels;
    link_.channelVariant = false;
    if (link_.connected) {
        disconnect();
        return;
    }
    modbus::startFullScan(link_);

    configurePort();
    link_.responseTicks = kConnectResponseTicks;
    surface_.setText("ErrMessage", "COM No. = " + std::to_string(port_.portNumber()) +
                                       " Baud = " + std::to_string(port_.baud()) +
                                       " Data Len = " + std::to_string(port_.dataBits()) +
                                       " Stopbit = " + std::to_string(port_.stopBits()));
    const bool opened = openPort();
    link_.iScanStep = kVersionStep;
    if (opened) {
        link_.connected = true;
        surface_.setText("StartBt", "Disconnect");
        timer1_.setInterval(std::chrono::milliseconds(200));
        timer1_.setEnabled(true);
        if (hooks_.showLiveDisplay)
            hooks_.showLiveDisplay(true);
    } else {
        disconnect();
    }
    link_.firstPollPending = true;
}

void Connection::configurePort() {
    const int selected = surface_.itemIndex("ComPort");
    const bool listed = selected >= 0 && selected < static_cast<int>(state_.portNumbers.size());
    port_.setPortNumber(listed ? state_.portNumbers[selected] : 0);
    const int baudIndex = surface_.itemIndex("ComBaudrate");
    port_.setBaud(baudIndex >= 0 && baudIndex < static_cast<int>(kBaudRates.size()) ? kBaudRates[baudIndex]
                                                                                    : kBaudRates[2]);
    port_.setParity(parityOf(surface_.itemIndex("ComParity")));
    port_.setDataBits(dataBitsOf(surface_.itemIndex("ComDataLen")));
    port_.setStopBits(static_cast<std::uint16_t>(surface_.itemIndex("ComStopBit") + 1));
}

void Connection::dataLengthChanged() {
    if (!link_.connected)
        return;
    const std::uint16_t bits = dataBitsOf(surface_.itemIndex("ComDataLen"));
    try {
        port_.setDataBits(bits);
    } catch (const serial::SerialError& error) {
        disconnect();
        if (hooks_.warn)
            hooks_.warn("The port refused " + std::to_string(bits) + " data bits; the link is closed.\n" +
                            (error.detail().empty() ? error.what() : error.detail()),
                        "Warning");
    }
}

CommSettings Connection::lineInUse() const {
    CommSettings settings;
    const auto baud = std::find(kBaudRates.begin(), kBaudRates.end(), port_.baud());
    settings.baudIndex = baud == kBaudRates.end() ? -1 : static_cast<int>(baud - kBaudRates.begin());
    settings.parityIndex = parityIndexOf(port_.parity());
    settings.dataLengthIndex = port_.dataBits() - 7;
    settings.stopBitIndex = port_.stopBits() - 1;
    return settings;
}

bool Connection::openPort() {
    try {
        port_.setOpen(true);
        // One trigger serves every connection: the port keeps it across close and reopen.
        if (!link_.hasTimeoutTrigger) {
            link_.timeoutTrigger = port_.CreateTimeoutTimer();
            link_.hasTimeoutTrigger = true;
        }
        port_.ArmTimeoutTimer(link_.timeoutTrigger, link_.responseTicks, false);
        return true;
    } catch (const serial::SerialError& error) {
        std::string reason = error.detail().empty() ? error.what() : error.detail();
        if (port_.isOpen())
            port_.setOpen(false);
        if (hooks_.warn)
            hooks_.warn(openFailureText(reason), "Warning");
        return false;
    }
}

void Connection::disconnect() {
    dropUnwrittenEdits();
    link_.connected = false;
    // No answer is awaited and no line drained any more: whatever comes now
    // belongs to no request of the next connection.
    modbus::LineDiscipline::close(link_.line);
    if (!link_.closeResetPending)
        showIdle();
    timer1_.setEnabled(false);
    port_.setOpen(false);
    if (hooks_.linkEnded)
        hooks_.linkEnded();
}

void Connection::dropUnwrittenEdits() {
    const std::vector<std::string> edits = takeUnwrittenEdits(link_);
    if (!edits.empty() && hooks_.editsNotWritten)
        hooks_.editsNotWritten(edits);
}

void Connection::SerialPort1PortClose() {
    if (!link_.closeResetPending)
        return;
    link_.closeResetPending = false;
    showIdle();
}

void Connection::showIdle() {
    surface_.setText("StartBt", "Connect");
    if (hooks_.showLiveDisplay)
        hooks_.showLiveDisplay(false);
    surface_.setColor("ConnectStatus", kLampGrey);
}

} // namespace qlx8::app
