#pragma once

#include "modbus/link_events.h"
#include "modbus/link_state.h"
#include "modbus/scan_schedule.h"
#include "modbus/transaction_observer.h"
#include "modbus/window_timer.h"
#include "program_editor/program_data.h"
#include "serial/com_port.h"

#include <functional>
#include <optional>

namespace qlx8::modbus {

// The line settings a request is built with, read when it is built.
struct LinkSettings {
    std::uint8_t stationAddress = 1;
    Mode mode = Mode::Ascii;
    int baudIndex = 2; // 0 = 2400 ... 6 = 115200
};

// What the link has done since connecting, for the status bar.
struct LinkCounters {
    int requests = 0;
    int answers = 0;
    int timeouts = 0;
    int badFrames = 0;
    // Time-outs and bad frames since the last answer or exception.
    int unansweredInARow = 0;
    std::string lastError;
};

// Frames that no response may outgrow: a longer one is noise and is dropped.
inline constexpr int kMaxAsciiFrame = 513;
inline constexpr int kMaxRtuFrame = 256;

// Ends a program read or upload before it is complete (a failure, or the link closed).
void stopProgramTransfer(LinkState& link, ProgramTransfer transfer);

// One Modbus transaction at a time over the serial component: send the
// request the schedule chooses, collect the answer from data-available
// notifications, end it by line feed (ASCII), expected length or silence
// (RTU) or time-out, check it belongs to the request, hand it on, and start
// the next transaction at once. After a time-out or a bad frame the next
// request waits until the line has fallen quiet; after a bad frame also
// until the answer to the request it cut short can no longer arrive.
class TransactionEngine {
public:
    TransactionEngine(LinkState& link, serial::ComPort& port, LinkEvents& events,
                      program_editor::ProgramData& program, WindowTimer& timer1, WindowTimer& timer2,
                      std::function<LinkSettings()> settings);

    // The component's notifications.
    void SerialPort1Trigger(std::uint16_t msg, std::uint16_t triggerHandle, std::uint16_t data);
    // The window timers: Timer1 starts the scan and blinks the lamps; Timer2
    // ends the pause after an ASCII time-out.
    void Timer1Tick();
    void Timer2Tick();

    // Sends what the schedule chooses next.
    void advance();

    const LinkCounters& counters() const { return counters_; }
    void resetCounters() { counters_ = {}; }

    // Who is told of each request and how it ended; nullptr when no one watches.
    void setObserver(TransactionObserver* observer) { observer_ = observer; }
    TransactionObserver* observer() const { return observer_; }

private:
    void send(const Outgoing& outgoing);
    void dataAvailable(std::uint16_t count);
    void timerExpired();
    void drainLine();
    void holdLine();
    // Runs the answer's time-out for `ticks` from now.
    void armTimeout(std::uint32_t ticks);
    void keepDraining();
    void processResponse();
    void readAnswered(const Response& response);
    void writeEchoed();
    void refused(std::uint8_t function);
    void dropInFlightWrite();
    bool isProgramRead() const;
    void transactionLost();
    // A program word or read block went unanswered or came back broken: ask again, or stop
    // the transfer when it failed too often.
    void programTransactionLost();
    void parameterReadLost();
    // A job's answer, exception or loss ends it (a loss only once its tries are spent).
    bool jobInFlightIsFront() const;
    void jobAnswered(const Response& response);
    void jobLost();
    void failProgramTransfer(ProgramTransfer transfer, TransferFailure why);
    bool frameTooLong() const;
    void reportEnd(TransactionOutcome outcome, FrameFault fault = FrameFault::None,
                   std::span<const std::uint8_t> message = {});

    LinkState& link_;
    serial::ComPort& port_;
    LinkEvents& events_;
    program_editor::ProgramData& program_;
    WindowTimer& timer1_;
    WindowTimer& timer2_;
    std::function<LinkSettings()> settings_;
    ScanSchedule schedule_;
    LinkCounters counters_;
    Mode mode_ = Mode::Ascii;       // the mode of the request in flight
    std::uint8_t station_ = 1;      // the station the request in flight went to
    std::uint32_t answerTicks_ = 0; // the time-out of the last request's answer, from its queuing
    std::optional<Outgoing> inFlight_;
    TransactionObserver* observer_ = nullptr;
    bool lineHeld_ = false;     // the drain under way is the hold after a bad frame
    bool timeoutArmed_ = false; // the answer's time-out was armed while an answer was processed
};

} // namespace qlx8::modbus
