/*
 * Stands in for a serial port in virtual time, wired to one or more ModbusServer objects. SendText
 * assembles the sent bytes into request frames, lets each controller that hears the framing
 * answer, applies any queued faults to the combined reply, and queues it as timed arrivals in
 * inFlight_. Each advance tick moves those whose time has come into input_, announces them through
 * OnTrigger with read-ahead semantics, then fires the expired one-shot timers. Fault settings for
 * the next reply are one-shot and are consumed in answer.
 */
#include "sim/in_memory_port.h"

#include "serial/serial_error.h"
#include "sim/collision.h"

#include <algorithm>
#include <utility>

namespace qlx8::sim {

namespace {

// Timer handles are positive multiples of 8, as the real component hands them out.
constexpr std::uint16_t kTimerHandleStep = 8;

} // namespace

InMemoryPort::InMemoryPort(ModbusServer& server) : InMemoryPort(std::vector{std::ref(server)}) {}

InMemoryPort::InMemoryPort(std::vector<std::reference_wrapper<ModbusServer>> servers)
    : servers_(std::move(servers)), assembler_(servers_.front().get().model().lineSettings().mode) {}

void InMemoryPort::requireOpen() const {
    if (!open_)
        throw serial::EPortNotOpen();
}

void InMemoryPort::setOpen(bool open) {
    if (open == open_)
        return;
    if (open) {
        // Port number 0 stands for no port chosen.
        if (portNumber_ == 0)
            throw serial::ENoPortChosen();
        if (unplugged_)
            throw serial::EPortNotFound("COM" + std::to_string(portNumber_));
        open_ = true;
        return;
    }
    // Bytes on their way and bytes not yet read are lost with the port; the timers survive.
    open_ = false;
    inFlight_.clear();
    input_.clear();
    readAhead_ = 0;
    newInput_ = false;
    if (OnPortClose)
        OnPortClose();
}

void InMemoryPort::SendText(std::string_view bytes) {
    requireOpen();
    if (bytes.empty())
        return;
    sent_.emplace_back(bytes);
    // Due now, so the echo comes in on the next tick, ahead of any reply queued after it.
    if (echo_)
        inFlight_.push_back({now_, std::string(bytes)});
    if (controllerCutOff_)
        return;
    const modbus::Mode mode =
        modbusTcp_ ? modbus::Mode::Tcp : servers_.front().get().model().lineSettings().mode;
    assembler_.setMode(mode);
    for (const std::string& frame : assembler_.feed(bytes))
        answer(frame, mode);
    // One SendText is one burst; the line is silent after it.
    if (const auto frame = assembler_.silence())
        answer(*frame, mode);
}

void InMemoryPort::answer(const std::string& frame, modbus::Mode mode) {
    std::vector<std::vector<TimedChunk>> answers;
    for (ModbusServer& server : servers_) {
        // A controller hears only frames in a framing it understands; the others stay silent.
        if (!hearsFraming(server.model().lineSettings().mode, mode))
            continue;
        if (auto reply = server.handle(frame, mode))
            answers.push_back({TimedChunk{{}, std::move(*reply)}});
    }
    // The answers pass through onTheWire, which gives what the line carries when several
    // controllers reply; only its first chunk is used.
    const std::vector<TimedChunk> wire = onTheWire(std::move(answers), mode);
    if (wire.empty())
        return;
    std::string reply = wire.front().bytes;
    // A dropped reply still uses up a pending drop; later one-shot faults are kept for the next
    // reply.
    if (dropCount_ > 0) {
        --dropCount_;
        return;
    }
    if (corruptAt_ && !reply.empty()) {
        const std::size_t at = std::min(*corruptAt_, reply.size() - 1);
        reply[at] = static_cast<char>(reply[at] ^ 0x01);
        corruptAt_.reset();
    }
    // A one-shot delay replaces the standing one for this reply only; with no delay the reply is
    // due now and arrives on the next tick.
    const std::uint64_t first = now_ + std::exchange(nextDelay_, std::nullopt).value_or(replyDelay_);
    const std::size_t pieces = std::clamp<std::size_t>(std::exchange(splitPieces_, 1), 1, reply.size());
    // Pieces are rounded up in size: an 8-byte reply in 3 pieces gives 3, 3 and 2 bytes at first,
    // first + t and first + 2t.
    const std::size_t length = (reply.size() + pieces - 1) / pieces;
    std::uint64_t due = first;
    for (std::size_t at = 0; at < reply.size(); at += length, due += splitTicks_)
        inFlight_.push_back({due, reply.substr(at, length)});
    splitTicks_ = 0;
}

void InMemoryPort::splitNextReply(std::size_t pieces, std::uint32_t ticksBetween) {
    splitPieces_ = std::max<std::size_t>(pieces, 1);
    splitTicks_ = ticksBetween;
}

void InMemoryPort::injectInput(std::string_view bytes, std::uint32_t afterTicks) {
    inFlight_.push_back({now_ + afterTicks, std::string(bytes)});
}

void InMemoryPort::unplug() {
    unplugged_ = true;
    setOpen(false);
}

std::uint8_t InMemoryPort::ReadByte() {
    requireOpen();
    if (inHandler_)
        return readAhead_ < input_.size() ? static_cast<std::uint8_t>(input_[readAhead_++]) : 0;
    if (input_.empty())
        return 0;
    const auto byte = static_cast<std::uint8_t>(input_.front());
    input_.erase(0, 1);
    return byte;
}

void InMemoryPort::DiscardInput() {
    requireOpen();
    input_.clear();
    readAhead_ = 0;
    newInput_ = false;
}

std::uint16_t InMemoryPort::CreateTimeoutTimer() {
    requireOpen();
    if (timers_.size() >= kMaxTimers)
        throw serial::ENoFreeTimer();
    Timer& timer = timers_.emplace_back();
    // Timers are never removed, so handles run 8, 16, 24 and stay unique.
    timer.handle = static_cast<std::uint16_t>(timers_.size() * kTimerHandleStep);
    return timers_.back().handle;
}

InMemoryPort::Timer* InMemoryPort::findTimer(std::uint16_t handle) {
    const auto found =
        std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.handle == handle; });
    return found == timers_.end() ? nullptr : &*found;
}

void InMemoryPort::ArmTimeoutTimer(std::uint16_t handle, std::uint32_t ticks, bool activate) {
    requireOpen();
    Timer* timer = findTimer(handle);
    if (timer == nullptr)
        throw serial::EBadTimerHandle();
    if (!activate) {
        timer->active = false;
        return;
    }
    // Ticks of 0 re-arm with the previous reload value, capped at kMaxTimerTicks.
    if (ticks != 0)
        timer->reload = std::min(ticks, kMaxTimerTicks);
    timer->expiry = now_ + timer->reload;
    timer->active = true;
}

void InMemoryPort::advance(std::uint32_t ticks) {
    for (std::uint32_t i = 0; i < ticks; ++i) {
        ++now_;
        deliverInput();
        fireTimers();
    }
}

std::uint32_t InMemoryPort::advanceToNextEvent(std::uint32_t limit) {
    if (limit == 0)
        return 0;
    std::uint64_t next = now_ + limit;
    // Entries are held to at least now_ + 1, so items due now, e.g. a reply queued this tick,
    // still cost one tick.
    for (const Arrival& arrival : inFlight_)
        next = std::min(next, std::max(arrival.due, now_ + 1));
    // A closed port fires no timers, so they do not shorten the jump.
    if (open_) {
        for (const Timer& timer : timers_)
            if (timer.active)
                next = std::min(next, std::max(timer.expiry, now_ + 1));
    }
    const std::uint64_t before = now_;
    // Nothing arrives and no timer fires before `next`: those ticks would do nothing.
    now_ = next - 1;
    advance(1);
    return static_cast<std::uint32_t>(now_ - before);
}

void InMemoryPort::deliverInput() {
    // Arrivals are kept in sending order; take those whose time has come.
    const auto due = std::stable_partition(inFlight_.begin(), inFlight_.end(),
                                           [&](const Arrival& a) { return a.due <= now_; });
    for (auto it = inFlight_.begin(); it != due; ++it) {
        // Bytes that arrive while the port is closed are lost.
        if (open_) {
            input_ += it->bytes;
            newInput_ = true;
        }
    }
    inFlight_.erase(inFlight_.begin(), due);
    // The handler is called only when new bytes came in; unread old bytes wait for the next
    // arrival.
    if (!open_ || !newInput_ || input_.empty())
        return;
    newInput_ = false;
    // The count reported is capped at 0xFFFF to fit the 16-bit argument.
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(input_.size(), 0xFFFF));
    inHandler_ = true;
    readAhead_ = 0;
    if (OnTrigger)
        OnTrigger(serial::kTriggerDataAvailable, count, count);
    inHandler_ = false;
    input_.erase(0, std::min(readAhead_, input_.size()));
    readAhead_ = 0;
}

void InMemoryPort::fireTimers() {
    // Indexes rather than iterators, since the handler may create timers and grow the vector.
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        if (!open_ || !timers_[i].active || timers_[i].expiry > now_)
            continue;
        // Deactivated before the handler runs, so the handler can re-arm it.
        timers_[i].active = false;
        if (OnTrigger)
            OnTrigger(serial::kTriggerTimerExpired, timers_[i].handle, 0);
    }
}

} // namespace qlx8::sim
