#pragma once

#include "modbus/frame_codec.h"
#include "modbus/request_builder.h"
#include "serial/com_port.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qlx8::modbus {

// Frames that no response may outgrow: a longer one is noise and is dropped.
inline constexpr int kMaxAsciiFrame = 513;
inline constexpr int kMaxRtuFrame = 256;
inline constexpr int kMaxMbapFrame = static_cast<int>(kMbapHeaderLength + kMaxMbapMessage);

// How a transaction ended.
enum class TransactionOutcome {
    Answer,    // the answer to the request
    Exception, // the controller refused the request with an exception code
    TimedOut,  // nothing (or, in ASCII, no whole frame) came in time
    BadFrame,  // something came that cannot be the answer
};

// Whether the adapter hears its own transmission (many RS-485 adapters do).
enum class AdapterEcho { Unknown, Echoes, None };

// What this connection has shown of the controller and the adapter. Learned
// anew for every connection: another controller may answer on the same port.
struct LineKnowledge {
    // The longest the controller took from the end of a request to the first
    // byte of its answer; negative while no answer has been timed.
    std::chrono::milliseconds slowestAnswer{-1};
    // Raised when an answer came after its time-out; 0 while none did.
    std::chrono::milliseconds learnedTimeout{0};
    AdapterEcho echo = AdapterEcho::Unknown;
};

enum class LinePhase {
    Idle,     // the line may carry a request
    Awaiting, // a request is out, its answer is collected
    Holding,  // after a time-out, a bad frame or stray bytes: waiting for the line to fall quiet
};

// The request on the line and what has come for it.
struct LineState {
    LinePhase phase = LinePhase::Idle;
    Request request;
    Frame frame;                 // the request as sent
    Mode mode = Mode::Ascii;     // the framing of the request in flight
    std::uint8_t station = 1;    // where it went
    std::string received;        // what came for it, an echo of the request removed
    std::size_t echoMatched = 0; // bytes of the request's echo seen so far
    bool echoPossible = false;   // what came so far may still be the request's echo
    bool echoRemoved = false;    // the adapter's echo of this request was taken out
    int expectedLength = 0;      // RTU, TCP: the answer's length once its function code or header gives it
    std::uint16_t transactionId = 0;               // TCP: the id of the last request sent
    std::uint32_t answerTicks = 0;                 // the time-out of the answer's first byte, from sending
    std::uint32_t byteTicks = 0;                   // the time-out of each further byte
    std::chrono::milliseconds answerTimeBegins{0}; // when the request has left the wire
    std::chrono::milliseconds timerDue{0};         // when the armed time-out should run out
    bool lateNoticeGraced = false; // a time-out whose notice came late was given one more tick
    int heldBytes = 0;             // bytes thrown away by the hold under way
    bool learnFromHold = false;    // the hold follows a silent time-out: what comes is the late answer
    bool holdAfterSilence = true;  // a time-out with nothing heard holds the line (see send)
    // TCP: the request that last timed out with nothing heard, whose answer may still come, and when
    // its answer time began.
    std::optional<std::uint16_t> lateTransaction;
    std::chrono::milliseconds lateAnswerTimeBegins{0};
    LineKnowledge knowledge;
};

// How a request on the line ended.
struct LineEnd {
    TransactionOutcome outcome = TransactionOutcome::TimedOut;
    FrameFault fault = FrameFault::None; // for BadFrame: where the frame failed
    Response response;                   // for Answer and Exception: the accepted answer
};

// One request at a time on a Modbus line, from sending it to its accepted
// answer; the one piece of code both ways onto the link (the scan engine and
// the synchronous client) use. It asks the port for the silence an RTU frame
// needs before it (none over a network), frames what comes (ASCII by line feed, RTU
// by the length its function code gives, or silence where the port shows
// it; TCP by the length in the MBAP header), removes an echoing adapter's
// copy of the request, validates the frame and checks it answers the request
// in flight.
//
// After a time-out, a bad frame or bytes nobody asked for, the line is held
// until it has been quiet for the late-answer guard, throwing away what
// comes: an answer that comes late can then never be taken for the answer to
// the next request (in RTU it would be whenever the byte counts agree). A
// late answer that comes during the hold teaches the time-out: the next
// requests wait long enough for this controller.
//
// In TCP every request carries a new transaction id, and only a frame with
// the id of the request in flight can answer it: any other is a stray,
// thrown away whole (its header gives its length, so the stream stays in
// step) and reported, while the wait for the answer goes on to its time-out.
// So a time-out with nothing heard needs no hold there, and a late answer
// that comes as a stray teaches the time-out as it would in a hold. A partly
// received frame at a time-out, or a header that cannot be one, leaves the
// stream out of step: the line is held as in RTU.
class LineDiscipline {
public:
    // `ended` is told how each request ended; `ready` when a hold is over and
    // the line may carry the next request. Either may send the next request.
    LineDiscipline(serial::ComPort& port, LineState& state, std::function<void(const LineEnd&)> ended,
                   std::function<void()> ready);

    // Who is told of each stray frame (TCP: another transaction's), thrown away whole.
    void onStray(std::function<void(const Frame&)> stray) { stray_ = std::move(stray); }

    // The port's timer this line arms (created by the caller, kept across connections).
    void setTimer(std::uint16_t handle) { timer_ = handle; }
    // A new connection: nothing in flight, nothing learned (transaction ids count on).
    static void startConnection(LineState& state);
    // The link ended: nothing is awaited or held any more.
    static void close(LineState& state);

    // Sends `request` to `station` as `frame` (in TCP with the next transaction
    // id stamped in). The answer's first byte must come within `baseTimeout`
    // ticks of the request leaving the wire (longer when the controller has
    // shown it needs it, and by the port's round trip over a network); each
    // further byte within `byteTimeout`. In TCP the whole answer must come
    // within the first byte's time. Without `holdAfterSilence` (asking who
    // answers at an address, where silence is the common answer) a time-out
    // with nothing heard leaves the line ready at once, what comes late being
    // held off as any stray bytes are; and once the line has shown how long its
    // controllers take, the wait is three times the slowest answer seen (at
    // least 150 ms), if that is shorter.
    void send(const Request& request, std::uint8_t station, Mode mode, const Frame& frame,
              std::uint32_t baseTimeout, std::uint32_t byteTimeout, bool holdAfterSilence = true);

    // The component's notifications.
    void dataAvailable(std::uint16_t count);
    void timerExpired();

    bool ready() const { return state_.phase == LinePhase::Idle; }
    const LineState& state() const { return state_; }
    // The hold after a failure: quiet for this long before the next request.
    std::chrono::milliseconds lateAnswerGuard() const;

private:
    void collect(std::uint8_t byte);
    bool strayOfAnotherTransaction();
    void collectStrays(std::uint16_t count);
    void learnLateAnswer(std::chrono::milliseconds answerTimeBegan);
    void echoComplete();
    void takeAsAnswer(std::uint8_t byte);
    bool frameComplete() const;
    bool frameTooLong() const;
    void endAnswer();
    void timedOut();
    void hold(bool learnFromLateAnswer, std::uint32_t extraTicks);
    void held(std::uint16_t count);
    void release();
    void noteAnswerStart();
    void arm(std::uint32_t ticks);
    void finish(const LineEnd& end);

    serial::ComPort& port_;
    LineState& state_;
    std::function<void(const LineEnd&)> ended_;
    std::function<void()> ready_;
    std::function<void(const Frame&)> stray_;
    std::uint16_t timer_ = 0;
    bool armed_ = false; // the timer was armed while an end was reported
};

// What the line has shown that a user should know, in words ("the controller answers in about
// 300 ms", "the adapter echoes what is sent"); empty when nothing out of the ordinary.
std::string describeLine(const LineKnowledge& knowledge);

// Bits of one character at the port's line settings (bitsPerCharacter of frame_gap.h).
std::uint64_t portBitsPerCharacter(const serial::ComPort& port);

} // namespace qlx8::modbus
