#pragma once

#include "serial/byte_ring.h"
#include "serial/termios_line.h"
#include "serial/tick_clock.h"
#include "serial/timer_triggers.h"
#include "serial/ui_dispatcher.h"
#include "serial/unique_fd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qlx8::serial {

// What an open port reports to its owner on the user-interface thread.
struct SessionHooks {
    std::function<void(std::uint16_t msg, std::uint16_t triggerHandle, std::uint16_t data)> trigger;
    std::function<void()> deviceLost;
};

// One open port: the device, its receive and transmit rings and two threads.
// The I/O thread polls the device: it reads into the receive ring while there
// is room, drains the transmit ring, and notices when the device is gone. The
// dispatcher thread wakes on input and at least every 50 ms, and posts the
// data-available, timer-expired and device-lost notices to the user-interface
// thread one at a time, waiting up to 3000 ms for each to have run.
// Input is announced before timers are checked, and a timer-expired notice
// whose timer was re-armed or stopped before it ran is dropped.
// Posted notices hold the session, so one that runs after stop() finds it no
// longer running and does nothing.
class PortSession : public std::enable_shared_from_this<PortSession> {
public:
    static constexpr std::size_t kReceiveRingSize = 8192;
    static constexpr std::chrono::milliseconds kTimerCheckPeriod{50};
    static constexpr std::chrono::milliseconds kDeliveryTimeout{3000};

    PortSession(OpenedLine line, std::size_t transmitRingSize, UiDispatcher& dispatcher,
                TimerTriggers& timers, const TickClock& clock, SessionHooks hooks);
    ~PortSession();
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    // Starts the threads; the session must be owned by a shared_ptr.
    void start();
    // Ends the threads and closes the device. Safe from inside a notice.
    void stop() noexcept;

    bool running() const { return running_; }
    const std::string& device() const { return line_.device; }
    void reprogram(const LineSettings& settings) { applyLineSettings(line_, settings); }

    // Queues all of `bytes` for sending or, when they do not fit, none and throws.
    void send(std::string_view bytes);
    // Inside a data-available notice: the next byte not yet read by it, left in
    // the ring until the notice returns. Elsewhere: the oldest byte, consumed.
    // 0 when there is none.
    std::uint8_t readByte();
    // Purges the device's input queue and empties the receive ring. A device
    // found gone is reported as lost rather than thrown.
    void discardInput();

private:
    enum class NoticeKind { dataAvailable, timerExpired, deviceLost };
    struct Notice {
        NoticeKind kind;
        TimerTriggers::Expiry expiry{};
    };

    void ioLoop();
    bool readInput();
    bool writeOutput();
    void wakeIo();
    void drainWake();
    void markLost();

    void dispatchLoop();
    bool dataWaiting();
    bool unannouncedInput();
    bool lostToReport();
    void deliver(Notice notice);
    void runNotice(std::uint64_t sequence, Notice notice);
    void runDataNotice();

    OpenedLine line_;
    UniqueFd wakeFd_; // eventfd that interrupts the I/O thread's poll
    UiDispatcher& dispatcher_;
    TimerTriggers& timers_;
    const TickClock& clock_;
    const SessionHooks hooks_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopIo_{false};

    // Guarded by stateLock_: the dispatcher's wake-up reasons and delivery progress.
    std::mutex stateLock_;
    std::condition_variable stateChanged_;
    bool stopping_ = false;
    bool inputArrived_ = false;
    bool lost_ = false;
    bool lostReported_ = false;
    std::uint64_t postedNotices_ = 0;
    std::uint64_t completedNotices_ = 0;

    // Guarded by receiveLock_.
    std::mutex receiveLock_;
    ByteRing receiveRing_{kReceiveRingSize};
    std::uint64_t totalReceived_ = 0;
    std::uint64_t announcedUpTo_ = 0;
    bool dataNoticePending_ = false;
    bool inDataNotice_ = false;
    std::size_t readAhead_ = 0;

    // Guarded by transmitLock_.
    std::mutex transmitLock_;
    ByteRing transmitRing_;

    std::thread ioThread_;
    std::thread dispatchThread_;
};

} // namespace qlx8::serial
