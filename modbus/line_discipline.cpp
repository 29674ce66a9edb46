#include "modbus/line_discipline.h"

#include "modbus/frame_gap.h"
#include "modbus/modbus_codes.h"
#include "modbus/response_match.h"
#include "serial/tick_clock.h"

#include <algorithm>
#include <utility>

namespace qlx8::modbus {

namespace {

using std::chrono::milliseconds;

constexpr std::uint8_t kLineFeed = 10;
// The serial component's timer counts whole ticks of 55 ms.
using Tick = std::chrono::duration<std::int64_t, std::ratio<55, 1000>>;
static_assert(Tick(1) == serial::kTickLength);
// A USB serial adapter passes received bytes on in batches, holding them up
// to 16 ms.
constexpr auto kAdapterLatency = milliseconds(16);
// The hold after a failure is never shorter: a controller that answers
// promptly may still take hundreds of milliseconds now and then (while it
// writes its memory, say), and an answer that late must not meet the next
// request. Nor longer than the longest answer time the line learns, twice.
constexpr milliseconds kGuardFloor{1000};
constexpr milliseconds kGuardCeiling{4000};
// A learned time-out covers the slowest answer seen by half again, and never
// grows past this: a controller slower than that is not answering.
constexpr milliseconds kMaxLearnedTimeout{2000};
// A hold that has swallowed this much is a chattering line, not a late answer:
// polling goes on rather than wait for a quiet that may never come.
constexpr int kMaxHeldBytes = 4 * kMaxAsciiFrame;

std::uint32_t ticksOf(milliseconds time) {
    return static_cast<std::uint32_t>(std::max<std::int64_t>(1, std::chrono::ceil<Tick>(time).count()));
}

// Ticks from the request's queuing until the controller's answer time begins: its
// time on the wire and the time an adapter may sit on the answer's first bytes,
// rounded up to whole ticks. Reckoned from the line settings rather than waited
// for with tcdrain: a pseudo-terminal has no transmitter to wait for, and a USB
// adapter reports its buffer empty before its own FIFO has gone out.
std::uint32_t ticksUntilAnswerTimeBegins(std::chrono::microseconds onWire) {
    return static_cast<std::uint32_t>(std::chrono::ceil<Tick>(onWire + kAdapterLatency).count());
}

// An RTU frame starts only after a silence on the line; an ASCII frame is told by its colon, an
// MBAP frame by its header, and a network port has no silence to keep.
std::chrono::microseconds frameGapFor(Mode mode, const serial::ComPort& port) {
    if (mode != Mode::Rtu || !port.showsCharacterTiming())
        return std::chrono::microseconds(0);
    return rtuFrameGap(port.baud(), portBitsPerCharacter(port));
}

// Asking who answers at an address, once the line has shown how long its controllers take: an
// address silent for three times the slowest answer seen has nobody there.
constexpr int kSurveyWaitFactor = 3;
constexpr milliseconds kMinSurveyWait{150};

std::uint32_t surveyTicks(const LineKnowledge& knowledge, std::uint32_t baseTicks) {
    if (knowledge.slowestAnswer < milliseconds(0))
        return baseTicks;
    return std::min(baseTicks,
                    ticksOf(std::max(kSurveyWaitFactor * knowledge.slowestAnswer, kMinSurveyWait)));
}

// The answer's time-out in ticks once the controller has shown how long it takes.
std::uint32_t learnedAnswerTicks(const LineKnowledge& knowledge, std::uint32_t baseTicks) {
    if (knowledge.learnedTimeout <= milliseconds(0))
        return baseTicks;
    return std::max(baseTicks, ticksOf(knowledge.learnedTimeout));
}

} // namespace

std::uint64_t portBitsPerCharacter(const serial::ComPort& port) {
    return modbus::bitsPerCharacter(port.dataBits(), port.parity() != serial::Parity::None, port.stopBits());
}

std::string describeLine(const LineKnowledge& knowledge) {
    std::string text;
    if (knowledge.learnedTimeout > milliseconds(0)) {
        // To the nearest 10 ms: the time is measured in the timer's ticks.
        const auto about = (knowledge.slowestAnswer.count() + 5) / 10 * 10;
        text = "the controller answers in about " + std::to_string(about) + " ms";
    }
    if (knowledge.echo == AdapterEcho::Echoes)
        text += std::string(text.empty() ? "" : "; ") + "the adapter echoes what is sent";
    return text;
}

LineDiscipline::LineDiscipline(serial::ComPort& port, LineState& state,
                               std::function<void(const LineEnd&)> ended, std::function<void()> ready)
    : port_(port), state_(state), ended_(std::move(ended)), ready_(std::move(ready)) {}

void LineDiscipline::startConnection(LineState& state) {
    // Transaction ids go on counting: an answer still on its way from before is never taken for
    // an answer to the new connection's first requests.
    const std::uint16_t transactionId = state.transactionId;
    state = LineState{};
    state.transactionId = transactionId;
}

void LineDiscipline::close(LineState& state) {
    state.phase = LinePhase::Idle;
    state.received.clear();
}

milliseconds LineDiscipline::lateAnswerGuard() const {
    const LineKnowledge& known = state_.knowledge;
    const milliseconds guard = std::max({kGuardFloor, known.learnedTimeout, 2 * known.slowestAnswer});
    return std::min(guard, kGuardCeiling);
}

void LineDiscipline::send(const Request& request, std::uint8_t station, Mode mode, const Frame& frame,
                          std::uint32_t baseTimeout, std::uint32_t byteTimeout, bool holdAfterSilence) {
    // A stray MBAP frame partly in goes on being collected, so the stream stays in step.
    const bool strayUnderWay = mode == Mode::Tcp && state_.mode == Mode::Tcp &&
                               state_.phase == LinePhase::Idle && !state_.received.empty() &&
                               static_cast<int>(state_.received.size()) != state_.expectedLength;
    state_.phase = LinePhase::Awaiting;
    state_.request = request;
    state_.frame = frame;
    if (mode == Mode::Tcp)
        stampTransactionId(state_.frame, ++state_.transactionId);
    state_.mode = mode;
    state_.station = station;
    state_.holdAfterSilence = holdAfterSilence;
    if (!strayUnderWay) {
        state_.received.clear();
        state_.expectedLength = 0;
    }
    state_.echoMatched = 0;
    // A Modbus TCP gateway has no adapter that could hear the request.
    state_.echoPossible = mode != Mode::Tcp && state_.knowledge.echo != AdapterEcho::None;
    state_.echoRemoved = false;
    state_.lateNoticeGraced = false;
    const std::uint32_t roundTripTicks = port_.roundTrip() > milliseconds(0) ? ticksOf(port_.roundTrip()) : 0;
    state_.byteTicks = byteTimeout + roundTripTicks;
    const std::chrono::microseconds onWire =
        wireTime(frame.size(), port_.baud(), portBitsPerCharacter(port_));
    state_.answerTimeBegins = port_.timeNow() + std::chrono::ceil<milliseconds>(onWire);
    port_.setFrameGap(frameGapFor(mode, port_));
    port_.SendText(state_.frame);
    // The answer's time-out counts from when the request has left the wire, so a
    // controller that answers promptly never times out at a slow baud or behind
    // an adapter; over a network it allows for the round trip as well.
    if (!holdAfterSilence)
        baseTimeout = surveyTicks(state_.knowledge, baseTimeout);
    state_.answerTicks = learnedAnswerTicks(state_.knowledge, baseTimeout) +
                         ticksUntilAnswerTimeBegins(onWire) + roundTripTicks;
    arm(state_.answerTicks);
}

void LineDiscipline::arm(std::uint32_t ticks) {
    port_.ArmTimeoutTimer(timer_, ticks, true);
    state_.timerDue = port_.timeNow() + static_cast<std::int64_t>(ticks) * serial::kTickLength;
    armed_ = true;
}

void LineDiscipline::dataAvailable(std::uint16_t count) {
    if (state_.phase == LinePhase::Idle && state_.mode == Mode::Tcp) {
        collectStrays(count);
        return;
    }
    if (state_.phase != LinePhase::Awaiting) {
        held(count);
        return;
    }
    std::uint16_t read = 0;
    while (read < count && state_.phase == LinePhase::Awaiting) {
        collect(port_.ReadByte());
        ++read;
        if (frameComplete() && strayOfAnotherTransaction())
            continue;
        if (frameTooLong() || frameComplete()) {
            // A TCP stream goes on after a whole answer: what follows it is framed in its turn.
            if (state_.mode == Mode::Tcp && frameComplete() &&
                state_.expectedLength > static_cast<int>(kMbapHeaderLength)) {
                endAnswer();
                return;
            }
            // The rest of a frame too long is noise as well: thrown away with it, or it would be
            // read as the start of the next answer. Bytes after a whole answer belong to no request.
            for (; read < count; ++read)
                port_.ReadByte();
            endAnswer();
            return;
        }
    }
    // In TCP the answer's time-out holds for the whole answer, whatever strays come meanwhile.
    if (state_.phase == LinePhase::Awaiting && state_.mode != Mode::Tcp)
        arm(state_.received.empty() ? state_.answerTicks : state_.byteTicks);
}

// A whole MBAP frame of another transaction: thrown away and reported, and the collecting starts
// afresh. A late answer to the request that last timed out teaches the time-out.
bool LineDiscipline::strayOfAnotherTransaction() {
    if (state_.mode != Mode::Tcp || state_.expectedLength <= static_cast<int>(kMbapHeaderLength))
        return false;
    const std::uint16_t id = mbapTransactionId(state_.received);
    if (state_.phase == LinePhase::Awaiting && id == state_.transactionId)
        return false;
    if (state_.lateTransaction == id) {
        learnLateAnswer(state_.lateAnswerTimeBegins);
        state_.lateTransaction.reset();
    }
    if (stray_)
        stray_(state_.received);
    state_.received.clear();
    state_.expectedLength = 0;
    return true;
}

// TCP bytes while no request is out: a late answer or a duplicate, framed by its header and thrown
// away whole. Bytes that cannot be a header put the stream out of step: the line is held.
void LineDiscipline::collectStrays(std::uint16_t count) {
    // The answer taken last is done with: what comes starts a frame of its own.
    if (static_cast<int>(state_.received.size()) == state_.expectedLength) {
        state_.received.clear();
        state_.expectedLength = 0;
    }
    for (std::uint16_t read = 0; read < count; ++read) {
        takeAsAnswer(port_.ReadByte());
        if (!frameComplete())
            continue;
        if (!strayOfAnotherTransaction()) {
            for (++read; read < count; ++read)
                port_.ReadByte();
            state_.received.clear();
            hold(false, 0);
            return;
        }
    }
}

void LineDiscipline::collect(std::uint8_t byte) {
    if (state_.echoPossible) {
        if (byte == static_cast<std::uint8_t>(state_.frame[state_.echoMatched])) {
            if (++state_.echoMatched == state_.frame.size())
                echoComplete();
            return;
        }
        // Not the request's echo after all: what matched is the start of the answer.
        state_.echoPossible = false;
        for (std::size_t i = 0; i < state_.echoMatched; ++i)
            takeAsAnswer(static_cast<std::uint8_t>(state_.frame[i]));
        state_.echoMatched = 0;
    }
    takeAsAnswer(byte);
}

// A whole copy of the request came back. A read request is never the answer to
// itself, so it is an echo, and the adapter is known to echo. A write's answer
// is a copy of the request: it is the echo only when the adapter is known to
// echo, so a write is confirmed only by a second copy then.
void LineDiscipline::echoComplete() {
    state_.echoPossible = false;
    const bool read = state_.request.function == FunctionCode::ReadHoldingRegisters;
    if (read || state_.knowledge.echo == AdapterEcho::Echoes) {
        state_.knowledge.echo = AdapterEcho::Echoes;
        state_.echoRemoved = true;
        state_.echoMatched = 0;
        // The controller's answer time begins once the request has been heard whole.
        state_.answerTimeBegins = port_.timeNow();
        return;
    }
    for (const char c : state_.frame)
        takeAsAnswer(static_cast<std::uint8_t>(c));
}

void LineDiscipline::takeAsAnswer(std::uint8_t byte) {
    // Only what comes while a request waits times the controller; a stray between requests does not.
    if (state_.received.empty() && state_.phase == LinePhase::Awaiting)
        noteAnswerStart();
    state_.received.push_back(static_cast<char>(byte));
    if (state_.mode == Mode::Rtu && state_.received.size() == 3)
        state_.expectedLength = static_cast<int>(rtuAnswerLength(
            static_cast<std::uint8_t>(state_.received[1]), static_cast<std::uint8_t>(state_.received[2])));
    // A header that cannot start a frame ends the frame at once, as a bad one.
    if (state_.mode == Mode::Tcp && state_.received.size() == kMbapHeaderLength) {
        const std::size_t length = mbapFrameLength(state_.received);
        state_.expectedLength = static_cast<int>(length != 0 ? length : kMbapHeaderLength);
    }
}

// Times the controller's answer: how long it took is what a later time-out must allow.
void LineDiscipline::noteAnswerStart() {
    const milliseconds took = std::max(milliseconds(0), port_.timeNow() - state_.answerTimeBegins);
    state_.knowledge.slowestAnswer = std::max(state_.knowledge.slowestAnswer, took);
}

bool LineDiscipline::frameComplete() const {
    if (state_.received.empty())
        return false;
    if (state_.mode == Mode::Ascii)
        return static_cast<std::uint8_t>(state_.received.back()) == kLineFeed;
    return state_.expectedLength > 0 && static_cast<int>(state_.received.size()) == state_.expectedLength;
}

bool LineDiscipline::frameTooLong() const {
    const int limit = state_.mode == Mode::Ascii ? kMaxAsciiFrame
                      : state_.mode == Mode::Rtu ? kMaxRtuFrame
                                                 : kMaxMbapFrame;
    return static_cast<int>(state_.received.size()) > limit;
}

void LineDiscipline::endAnswer() {
    LineEnd end;
    end.response = validateResponse(state_.received, state_.mode, state_.station);
    if (!end.response.valid && frameTooLong())
        end.response.fault = FrameFault::TooLong;
    if (end.response.valid && !responseMatches(end.response, state_.request)) {
        end.response.valid = false;
        end.response.fault = FrameFault::NotForRequest;
    }
    if (!end.response.valid) {
        end.outcome = TransactionOutcome::BadFrame;
        end.fault = end.response.fault;
        // The frame ended the transaction early, while the request's own answer may still be on
        // its way: the hold lasts until it could have come and the line fallen quiet after it.
        hold(false, state_.answerTicks);
        finish(end);
        return;
    }
    // An answer that came without an echo before it shows the adapter does not echo.
    if (!state_.echoRemoved && state_.request.function == FunctionCode::ReadHoldingRegisters)
        state_.knowledge.echo = AdapterEcho::None;
    end.outcome = (end.response.function() & kExceptionBit) ? TransactionOutcome::Exception
                                                            : TransactionOutcome::Answer;
    state_.phase = LinePhase::Idle;
    finish(end);
}

void LineDiscipline::timerExpired() {
    if (state_.phase == LinePhase::Holding) {
        release();
        return;
    }
    if (state_.phase != LinePhase::Awaiting)
        return;
    // A time-out whose notice ran a tick or more after it was due found this thread busy: the
    // answer may have come meanwhile, its notice queued behind this one. One more tick lets it be
    // read before the time-out is decided.
    if (!state_.lateNoticeGraced && port_.timeNow() > state_.timerDue + serial::kTickLength) {
        state_.lateNoticeGraced = true;
        arm(1);
        return;
    }
    // Silence ends an RTU frame whose length is not known, where the port shows silence;
    // validation decides whether it is whole. Over a network only the length ends a frame.
    if (state_.mode == Mode::Rtu && !state_.received.empty() && port_.showsCharacterTiming()) {
        endAnswer();
        return;
    }
    timedOut();
}

void LineDiscipline::timedOut() {
    LineEnd end;
    end.outcome = TransactionOutcome::TimedOut;
    if (state_.mode == Mode::Tcp && state_.received.empty()) {
        // Its answer, should it still come, carries its transaction id: a stray, never the answer.
        state_.lateTransaction = state_.transactionId;
        state_.lateAnswerTimeBegins = state_.answerTimeBegins;
        state_.phase = LinePhase::Idle;
        finish(end);
        return;
    }
    if (!state_.holdAfterSilence && state_.received.empty()) {
        state_.phase = LinePhase::Idle;
        finish(end);
        return;
    }
    port_.DiscardInput();
    hold(state_.received.empty(), 0);
    finish(end);
}

void LineDiscipline::hold(bool learnFromLateAnswer, std::uint32_t extraTicks) {
    state_.phase = LinePhase::Holding;
    state_.heldBytes = 0;
    state_.learnFromHold = learnFromLateAnswer;
    arm(extraTicks + ticksOf(lateAnswerGuard()));
}

// Bytes while no answer is awaited: a late answer, a duplicate, noise. They are
// thrown away, and the line must fall quiet again before the next request.
void LineDiscipline::held(std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i)
        port_.ReadByte();
    if (count == 0)
        return;
    if (state_.phase == LinePhase::Holding && std::exchange(state_.learnFromHold, false))
        learnLateAnswer(state_.answerTimeBegins);
    if (state_.phase == LinePhase::Idle) {
        hold(false, 0);
        return;
    }
    state_.heldBytes += count;
    if (state_.heldBytes > kMaxHeldBytes) {
        release();
        return;
    }
    arm(ticksOf(lateAnswerGuard()));
}

// The answer a time-out gave up on came: later requests wait long enough for it.
void LineDiscipline::learnLateAnswer(milliseconds answerTimeBegan) {
    const milliseconds took = std::max(milliseconds(0), port_.timeNow() - answerTimeBegan);
    state_.knowledge.slowestAnswer = std::max(state_.knowledge.slowestAnswer, took);
    state_.knowledge.learnedTimeout =
        std::min(kMaxLearnedTimeout, state_.knowledge.slowestAnswer * 3 / 2 + serial::kTickLength);
}

void LineDiscipline::release() {
    state_.phase = LinePhase::Idle;
    // What the hold threw away is gone: the stream starts afresh with the next frame.
    state_.received.clear();
    state_.expectedLength = 0;
    armed_ = false;
    if (ready_)
        ready_();
    if (!armed_ && port_.isOpen())
        port_.ArmTimeoutTimer(timer_, 0, false);
}

void LineDiscipline::finish(const LineEnd& end) {
    armed_ = state_.phase == LinePhase::Holding;
    if (ended_)
        ended_(end);
    // The time-out ends here. The next request arms it afresh, so it is stopped
    // only when nothing did: no system call stands between the answer and the
    // next request.
    if (!armed_ && port_.isOpen())
        port_.ArmTimeoutTimer(timer_, 0, false);
}

} // namespace qlx8::modbus
