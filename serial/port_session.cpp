#include "serial/port_session.h"

#include "serial/serial_error.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

namespace qlx8::serial {

namespace {

// Runs an action when the scope ends, also by an exception from a handler.
template <typename Action>
class OnScopeExit {
public:
    explicit OnScopeExit(Action action) : action_(std::move(action)) {}
    OnScopeExit(const OnScopeExit&) = delete;
    OnScopeExit& operator=(const OnScopeExit&) = delete;
    ~OnScopeExit() { action_(); }

private:
    Action action_;
};

std::string systemText(int error) {
    return std::system_category().message(error);
}

bool transientError(int error) {
    return error == EAGAIN || error == EINTR;
}

} // namespace

PortSession::PortSession(std::unique_ptr<PortStream> stream, std::size_t transmitRingSize,
                         UiDispatcher& dispatcher, TimerTriggers& timers, const TickClock& clock,
                         SessionHooks hooks)
    : stream_(std::move(stream)), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      gapTimerFd_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)),
      dispatchWakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), dispatcher_(dispatcher), timers_(timers),
      clock_(clock), hooks_(std::move(hooks)), connecting_(stream_->needsConnecting()),
      transmitRing_(transmitRingSize) {
    if (!wakeFd_.valid())
        throw ESystemError(errno, systemText(errno), "cannot create the wake-up event of " + stream_->name());
    if (!gapTimerFd_.valid())
        throw ESystemError(errno, systemText(errno),
                           "cannot create the frame gap timer of " + stream_->name());
    if (!dispatchWakeFd_.valid() || !dispatchTimer_.valid())
        throw ESystemError(errno, systemText(errno), "cannot create the timer events of " + stream_->name());
}

PortSession::~PortSession() {
    stop();
}

void PortSession::start() {
    running_ = true;
    // A network port's input is watched once it is connected.
    if (!connecting_)
        watchInput();
    try {
        ioThread_ = std::thread([this] { ioLoop(); });
        dispatchThread_ = std::thread([this] { dispatchLoop(); });
        // Named, so that a profile or the process's task list tells them apart.
        ::pthread_setname_np(ioThread_.native_handle(), kIoThreadName);
        ::pthread_setname_np(dispatchThread_.native_handle(), kDispatchThreadName);
    } catch (const std::system_error& error) {
        stop();
        throw ESystemError(error.code().value(), error.code().message(),
                           "cannot start the threads of " + stream_->name());
    }
}

void PortSession::stop() noexcept {
    running_ = false;
    {
        std::lock_guard guard(stateLock_);
        stopping_ = true;
    }
    wakeDispatcher();
    stopIo_ = true;
    wakeIo();
    if (ioThread_.joinable())
        ioThread_.join();
    if (dispatchThread_.joinable())
        dispatchThread_.join();
    inputWatch_.reset();
    stream_->close();
}

std::string PortSession::lossText() {
    std::lock_guard guard(stateLock_);
    return lossText_;
}

void PortSession::reprogram(const LineSettings& settings) {
    std::string commands;
    {
        std::lock_guard guard(transmitLock_);
        commands = stream_->applySettings(settings);
        // Still connecting: the greeting carries the settings.
        if (connecting_)
            return;
    }
    queue(commands, false);
}

void PortSession::send(std::string_view bytes) {
    const std::optional<std::string> encoded = stream_->encode(bytes);
    queue(encoded ? std::string_view(*encoded) : bytes, stream_->keepsCharacterTiming());
}

// Answers the stream owes the far end go out as they are. Only a transmit ring full of what a
// stalled connection has not taken refuses them, and the connection is then as good as lost.
void PortSession::sendReplies() {
    const std::string replies = stream_->takeReplies();
    try {
        queue(replies, false);
    } catch (const ESystemError&) {
        return;
    }
}

void PortSession::queue(std::string_view bytes, bool keepFrameGap) {
    if (bytes.empty())
        return;
    bool held = false;
    {
        std::unique_lock guard(transmitLock_);
        if (transmitRing_.freeSpace() < bytes.size())
            throw ESystemError(ENOBUFS, systemText(ENOBUFS),
                               std::to_string(bytes.size()) + " bytes do not fit in the transmit queue of " +
                                   stream_->name() + " (" + std::to_string(transmitRing_.freeSpace()) +
                                   " of " + std::to_string(transmitRing_.capacity()) + " bytes free)");
        // With nothing queued before them the bytes go to the device at once, unless the line
        // has not been quiet for the frame gap yet; only what it does not take now waits in the
        // ring for the I/O thread. A failing write leaves the bytes to the I/O thread too, which
        // finds out what is wrong with the device. What is left of a short gap is slept here;
        // bytes held for a longer one wake the I/O thread only when the gap has passed, through
        // the gap timer it watches. While a network port connects everything waits in the ring.
        if (transmitRing_.empty() && !connecting_) {
            const SteadyClock::time_point notBefore =
                SteadyClock::time_point(SteadyClock::duration(lastInputAt_.load())) +
                (keepFrameGap ? frameGap_ : std::chrono::microseconds(0));
            transmitNotBefore_ = notBefore;
            const SteadyClock::duration wait = notBefore - SteadyClock::now();
            if (wait > SteadyClock::duration::zero() && wait <= kGapWaitedInPlace) {
                // Only this thread queues bytes, so the ring is still empty after the wait.
                guard.unlock();
                std::this_thread::sleep_until(notBefore);
                guard.lock();
            } else {
                held = wait > SteadyClock::duration::zero() && armGapTimer();
            }
            if (!held) {
                const ssize_t written = stream_->write(
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
                if (written > 0)
                    bytes.remove_prefix(static_cast<std::size_t>(written));
                if (bytes.empty())
                    return;
            }
        }
        transmitRing_.push(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    if (!held)
        wakeIo();
}

// Sets the gap timer to when the held bytes may go out; false when it cannot,
// and the bytes are not held then.
bool PortSession::armGapTimer() {
    const itimerspec setting = runsOnceAfter(transmitNotBefore_.time_since_epoch());
    return ::timerfd_settime(gapTimerFd_.get(), TFD_TIMER_ABSTIME, &setting, nullptr) == 0;
}

std::uint8_t PortSession::readByte() {
    std::unique_lock guard(receiveLock_);
    if (inDataNotice_) {
        const std::optional<std::uint8_t> byte = receiveRing_.peek(readAhead_);
        if (!byte)
            return 0;
        ++readAhead_;
        return *byte;
    }
    const std::optional<std::uint8_t> byte = receiveRing_.peek(0);
    if (!byte)
        return 0;
    const bool wasFull = receiveRing_.full();
    receiveRing_.consume(1);
    guard.unlock();
    if (wasFull)
        resumeInput();
    return *byte;
}

// Called from the link's handlers: a device that has just vanished has no
// input left to purge, so that is reported as the loss it is (a device-lost
// notice follows) instead of being thrown out of the handler.
void PortSession::discardInput() {
    std::optional<std::string> loss;
    {
        std::lock_guard guard(receiveLock_);
        // A network port that is still connecting has nothing to discard.
        if (!connecting_)
            loss = stream_->discardInput();
        receiveRing_.clear();
        readAhead_ = 0;
        announcedUpTo_ = totalReceived_;
    }
    if (loss) {
        reportLoss(*loss);
    } else {
        sendReplies();
        resumeInput();
    }
    recheckHeldBackTimers();
}

void PortSession::timersChanged() {
    std::lock_guard guard(stateLock_);
    // While held back the dispatcher waits for the notice that announces the input.
    if (!timersHeldBack_)
        planDispatchTimer(false);
}

// --- I/O thread ---

void PortSession::ioLoop() {
    if (connecting_ && !connectStream())
        return;
    while (!stopIo_) {
        // The device is watched for output only; a hang-up or error is reported whatever is asked.
        const short events = transmitReady() ? POLLOUT : 0;
        std::array<pollfd, 3> watched{
            {{stream_->fd(), events, 0}, {wakeFd_.get(), POLLIN, 0}, {gapTimerFd_.get(), POLLIN, 0}}};
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            markLost(stream_->lossText(errno));
            return;
        }
        if ((watched[1].revents & POLLIN) != 0)
            drainWake();
        if ((watched[2].revents & POLLIN) != 0)
            drainGapTimer();
        if (stopIo_)
            return;
        // Stop here rather than poll a dead descriptor again and again. Output that has come
        // due (its frame gap just ran out) is written at once rather than after another poll:
        // a device nearly always takes a whole frame, and what it does not take waits for POLLOUT.
        if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            if (!stream_->readerFindsHangUp())
                markLost(stream_->lossText(0));
            return;
        }
        if (transmitReady()) {
            if (const int error = writeOutput(); error != 0) {
                markLost(stream_->lossText(error));
                return;
            }
        }
    }
}

// Connects a network port; false when the session is to end (stopped, or the connection
// failed, which is reported as the loss).
bool PortSession::connectStream() {
    if (std::optional<std::string> failure = stream_->connect(wakeFd_.get(), stopIo_)) {
        markLost(*failure);
        return false;
    }
    if (stopIo_)
        return false;
    // Before the dispatcher can find the port connected, so it never takes a timer that ran
    // out while the port was connecting.
    timers_.restartRunning(clock_.now());
    {
        std::lock_guard guard(transmitLock_);
        // A fresh connection's send buffer takes the few bytes of a greeting whole.
        const std::string greeting = stream_->greeting();
        const ssize_t written =
            greeting.empty() ? 0
                             : stream_->write(std::span(
                                   reinterpret_cast<const std::uint8_t*>(greeting.data()), greeting.size()));
        if (written != static_cast<ssize_t>(greeting.size())) {
            markLost(stream_->lossText(written < 0 ? errno : EAGAIN));
            return false;
        }
        connecting_ = false;
        transmitNotBefore_ = SteadyClock::time_point{};
    }
    post({NoticeKind::Connected});
    {
        std::lock_guard guard(stateLock_);
        recheckTimers_ = true;
    }
    wakeDispatcher();
    return true;
}

// Bytes are queued and the frame gap before them has passed.
bool PortSession::transmitReady() {
    std::lock_guard guard(transmitLock_);
    return !transmitRing_.empty() && SteadyClock::now() >= transmitNotBefore_;
}

// 0, or the error the write failed with.
int PortSession::writeOutput() {
    std::lock_guard guard(transmitLock_);
    const std::span<const std::uint8_t> pending = transmitRing_.readableSpan();
    if (pending.empty())
        return 0;
    const ssize_t count = stream_->write(pending);
    if (count < 0)
        return transientError(errno) ? 0 : errno;
    transmitRing_.consume(static_cast<std::size_t>(count));
    return 0;
}

void PortSession::wakeIo() {
    const std::uint64_t one = 1;
    // A failure can only be a saturated counter, which is a wake-up already pending.
    const ssize_t written = ::write(wakeFd_.get(), &one, sizeof one);
    static_cast<void>(written);
}

void PortSession::drainWake() {
    std::uint64_t count = 0;
    const ssize_t got = ::read(wakeFd_.get(), &count, sizeof count);
    static_cast<void>(got);
}

void PortSession::drainGapTimer() {
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(gapTimerFd_.get(), &expirations, sizeof expirations);
    static_cast<void>(got);
}

void PortSession::markLost(const std::string& loss) {
    {
        std::lock_guard guard(stateLock_);
        if (!lost_)
            lossText_ = loss;
        lost_ = true;
    }
    wakeDispatcher();
}

// --- dispatcher thread ---

void PortSession::dispatchLoop() {
    bool heldBack = false;
    for (;;) {
        bool woken = false;
        {
            std::lock_guard guard(stateLock_);
            if (stopping_)
                return;
            woken = recheckTimers_ || (lost_ && !lostReported_);
            if (!woken)
                planDispatchTimer(heldBack);
        }
        if (!woken)
            waitForDispatch();
        {
            std::lock_guard guard(stateLock_);
            if (stopping_)
                return;
            recheckTimers_ = false;
            timersHeldBack_ = false;
        }
        // Input that came in (or still waits in the device) holds the timers
        // back until it has been announced: its handler may re-arm a timer
        // that would otherwise seem to have expired with an answer already waiting.
        {
            // Under the state lock, so a notice that announces the input after
            // this look finds the timers marked as held back and wakes this thread.
            std::lock_guard guard(stateLock_);
            heldBack = connecting_ || unannouncedInput();
            timersHeldBack_ = heldBack;
        }
        if (!heldBack) {
            for (const TimerTriggers::Expiry& expiry : timers_.takeExpired(clock_.now()))
                post({NoticeKind::TimerExpired, expiry});
        }
        if (lostToReport())
            post({NoticeKind::DeviceLost});
    }
}

// Sleeps until the dispatcher's timer runs out or something wakes it.
void PortSession::waitForDispatch() {
    std::array<pollfd, 2> watched{{{dispatchWakeFd_.get(), POLLIN, 0}, {dispatchTimer_.fd(), POLLIN, 0}}};
    if (::poll(watched.data(), watched.size(), -1) < 0)
        return; // interrupted: the loop looks again
    std::uint64_t count = 0;
    for (const pollfd& entry : watched) {
        if ((entry.revents & POLLIN) != 0) {
            const ssize_t got = ::read(entry.fd, &count, sizeof count);
            static_cast<void>(got);
        }
    }
}

void PortSession::wakeDispatcher() {
    const std::uint64_t one = 1;
    const ssize_t written = ::write(dispatchWakeFd_.get(), &one, sizeof one);
    static_cast<void>(written);
}

// With the state lock held: held back, the dispatcher looks again after the check period
// (the notice that announces the input wakes it sooner), or, while connecting, once the
// connection is made; otherwise when the earliest timer is due, at most the check period
// ahead; with no timer running, not of itself.
void PortSession::planDispatchTimer(bool heldBack) {
    const SteadyClock::time_point now = SteadyClock::now();
    if (heldBack && connecting_) {
        dispatchTimer_.runOutAfter(std::nullopt, now);
        return;
    }
    if (heldBack) {
        dispatchTimer_.runOutAfter(kTimerCheckPeriod, now);
        return;
    }
    const std::optional<std::chrono::milliseconds> due = timers_.nextExpiry();
    if (!due) {
        dispatchTimer_.runOutAfter(std::nullopt, now);
        return;
    }
    const std::chrono::milliseconds left = *due - clock_.now();
    dispatchTimer_.runOutAfter(std::clamp(left, std::chrono::milliseconds(0), kTimerCheckPeriod), now);
}

// Bytes in the ring not yet announced, or bytes the device holds that the user-interface
// thread has not read yet (while the ring has room for them).
bool PortSession::unannouncedInput() {
    std::lock_guard guard(receiveLock_);
    if (!receiveRing_.empty() && totalReceived_ != announcedUpTo_)
        return true;
    int waiting = 0;
    return !receiveRing_.full() && ::ioctl(stream_->fd(), FIONREAD, &waiting) == 0 && waiting > 0;
}

bool PortSession::lostToReport() {
    std::lock_guard guard(stateLock_);
    if (!lost_ || lostReported_)
        return false;
    lostReported_ = true;
    return true;
}

void PortSession::post(Notice notice) {
    if (!running_)
        return;
    dispatcher_.post([self = shared_from_this(), notice] { self->runNotice(notice); });
}

// Input has been announced (or thrown away): timers held back for it are looked at again.
// Takes the state lock, so never called with the receive lock held.
void PortSession::recheckHeldBackTimers() {
    {
        std::lock_guard guard(stateLock_);
        if (!timersHeldBack_)
            return;
        recheckTimers_ = true;
    }
    wakeDispatcher();
}

// --- user-interface thread ---

void PortSession::watchInput() {
    inputWatch_ = dispatcher_.watchInput(stream_->fd(), [weak = weak_from_this()] {
        // Held for the call, so a handler that closes the port finishes with the session alive.
        if (const std::shared_ptr<PortSession> self = weak.lock())
            self->onInputReady();
    });
}

// The user-interface thread reads the input itself, so an answer wakes only that thread, and
// runs the data-available notice at once unless one is still to run.
void PortSession::onInputReady() {
    if (!running_)
        return;
    // A hung-up terminal, a failing read (USB adapter pulled out, pty whose other side closed),
    // the end of a network stream or an error all mean the line is gone.
    if (const std::optional<std::string> loss = readInput()) {
        reportLoss(*loss);
        return;
    }
    sendReplies();
    if (takeDataNotice())
        runDataNotice();
}

// Reads what the stream holds into the receive ring; the loss when the stream is gone. A full
// ring pauses the watch until the handler makes room; the rest waits in the stream.
std::optional<std::string> PortSession::readInput() {
    std::lock_guard guard(receiveLock_);
    const std::span<std::uint8_t> room = receiveRing_.writableSpan();
    if (room.empty()) {
        inputWatch_->setEnabled(false);
        return std::nullopt;
    }
    const StreamRead got = stream_->read(room);
    if (got.loss || got.count == 0)
        return got.loss;
    receiveRing_.commit(got.count);
    totalReceived_ += static_cast<std::uint64_t>(got.count);
    lastInputAt_ = SteadyClock::now().time_since_epoch().count();
    if (receiveRing_.full())
        inputWatch_->setEnabled(false);
    return std::nullopt;
}

// The ring has room again: the device's input is read once more.
void PortSession::resumeInput() {
    if (inputWatch_)
        inputWatch_->setEnabled(true);
}

// Stops reading a dead device and has the dispatcher report the loss.
void PortSession::reportLoss(const std::string& loss) {
    if (inputWatch_)
        inputWatch_->setEnabled(false);
    markLost(loss);
}

// Posts a data-available notice for bytes not yet announced, unless one is
// still to run (it posts the next itself when more came meanwhile).
void PortSession::announceInput() {
    if (takeDataNotice())
        post({NoticeKind::DataAvailable});
}

// Bytes are announced when some are unconsumed and new ones came since the
// last announcement, and no announcement is still waiting to run.
bool PortSession::takeDataNotice() {
    std::lock_guard guard(receiveLock_);
    if (dataNoticePending_ || receiveRing_.empty() || totalReceived_ == announcedUpTo_)
        return false;
    dataNoticePending_ = true;
    return true;
}

void PortSession::runNotice(Notice notice) {
    if (!running_)
        return;
    switch (notice.kind) {
    case NoticeKind::DataAvailable:
        runDataNotice();
        return;
    case NoticeKind::TimerExpired:
        // Re-armed or stopped while this notice waited: the expiry is stale.
        if (timers_.stillExpired(notice.expiry))
            hooks_.trigger(kTriggerTimerExpired, notice.expiry.handle, 0);
        return;
    case NoticeKind::DeviceLost:
        hooks_.deviceLost();
        return;
    case NoticeKind::Connected:
        watchInput();
        return;
    }
}

// The count is taken now rather than when the notice was posted, so input
// discarded in between is never announced.
void PortSession::runDataNotice() {
    std::size_t count = 0;
    {
        std::lock_guard guard(receiveLock_);
        count = receiveRing_.size();
        announcedUpTo_ = totalReceived_;
        if (count == 0) {
            dataNoticePending_ = false;
        } else {
            inDataNotice_ = true;
            readAhead_ = 0;
        }
    }
    // Read or discarded since the notice was posted: nothing to announce, but the timers held
    // back for that input are looked at again (with the receive lock released, see the lock order).
    if (count == 0) {
        recheckHeldBackTimers();
        return;
    }
    const OnScopeExit consumeRead([this] {
        bool wasFull = false;
        {
            std::lock_guard guard(receiveLock_);
            wasFull = receiveRing_.full();
            receiveRing_.consume(readAhead_);
            readAhead_ = 0;
            inDataNotice_ = false;
            dataNoticePending_ = false;
        }
        if (wasFull)
            resumeInput();
        // Input that came while the handler ran is announced next; the timers held back for it
        // are looked at again.
        if (running_)
            announceInput();
        recheckHeldBackTimers();
    });
    const auto shown = static_cast<std::uint16_t>(count);
    hooks_.trigger(kTriggerDataAvailable, shown, shown);
}

} // namespace qlx8::serial
