#pragma once

#include "sim/bus.h"
#include "sim/com_link.h"
#include "sim/control_server.h"
#include "sim/line_faults.h"
#include "sim/network_server.h"
#include "sim/reply_faults.h"
#include "sim/request_assembler.h"
#include "sim/serial_line.h"
#include "sim/sim_options.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qlx8::sim {

// The running qlx8-sim: serves the controllers of one line (bus.h) on a serial line (and, when
// asked, on TCP ports), advances their plants with the clock and answers the control channel, all
// from one poll loop. Reply faults and a silent controller apply on every transport. Like the controller's
// half-duplex port it answers one request at a time: what arrives while a reply is still going
// out is dropped, so no queue grows with the traffic. When the program closes the line, what
// it had sent and what was on its way to it go with it, as on a cable. With an echo, every byte
// the program sends comes back to it as it goes out, ahead of the reply.
class Simulator {
public:
    using Clock = std::chrono::steady_clock;

    // Without --pace an RTU request ends after this much silence. A pseudo-terminal delivers a
    // whole write at once, so 3.5 character times at the simulated baud rate would split
    // requests on scheduling hiccups; 5 ms is long enough for that and far below any time-out.
    static constexpr std::chrono::microseconds kPtyRtuSilence{5000};
    static constexpr std::chrono::milliseconds kPlantStep{100};
    // After the line reports that nobody is there, look again only this often.
    static constexpr std::chrono::milliseconds kLineRetry{200};
    static constexpr std::size_t kMaxPendingOutput = std::size_t{64} * 1024;

    // Opens the line, the COM link and the control socket; throws on failure.
    Simulator(const SimOptions& options, const std::filesystem::path& portsDir,
              const std::filesystem::path& controlPath);

    std::string startLine() const;
    // Runs until stopFd becomes readable.
    void run(int stopFd);

private:
    void openLine();
    bool vanish();
    bool replug();
    void readLine(Clock::time_point now);
    void takeRequests(std::string_view bytes, Clock::time_point now);
    void echo(std::string_view bytes, Clock::time_point now);
    // Whether a reply is still to go out; the copy of a duplicated reply is not heard as one.
    bool answering() const;
    void endSession();
    // Forgets what was on its way in either direction: nothing is on the wire any more.
    void dropTraffic();
    // `arrived` is when the request's bytes came in: paced, its reply starts only once the
    // request itself would have been on the wire (in RTU with 3.5 characters of silence before
    // and after it), since a pseudo-terminal hands over a whole request at once.
    void handleFrame(const std::string& frame, modbus::Mode mode, Clock::time_point arrived,
                     Clock::time_point now);
    void releaseDue(Clock::time_point now);
    // The pieces of the reply to a request that came over TCP; none while the controller is deaf.
    std::vector<TimedChunk> answerNetwork(const std::string& frame, modbus::Mode mode, Transport transport);
    std::chrono::microseconds timeOnTheLine(const std::string& request, const std::vector<TimedChunk>& reply,
                                            modbus::Mode mode) const;
    TransportCounts transportCounts() const;
    void writePending();
    std::chrono::microseconds rtuSilence() const;
    std::optional<Clock::time_point> nextDeadline(Clock::time_point now) const;

    struct Scheduled {
        Clock::time_point due;
        std::string bytes;
        bool repeat = false; // the copy of a duplicated reply
    };

    SimOptions options_;
    Bus bus_;
    LineFaults lineFaults_;
    RequestAssembler assembler_;
    SerialLine line_;
    std::unique_ptr<ComLink> link_;
    std::unique_ptr<ControlServer> control_;
    std::unique_ptr<NetworkServer> network_;
    std::array<std::uint64_t, kTransportCount> transportCounts_{}; // requests heard, by transport
    std::string lineHeldBack_; // a reply held back to go out with the next one
    std::deque<Scheduled> outgoing_;
    std::deque<Scheduled> echoes_; // in order of due time, as outgoing_
    std::string writeBuffer_;
    Clock::time_point lastInput_{};
    Clock::time_point lastReplyEnd_{}; // when the last reply's final character left the wire
    Clock::time_point echoEnd_{};      // when the last echoed byte is back (paced)
    Clock::time_point lineRetryAt_{};
    Clock::time_point plantTime_{};
};

} // namespace qlx8::sim
