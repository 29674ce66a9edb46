#include "modbus/transaction_engine.h"

#include "modbus/frame_gap.h"
#include "modbus/read_outcome.h"
#include "modbus/response_match.h"
#include "modbus/scan_steps.h"
#include "serial/tick_clock.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace qlx8::modbus {

namespace {

constexpr std::uint16_t kAsciiResponseTicks = 36;
constexpr std::uint16_t kSlowRtuResponseTicks = 2; // 2400 and 4800 bps
constexpr std::uint16_t kFastRtuResponseTicks = 1;
constexpr int kTimedOutStatus = 14;
constexpr std::uint8_t kLineFeed = 10;
constexpr int kUnknownRtuLength = 250;
constexpr std::uint16_t kTuneCommandRegister = 18468; // its refusal ends a tune command
constexpr std::uint8_t kExceptionBit = 0x80;
constexpr auto kFirstPollDelay = std::chrono::milliseconds(500);
constexpr auto kTimeoutPause = std::chrono::milliseconds(1000);
// The serial component's timer counts whole ticks of 55 ms.
using Tick = std::chrono::duration<std::int64_t, std::ratio<55, 1000>>;
static_assert(Tick(1) == serial::kTickLength);
// A USB serial adapter passes received bytes on in batches, holding them up
// to 16 ms.
constexpr auto kAdapterLatency = std::chrono::milliseconds(16);
// A drain that has swallowed this much is a chattering line, not a late
// answer: polling goes on rather than wait for a quiet that may never come.
constexpr int kMaxDrainedBytes = 4 * kMaxAsciiFrame;

std::uint16_t responseTicksFor(const LinkSettings& settings) {
    if (settings.mode == Mode::Ascii)
        return kAsciiResponseTicks;
    return settings.baudIndex <= 1 ? kSlowRtuResponseTicks : kFastRtuResponseTicks;
}

std::uint64_t bitsPerCharacter(const serial::ComPort& port) {
    return 1U + port.dataBits() + (port.parity() == serial::Parity::pNone ? 0U : 1U) + port.stopBits();
}

// Ticks from queuing `bytes` until the controller's answer time begins: the
// bytes' time on the wire (start bit, data bits, parity, stop bits each) and
// the time an adapter may sit on the answer's first bytes, rounded up to the
// timer's whole ticks. Reckoned from the line settings rather than waited for
// with tcdrain: a pseudo-terminal has no transmitter to wait for, and a USB
// adapter reports its buffer empty before its own FIFO has gone out.
std::uint32_t ticksUntilAnswerTimeBegins(std::size_t bytes, const serial::ComPort& port) {
    const std::uint64_t baud = std::max<std::uint32_t>(port.baud(), 1);
    const auto onWire =
        std::chrono::microseconds((bytes * bitsPerCharacter(port) * 1'000'000 + baud - 1) / baud);
    return static_cast<std::uint32_t>(std::chrono::ceil<Tick>(onWire + kAdapterLatency).count());
}

// An RTU frame starts only after a silence on the line; an ASCII frame is told by its colon.
std::chrono::microseconds frameGapFor(Mode mode, const serial::ComPort& port) {
    if (mode == Mode::Ascii)
        return std::chrono::microseconds(0);
    return rtuFrameGap(port.baud(), bitsPerCharacter(port));
}

// The RTU length an answer will have, from its function code (third byte known).
int rtuLengthOf(const std::string& received) {
    const auto function = static_cast<std::uint8_t>(received[1]);
    if (function == 3)
        return static_cast<std::uint8_t>(received[2]) + 5;
    if (function == 6)
        return 8;
    if (function & kExceptionBit)
        return 5;
    return kUnknownRtuLength;
}

} // namespace

TransactionEngine::TransactionEngine(LinkState& link, serial::ComPort& port, LinkEvents& events,
                                     program_editor::ProgramData& program, WindowTimer& timer1,
                                     WindowTimer& timer2, std::function<LinkSettings()> settings)
    : link_(link), port_(port), events_(events), program_(program), timer1_(timer1), timer2_(timer2),
      settings_(std::move(settings)), schedule_(link, program) {}

void TransactionEngine::advance() {
    send(schedule_.next());
}

void TransactionEngine::send(const Outgoing& outgoing) {
    if (!link_.connected)
        return;
    const LinkSettings settings = settings_();
    link_.rxCount = 0;
    link_.rxBuffer.clear();
    mode_ = settings.mode;
    station_ = settings.stationAddress;
    link_.lastRequest = buildRequest(outgoing.request, settings.stationAddress, settings.mode);
    link_.awaitingResponse = true;
    lineHeld_ = false;
    inFlight_ = outgoing;
    events_.showDiagnostic(outgoing.diagnostic);
    ++counters_.requests;
    port_.setFrameGap(frameGapFor(settings.mode, port_));
    port_.SendText(link_.lastRequest);
    if (observer_ != nullptr)
        observer_->requestSent(outgoing, link_.lastRequest, mode_);
    link_.responseTicks = responseTicksFor(settings);
    // The answer's time-out counts from when the request has left the wire,
    // so a controller that answers promptly never times out at a slow baud
    // or behind an adapter; each byte of the answer restarts it.
    answerTicks_ = link_.responseTicks + ticksUntilAnswerTimeBegins(link_.lastRequest.size(), port_);
    armTimeout(answerTicks_);
}

void TransactionEngine::armTimeout(std::uint32_t ticks) {
    port_.ArmTimeoutTimer(link_.timeoutTrigger, ticks, true);
    timeoutArmed_ = true;
}

void TransactionEngine::SerialPort1Trigger(std::uint16_t msg, std::uint16_t triggerHandle,
                                           std::uint16_t data) {
    if (msg == serial::kTriggerDataAvailable)
        dataAvailable(data);
    else if (msg == serial::kTriggerTimerExpired && link_.hasTimeoutTrigger &&
             triggerHandle == link_.timeoutTrigger)
        timerExpired();
}

void TransactionEngine::dataAvailable(std::uint16_t count) {
    if (!link_.awaitingResponse) {
        // Bytes nobody asked for (a late answer, line noise): consume them so
        // they cannot prefix the next answer.
        for (std::uint16_t i = 0; i < count; ++i)
            port_.ReadByte();
        link_.drainedBytes += count;
        if (link_.drainingLine && !lineHeld_)
            keepDraining();
        return;
    }
    std::uint16_t read = 0;
    while (read < count && !frameTooLong()) {
        link_.lastChar = port_.ReadByte();
        ++read;
        link_.rxBuffer.push_back(static_cast<char>(link_.lastChar));
        ++link_.rxCount;
        if (mode_ == Mode::Rtu && link_.rxCount == 1)
            link_.rtuExpected = kUnknownRtuLength;
        if (mode_ == Mode::Rtu && link_.rxCount == 3)
            link_.rtuExpected = rtuLengthOf(link_.rxBuffer);
    }
    // The rest of a frame too long is noise as well: thrown away with it, or it would be read as the
    // start of the next answer.
    for (; read < count; ++read)
        port_.ReadByte();
    const bool complete =
        mode_ == Mode::Ascii ? link_.lastChar == kLineFeed : link_.rxCount == link_.rtuExpected;
    if (complete || frameTooLong()) {
        // An answer in either framing shows on the connection lamp: in RTU the status would
        // otherwise keep an ASCII time-out from before a switch of framing.
        if (complete)
            link_.linkStatus = 0;
        // The answer's time-out ends here. The next request, or the hold after a bad frame,
        // arms it afresh, so it is stopped only when nothing did: no system call stands
        // between the answer and the next request.
        timeoutArmed_ = false;
        processResponse();
        if (!timeoutArmed_ && port_.isOpen())
            port_.ArmTimeoutTimer(link_.timeoutTrigger, 0, false);
        return;
    }
    // Each arrival restarts the time-out. An answer this arrival completes needs none, so the
    // timer is not re-armed only to be stopped again at once.
    armTimeout(link_.responseTicks);
}

bool TransactionEngine::frameTooLong() const {
    return link_.rxCount > (mode_ == Mode::Ascii ? kMaxAsciiFrame : kMaxRtuFrame);
}

void TransactionEngine::timerExpired() {
    if (link_.drainingLine) {
        link_.drainingLine = false;
        if (std::exchange(lineHeld_, false) && link_.drainedBytes > 0) {
            drainLine();
            return;
        }
        advance();
        return;
    }
    if (!link_.awaitingResponse)
        return;
    link_.awaitingResponse = false;
    port_.ArmTimeoutTimer(link_.timeoutTrigger, 0, false);
    if (mode_ == Mode::Rtu) {
        // Silence ends an RTU frame; validation decides whether it is whole.
        link_.linkStatus = 0;
        if (link_.rxCount > 0) {
            processResponse();
            return;
        }
        ++counters_.timeouts;
        ++counters_.unansweredInARow;
        counters_.lastError = "no answer to " + inFlight_->diagnostic;
        reportEnd(TransactionOutcome::TimedOut);
        transactionLost();
        drainLine();
        return;
    }
    // The line has been quiet for the whole time-out; what comes during the
    // pause is thrown away and counted.
    link_.linkStatus = kTimedOutStatus;
    port_.DiscardInput();
    link_.drainedBytes = 0;
    ++counters_.timeouts;
    ++counters_.unansweredInARow;
    counters_.lastError = "no answer to " + inFlight_->diagnostic;
    events_.showDiagnostic("Timeout error" + link_.lastRequest + " " + link_.rxBuffer);
    reportEnd(TransactionOutcome::TimedOut);
    transactionLost();
    timer2_.setInterval(kTimeoutPause);
    timer2_.setEnabled(true);
    events_.startTimeoutPause();
}

void TransactionEngine::Timer2Tick() {
    timer2_.setEnabled(false);
    // A pause that outlived its connection: a new connection's first poll
    // starts its own scan.
    if (!link_.connected || link_.firstPollPending)
        return;
    if (link_.drainedBytes > 0)
        drainLine();
    else
        advance();
}

// After a time-out or a bad frame the next request waits until the line has
// been quiet for a whole answer time-out, throwing away what comes meanwhile:
// an answer that arrives late can then never be taken for the answer to the
// next request, which in RTU it would be whenever the byte counts agree.
void TransactionEngine::drainLine() {
    link_.drainingLine = true;
    link_.drainedBytes = 0;
    armTimeout(answerTicks_);
}

// A bad frame ends its transaction early, while the answer to the request may still be on its way:
// as late as a time-out and the pause or drain after it would have waited for it. The line is held
// that long from the bad frame, whatever comes is thrown away, and if anything came it is drained
// until quiet as after a time-out. Without the hold such an answer could land inside the next
// request's time-out and, having the same byte count, be taken for its answer.
void TransactionEngine::holdLine() {
    const std::uint32_t afterTimeout =
        mode_ == Mode::Ascii ? static_cast<std::uint32_t>(std::chrono::ceil<Tick>(kTimeoutPause).count())
                             : answerTicks_;
    link_.drainingLine = true;
    lineHeld_ = true;
    link_.drainedBytes = 0;
    armTimeout(answerTicks_ + afterTimeout);
}

void TransactionEngine::keepDraining() {
    if (link_.drainedBytes <= kMaxDrainedBytes) {
        armTimeout(answerTicks_);
        return;
    }
    link_.drainingLine = false;
    advance();
}

void TransactionEngine::Timer1Tick() {
    if (link_.connected) {
        if (link_.firstPollPending) {
            timer1_.setInterval(kFirstPollDelay);
            link_.firstPollPending = false;
            send(schedule_.readOfCurrentStep());
        }
        ++link_.blinkCounter;
    }
    events_.blinkLamps(link_.blinkCounter, link_.channelCount);
    if (link_.channelCount <= 0)
        return;
    if (link_.blinkCounter % 2 == 1)
        events_.setConnectionLamp(link_.linkStatus == 0 ? LampColor::Green : LampColor::Red);
    else
        events_.setConnectionLamp(LampColor::Grey);
}

void TransactionEngine::processResponse() {
    link_.awaitingResponse = false;
    Response response = validateResponse(link_.rxBuffer, mode_, station_);
    if (!response.valid && frameTooLong())
        response.fault = FrameFault::TooLong;
    if (response.valid && inFlight_ && !responseMatches(response, inFlight_->request)) {
        response.valid = false;
        response.fault = FrameFault::NotForRequest;
        counters_.lastError = "answer did not belong to " + inFlight_->diagnostic;
    } else if (!response.valid) {
        counters_.lastError =
            "invalid answer to " + (inFlight_ ? inFlight_->diagnostic : std::string("a request"));
    }
    if (!response.valid) {
        ++counters_.badFrames;
        ++counters_.unansweredInARow;
        reportEnd(TransactionOutcome::BadFrame, response.fault, response.bytes);
        transactionLost();
        holdLine();
        return;
    }
    ++counters_.answers;
    counters_.unansweredInARow = 0;
    const std::uint8_t function = response.function();
    reportEnd(function & kExceptionBit ? TransactionOutcome::Exception : TransactionOutcome::Answer,
              FrameFault::None, response.bytes);
    if (inFlight_ && inFlight_->job) {
        jobAnswered(response);
        advance();
        return;
    }
    if (function == 3)
        readAnswered(response);
    else if (function == 6)
        writeEchoed();
    else
        refused(function);
    advance();
}

void TransactionEngine::reportEnd(TransactionOutcome outcome, FrameFault fault,
                                  std::span<const std::uint8_t> message) {
    if (observer_ != nullptr)
        observer_->transactionEnded({outcome, fault, link_.rxBuffer, message});
}

void TransactionEngine::readAnswered(const Response& response) {
    const int count = static_cast<int>(std::min(response.registerValues.size(), link_.registerValues.size()));
    std::copy_n(response.registerValues.begin(), count, link_.registerValues.begin());
    const int step = inFlight_->step;
    link_.parameterReadTries = 0;
    events_.decode(step, link_, link_.registerValues, count);
    applyReadOutcome(step, link_.registerValues, count, link_, program_, events_);
}

void TransactionEngine::writeEchoed() {
    const WriteKind kind = inFlight_->write.value_or(WriteKind::Queued);
    if (link_.programWriteActive && kind == WriteKind::ProgramWord) {
        // The position moves on only when the controller confirmed the word,
        // so a lost word is sent again instead of leaving a gap.
        ++link_.programWritePos;
        link_.programTries = 0;
        const bool done = link_.programWritePos >= kProgramWordCount;
        if (done) {
            link_.programWriteActive = false;
            link_.writePending = writesWaiting(link_);
            link_.programWritePos = 0;
        }
        events_.programWriteProgress(done ? 100 : link_.programWritePos * 100 / kProgramWordCount, done);
        return;
    }
    if (kind == WriteKind::Queued)
        link_.writes.popFront();
    link_.writePending = writesWaiting(link_);

    if (link_.settingsWordPending && kind == WriteKind::SettingsWord) {
        link_.settingsWordPending = false;
        events_.settingsWordAcknowledged();
        link_.closeResetPending = true;
        events_.requestDisconnect();
        return;
    }
    // Each echo is told by the write it answers: a flag raised by a newer edit while this echo
    // was on its way must not be taken for it, or that edit's first write or key is skipped.
    if (link_.pairWriteActive && kind == WriteKind::PairFirst) {
        link_.pairFirstPending = false;
        link_.writePending = true;
    } else if (link_.pairWriteActive && kind == WriteKind::PairSecond) {
        link_.pairWriteActive = false;
        link_.secretReadRequested = true;
        // A secret read already under way would end the request before it reads the
        // controller's answer to this write: read the secret block again from its start.
        if (link_.iScanStep >= kFirstSecretStep && link_.iScanStep < kLastSecretStep)
            link_.iScanStep = kFirstSecretStep - 1;
    }
    if (link_.tuneMode) {
        if (kind == WriteKind::TuneUnlock) {
            link_.writePending = true;
            link_.pairFirstPending = false;
        } else if (kind == WriteKind::Queued) {
            link_.fullScan = true;
            events_.tuneWriteAcknowledged(inFlight_->request.registerAddress);
        }
    }
}

void TransactionEngine::refused(std::uint8_t function) {
    const bool wasWrite = inFlight_->write.has_value();
    counters_.lastError = "the controller refused " + inFlight_->diagnostic;
    if (function == (6 | kExceptionBit) && wasWrite &&
        inFlight_->request.registerAddress == kTuneCommandRegister) {
        dropInFlightWrite();
        link_.fullScan = true;
        return;
    }
    // A refused settings word is dropped and reported: sent again it would be refused again, and
    // nothing else would go out.
    if (wasWrite && *inFlight_->write == WriteKind::SettingsWord) {
        dropInFlightWrite();
        return;
    }
    if (link_.settingsWordPending)
        return;
    if (!wasWrite && isProgramRead()) {
        failProgramTransfer(ProgramTransfer::Read, TransferFailure::Refused);
        return;
    }
    // Only the write that was refused is dropped: writes queued meanwhile stay.
    if (wasWrite)
        dropInFlightWrite();
    // The scan starts again with a whole pass.
    link_.iScanStep = 0;
    link_.refreshPass = true;
    link_.writtenDuringPass = false;
}

void TransactionEngine::dropInFlightWrite() {
    switch (*inFlight_->write) {
    case WriteKind::Queued:
        link_.writes.popFront();
        break;
    case WriteKind::ProgramWord:
        failProgramTransfer(ProgramTransfer::Write, TransferFailure::Refused);
        break;
    case WriteKind::SettingsWord:
        link_.settingsWordPending = false;
        break;
    case WriteKind::PairFirst:
    case WriteKind::PairSecond:
        link_.pairWriteActive = false;
        link_.pairFirstPending = false;
        break;
    case WriteKind::TuneUnlock:
        link_.pairFirstPending = false;
        break;
    case WriteKind::Job: // ended by its exception before this is reached
        break;
    }
    link_.writePending = writesWaiting(link_);
}

bool TransactionEngine::isProgramRead() const {
    return inFlight_ && !inFlight_->write && !inFlight_->job && link_.programReadActive &&
           link_.iScanStep >= kFirstProgramStep && link_.iScanStep <= kLastProgramStep;
}

// The answer to the request in flight is lost or broken: whatever asked for it is asked again or
// given up.
void TransactionEngine::transactionLost() {
    programTransactionLost();
    parameterReadLost();
    jobLost();
}

void TransactionEngine::programTransactionLost() {
    const bool programWord =
        inFlight_ && inFlight_->write == WriteKind::ProgramWord && link_.programWriteActive;
    const bool programRead = isProgramRead();
    if (!programWord && !programRead)
        return;
    if (++link_.programTries >= kProgramTries) {
        failProgramTransfer(programWord ? ProgramTransfer::Write : ProgramTransfer::Read,
                            TransferFailure::NoAnswer);
        return;
    }
    // An upload word is sent again by itself (its position moves only on the echo); a read block
    // is asked again by stepping back onto it.
    if (programRead)
        --link_.iScanStep;
}

bool TransactionEngine::jobInFlightIsFront() const {
    if (!inFlight_ || !inFlight_->job || link_.jobs.empty())
        return false;
    const Request& front = link_.jobs.front();
    const Request& sent = inFlight_->request;
    return front.function == sent.function && front.registerAddress == sent.registerAddress &&
           front.countOrValue == sent.countOrValue;
}

void TransactionEngine::jobAnswered(const Response& response) {
    if (!jobInFlightIsFront())
        return;
    JobResult result;
    if (response.function() == static_cast<std::uint8_t>(FunctionCode::ReadHoldingRegisters)) {
        result.words = response.registerValues;
    } else if (response.function() == static_cast<std::uint8_t>(FunctionCode::WriteSingleRegister)) {
        result.words = {inFlight_->request.countOrValue};
    } else {
        result.failure = JobFailure::Refused;
        result.exceptionCode = response.bytes.size() > 2 ? response.bytes[2] : 0;
        counters_.lastError = "the controller refused " + inFlight_->diagnostic;
    }
    link_.jobs.finishFront(result);
}

void TransactionEngine::jobLost() {
    if (!jobInFlightIsFront() || !link_.jobs.frontLost())
        return;
    JobResult result;
    result.failure = JobFailure::NoAnswer;
    link_.jobs.finishFront(result);
}

void TransactionEngine::parameterReadLost() {
    const bool parameterRead = inFlight_ && !inFlight_->write && inFlight_->step >= kFirstParameterStep &&
                               inFlight_->step <= kLastParameterStep;
    if (!parameterRead || link_.iScanStep != inFlight_->step)
        return;
    if (++link_.parameterReadTries >= kParameterReadTries) {
        link_.parameterReadTries = 0;
        return;
    }
    --link_.iScanStep; // the schedule's next read is the same step
}

void TransactionEngine::failProgramTransfer(ProgramTransfer transfer, TransferFailure why) {
    const int position = transfer == ProgramTransfer::Write ? link_.programWritePos : link_.iScanStep;
    stopProgramTransfer(link_, transfer);
    events_.programTransferFailed(transfer, position, why);
}

void stopProgramTransfer(LinkState& link, ProgramTransfer transfer) {
    link.programTries = 0;
    if (transfer == ProgramTransfer::Write) {
        link.programWriteActive = false;
        link.programWritePos = 0;
        link.writePending = writesWaiting(link);
    } else {
        link.programReadActive = false;
        link.programBlocksRead = 0;
    }
}

} // namespace qlx8::modbus
