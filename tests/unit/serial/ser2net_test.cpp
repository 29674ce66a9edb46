#include "serial/manual_dispatcher.h"
#include "serial/network_address.h"
#include "serial/t_serial_port.h"
#include "tests/support/all_byte_values.h"
#include "tests/support/pty_pair.h"
#include "tests/support/ser2net_process.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <string>

namespace qlx8::serial {
namespace {

using namespace std::chrono_literals;
using test_support::allByteValues;
using test_support::FakeTickClock;
using test_support::PortLinks;
using test_support::PtyPair;
using test_support::Ser2netProcess;

// ser2net in the foreground with two accepters on loopback, each in front of a pty pair of its
// own (ser2net opens the pty's device side, the test holds the other): one in raw mode, one
// speaking telnet with the COM port option. The port under test connects to either.
class Ser2netTest : public ::testing::Test {
protected:
    Ser2netTest()
        : ser2net(links.dir(), {{Ser2netProcess::Accepter::Raw, rawPty.slavePath(), "19200n81"},
                                {Ser2netProcess::Accepter::Rfc2217, telnetPty.slavePath(), "19200n81"}}),
          rawPort(ser2net.port(0)), telnetPort(ser2net.port(1)), port(dispatcher, clock, links.roots()) {
        port.OnTrigger = [this](std::uint16_t msg, std::uint16_t, std::uint16_t count) {
            if (msg != kTriggerDataAvailable)
                return;
            for (std::uint16_t i = 0; i < count; ++i)
                received.push_back(static_cast<char>(port.ReadByte()));
        };
        port.OnDeviceLost = [this](const std::string& loss) { lost = loss; };
    }

    void SetUp() override { ASSERT_TRUE(ser2net.allListening()) << ser2net.transcript(); }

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
    Ser2netProcess ser2net;
    std::uint16_t rawPort;
    std::uint16_t telnetPort;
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
