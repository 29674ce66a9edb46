/*
 * SyncClient sends one Modbus request at a time over a ComPort and blocks the caller until that
 * request's answer or failure is known. The constructor routes the port's data, timer and loss
 * notifications into a LineDiscipline. The discipline hands each finished attempt to end_, and the
 * port callbacks set the shared lost_ flag. transact builds the frame once and repeats attempt.
 * Each attempt waits for the line to fall quiet, sends, then pumps notifications until end_ is
 * filled, lost_ is set or the time runs out. Observers hear of each attempt through reportSent and
 * reportEnd.
 */
#include "modbus/sync_client.h"

#include "modbus/modbus_codes.h"

#include "serial/serial_error.h"
#include "serial/tick_clock.h"

#include <array>
#include <stdexcept>

namespace qlx8::modbus {

namespace {

// The most registers one function 03 answer can carry.
constexpr std::uint8_t kMaxReadCount = 125;
// Beyond the port's own timer: how long an attempt may wait for any notification at all
// before the client stops waiting, so a dead dispatcher cannot hang it.
constexpr std::chrono::milliseconds kDeliveryGrace{3000};

// A read names its count and address, e.g. "read of 2 register(s) at 4096"; a write names the
// value, since countOrValue holds the value for function 06.
std::string describe(const Request& request) {
    const bool read = request.function == FunctionCode::ReadHoldingRegisters;
    return (read ? "read of " + std::to_string(request.countOrValue) + " register(s) at "
                 : "write of " + std::to_string(request.countOrValue) + " to ") +
           std::to_string(request.registerAddress);
}

// In ASCII mode CR and LF are dropped and any byte outside the printable range shows as '?'. Other
// modes give each byte through byteToHex, joined by single spaces.
std::string printable(const std::string& bytes, Mode mode) {
    if (mode == Mode::Ascii) {
        std::string text;
        for (const char c : bytes)
            if (c != '\r' && c != '\n')
                text.push_back(c >= ' ' && c <= '~' ? c : '?');
        return text;
    }
    std::string text;
    for (const char c : bytes)
        text += (text.empty() ? "" : " ") + byteToHex(static_cast<std::uint8_t>(c));
    return text;
}

} // namespace

// The detail, when there is one, is appended in parentheses after the fixed text.
std::string ClientError::message() const {
    std::string text;
    switch (failure) {
    case ClientFailure::NoAnswer:
        text = "no answer from the controller";
        break;
    case ClientFailure::BadFrame:
        text = "damaged or foreign answer from the controller";
        break;
    case ClientFailure::Exception:
        text = "the controller refused the request: exception " + std::to_string(exceptionCode) + " (" +
               std::string(exceptionMeaning(exceptionCode)) + ")";
        break;
    case ClientFailure::PortLost:
        text = "the serial port went away";
        break;
    }
    return detail.empty() ? text : text + " (" + detail + ")";
}

// The discipline gets no ready callback, because nothing here reacts to the line becoming free;
// attempt polls ready() instead. Its end callback only stores the end in end_, which attempt waits
// on.
SyncClient::SyncClient(serial::ComPort& port, NotificationPump pump, SyncClientOptions options)
    : port_(port), pump_(std::move(pump)), options_(options),
      discipline_(
          port, line_, [this](const LineEnd& end) { end_ = end; }, nullptr) {
    discipline_.setTimer(port_.CreateTimeoutTimer());
    discipline_.onStray([this](const Frame& frame) {
        if (observer_ != nullptr)
            observer_->strayFrame(frame, line_.mode);
    });
    port_.OnTrigger = [this](std::uint16_t msg, std::uint16_t, std::uint16_t data) {
        if (msg == serial::kTriggerDataAvailable)
            discipline_.dataAvailable(data);
        else if (msg == serial::kTriggerTimerExpired)
            discipline_.timerExpired();
    };
    port_.OnDeviceLost = [this](const std::string& device) {
        lost_ = true;
        lostDevice_ = device;
    };
    port_.OnPortClose = [this] { lost_ = true; };
}

// Each handler captures this, so all three are cleared; a notification arriving after destruction
// would otherwise reach a destroyed client.
SyncClient::~SyncClient() {
    port_.OnTrigger = nullptr;
    port_.OnDeviceLost = nullptr;
    port_.OnPortClose = nullptr;
}

ReadResult SyncClient::read(std::uint16_t registerAddress, std::uint8_t count) {
    if (count == 0 || count > kMaxReadCount)
        throw std::invalid_argument("a read takes 1 to 125 registers");
    ReadResult result;
    Outcome outcome = transact({FunctionCode::ReadHoldingRegisters, registerAddress, count});
    if (outcome.error) {
        result.error = std::move(outcome.error);
        return result;
    }
    // The codec keeps at most 16 words of an answer; longer reads take the words from its bytes.
    const std::vector<std::uint8_t>& bytes = outcome.response->bytes;
    // The words start after station, function and byte count, two bytes each, high byte first: 00
    // 0A 01 F4 gives 10 and 500.
    for (std::size_t i = 3; i + 1 < bytes.size(); i += 2)
        result.values.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    return result;
}

std::optional<ClientError> SyncClient::write(std::uint16_t registerAddress, std::uint16_t value) {
    // A write's answer is a copy of the request, as an echoing adapter's echo is: which one came can
    // be told only once the line has shown whether it echoes. A read of the same register shows it,
    // whatever the controller answers (a refusal as well).
    if (line_.knowledge.echo == AdapterEcho::Unknown && options_.mode != Mode::Tcp) {
        // The probe's answer is thrown away; only what it teaches the line about echo matters,
        // unless the port went away.
        const Outcome probe = transact({FunctionCode::ReadHoldingRegisters, registerAddress, 1});
        if (probe.error && probe.error->failure == ClientFailure::PortLost)
            return probe.error;
    }
    return transact({FunctionCode::WriteSingleRegister, registerAddress, value}).error;
}

SyncClient::Outcome SyncClient::transact(const Request& request) {
    const Frame frame = buildRequest(request, options_.stationAddress, options_.mode);
    Outcome outcome;
    // With retries = 2 this makes up to three attempts. An exception or a lost port ends the loop
    // at once, since repeating cannot change either.
    for (int attempt = 0; attempt <= options_.retries; ++attempt) {
        outcome = this->attempt(request, frame);
        if (!outcome.error)
            return outcome;
        if (outcome.error->failure == ClientFailure::Exception ||
            outcome.error->failure == ClientFailure::PortLost)
            break;
    }
    // The request is put in front of any detail, so the message says which request failed.
    outcome.error->detail =
        describe(request) + (outcome.error->detail.empty() ? "" : ": " + outcome.error->detail);
    return outcome;
}

void SyncClient::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // Checking lost_ here makes the pump return as soon as the port goes away, whatever `done`
    // says.
    const auto finished = [&] { return lost_ || done(); };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto left = limit;
    do {
        pump_(finished, left);
        // The pump may return before its slice is over, so the loop recomputes the time left.
        // Rounding up keeps a remainder under one millisecond from counting as zero and ending the
        // wait early.
        left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    } while (!finished() && left > std::chrono::milliseconds(0));
}

SyncClient::Outcome SyncClient::attempt(const Request& request, const Frame& frame) {
    if (lost_)
        return {{}, ClientError{ClientFailure::PortLost, 0, lostDevice_}};
    // A late answer to an earlier attempt, a duplicate or noise must have passed, and the line
    // have fallen quiet, before the request goes out.
    pumpUntil([this] { return discipline_.ready(); }, 2 * discipline_.lateAnswerGuard() + kDeliveryGrace);
    if (lost_)
        return {{}, ClientError{ClientFailure::PortLost, 0, lostDevice_}};
    if (!discipline_.ready())
        return {{}, ClientError{ClientFailure::NoAnswer, 0, "the line did not fall quiet"}};
    // Clearing end_ first means the wait below can only see how this attempt ended.
    end_.reset();
    try {
        discipline_.send(request, options_.stationAddress, options_.mode, frame, timeoutTicks(),
                         timeoutTicks(), options_.holdAfterSilence);
    } catch (const serial::SerialError& error) {
        // A send failure marks the port lost for good, so every later request fails at once.
        lost_ = true;
        return {{}, ClientError{ClientFailure::PortLost, 0, error.what()}};
    }
    reportSent(request, line_.frame);
    const auto answerTime = line_.answerTicks * serial::kTickLength;
    pumpUntil([this] { return end_.has_value(); }, answerTime + kDeliveryGrace);
    if (lost_)
        return {{}, ClientError{ClientFailure::PortLost, 0, lostDevice_}};
    // If the discipline never reported an end, the line is closed so it does not stay waiting for
    // this attempt.
    if (!end_) {
        reportEnd(TransactionOutcome::TimedOut, FrameFault::None, {});
        LineDiscipline::close(line_);
        return {{}, ClientError{ClientFailure::NoAnswer, 0, {}}};
    }
    reportEnd(end_->outcome, end_->fault,
              end_->outcome == TransactionOutcome::TimedOut
                  ? std::span<const std::uint8_t>()
                  : std::span<const std::uint8_t>(end_->response.bytes));
    const std::string received = printable(line_.received, options_.mode);
    switch (end_->outcome) {
    case TransactionOutcome::TimedOut:
        return {{}, ClientError{ClientFailure::NoAnswer, 0, received.empty() ? "" : "received " + received}};
    case TransactionOutcome::BadFrame:
        return {{}, ClientError{ClientFailure::BadFrame, 0, "received " + received}};
    case TransactionOutcome::Exception:
        // An exception answer carries its code in the byte after the function code.
        return {{}, ClientError{ClientFailure::Exception, end_->response.bytes[2], {}}};
    case TransactionOutcome::Answer:
        break;
    }
    return {std::move(end_->response), {}};
}

void SyncClient::reportSent(const Request& request, const Frame& frame) const {
    if (observer_ == nullptr)
        return;
    // Writes are marked as jobs, so observers can tell them from reads.
    Outgoing outgoing{request, {}, describe(request), 0, true};
    if (request.function == FunctionCode::WriteSingleRegister)
        outgoing.write = WriteKind::Job;
    observer_->requestSent(outgoing, frame, options_.mode);
}

void SyncClient::reportEnd(TransactionOutcome outcome, FrameFault fault,
                           std::span<const std::uint8_t> message) const {
    if (observer_ != nullptr)
        observer_->transactionEnded(
            {outcome, fault, line_.received, message, line_.echoRemoved, &line_.knowledge});
}

std::uint32_t SyncClient::timeoutTicks() const {
    // This is a ceiling division to whole ticks with a minimum of one: a timeout of two and a half
    // ticks gives 3, and a zero timeout gives 1.
    const auto ticks =
        (options_.timeout + serial::kTickLength - std::chrono::milliseconds(1)) / serial::kTickLength;
    return static_cast<std::uint32_t>(std::max<std::int64_t>(1, ticks));
}

} // namespace qlx8::modbus
