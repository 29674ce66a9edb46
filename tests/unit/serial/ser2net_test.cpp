#include "serial/manual_dispatcher.h"
#include "serial/network_address.h"
#include "serial/t_serial_port.h"
#include "tests/peers/child_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace qlx8::serial {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::FakeTickClock;
using test_support::LoopbackSocket;
using test_support::PortLinks;
using test_support::PtyPair;

std::string allByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

// A port number nobody listens on now: the kernel's pick for a socket bound to port 0.
std::uint16_t freePort() {
    return LoopbackSocket(-1).port();
}

// Whether a socket listens on 127.0.0.1:port, as /proc/net/tcp shows (state 0A), so the test
// waits for a server without connecting to it.
bool listening(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        if (address == local && state == "0A")
            return true;
    }
    return false;
}

std::string ser2netProgram() {
    if (const std::optional<std::filesystem::path> found = test_support::findExecutable("ser2net"))
        return found->string();
    return "/usr/sbin/ser2net";
}

// ser2net in the foreground with two accepters on loopback, each in front of a pty pair of its
// own (ser2net opens the pty's device side, the test holds the other): one in raw mode, one
// speaking telnet with the COM port option. The port under test connects to either.
class Ser2netTest : public ::testing::Test {
protected:
    Ser2netTest()
        : rawPort(freePort()), telnetPort(freePort()), config(links.dir() / "ser2net.yaml"),
          port(dispatcher, clock, links.roots()) {
        std::ofstream(config) << "%YAML 1.1\n---\n"
                              << "connection: &raw\n"
                              << "  accepter: tcp,127.0.0.1," << rawPort << "\n"
                              << "  connector: serialdev," << rawPty.slavePath() << ",19200n81,local\n"
                              << "connection: &rfc2217\n"
                              << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << telnetPort << "\n"
                              << "  connector: serialdev," << telnetPty.slavePath() << ",19200n81,local\n";
        ser2net.emplace(std::vector<std::string>{ser2netProgram(), "-n", "-d", "-c", config.string()});
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!(listening(rawPort) && listening(telnetPort)) && std::chrono::steady_clock::now() < deadline)
            ::poll(nullptr, 0, 10);
        port.OnTrigger = [this](std::uint16_t msg, std::uint16_t, std::uint16_t count) {
            if (msg != kTriggerDataAvailable)
                return;
            for (std::uint16_t i = 0; i < count; ++i)
                received.push_back(static_cast<char>(port.ReadByte()));
        };
        port.OnDeviceLost = [this](const std::string& loss) { lost = loss; };
    }

    void SetUp() override {
        ASSERT_TRUE(listening(rawPort) && listening(telnetPort)) << ser2net->transcript();
    }

    // The pty's line as ser2net set it.
    termios ptyLine(const PtyPair& pty) const {
        termios line{};
        EXPECT_EQ(::tcgetattr(pty.master(), &line), 0);
        return line;
    }

    ManualDispatcher dispatcher;
    FakeTickClock clock;
    PortLinks links;
    PtyPair rawPty;
    PtyPair telnetPty;
    std::uint16_t rawPort;
    std::uint16_t telnetPort;
    std::filesystem::path config;
    std::optional<ChildProcess> ser2net;
    TSerialPort port;
    std::string received;
    std::string lost;
};

TEST_F(Ser2netTest, EveryByteValuePassesBothWaysInRawAndTelnetMode) {
    const std::string bytes = allByteValues();
    struct Case {
        NetworkKind kind;
        std::uint16_t port;
        const PtyPair& pty;
    };
    for (const Case& c :
         {Case{NetworkKind::RawTcp, rawPort, rawPty}, Case{NetworkKind::Rfc2217, telnetPort, telnetPty}}) {
        SCOPED_TRACE(networkAddressText({c.kind, "127.0.0.1", c.port}));
        port.setNetworkAddress(NetworkAddress{c.kind, "127.0.0.1", c.port});
        port.setOpen(true);
        port.SendText(bytes);
        EXPECT_EQ(c.pty.read(bytes.size()), bytes);
        received.clear();
        c.pty.write(bytes);
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return received.size() >= bytes.size(); }));
        EXPECT_EQ(received, bytes);
        EXPECT_EQ(lost, "");
        port.setOpen(false);
    }
}

// The line is set on the remote port when connecting and again whenever a setting changes on
// the open port. A pty keeps 8 data bits and no parity checking whatever is asked, but it keeps
// the speed, the stop bits and odd against even parity, which show the settings arrived. ser2net
// handles a client's commands and bytes in order, so once a byte sent after a change came
// through, the change has been made.
TEST_F(Ser2netTest, TelnetModeSetsTheRemoteLineAtConnectAndOnChange) {
    port.setBaud(9600);
    port.setParity(Parity::Odd);
    port.setDataBits(7);
    port.setStopBits(2);
    port.setNetworkAddress(NetworkAddress{NetworkKind::Rfc2217, "127.0.0.1", telnetPort});
    port.setOpen(true);
    port.SendText("a");
    EXPECT_EQ(telnetPty.read(1), "a");
    termios line = ptyLine(telnetPty);
    EXPECT_EQ(::cfgetospeed(&line), B9600);
    EXPECT_NE(line.c_cflag & CSTOPB, 0U);
    EXPECT_NE(line.c_cflag & PARODD, 0U);

    port.setBaud(38400);
    port.setParity(Parity::Even);
    port.setStopBits(1);
    port.SendText("b");
    EXPECT_EQ(telnetPty.read(1), "b");
    line = ptyLine(telnetPty);
    EXPECT_EQ(::cfgetospeed(&line), B38400);
    EXPECT_EQ(line.c_cflag & CSTOPB, 0U);
    EXPECT_EQ(line.c_cflag & PARODD, 0U);
    EXPECT_EQ(lost, "");
}

} // namespace
} // namespace qlx8::serial
