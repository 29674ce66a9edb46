#pragma once

#include "serial/com_port.h"
#include "serial/network_address.h"
#include "serial/port_map.h"
#include "serial/rs485.h"
#include "serial/termios_line.h"
#include "serial/tick_clock.h"
#include "serial/timer_triggers.h"
#include "serial/ui_dispatcher.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qlx8::serial {

class PortSession;
class PortStream;

enum class PortState { Closed, Open, ShuttingDown };

// The serial port component over Linux termios. Port n is the device file that
// devicePathFor() gives for it (a link COMn in $QLX8_PORTS_DIR, else the
// built-in table). With a network address the port is a TCP connection instead (a serial
// device server in raw or RFC 2217 mode, or a Modbus TCP gateway): opening returns at once
// and the connection is made on the I/O thread; one that cannot be made, breaks or falls
// silent is lost like an unplugged adapter. An open port is read on the user-interface thread and runs
// an I/O thread and a dispatcher thread of its own; its notifications
// (OnTrigger, OnDeviceLost) reach the user-interface thread through the
// UiDispatcher one at a time. Every call, and the destructor, must come from
// the user-interface thread; the dispatcher and the clock must outlive the
// component.
class TSerialPort final : public ComPort {
public:
    static constexpr std::uint32_t kDefaultQueueSize = 4096;
    static constexpr std::uint32_t kMaxTxQueueSize = 1U << 20;

    explicit TSerialPort(UiDispatcher& dispatcher);
    TSerialPort(UiDispatcher& dispatcher, const TickClock& clock,
                PortMapRoots roots = PortMapRoots::fromEnvironment());
    // Closes an open port without raising OnPortClose: the owner is going away.
    ~TSerialPort() override;
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    // Changing the number of an open port closes it (raising OnPortClose) and
    // opens the new one; the timers are kept. A network port only keeps the number.
    void setPortNumber(std::uint16_t number) override;
    std::uint16_t portNumber() const override { return portNumber_; }
    // The line setters throw ESystemError(EINVAL) for a value termios cannot
    // express and keep the old one. On an open port the line is reprogrammed
    // at once; when the driver refuses, the old value is kept and it throws.
    void setBaud(std::uint32_t baud) override;
    std::uint32_t baud() const override { return settings_.baud; }
    void setParity(Parity parity) override;
    Parity parity() const override { return settings_.parity; }
    void setDataBits(std::uint16_t bits) override;
    std::uint16_t dataBits() const override { return settings_.dataBits; }
    void setStopBits(std::uint16_t bits) override;
    std::uint16_t stopBits() const override { return settings_.stopBits; }

    // Linux sizes a device's kernel queues itself, so RxQueueSize is kept only
    // for the program's sake. TxQueueSize sizes the transmit ring at the next
    // open; 0 or more than kMaxTxQueueSize throws ESystemError(EINVAL).
    void setRxQueueSize(std::uint32_t bytes) { rxQueueSize_ = bytes; }
    std::uint32_t rxQueueSize() const { return rxQueueSize_; }
    void setTxQueueSize(std::uint32_t bytes);
    std::uint32_t txQueueSize() const { return txQueueSize_; }
    // Opening connects to this network port instead of opening port n's device; nullopt for a
    // local port. Setting it on an open port closes the port (raising OnPortClose).
    void setNetworkAddress(std::optional<NetworkAddress> address);
    const std::optional<NetworkAddress>& networkAddress() const { return networkAddress_; }
    // How long connecting to a network port may take; past it the port is lost.
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{5000};
    void setConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout_ = timeout; }
    std::chrono::milliseconds connectTimeout() const { return connectTimeout_; }
    // Whether an open network port is still connecting (what is sent waits, and so do the
    // timers, which start over once it is connected); false for a local port.
    bool connecting() const override;
    // A network port's line carries no character timing: frames are told by their length.
    bool showsCharacterTiming() const override { return !networkAddress_; }
    // The kernel's smoothed round trip of a connected network port; 0 otherwise.
    std::chrono::milliseconds roundTrip() const override;
    // RS-485 direction control asked of a local port's driver at the next open (what the
    // device had is put back at close); a driver that refuses makes opening throw ESystemError
    // saying so. A network port ignores it.
    void setRs485(const Rs485Settings& settings) { rs485_ = settings; }
    const Rs485Settings& rs485() const { return rs485_; }
    // Whether the operations below open a closed port themselves.
    void setOpenOnDemand(bool enabled) { openOnDemand_ = enabled; }
    bool openOnDemand() const { return openOnDemand_; }
    // Whether opening with PortNumber 0 asks choosePort for a number.
    void setAskForPort(bool enabled) { askForPort_ = enabled; }
    bool askForPort() const { return askForPort_; }

    // Opening throws ENoPortChosen, EPortNotFound, EPortInUse or ESystemError
    // and leaves the port closed with no threads. Closing ends the threads,
    // puts back the line settings and low-latency flag the device had when it
    // was opened, closes it and then raises OnPortClose on the calling thread,
    // also from inside an OnTrigger handler.
    void setOpen(bool open) override;
    bool isOpen() const override { return state_ == PortState::Open; }
    PortState state() const { return state_; }
    // The device file of the open port (e.g. "/dev/ttyUSB0") or its network endpoint
    // ("tcp://10.0.0.5:4001"); empty when closed.
    std::string deviceName() const;

    // The operations below throw EPortNotOpen on a closed port when
    // OpenOnDemand is false, open it when it is true, and do nothing while
    // the port is shutting down (ReadByte and CreateTimeoutTimer return 0).
    // Throws ESystemError(ENOBUFS) and queues nothing when the whole text does
    // not fit in the transmit ring.
    void SendText(std::string_view bytes) override;
    // Kept across close and reopen; a negative gap counts as none. A network port keeps no
    // character timing, so it ignores the gap.
    void setFrameGap(std::chrono::microseconds gap) override;
    std::chrono::microseconds frameGap() const { return frameGap_; }
    // Inside a data-available handler: the next byte that handler has not read,
    // consumed when it returns. Elsewhere: the oldest byte, consumed. 0 if none.
    std::uint8_t ReadByte() override;
    void DiscardInput() override;
    // Handles are 8, 16, 24, ... up to TimerTriggers::kMaxTimers of them; they
    // stay valid across close and reopen.
    std::uint16_t CreateTimeoutTimer() override;
    void ArmTimeoutTimer(std::uint16_t handle, std::uint32_t ticks, bool activate) override;
    std::chrono::milliseconds timeNow() const override { return clock_.now(); }

    // Asked for a port number when opening with PortNumber 0 and AskForPort
    // set; the Qt program shows its PortChooser here. nullopt means cancelled.
    std::function<std::optional<std::uint16_t>()> choosePort;

private:
    bool readyForOperation();
    std::unique_ptr<PortStream> openStream();
    void openPort();
    void closePort();
    void choosePortNumber();
    void changeLine(const LineSettings& settings);
    void deviceLost();

    UiDispatcher& dispatcher_;
    SteadyTickClock steadyClock_;
    const TickClock& clock_;
    PortMapRoots roots_;
    TimerTriggers timers_;
    std::uint16_t portNumber_ = 0;
    LineSettings settings_;
    std::uint32_t rxQueueSize_ = kDefaultQueueSize;
    std::uint32_t txQueueSize_ = kDefaultQueueSize;
    std::chrono::microseconds frameGap_{0};
    std::optional<NetworkAddress> networkAddress_;
    std::chrono::milliseconds connectTimeout_ = kDefaultConnectTimeout;
    Rs485Settings rs485_;
    bool openOnDemand_ = true;
    bool askForPort_ = true;
    PortState state_ = PortState::Closed;
    std::shared_ptr<PortSession> session_;
};

} // namespace qlx8::serial
