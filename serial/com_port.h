#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qlx8::serial {

enum class Parity { None, Odd, Even };

// Message codes of the OnTrigger notification.
inline constexpr std::uint16_t kTriggerDataAvailable = 0x7E01;
inline constexpr std::uint16_t kTriggerTimerExpired = 0x7E03;

// The operations of the serial port component that the Modbus link uses.
// TSerialPort implements it over termios; tests use an in-memory port.
// All calls and all notifications happen on the user-interface thread.
class ComPort {
public:
    virtual ~ComPort() = default;

    virtual void setPortNumber(std::uint16_t number) = 0;
    virtual std::uint16_t portNumber() const = 0;
    virtual void setBaud(std::uint32_t baud) = 0;
    virtual std::uint32_t baud() const = 0;
    virtual void setParity(Parity parity) = 0;
    virtual Parity parity() const = 0;
    virtual void setDataBits(std::uint16_t bits) = 0;
    virtual std::uint16_t dataBits() const = 0;
    virtual void setStopBits(std::uint16_t bits) = 0;
    virtual std::uint16_t stopBits() const = 0;

    // Opening may throw a SerialError; closing raises OnPortClose before it returns.
    virtual void setOpen(bool open) = 0;
    virtual bool isOpen() const = 0;

    virtual void SendText(std::string_view bytes) = 0;
    // The silence a frame sent from now on leaves after the last byte received
    // (3.5 characters in RTU): SendText holds the bytes back until that long
    // after the last byte received before it, so the wait is bounded even on a
    // line that never falls quiet. A port whose line has no such timing ignores it.
    virtual void setFrameGap(std::chrono::microseconds gap) { static_cast<void>(gap); }
    virtual std::uint8_t ReadByte() = 0;
    virtual void DiscardInput() = 0;
    virtual std::uint16_t CreateTimeoutTimer() = 0;
    virtual void ArmTimeoutTimer(std::uint16_t handle, std::uint32_t ticks, bool activate) = 0;
    // Whether an open network port is still connecting: what is sent waits, and so do the
    // timers, which start over once it is connected (a wait for an answer by the wall clock
    // must allow for it). False for a local port.
    virtual bool connecting() const { return false; }
    // Whether silence on the port shows where a frame ends. A network stream cuts frames
    // anywhere and delays bytes by its own round trip, so frames are collected by length there.
    virtual bool showsCharacterTiming() const { return true; }
    // The measured round trip to the far end of a network port, which an answer's time-out adds;
    // 0 for a local port.
    virtual std::chrono::milliseconds roundTrip() const { return std::chrono::milliseconds{0}; }
    // The clock the port's timers count by, for timing answers.
    virtual std::chrono::milliseconds timeNow() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

    // (msg, triggerHandle, data): data available carries the unconsumed byte count
    // in both numbers; an expired timer carries its handle and 0.
    std::function<void(std::uint16_t msg, std::uint16_t triggerHandle, std::uint16_t data)> OnTrigger;
    std::function<void()> OnPortClose;
    // Raised when the open device vanished (the adapter was pulled out, the
    // other side of a pty closed), with the device file's name; for a network
    // port when the connection could not be made or was lost, with the endpoint
    // and the reason ("tcp://10.0.0.5:4001: connection refused"). The port then
    // closes itself, which raises OnPortClose, unless the handler closed it.
    std::function<void(const std::string& device)> OnDeviceLost;
};

} // namespace qlx8::serial
