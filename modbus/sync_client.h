#pragma once

#include "modbus/frame_codec.h"
#include "modbus/line_discipline.h"
#include "modbus/request_builder.h"
#include "modbus/transaction_observer.h"
#include "serial/com_port.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::modbus {

// How the synchronous client reaches the controller.
struct SyncClientOptions {
    std::uint8_t stationAddress = 1;
    Mode mode = Mode::Ascii;
    // How long to wait for the first byte of an answer, and for the next byte after one.
    std::chrono::milliseconds timeout{1000};
    // Further attempts after a request got no answer or a damaged one.
    int retries = 2;
    // Whether an attempt that heard nothing holds the line for a late answer before the next
    // request (see LineDiscipline::send); not while asking who answers at each address.
    bool holdAfterSilence = true;
};

enum class ClientFailure {
    NoAnswer,  // silence until the time-out, on every attempt
    BadFrame,  // an answer came, but its checksum, station or shape was wrong on the last attempt
    Exception, // the controller refused the request with an exception code
    PortLost,  // the device vanished or the port closed
};

struct ClientError {
    ClientFailure failure = ClientFailure::NoAnswer;
    std::uint8_t exceptionCode = 0; // for Exception
    std::string detail;             // the request, the device, what arrived
    std::string message() const;
};

struct ReadResult {
    std::vector<std::uint16_t> values;
    std::optional<ClientError> error;
    bool ok() const { return !error.has_value(); }
};

// Runs the port's notifications on the calling thread until `done()` holds or about `slice`
// passed. Only the notifications change what `done()` looks at, so between them the pump may sleep
// until the next one comes: over TSerialPort it waits on its dispatcher's descriptors (the port's
// input and the posting event its timers' expiries come by); over an in-memory port it moves
// virtual time on.
using NotificationPump =
    std::function<void(const std::function<bool()>& done, std::chrono::milliseconds slice)>;

// One request at a time, waiting for its answer, through the scan engine's line discipline (framing,
// echo removal, validation, matching, the hold after a failure, the learned time-out) on the port's
// own timer, with a number of retries. For tools without an event loop. The port must be open; the
// client takes over its notifications while it lives.
class SyncClient {
public:
    SyncClient(serial::ComPort& port, NotificationPump pump, SyncClientOptions options);
    ~SyncClient();
    SyncClient(const SyncClient&) = delete;
    SyncClient& operator=(const SyncClient&) = delete;

    // Function 03: `count` registers from `registerAddress`; a count outside 1..125 throws
    // std::invalid_argument.
    ReadResult read(std::uint16_t registerAddress, std::uint8_t count);
    // Function 06, confirmed by the controller's echo. Nothing on success.
    std::optional<ClientError> write(std::uint16_t registerAddress, std::uint16_t value);

    const SyncClientOptions& options() const { return options_; }
    void setOptions(const SyncClientOptions& options) { options_ = options; }
    // Whether the device vanished; every later request then fails with PortLost at once.
    bool portLost() const { return lost_; }
    // What the line has shown of the controller and the adapter.
    const LineKnowledge& lineKnowledge() const { return line_.knowledge; }
    // Who is told of each attempt as it goes out and of how it ended; nullptr when no one watches.
    void setObserver(TransactionObserver* observer) { observer_ = observer; }

private:
    struct Outcome {
        std::optional<Response> response;
        std::optional<ClientError> error;
    };

    Outcome transact(const Request& request);
    Outcome attempt(const Request& request, const Frame& frame);
    void reportSent(const Request& request, const Frame& frame) const;
    void reportEnd(TransactionOutcome outcome, FrameFault fault, std::span<const std::uint8_t> message) const;
    // Pumps notifications until `done()` holds, the port is lost, or `limit` passed.
    void pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    std::uint32_t timeoutTicks() const;

    serial::ComPort& port_;
    NotificationPump pump_;
    SyncClientOptions options_;
    bool lost_ = false;
    std::string lostDevice_;
    LineState line_;
    LineDiscipline discipline_;
    std::optional<LineEnd> end_; // how the attempt in flight ended
    TransactionObserver* observer_ = nullptr;
};

} // namespace qlx8::modbus
