#pragma once

#include "serial/byte_ring.h"
#include "serial/dispatch_timer.h"
#include "serial/port_stream.h"
#include "serial/termios_line.h"
#include "serial/tick_clock.h"
#include "serial/timer_triggers.h"
#include "serial/ui_dispatcher.h"
#include "serial/unique_fd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace qlx8::serial {

// What an open port reports to its owner on the user-interface thread.
struct SessionHooks {
    std::function<void(std::uint16_t msg, std::uint16_t triggerHandle, std::uint16_t data)> trigger;
    std::function<void()> deviceLost;
};

// One open port: its stream (a terminal line, or a connection to a network port), its receive
// and transmit rings and two threads. A network port connects on the I/O thread first: meanwhile
// what is sent waits in the transmit ring and the timers are held, and once connected the
// stream's greeting goes out, then what waited, and the running timers start over, so a slow
// connection never runs them out. A connection that cannot be made is a loss like any other.
// The user-interface thread reads the device itself, through an input watch of
// the dispatcher: input wakes it directly, goes into the receive ring while there
// is room, and is announced to the handler at once (one data-available notice at
// a time: input that comes while one runs is announced by a posted notice after
// it). Sending writes straight to the device when nothing waits before it; the
// ring takes what the device does not, and the I/O thread writes it when the
// device has room. A frame gap holds a send back until the line has been quiet
// that long since the last byte received: what is left of a short gap the send
// sleeps itself; for a longer one a timer the I/O thread watches runs out then,
// and it writes them; a network stream keeps no gap. The I/O thread also notices a terminal
// that is gone; a socket's end or failure is found by its reader, which is told the reason.
// The dispatcher thread sleeps on a timer set to when the earliest timer is due
// (at most 250 ms ahead while one runs; DispatchTimer says when an arming moves
// it) and on a wake-up event for a loss, a finished data notice or the end, and
// posts the timer-expired and device-lost notices. Nobody waits for a notice to
// run: the user-interface thread runs posted notices one at a time, in posting
// order. Timers wait while bytes sit unannounced in the ring or unread in the
// device, and a timer-expired notice whose timer was re-armed or stopped before
// it ran is dropped. Posted notices hold the session, so one that runs after
// stop() finds it no longer running and does nothing.
class PortSession : public std::enable_shared_from_this<PortSession> {
public:
    static constexpr std::size_t kReceiveRingSize = 8192;
    // While a timer runs the dispatcher looks at least this often, so a clock
    // that jumps (an injected one in tests) is noticed; with none running it
    // sleeps until a loss, an arming, a finished data notice or the end.
    // Arming a timer moves the dispatcher's own timer earlier at once, and later
    // only in the second half of its wait, so a time-out re-armed for every
    // request neither wakes it nor sets its timer for each request.
    static constexpr std::chrono::milliseconds kTimerCheckPeriod{250};
    // The longest a send sleeps for what is left of the frame gap on the calling thread: an
    // RTU gap above 19200 baud (1.75 ms) is waited there rather than handed to the I/O
    // thread, which would cost a timer setting and a wake-up of that thread; a longer gap
    // is held by the I/O thread, so the caller never waits long.
    static constexpr std::chrono::microseconds kGapWaitedInPlace{2000};
    // The names of the session's threads (at most 15 characters).
    static constexpr const char* kIoThreadName = "qlx8 port io";
    static constexpr const char* kDispatchThreadName = "qlx8 port timer";

    PortSession(std::unique_ptr<PortStream> stream, std::size_t transmitRingSize, UiDispatcher& dispatcher,
                TimerTriggers& timers, const TickClock& clock, SessionHooks hooks);
    ~PortSession();
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    // Starts the threads and the input watch; the session must be owned by a shared_ptr.
    void start();
    // Ends the threads and closes the stream. Safe from inside a notice.
    void stop() noexcept;

    bool running() const { return running_; }
    // The device file or the network endpoint.
    const std::string& device() const { return stream_->name(); }
    // Whether a network port is still connecting.
    bool connecting() const { return connecting_; }
    // The loss in words, once the session is lost (see PortStream::lossText).
    std::string lossText();
    std::chrono::milliseconds roundTrip() const { return stream_->roundTrip(); }
    // Sets the line: a terminal is programmed at once (throwing when refused); an RFC 2217
    // server is sent the settings, at once or, while connecting, with the greeting.
    void reprogram(const LineSettings& settings);

    // Queues all of `bytes` for sending or, when they do not fit, none and throws.
    // With nothing queued before them they go out once the line has been quiet
    // for the frame gap since the last byte received, at once when it has been;
    // waits here for at most kGapWaitedInPlace.
    void send(std::string_view bytes);
    // The silence a frame sent from now on leaves after the last byte received.
    void setFrameGap(std::chrono::microseconds gap) { frameGap_ = gap; }
    // Inside a data-available notice: the next byte not yet read by it, left in
    // the ring until the notice returns. Elsewhere: the oldest byte, consumed.
    // 0 when there is none.
    std::uint8_t readByte();
    // Purges the device's input queue and empties the receive ring. A device
    // found gone is reported as lost rather than thrown.
    void discardInput();
    // A timer was armed or stopped: sets the dispatcher's timer to the earliest
    // expiry now, without waking it.
    void timersChanged();

private:
    enum class NoticeKind { DataAvailable, TimerExpired, DeviceLost, Connected };
    struct Notice {
        NoticeKind kind;
        TimerTriggers::Expiry expiry{};
    };

    using SteadyClock = std::chrono::steady_clock;

    void queue(std::string_view bytes, bool keepFrameGap);
    void sendReplies();

    void watchInput();
    void onInputReady();
    std::optional<std::string> readInput();
    void resumeInput();
    void reportLoss(const std::string& loss);
    void announceInput();

    void ioLoop();
    bool connectStream();
    bool armGapTimer();
    bool transmitReady();
    int writeOutput();
    void wakeIo();
    void drainWake();
    void drainGapTimer();
    void markLost(const std::string& loss);

    void dispatchLoop();
    void waitForDispatch();
    void wakeDispatcher();
    void planDispatchTimer(bool heldBack);
    bool unannouncedInput();
    bool lostToReport();
    void post(Notice notice);
    void recheckHeldBackTimers();
    void runNotice(Notice notice);
    void runDataNotice();
    bool takeDataNotice();

    const std::unique_ptr<PortStream> stream_;
    UniqueFd wakeFd_;         // eventfd that interrupts the I/O thread's poll
    UniqueFd gapTimerFd_;     // timerfd that runs out when held bytes may go out
    UniqueFd dispatchWakeFd_; // eventfd that interrupts the dispatcher's poll
    UiDispatcher& dispatcher_;
    TimerTriggers& timers_;
    const TickClock& clock_;
    const SessionHooks hooks_;
    std::unique_ptr<InputWatch> inputWatch_; // created, paused and ended on the user-interface thread
    std::atomic<bool> running_{false};
    std::atomic<bool> stopIo_{false};
    // A network port until its connection is made; changed under transmitLock_ too, so bytes
    // go out only after the greeting.
    std::atomic<bool> connecting_;

    // Lock order: stateLock_ before receiveLock_ (the dispatcher looks for unannounced input
    // under the state lock) and before the timers' own lock. Nothing takes stateLock_ while
    // holding receiveLock_; transmitLock_ is never held together with another lock.

    // Guarded by stateLock_: the dispatcher's wake-up reasons, and its timer's setting.
    std::mutex stateLock_;
    bool stopping_ = false;
    bool recheckTimers_ = false;  // the dispatcher is to look at the timers now
    bool timersHeldBack_ = false; // the dispatcher waits for input to be announced
    bool lost_ = false;
    bool lostReported_ = false;
    std::string lossText_;        // the first loss seen
    DispatchTimer dispatchTimer_; // runs out when the dispatcher is to look at the timers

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
    SteadyClock::time_point transmitNotBefore_{}; // when the queued bytes may go out

    // When input was last read, and the silence a frame leaves after it (set and
    // read on the user-interface thread).
    std::atomic<SteadyClock::rep> lastInputAt_{0};
    std::chrono::microseconds frameGap_{0};

    std::thread ioThread_;
    std::thread dispatchThread_;
};

} // namespace qlx8::serial
