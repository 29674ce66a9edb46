#include "modbus/sync_client.h"

#include "modbus/response_match.h"
#include "modbus/transaction_engine.h"
#include "serial/serial_error.h"
#include "serial/tick_clock.h"

#include <array>
#include <stdexcept>

namespace qlx8::modbus {

namespace {

constexpr char kLineFeed = '\n';
constexpr std::uint8_t kExceptionBit = 0x80;
constexpr std::size_t kUnknownRtuLength = 0;
// The most registers one function 03 answer can carry.
constexpr std::uint8_t kMaxReadCount = 125;
// Beyond the port's own timer: how long an attempt may wait for any notification at all
// before the client stops waiting, so a dead dispatcher cannot hang it.
constexpr std::chrono::milliseconds kDeliveryGrace{3000};
constexpr std::chrono::milliseconds kPumpSlice{50};

// The RTU length of an answer from its first three bytes, or unknown (the frame then ends by
// silence).
std::size_t rtuLengthOf(const std::string& received) {
    const auto function = static_cast<std::uint8_t>(received[1]);
    if (function == 3)
        return static_cast<std::uint8_t>(received[2]) + 5u;
    if (function == 6)
        return 8;
    if ((function & kExceptionBit) != 0)
        return 5;
    return kUnknownRtuLength;
}

std::string describe(const Request& request) {
    const bool read = request.function == FunctionCode::ReadHoldingRegisters;
    return (read ? "read of " + std::to_string(request.countOrValue) + " register(s) at "
                 : "write of " + std::to_string(request.countOrValue) + " to ") +
           std::to_string(request.registerAddress);
}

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

std::string_view exceptionMeaning(std::uint8_t code) {
    static constexpr std::array<std::string_view, 12> kMeanings{
        "unknown exception",  "illegal function",         "illegal data address",
        "illegal data value", "server device failure",    "acknowledge",
        "server device busy", "negative acknowledge",     "memory parity error",
        "unknown exception",  "gateway path unavailable", "gateway target device failed to respond",
    };
    return code < kMeanings.size() ? kMeanings[code] : kMeanings[0];
}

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

SyncClient::SyncClient(serial::ComPort& port, NotificationPump pump, SyncClientOptions options)
    : port_(port), pump_(std::move(pump)), options_(options) {
    timer_ = port_.CreateTimeoutTimer();
    port_.OnTrigger = [this](std::uint16_t msg, std::uint16_t handle, std::uint16_t data) {
        if (msg == serial::kTriggerDataAvailable)
            dataAvailable(data);
        else if (msg == serial::kTriggerTimerExpired && handle == timer_ && awaiting_)
            timedOut_ = true;
    };
    port_.OnDeviceLost = [this](const std::string& device) {
        lost_ = true;
        lostDevice_ = device;
    };
    port_.OnPortClose = [this] { lost_ = true; };
}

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
    for (std::size_t i = 3; i + 1 < bytes.size(); i += 2)
        result.values.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    return result;
}

std::optional<ClientError> SyncClient::write(std::uint16_t registerAddress, std::uint16_t value) {
    return transact({FunctionCode::WriteSingleRegister, registerAddress, value}).error;
}

SyncClient::Outcome SyncClient::transact(const Request& request) {
    const Frame frame = buildRequest(request, options_.stationAddress, options_.mode);
    Outcome outcome;
    for (int attempt = 0; attempt <= options_.retries; ++attempt) {
        outcome = this->attempt(request, frame);
        if (!outcome.error)
            return outcome;
        if (outcome.error->failure == ClientFailure::Exception ||
            outcome.error->failure == ClientFailure::PortLost)
            break;
    }
    outcome.error->detail =
        describe(request) + (outcome.error->detail.empty() ? "" : ": " + outcome.error->detail);
    return outcome;
}

SyncClient::Outcome SyncClient::attempt(const Request& request, const Frame& frame) {
    if (lost_)
        return {{}, ClientError{ClientFailure::PortLost, 0, lostDevice_}};
    received_.clear();
    timedOut_ = false;
    try {
        // A late answer to an earlier attempt must not be taken for this one's.
        port_.DiscardInput();
        awaiting_ = true;
        port_.SendText(frame);
        port_.ArmTimeoutTimer(timer_, timeoutTicks(), true);
    } catch (const serial::SerialError& error) {
        awaiting_ = false;
        lost_ = true;
        return {{}, ClientError{ClientFailure::PortLost, 0, error.what()}};
    }
    const auto guard = std::chrono::steady_clock::now() + options_.timeout + kDeliveryGrace;
    const auto finished = [this] { return lost_ || timedOut_ || frameEnded(); };
    while (!finished() && std::chrono::steady_clock::now() < guard)
        pump_(finished, kPumpSlice);
    awaiting_ = false;
    if (lost_)
        return {{}, ClientError{ClientFailure::PortLost, 0, lostDevice_}};
    try {
        port_.ArmTimeoutTimer(timer_, 0, false);
    } catch (const serial::SerialError& error) {
        lost_ = true;
        return {{}, ClientError{ClientFailure::PortLost, 0, error.what()}};
    }
    if (received_.empty())
        return {{}, ClientError{ClientFailure::NoAnswer, 0, {}}};
    Response response = validateResponse(received_, options_.mode, options_.stationAddress);
    if (!responseMatches(response, request))
        return {{},
                ClientError{ClientFailure::BadFrame, 0, "received " + printable(received_, options_.mode)}};
    if ((response.function() & kExceptionBit) != 0)
        return {{}, ClientError{ClientFailure::Exception, response.bytes[2], {}}};
    return {std::move(response), {}};
}

void SyncClient::dataAvailable(std::uint16_t count) {
    if (!awaiting_ || frameEnded()) {
        // Bytes nobody asked for (a late answer, line noise): consume them.
        for (std::uint16_t i = 0; i < count; ++i)
            port_.ReadByte();
        return;
    }
    port_.ArmTimeoutTimer(timer_, timeoutTicks(), true);
    for (std::uint16_t i = 0; i < count && !frameEnded(); ++i)
        received_.push_back(static_cast<char>(port_.ReadByte()));
}

bool SyncClient::frameEnded() const {
    if (options_.mode == Mode::Ascii) {
        return (!received_.empty() && received_.back() == kLineFeed) ||
               received_.size() > static_cast<std::size_t>(kMaxAsciiFrame);
    }
    if (received_.size() > static_cast<std::size_t>(kMaxRtuFrame))
        return true;
    if (received_.size() < 3)
        return false;
    const std::size_t expected = rtuLengthOf(received_);
    return expected != kUnknownRtuLength && received_.size() >= expected;
}

std::uint32_t SyncClient::timeoutTicks() const {
    const auto ticks =
        (options_.timeout + serial::kTickLength - std::chrono::milliseconds(1)) / serial::kTickLength;
    return static_cast<std::uint32_t>(std::max<std::int64_t>(1, ticks));
}

} // namespace qlx8::modbus
