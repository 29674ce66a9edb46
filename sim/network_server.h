#pragma once

#include "modbus/frame_codec.h"
#include "serial/unique_fd.h"
#include "sim/reply_faults.h"
#include "sim/request_assembler.h"

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qlx8::sim {

// How a request reached the simulator.
enum class Transport { Line, Tcp, ModbusTcp };
inline constexpr std::size_t kTransportCount = 3;

// Requests heard and clients connected, by transport (the line has no clients to count).
struct TransportCounts {
    std::array<std::uint64_t, kTransportCount> requests{};
    std::array<std::size_t, kTransportCount> clients{};
};

// The simulator's TCP listeners, each optional:
// - raw, as a serial device server: the line's bytes in the framing the settings word gives (RTU
//   requests taken by their length), one client at a time; another is closed as soon as it comes;
// - Modbus TCP, as a gateway: MBAP frames, unit id = station address, several clients at once.
// Each client has its own requests under way and replies going out, in the order asked. Like the
// control channel it does no I/O of its own accord: the simulator's poll loop asks for its
// descriptors and deadlines and hands back what poll reported.
class NetworkServer {
public:
    using Clock = std::chrono::steady_clock;
    // The pieces of the reply to a request frame (none when the controller stays silent).
    using Answer = std::function<std::vector<TimedChunk>(const std::string& frame, modbus::Mode mode,
                                                         Transport transport)>;

    struct Listen {
        std::optional<std::uint16_t> tcpPort;       // raw; 0 takes any free port
        std::optional<std::uint16_t> modbusTcpPort; // MBAP; 0 takes any free port
        std::string bindAddress = "127.0.0.1";      // a numeric IPv4 or IPv6 address
    };

    static constexpr std::size_t kMaxModbusTcpClients = 16;
    static constexpr std::size_t kMaxPendingOutput = std::size_t{64} * 1024;

    // Throws std::system_error, or std::runtime_error for an address that is not one.
    NetworkServer(const Listen& listen, Answer answer);
    NetworkServer(const NetworkServer&) = delete;
    NetworkServer& operator=(const NetworkServer&) = delete;

    // The ports listened on (the one taken when 0 was asked for), or nothing.
    std::optional<std::uint16_t> tcpPort() const { return tcpPort_; }
    std::optional<std::uint16_t> modbusTcpPort() const { return modbusTcpPort_; }
    std::size_t clients(Transport transport) const;

    // The framing raw clients speak in: the controller's settings word.
    void setLineMode(modbus::Mode mode) { lineMode_ = mode; }

    void appendPollFds(std::vector<pollfd>& fds) const;
    void onPoll(std::span<const pollfd> fds, Clock::time_point now);
    std::optional<Clock::time_point> nextDeadline() const;
    // Sends the reply pieces whose time has come.
    void releaseDue(Clock::time_point now);

private:
    struct Scheduled {
        Clock::time_point due;
        std::string bytes;
    };
    struct Client {
        serial::UniqueFd fd;
        Transport transport = Transport::Tcp;
        RequestAssembler assembler{modbus::Mode::Tcp};
        std::deque<Scheduled> outgoing;
        std::string writeBuffer;
        std::string heldBack; // a reply held back to go out with the next one
        Clock::time_point lastReplyEnd{};
        bool closed = false;
    };

    void accept(int listener, Transport transport);
    void receive(Client& client, Clock::time_point now);
    void write(Client& client);
    modbus::Mode modeOf(const Client& client) const;

    Answer answer_;
    serial::UniqueFd tcpListener_;
    serial::UniqueFd modbusTcpListener_;
    std::optional<std::uint16_t> tcpPort_;
    std::optional<std::uint16_t> modbusTcpPort_;
    modbus::Mode lineMode_ = modbus::Mode::Ascii;
    std::list<Client> clients_;
};

} // namespace qlx8::sim
