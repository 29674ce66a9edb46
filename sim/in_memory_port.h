#pragma once

#include "serial/com_port.h"
#include "serial/tick_clock.h"
#include "sim/modbus_server.h"
#include "sim/request_assembler.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::sim {

// A serial port wired straight to the simulator's request handler, for engine and schedule tests;
// given several handlers, to a line of several controllers, each answering at its own station
// address (two at one address collide, as on the simulator's line).
// Time is virtual: nothing happens until the test calls advance(). A request handed to SendText
// is answered at once, and the reply arrives as input on the next tick (later with a delay fault).
// Each tick first announces new input (data available, with read-ahead as the real component:
// bytes read inside the handler are consumed when it returns, unread ones are announced again
// with the next input), then fires the one-shot timers whose time has come.
class InMemoryPort final : public serial::ComPort {
public:
    static constexpr std::size_t kMaxTimers = 16;
    static constexpr std::uint32_t kMaxTimerTicks = 39045157;

    explicit InMemoryPort(ModbusServer& server);
    // The controllers on the line; the first one's framing is the line's.
    explicit InMemoryPort(std::vector<std::reference_wrapper<ModbusServer>> servers);

    void setPortNumber(std::uint16_t number) override { portNumber_ = number; }
    std::uint16_t portNumber() const override { return portNumber_; }
    void setBaud(std::uint32_t baud) override { baud_ = baud; }
    std::uint32_t baud() const override { return baud_; }
    void setParity(serial::Parity parity) override { parity_ = parity; }
    serial::Parity parity() const override { return parity_; }
    void setDataBits(std::uint16_t bits) override { dataBits_ = bits; }
    std::uint16_t dataBits() const override { return dataBits_; }
    void setStopBits(std::uint16_t bits) override { stopBits_ = bits; }
    std::uint16_t stopBits() const override { return stopBits_; }

    void setOpen(bool open) override;
    bool isOpen() const override { return open_; }

    void SendText(std::string_view bytes) override;
    // Kept for the test to look at: virtual time has no silence to keep.
    void setFrameGap(std::chrono::microseconds gap) override { frameGap_ = gap; }
    std::chrono::microseconds frameGap() const { return frameGap_; }
    std::uint8_t ReadByte() override;
    void DiscardInput() override;
    std::uint16_t CreateTimeoutTimer() override;
    void ArmTimeoutTimer(std::uint16_t handle, std::uint32_t ticks, bool activate) override;
    bool showsCharacterTiming() const override { return !modbusTcp_; }
    std::chrono::milliseconds timeNow() const override {
        return static_cast<std::int64_t>(now_) * serial::kTickLength;
    }

    // Virtual time in ticks of 55 ms.
    void advance(std::uint32_t ticks = 1);
    // Runs time on to the next tick at which input arrives or a timer fires, at most `limit` ticks,
    // skipping the quiet ticks between in one step. Returns the ticks that passed.
    std::uint32_t advanceToNextEvent(std::uint32_t limit);
    std::uint64_t now() const { return now_; }

    // Faults of the next reply (each applies once, to the next reply produced).
    void dropNextReplies(int count = 1) { dropCount_ += count; }
    void delayNextReply(std::uint32_t ticks) { nextDelay_ = ticks; }
    // Every reply from now on arrives `ticks` late, as from a controller that takes its time.
    void delayReplies(std::uint32_t ticks) { replyDelay_ = ticks; }
    // The reply arrives in `pieces` parts, `ticksBetween` apart.
    void splitNextReply(std::size_t pieces, std::uint32_t ticksBetween);
    // Flips the low bit of byte `index` of the reply (clamped to its last byte).
    void corruptNextReply(std::size_t index) { corruptAt_ = index; }
    // While cut off, requests are sent but never reach the controller, as with its end of the cable
    // pulled: nothing answers them.
    void cutOffController(bool cutOff) { controllerCutOff_ = cutOff; }
    // As an adapter that hears its own transmission: what SendText is given comes back as input on
    // the next tick, ahead of the reply (in the same notice when the reply is not held back), also
    // when nothing answers.
    void echoRequests(bool echo) { echo_ = echo; }
    // As a Modbus TCP gateway in front of the controller: requests and replies are MBAP frames,
    // and the port has no character timing.
    void speakModbusTcp(bool modbusTcp) { modbusTcp_ = modbusTcp; }
    // Stray bytes that arrive `afterTicks` from now, as line noise would.
    void injectInput(std::string_view bytes, std::uint32_t afterTicks = 0);
    // Takes the adapter away: an open port closes (OnPortClose), later opens fail.
    void unplug();

    // Every text handed to SendText, in order.
    const std::vector<std::string>& sent() const { return sent_; }

private:
    struct Arrival {
        std::uint64_t due;
        std::string bytes;
    };
    struct Timer {
        std::uint16_t handle = 0;
        std::uint64_t expiry = 0;
        std::uint32_t reload = 0;
        bool active = false;
    };

    void requireOpen() const;
    void answer(const std::string& frame, modbus::Mode mode);
    void deliverInput();
    void fireTimers();
    Timer* findTimer(std::uint16_t handle);

    std::vector<std::reference_wrapper<ModbusServer>> servers_;
    RequestAssembler assembler_;
    std::uint16_t portNumber_ = 0;
    std::uint32_t baud_ = 19200;
    serial::Parity parity_ = serial::Parity::None;
    std::uint16_t dataBits_ = 8;
    std::uint16_t stopBits_ = 1;
    std::chrono::microseconds frameGap_{0};
    bool open_ = false;
    bool unplugged_ = false;
    bool controllerCutOff_ = false;
    bool echo_ = false;
    bool modbusTcp_ = false;

    std::uint64_t now_ = 0;
    std::uint32_t replyDelay_ = 0;
    std::vector<Arrival> inFlight_;
    std::string input_;
    bool newInput_ = false;
    bool inHandler_ = false;
    std::size_t readAhead_ = 0;
    std::vector<Timer> timers_;

    int dropCount_ = 0;
    std::optional<std::uint32_t> nextDelay_;
    std::size_t splitPieces_ = 1;
    std::uint32_t splitTicks_ = 0;
    std::optional<std::size_t> corruptAt_;
    std::vector<std::string> sent_;
};

} // namespace qlx8::sim
