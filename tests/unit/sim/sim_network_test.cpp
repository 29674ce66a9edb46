#include "modbus/frame_codec.h"
#include "sim_frames.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace qlx8::sim {
namespace {

using modbus::Mode;
using test_support::SimProcess;

// A client socket to a simulator's TCP port on the loopback. A read waits at most this long, so a
// reply that never comes fails the test instead of hanging it.
constexpr timeval kReadLimit{5, 0};

class Client {
public:
    explicit Client(std::uint16_t port, const char* address = "127.0.0.1") {
        const bool v6 = std::string(address).find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &kReadLimit, sizeof kReadLimit);
        sockaddr_storage to{};
        if (v6) {
            auto& a = reinterpret_cast<sockaddr_in6&>(to);
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            ::inet_pton(AF_INET6, address, &a.sin6_addr);
        } else {
            auto& a = reinterpret_cast<sockaddr_in&>(to);
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            ::inet_pton(AF_INET, address, &a.sin_addr);
        }
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Exactly `count` bytes, or fewer when the simulator closed the connection (or the limit passed).
    std::string read(std::size_t count) const {
        std::string bytes;
        char buffer[512];
        while (bytes.size() < count) {
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }
    // One MBAP frame, by its header's length.
    std::string readMbap() const {
        std::string frame = read(modbus::kMbapHeaderLength);
        if (frame.size() == modbus::kMbapHeaderLength)
            frame += read(modbus::mbapFrameLength(frame) - modbus::kMbapHeaderLength);
        return frame;
    }
    // Whether the simulator closed the connection (rather than leaving it silent).
    bool closedByServer() const {
        char byte;
        return ::recv(fd_, &byte, 1, 0) == 0;
    }
    // Whatever one read brings: what went out together.
    std::string readSome() const {
        char buffer[512];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

std::uint16_t portIn(const std::string& startLine, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(startLine, match, std::regex(" " + name + " \\S+:(\\d+)")))
        throw std::runtime_error("no " + name + " port in: " + startLine);
    return static_cast<std::uint16_t>(std::stoi(match[1]));
}

std::string mbapRead(std::uint16_t id, std::uint16_t start, std::uint16_t count, int unit = 1) {
    std::string frame = testing::readRequest(unit, start, count, Mode::Tcp);
    modbus::stampTransactionId(frame, id);
    return frame;
}

// The registers of a function 03 answer in MBAP, checked whole.
std::vector<std::uint16_t> valuesOf(const std::string& frame) {
    const modbus::Response response = modbus::validateResponse(frame, Mode::Tcp, 1);
    EXPECT_TRUE(response.valid) << response.bytes.size();
    return response.registerValues;
}

// Asks the control channel until `stats` shows `wanted`; the simulator notices a closed connection
// on its next turn.
void awaitStats(const SimProcess& sim, const std::string& wanted) {
    for (int asked = 0; asked < 500; ++asked)
        if (sim.control("stats").find(wanted) != std::string::npos)
            return;
    FAIL() << "stats never showed " << wanted << ": " << sim.control("stats");
}

TEST(SimNetwork, TheLinesBytesOverTcpServeOneClientAtATime) {
    SimProcess sim(QLX8_SIM_EXECUTABLE, {"--mode", "rtu", "--tcp", "0"});
    const std::uint16_t port = portIn(sim.startLine(), "tcp");
    const std::string request = testing::readRequest(1, 0x4700, 2, Mode::Rtu);
    {
        Client first(port);
        ASSERT_TRUE(first.connected());
        first.send(request.substr(0, 3)); // a request cut anywhere is still one request
        first.send(request.substr(3));
        const std::string answer = first.read(9);
        EXPECT_TRUE(modbus::validateResponse(answer, Mode::Rtu, 1).valid);

        Client second(port);
        EXPECT_TRUE(second.closedByServer()) << "a second client is closed at once";
        awaitStats(sim, "tcp-clients=1");
    }
    awaitStats(sim, "tcp-clients=0");
    Client third(port);
    third.send(request);
    EXPECT_TRUE(modbus::validateResponse(third.read(9), Mode::Rtu, 1).valid);
    EXPECT_NE(sim.control("stats").find("tcp-requests=2"), std::string::npos);
}

TEST(SimNetwork, ModbusTcpServesSeveralClientsAtOnce) {
    SimProcess sim(QLX8_SIM_EXECUTABLE, {"--modbus-tcp", "0"});
    const std::uint16_t port = portIn(sim.startLine(), "modbus-tcp");
    Client a(port);
    Client b(port);
    a.send(mbapRead(0x0101, 0x4708, 2) + mbapRead(0x0102, 0x4700, 1));
    b.send(mbapRead(0x0201, 0x4708, 1));
    const std::string a1 = a.readMbap();
    const std::string a2 = a.readMbap();
    const std::string b1 = b.readMbap();
    EXPECT_EQ(modbus::mbapTransactionId(a1), 0x0101);
    EXPECT_EQ(valuesOf(a1).size(), 2u);
    EXPECT_EQ(modbus::mbapTransactionId(a2), 0x0102);
    EXPECT_EQ(valuesOf(a2).size(), 1u);
    EXPECT_EQ(modbus::mbapTransactionId(b1), 0x0201);
    EXPECT_EQ(valuesOf(b1), std::vector<std::uint16_t>{valuesOf(a1)[0]});
    const std::string stats = sim.control("stats");
    EXPECT_NE(stats.find("modbus-tcp-requests=3"), std::string::npos) << stats;
    EXPECT_NE(stats.find("modbus-tcp-clients=2"), std::string::npos) << stats;
}

// Behind the gateway the unit id picks the controller on the line. An absent station and two
// controllers at one address give no reply at all: the next request's reply is the first to come.
TEST(SimNetwork, ModbusTcpUnitIdsReachEachStationOnTheLine) {
    SimProcess sim(QLX8_SIM_EXECUTABLE, {"--stations", "1,5,9", "--modbus-tcp", "0"});
    ASSERT_EQ(sim.control("station 5 set 0x4708 555"), "ok");
    ASSERT_EQ(sim.control("station 9 address 1"), "ok");
    Client client(portIn(sim.startLine(), "modbus-tcp"));
    client.send(mbapRead(0x0301, 0x4708, 1, 3) + mbapRead(0x0302, 0x4708, 1, 1) +
                mbapRead(0x0305, 0x4708, 1, 5));
    const std::string reply = client.readMbap();
    EXPECT_EQ(modbus::mbapTransactionId(reply), 0x0305);
    EXPECT_EQ(modbus::validateResponse(reply, Mode::Tcp, 5).registerValues, std::vector<std::uint16_t>{555});
}

// Paced, a Modbus TCP reply takes as long as the request and the reply on the gateway's RTU line:
// at 2400 baud 8E1 a one-register read (8 bytes out, 7 back, 3.5 characters of silence before each)
// is 22 characters of 11 bits, 100 ms. No sooner (95 ms allows for rounding), however fast the loopback.
TEST(SimNetwork, PacedModbusTcpRepliesTakeTheirTimeOnTheLine) {
    SimProcess sim(QLX8_SIM_EXECUTABLE, {"--mode", "rtu", "--baud", "2400", "--pace", "--modbus-tcp", "0"});
    Client client(portIn(sim.startLine(), "modbus-tcp"));
    const auto sent = std::chrono::steady_clock::now();
    client.send(mbapRead(7, 0x4708, 1));
    EXPECT_EQ(modbus::mbapTransactionId(client.readMbap()), 7);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(95));
}

TEST(SimNetwork, ModbusTcpListensOnIpv6LoopbackWhenBoundThere) {
    SimProcess sim(QLX8_SIM_EXECUTABLE, {"--modbus-tcp", "0", "--bind", "::1"});
    Client client(portIn(sim.startLine(), "modbus-tcp"), "::1");
    ASSERT_TRUE(client.connected());
    client.send(mbapRead(9, 0x4708, 1));
    EXPECT_EQ(modbus::mbapTransactionId(client.readMbap()), 9);
}

// The network faults, armed on the control channel, as a Modbus TCP client sees them.
TEST(SimNetwork, NetworkFaultsReachAModbusTcpClient) {
    SimProcess sim(QLX8_SIM_EXECUTABLE, {"--modbus-tcp", "0"});
    Client client(portIn(sim.startLine(), "modbus-tcp"));

    ASSERT_EQ(sim.control("fault wrong-id"), "ok");
    client.send(mbapRead(0x11, 0x4708, 1));
    EXPECT_NE(modbus::mbapTransactionId(client.readMbap()), 0x11);

    ASSERT_EQ(sim.control("fault wrong-id-first"), "ok");
    client.send(mbapRead(0x12, 0x4708, 1));
    const std::string stray = client.readMbap();
    const std::string answer = client.readMbap();
    EXPECT_NE(modbus::mbapTransactionId(stray), 0x12);
    EXPECT_EQ(modbus::mbapTransactionId(answer), 0x12);

    ASSERT_EQ(sim.control("fault join"), "ok");
    client.send(mbapRead(0x13, 0x4708, 1));
    client.send(mbapRead(0x14, 0x4708, 1));
    const std::string joined = client.readSome();
    ASSERT_EQ(joined.size(), 2 * answer.size()) << "both answers in one segment";
    EXPECT_EQ(modbus::mbapTransactionId(joined), 0x13);
    EXPECT_EQ(modbus::mbapTransactionId(joined.substr(answer.size())), 0x14);

    ASSERT_EQ(sim.control("fault bytewise"), "ok");
    client.send(mbapRead(0x15, 0x4708, 1));
    EXPECT_EQ(valuesOf(client.readMbap()), valuesOf(answer));

    ASSERT_EQ(sim.control("fault exception 2"), "ok");
    client.send(mbapRead(0x16, 0x4708, 1));
    const std::string refused = client.readMbap();
    EXPECT_EQ(modbus::mbapTransactionId(refused), 0x16);
    EXPECT_EQ(modbus::validateResponse(refused, Mode::Tcp, 1).bytes, (std::vector<std::uint8_t>{1, 0x83, 2}));
}

} // namespace
} // namespace qlx8::sim
