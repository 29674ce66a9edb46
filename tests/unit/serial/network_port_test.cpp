#include "serial/com_port_option.h"
#include "serial/manual_dispatcher.h"
#include "serial/network_address.h"
#include "serial/t_serial_port.h"
#include "serial/tcp_connect.h"
#include "serial/telnet_codec.h"
#include "serial/unique_fd.h"
#include "tests/support/all_byte_values.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qlx8::serial {
namespace {

using namespace std::chrono_literals;
using test_support::allByteValues;
using test_support::FakeTickClock;
using test_support::LoopbackPeer;
using test_support::LoopbackServer;
using test_support::LoopbackSocket;
using test_support::PortLinks;

NetworkAddress onLoopback(std::uint16_t port, NetworkKind kind = NetworkKind::RawTcp) {
    return NetworkAddress{kind, "127.0.0.1", port};
}

template <typename Value>
Value socketOption(int fd, int level, int option) {
    Value value{};
    socklen_t size = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, option, &value, &size), 0) << option;
    return value;
}

// A port on a network address whose notifications the test thread runs by pumping the
// dispatcher; what it reports is collected in `events`, what it announces in `received`.
class NetworkPortTest : public ::testing::Test {
protected:
    NetworkPortTest() : port(dispatcher, clock, links.roots()) {
        port.OnTrigger = [this](std::uint16_t msg, std::uint16_t handle, std::uint16_t count) {
            if (msg == kTriggerTimerExpired) {
                expired.push_back(handle);
                return;
            }
            for (std::uint16_t i = 0; i < count; ++i)
                received.push_back(static_cast<char>(port.ReadByte()));
        };
        port.OnPortClose = [this] { events.push_back("close"); };
        port.OnDeviceLost = [this](const std::string& loss) { events.push_back("lost " + loss); };
    }

    void openOn(const NetworkAddress& address) {
        port.setNetworkAddress(address);
        port.setOpen(true);
    }
    bool connected() {
        return dispatcher.pumpUntil([&] { return !port.connecting(); }, 10s);
    }
    bool receivedAtLeast(std::size_t count) {
        return dispatcher.pumpUntil([&] { return received.size() >= count; });
    }

    ManualDispatcher dispatcher;
    FakeTickClock clock;
    PortLinks links;
    TSerialPort port;
    std::vector<std::string> events;
    std::vector<std::uint16_t> expired;
    std::string received;
};

// A serial device server in raw mode and a Modbus TCP gateway are both a plain byte stream for
// the port, over IPv4 or IPv6, by address or by name (the connection tries the name's addresses
// in turn). A frame gap means nothing there: a send is never held back for it.
TEST_F(NetworkPortTest, EveryByteValuePassesBothWaysUnchanged) {
    struct Case {
        NetworkKind kind;
        int family;
        const char* host;
    };
    for (const Case& c :
         {Case{NetworkKind::RawTcp, AF_INET, "127.0.0.1"}, Case{NetworkKind::ModbusTcp, AF_INET6, "::1"},
          Case{NetworkKind::RawTcp, AF_INET, "localhost"}}) {
        const LoopbackServer server(8, c.family);
        const NetworkAddress address{c.kind, c.host, server.port()};
        SCOPED_TRACE(networkAddressText(address));
        EXPECT_EQ(port.roundTrip(), 0ms);
        port.setFrameGap(60s);
        openOn(address);
        EXPECT_TRUE(port.isOpen());
        EXPECT_EQ(port.deviceName(), networkAddressText(address));
        EXPECT_FALSE(port.showsCharacterTiming());
        const std::string bytes = allByteValues();
        port.SendText(bytes);

        const LoopbackPeer peer = server.accept();
        ASSERT_TRUE(peer.valid());
        EXPECT_EQ(peer.read(bytes.size()), bytes);
        ASSERT_TRUE(connected());
        EXPECT_GT(port.roundTrip(), 0ms);

        received.clear();
        peer.write(bytes);
        ASSERT_TRUE(receivedAtLeast(bytes.size()));
        EXPECT_EQ(received, bytes);
        port.SendText("after input");
        EXPECT_EQ(peer.read(11), "after input");
        port.setOpen(false);
        EXPECT_EQ(port.deviceName(), "");
    }
    EXPECT_EQ(events, (std::vector<std::string>{"close", "close", "close"}));
}

// Small writes go out at once, and a peer that falls silent is probed and given up after
// kKeepAliveIdle + kKeepAliveProbes * kKeepAliveInterval, also with bytes unacknowledged.
TEST(StreamOptionsTest, SmallWritesGoOutAtOnceAndASilentPeerIsFound) {
    const UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    setStreamOptions(socket.get());
    EXPECT_EQ(socketOption<int>(socket.get(), IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(socketOption<int>(socket.get(), SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(socketOption<int>(socket.get(), IPPROTO_TCP, TCP_KEEPIDLE), 5);
    EXPECT_EQ(socketOption<int>(socket.get(), IPPROTO_TCP, TCP_KEEPINTVL), 2);
    EXPECT_EQ(socketOption<int>(socket.get(), IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(socketOption<unsigned>(socket.get(), IPPROTO_TCP, TCP_USER_TIMEOUT), 11000U);
}

// Opening returns before the connection is made: what is sent meanwhile waits and goes out
// once it is, and the timers wait too, starting over once connected. A server whose queue of
// connections not yet accepted is full leaves the connection pending until it accepts one.
TEST_F(NetworkPortTest, SentWhileConnectingGoesOutOnceConnectedAndTimersWait) {
    const LoopbackServer server(0);
    const LoopbackPeer waiting = server.fillBacklog();
    openOn(onLoopback(server.port()));
    EXPECT_TRUE(port.isOpen());
    EXPECT_TRUE(port.connecting());
    port.SendText("early");
    const std::uint16_t timer = port.CreateTimeoutTimer();
    port.ArmTimeoutTimer(timer, 1, true);
    clock.advance(10s);
    dispatcher.pumpFor(300ms);
    EXPECT_TRUE(port.connecting());
    EXPECT_TRUE(expired.empty());

    const LoopbackPeer first = server.accept(); // the queue has room again
    const LoopbackPeer peer = server.accept();
    ASSERT_TRUE(peer.valid());
    EXPECT_EQ(peer.read(5), "early");
    ASSERT_TRUE(connected());
    dispatcher.pumpFor(100ms);
    EXPECT_TRUE(expired.empty());
    clock.advance(60ms);
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !expired.empty(); }));
    EXPECT_EQ(expired, std::vector<std::uint16_t>{timer});
    EXPECT_TRUE(events.empty());
}

// Closing gives up a connection still being made, however long it might take yet.
TEST_F(NetworkPortTest, ClosingWhileConnectingGivesTheAttemptUp) {
    const LoopbackServer server(0);
    const LoopbackPeer waiting = server.fillBacklog();
    port.setConnectTimeout(24h);
    openOn(onLoopback(server.port()));
    port.SendText("never");
    EXPECT_TRUE(port.connecting());
    port.setOpen(false);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.connecting());
    EXPECT_EQ(events, std::vector<std::string>{"close"});
}

TEST_F(NetworkPortTest, AConnectionNotMadeInTimeIsLost) {
    const LoopbackServer server(0);
    const LoopbackPeer waiting = server.fillBacklog();
    port.setConnectTimeout(200ms);
    openOn(onLoopback(server.port()));
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !port.isOpen(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"lost tcp://127.0.0.1:" + std::to_string(server.port()) +
                                                    ": no connection within 200 ms",
                                                "close"}));
}

// A refused connection, a peer that closes, one that resets and a telnet server that will not
// set the line are each the loss of the port, told with the endpoint and the reason; the port
// then closes and opens again.
TEST_F(NetworkPortTest, LossesAreToldWithTheEndpointAndTheReasonAndReopeningWorks) {
    struct Case {
        const char* name;
        NetworkKind kind;
        void (*end)(LoopbackPeer&); // nullptr: the connection is refused
        const char* reason;
    };
    const Case cases[] = {
        {"refused", NetworkKind::RawTcp, nullptr, "connection refused"},
        {"closed", NetworkKind::RawTcp, [](LoopbackPeer& peer) { peer.close(); },
         "connection closed by the peer"},
        {"reset", NetworkKind::RawTcp, [](LoopbackPeer& peer) { peer.reset(); }, "connection reset by peer"},
        {"COM port option refused", NetworkKind::Rfc2217,
         [](LoopbackPeer& peer) { peer.write("\xFF\xFE\x2C"); },
         "the server refuses the COM port option, so the line cannot be set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        const LoopbackSocket refusing(-1);
        const LoopbackServer server;
        const NetworkAddress address = onLoopback(c.end == nullptr ? refusing.port() : server.port(), c.kind);
        openOn(address);
        if (c.end != nullptr) {
            LoopbackPeer peer = server.accept();
            ASSERT_TRUE(connected());
            c.end(peer);
        }
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return !port.isOpen(); }));
        EXPECT_EQ(events, (std::vector<std::string>{"lost " + networkAddressText(address) + ": " + c.reason,
                                                    "close"}));
        if (c.end == nullptr)
            continue;
        port.setOpen(true);
        const LoopbackPeer again = server.accept();
        ASSERT_TRUE(again.valid());
        port.SendText("again");
        const std::string expected =
            (c.kind == NetworkKind::Rfc2217 ? TelnetCodec().startNegotiation() + comPortSettingCommands({})
                                            : "") +
            "again";
        EXPECT_EQ(again.read(expected.size()), expected);
        port.setOpen(false);
    }
}

// A socket has no input queue to purge: what waits in it is read and dropped.
TEST_F(NetworkPortTest, DiscardingInputDropsWhatWaitsInTheSocket) {
    const LoopbackServer server;
    openOn(onLoopback(server.port()));
    const LoopbackPeer peer = server.accept();
    ASSERT_TRUE(connected());
    peer.write("stale");
    ASSERT_TRUE(peer.delivered());
    port.DiscardInput();
    peer.write("fresh");
    ASSERT_TRUE(receivedAtLeast(5));
    dispatcher.pumpFor(50ms);
    EXPECT_EQ(received, "fresh");
}

// Over RFC 2217 the port first asks for binary transmission and the COM port option and sets
// the remote line (again once the server agrees to the option); 0xFF is doubled both ways, the
// server's commands are taken out and its negotiation answered, and a setting changed on the
// open port is sent at once.
TEST_F(NetworkPortTest, Rfc2217SetsTheRemoteLineAndEscapesTheLinesBytes) {
    using namespace telnet;
    const LoopbackServer server;
    port.setBaud(9600);
    port.setParity(Parity::Even);
    port.setDataBits(7);
    openOn(onLoopback(server.port(), NetworkKind::Rfc2217));
    port.SendText("\xFF"
                  "a");
    const LoopbackPeer peer = server.accept();
    ASSERT_TRUE(peer.valid());
    const std::string greeting =
        TelnetCodec().startNegotiation() + comPortSettingCommands({9600, Parity::Even, 7, 1});
    EXPECT_EQ(peer.read(greeting.size()), greeting);
    EXPECT_EQ(peer.read(3), "\xFF\xFF"
                            "a");
    ASSERT_TRUE(connected());

    const std::string fromServer{static_cast<char>(kIac),
                                 static_cast<char>(kDo),
                                 static_cast<char>(kOptionComPort),
                                 static_cast<char>(kIac),
                                 static_cast<char>(kWill),
                                 static_cast<char>(kOptionSuppressGoAhead),
                                 'x',
                                 static_cast<char>(kIac),
                                 static_cast<char>(kIac),
                                 static_cast<char>(kIac),
                                 static_cast<char>(kSb),
                                 static_cast<char>(kOptionComPort),
                                 101,
                                 0,
                                 0,
                                 0x25,
                                 static_cast<char>(0x80),
                                 static_cast<char>(kIac),
                                 static_cast<char>(kSe),
                                 'y'};
    peer.write(fromServer);
    ASSERT_TRUE(receivedAtLeast(3));
    EXPECT_EQ(received, "x\xFFy");
    // The settings go again once the server has agreed to the option.
    const std::string replies = std::string({static_cast<char>(kIac), static_cast<char>(kDo),
                                             static_cast<char>(kOptionSuppressGoAhead)}) +
                                comPortSettingCommands({9600, Parity::Even, 7, 1});
    EXPECT_EQ(peer.read(replies.size()), replies);

    port.setStopBits(2);
    const std::string commands = comPortSettingCommands({9600, Parity::Even, 7, 2});
    EXPECT_EQ(peer.read(commands.size()), commands);
}

} // namespace
} // namespace qlx8::serial
