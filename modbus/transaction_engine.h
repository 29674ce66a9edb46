#pragma once

#include "modbus/line_discipline.h"
#include "modbus/link_events.h"
#include "modbus/link_state.h"
#include "modbus/scan_schedule.h"
#include "modbus/transaction_observer.h"
#include "modbus/window_timer.h"
#include "model/program_data.h"
#include "serial/com_port.h"

#include <functional>
#include <optional>
#include <vector>

namespace qlx8::modbus {

// The line settings a request is built with, read when it is built.
struct LinkSettings {
    std::uint8_t stationAddress = 1;
    Mode mode = Mode::Ascii;
    int baudIndex = 2; // 0 = 2400 ... 6 = 115200
};

// The answer time-out the scan starts with for these settings, in ticks of 55 ms (the line
// discipline lengthens it when the line shows slower answers).
std::uint16_t responseTicksFor(const LinkSettings& settings);

// What the link has done since connecting, for the status bar.
struct LinkCounters {
    int requests = 0;
    int answers = 0;
    int timeouts = 0;
    int badFrames = 0;
    int strays = 0; // TCP: frames of another transaction, thrown away
    // Time-outs and bad frames since the last answer or exception.
    int unansweredInARow = 0;
    std::string lastError;
};

// Requests in a row that went unanswered before the link counts as silent: the RTU connection lamp
// turns red (as one ASCII time-out does) and the window says that nothing answers.
inline constexpr int kUnansweredBeforeSilence = 3;

// Whether nothing answers on the link; before the first answer of a link one loss is enough.
inline bool nothingAnswers(const LinkCounters& counters) {
    return counters.unansweredInARow >= kUnansweredBeforeSilence ||
           (counters.answers == 0 && counters.unansweredInARow > 0);
}

// One Modbus transaction at a time over the serial component: send the
// request the schedule chooses, have the line discipline collect and check
// its answer, hand the answer on, and start the next transaction at once.
// After a time-out or a bad frame the next request waits until the line
// discipline's hold is over (and, after an ASCII time-out, a second's pause).
class TransactionEngine {
public:
    TransactionEngine(LinkState& link, serial::ComPort& port, LinkEvents& events, model::ProgramData& program,
                      WindowTimer& timer1, WindowTimer& timer2, const LinkSettings& settings);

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
    // Another controller was chosen: its silence is counted afresh, and the last error, the old
    // controller's, goes. The line's totals go on.
    void forgetControllerErrors() {
        counters_.unansweredInARow = 0;
        counters_.lastError.clear();
    }

    // Who is told of each request and how it ended (the traffic monitor, the link's diagnostic
    // log), in the order they were added; adding one twice keeps it once.
    void addObserver(TransactionObserver* observer);
    void removeObserver(TransactionObserver* observer);
    const std::vector<TransactionObserver*>& observers() const { return observers_; }

    // How the last error names a request for the user ("writing 700.0 to Set value of channel 1");
    // without it, the diagnostic line's "Write iScanStep = 4".
    void setRequestWords(std::function<std::string(const Request&)> words) {
        requestWords_ = std::move(words);
    }

private:
    // The request in flight as the last error names it.
    std::string inFlightInWords() const;
    void send(const Outgoing& outgoing);
    void transactionEnded(const LineEnd& end);
    void timedOut();
    void lineReady();
    void answered(const Response& response);
    void readAnswered(const Response& response);
    void writeEchoed();
    void refused(std::uint8_t function);
    void dropInFlightWrite();
    bool isProgramRead() const;
    void transactionLost(bool damaged);
    // A program word or read block went unanswered or came back broken: ask again, or stop
    // the transfer when it failed too often.
    void programTransactionLost();
    void parameterReadLost();
    // A job's answer, exception or loss ends it (a loss only once its tries are spent). The front
    // is the job in flight only when it goes where the request went: a job that follows the
    // scan's station is another request once the user switched controllers.
    bool jobInFlightIsFront() const;
    void jobAnswered(const Response& response);
    void jobLost(bool damaged);
    // The request in flight went to another controller than the one the scan polls (a job's own
    // station, or the one polled before the user switched): how it ends says nothing of the
    // scan's controller.
    bool inFlightForAnotherStation() const;
    // The line was held by the transaction in flight since it was sent: told to the background share.
    void countLineTime();
    void failProgramTransfer(ProgramTransfer transfer, TransferFailure why);
    void reportEnd(TransactionOutcome outcome, FrameFault fault = FrameFault::None,
                   std::span<const std::uint8_t> message = {});

    LinkState& link_;
    serial::ComPort& port_;
    LinkEvents& events_;
    model::ProgramData& program_;
    WindowTimer& timer1_;
    WindowTimer& timer2_;
    const LinkSettings& settings_; // read for every request: the owner keeps it current
    ScanSchedule schedule_;
    LineDiscipline line_;
    LinkCounters counters_;
    std::optional<Outgoing> inFlight_;
    std::function<std::string(const Request&)> requestWords_;
    std::vector<TransactionObserver*> observers_;
    bool pausing_ = false; // the second's pause after an ASCII time-out is under way
    std::chrono::milliseconds inFlightSince_{0};
    std::uint8_t inFlightStation_ = 0; // where the request in flight went
};

} // namespace qlx8::modbus
