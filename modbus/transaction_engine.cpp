#include "modbus/transaction_engine.h"

#include "modbus/link_operations.h"
#include "modbus/modbus_codes.h"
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
// A Modbus TCP gateway asks the controller on its own serial line, at a baud rate it does not tell.
constexpr std::uint16_t kTcpResponseTicks = 10;
constexpr int kTimedOutStatus = 14;
// The tune window's function items, one option per bit. A refused write to it is dropped and a
// full pass follows, without starting the scan over.
constexpr std::uint16_t kFunctionItemsRegister = 0x4824;
constexpr auto kFirstPollDelay = std::chrono::milliseconds(500);
constexpr auto kTimeoutPause = std::chrono::milliseconds(1000);

} // namespace

std::uint16_t responseTicksFor(const LinkSettings& settings) {
    if (settings.mode == Mode::Ascii)
        return kAsciiResponseTicks;
    if (settings.mode == Mode::Tcp)
        return kTcpResponseTicks;
    return settings.baudIndex <= 1 ? kSlowRtuResponseTicks : kFastRtuResponseTicks;
}

TransactionEngine::TransactionEngine(LinkState& link, serial::ComPort& port, LinkEvents& events,
                                     model::ProgramData& program, WindowTimer& timer1, WindowTimer& timer2,
                                     const LinkSettings& settings)
    : link_(link), port_(port), events_(events), program_(program), timer1_(timer1), timer2_(timer2),
      settings_(settings), schedule_(link, program),
      line_(
          port, link.line, [this](const LineEnd& end) { transactionEnded(end); }, [this] { lineReady(); }) {
    line_.onStray([this](const Frame& frame) {
        ++counters_.strays;
        for (TransactionObserver* observer : observers_)
            observer->strayFrame(frame, link_.line.mode);
    });
}

void TransactionEngine::advance() {
    // While the line is held the schedule is not asked: the step it would choose waits for the
    // end of the hold.
    if (line_.ready())
        send(schedule_.next());
}

void TransactionEngine::send(const Outgoing& outgoing) {
    if (!link_.connected || !line_.ready())
        return;
    const LinkSettings settings = settings_;
    const std::uint8_t station = outgoing.station.value_or(settings.stationAddress);
    const Frame frame = buildRequest(outgoing.request, station, settings.mode);
    countLineTime();
    inFlight_ = outgoing;
    inFlightSince_ = port_.timeNow();
    inFlightStation_ = station;
    events_.showDiagnostic(outgoing.diagnostic);
    ++counters_.requests;
    link_.responseTicks = responseTicksFor(settings);
    line_.send(outgoing.request, station, settings.mode, frame, link_.responseTicks, link_.responseTicks,
               !outgoing.surveying);
    for (TransactionObserver* observer : observers_)
        observer->requestSent(outgoing, link_.line.frame, settings.mode);
}

void TransactionEngine::addObserver(TransactionObserver* observer) {
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void TransactionEngine::removeObserver(TransactionObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void TransactionEngine::SerialPort1Trigger(std::uint16_t msg, std::uint16_t triggerHandle,
                                           std::uint16_t data) {
    if (msg == serial::kTriggerDataAvailable && (!link_.connected || link_.firstPollPending)) {
        // Bytes before the link's first request belong to no request: consumed, so they cannot
        // prefix an answer.
        for (std::uint16_t i = 0; i < data; ++i)
            port_.ReadByte();
    } else if (msg == serial::kTriggerDataAvailable) {
        line_.dataAvailable(data);
    } else if (msg == serial::kTriggerTimerExpired && link_.hasTimeoutTrigger &&
               triggerHandle == link_.timeoutTrigger)
        line_.timerExpired();
}

void TransactionEngine::transactionEnded(const LineEnd& end) {
    switch (end.outcome) {
    case TransactionOutcome::Answer:
    case TransactionOutcome::Exception:
        answered(end.response);
        return;
    case TransactionOutcome::BadFrame:
        ++counters_.badFrames;
        if (!inFlightForAnotherStation()) {
            ++counters_.unansweredInARow;
            counters_.lastError = (end.fault == FrameFault::NotForRequest ? "answer did not belong to "
                                                                          : "invalid answer to ") +
                                  inFlightInWords();
        }
        reportEnd(TransactionOutcome::BadFrame, end.fault, end.response.bytes);
        transactionLost(true);
        return;
    case TransactionOutcome::TimedOut:
        timedOut();
        return;
    }
}

std::string TransactionEngine::inFlightInWords() const {
    return requestWords_ ? requestWords_(inFlight_->request) : inFlight_->diagnostic;
}

void TransactionEngine::timedOut() {
    ++counters_.timeouts;
    // Another controller's silence says nothing of the scan's.
    const bool anotherStation = inFlightForAnotherStation();
    if (!anotherStation) {
        ++counters_.unansweredInARow;
        counters_.lastError = "no answer to " + inFlightInWords();
    }
    // Outside ASCII the scan goes on at once (in TCP the line is not even held), and so does a
    // silent address asked who it is.
    if (link_.line.mode != Mode::Ascii || (anotherStation && inFlight_->surveying)) {
        if (!anotherStation && counters_.unansweredInARow >= kUnansweredBeforeSilence)
            link_.linkStatus = kTimedOutStatus;
        reportEnd(TransactionOutcome::TimedOut);
        transactionLost(false);
        advance();
        return;
    }
    if (!anotherStation) {
        link_.linkStatus = kTimedOutStatus;
        events_.showDiagnostic("Timeout error" + link_.line.frame + " " + link_.line.received);
    }
    reportEnd(TransactionOutcome::TimedOut);
    transactionLost(false);
    // The scan goes on a second later, and only once the line has been quiet for the late-answer
    // guard: what comes meanwhile is thrown away.
    pausing_ = true;
    timer2_.setInterval(kTimeoutPause);
    timer2_.setEnabled(true);
    events_.startTimeoutPause();
}

void TransactionEngine::lineReady() {
    if (!pausing_)
        advance();
}

void TransactionEngine::Timer2Tick() {
    timer2_.setEnabled(false);
    pausing_ = false;
    // A pause that outlived its connection: a new connection's first poll
    // starts its own scan.
    if (!link_.connected || link_.firstPollPending)
        return;
    advance();
}

void TransactionEngine::Timer1Tick() {
    if (link_.connected) {
        if (link_.firstPollPending) {
            timer1_.setInterval(kFirstPollDelay);
            link_.firstPollPending = false;
            LineDiscipline::startConnection(link_.line);
            line_.setTimer(link_.timeoutTrigger);
            pausing_ = false;
            counters_.unansweredInARow = 0;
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

void TransactionEngine::answered(const Response& response) {
    ++counters_.answers;
    const bool anotherStation = inFlightForAnotherStation();
    // An answer in either framing shows on the connection lamp: in RTU the status would otherwise
    // keep an ASCII time-out from before a switch of framing.
    if (!anotherStation) {
        link_.linkStatus = 0;
        counters_.unansweredInARow = 0;
    }
    const std::uint8_t function = response.function();
    reportEnd(function & kExceptionBit ? TransactionOutcome::Exception : TransactionOutcome::Answer,
              FrameFault::None, response.bytes);
    if (inFlight_ && inFlight_->job) {
        jobAnswered(response);
        advance();
        return;
    }
    // The scan's request went to the controller polled before the user switched to another: its
    // answer, a write's echo included, is that controller's and changes nothing here.
    if (anotherStation) {
        advance();
        return;
    }
    if (function == static_cast<std::uint8_t>(FunctionCode::ReadHoldingRegisters))
        readAnswered(response);
    else if (function == static_cast<std::uint8_t>(FunctionCode::WriteSingleRegister))
        writeEchoed();
    else
        refused(function);
    advance();
}

void TransactionEngine::reportEnd(TransactionOutcome outcome, FrameFault fault,
                                  std::span<const std::uint8_t> message) {
    if (observers_.empty())
        return;
    const TransactionEnd end{
        outcome, fault, link_.line.received, message, link_.line.echoRemoved, &link_.line.knowledge};
    for (TransactionObserver* observer : observers_)
        observer->transactionEnded(end);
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
            // The controller takes the key for one write only: a write still waiting gets its own.
            if (!link_.pairWriteActive && !link_.writes.empty())
                link_.pairFirstPending = true;
            link_.fullScan = true;
            events_.tuneWriteAcknowledged(inFlight_->request.registerAddress,
                                          inFlight_->request.countOrValue);
        }
    }
}

void TransactionEngine::refused(std::uint8_t function) {
    const bool wasWrite = inFlight_->write.has_value();
    counters_.lastError = "the controller refused " + inFlightInWords();
    if (wasWrite && link_.tuneMode && *inFlight_->write == WriteKind::Queued)
        events_.tuneWriteRefused(inFlight_->request.registerAddress);
    if (function == (static_cast<std::uint8_t>(FunctionCode::WriteSingleRegister) | kExceptionBit) &&
        wasWrite && inFlight_->request.registerAddress == kFunctionItemsRegister) {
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

// The answer to the request in flight is lost or broken (`damaged`: a damaged frame came): whatever
// asked for it is asked again or given up.
void TransactionEngine::transactionLost(bool damaged) {
    programTransactionLost();
    parameterReadLost();
    jobLost(damaged);
}

bool TransactionEngine::inFlightForAnotherStation() const {
    return inFlight_ && inFlightStation_ != settings_.stationAddress;
}

void TransactionEngine::countLineTime() {
    if (inFlight_)
        link_.backgroundShare.count(
            inFlight_->background,
            std::chrono::duration_cast<std::chrono::microseconds>(port_.timeNow() - inFlightSince_));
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
    const LinkJob& front = link_.jobs.front();
    const Request& sent = inFlight_->request;
    return front.request.function == sent.function && front.request.registerAddress == sent.registerAddress &&
           front.request.countOrValue == sent.countOrValue &&
           front.station.value_or(settings_.stationAddress) == inFlightStation_;
}

void TransactionEngine::jobAnswered(const Response& response) {
    if (!jobInFlightIsFront())
        return;
    JobResult result;
    result.turnaround = port_.timeNow() - inFlightSince_;
    if (response.function() == static_cast<std::uint8_t>(FunctionCode::ReadHoldingRegisters)) {
        result.words = response.registerValues;
    } else if (response.function() == static_cast<std::uint8_t>(FunctionCode::WriteSingleRegister)) {
        result.words = {inFlight_->request.countOrValue};
    } else {
        result.failure = JobFailure::Refused;
        result.exceptionCode = response.bytes.size() > 2 ? response.bytes[2] : 0;
        if (!inFlightForAnotherStation())
            counters_.lastError = "the controller refused " + inFlightInWords();
    }
    link_.jobs.finishFront(result);
}

void TransactionEngine::jobLost(bool damaged) {
    if (!jobInFlightIsFront() || !link_.jobs.frontLost(damaged))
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

} // namespace qlx8::modbus
