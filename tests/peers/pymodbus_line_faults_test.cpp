// The pymodbus peer's line faults, seen from the client's end of its line with plain POSIX calls:
// what comes back for a few raw requests.
#include "modbus/request_builder.h"
#include "tests/peers/child_process.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace qlx8;
using namespace std::chrono_literals;
using modbus::Mode;

namespace {

// A frame the server sends: ASCII text, or the RTU bytes with their CRC.
std::string serverFrame(const std::vector<std::uint8_t>& message, Mode mode) {
    // The RTU form is made from the ASCII text by asciiToRtu, so both modes share one builder; the
    // LRC is taken over the text built so far, colon included.
    std::string ascii = ":";
    for (const std::uint8_t byte : message)
        ascii += modbus::byteToHex(byte);
    ascii += modbus::lrcOf(ascii) + "\r\n";
    return mode == Mode::Ascii ? ascii : modbus::asciiToRtu(ascii);
}

// Station 1's answer to a read of `values`.
std::string readAnswer(const std::vector<std::uint16_t>& values, Mode mode) {
    // The frame holds station 1, function 0x03, then a byte count of two per value, so four values
    // give 8.
    std::vector<std::uint8_t> message{1, 0x03, static_cast<std::uint8_t>(2 * values.size())};
    for (const std::uint16_t value : values) {
        // Each value goes high byte first, so 0x1233 becomes 0x12, 0x33.
        message.push_back(static_cast<std::uint8_t>(value >> 8));
        message.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    return serverFrame(message, mode);
}

// Reads what arrives until `count` bytes came, or until `limit` passed.
std::string readBytes(int fd, std::size_t count, std::chrono::milliseconds limit) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The time left is recomputed on every pass, so several partial reads share one limit; the
    // result may come back short, and callers compare its size.
    while (received.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watched{fd, POLLIN, 0};
        // The check comes before poll because a negative time-out would make poll wait without
        // end; a poll time-out or error also ends the read.
        if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Zero or an error from read means nothing more will come, so what arrived so far is
        // returned.
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

// The pymodbus server with `options`, reached through its client link, opened raw.
class PeerLine {
public:
    PeerLine(Mode mode, const std::vector<std::string>& options)
        : server_(arguments(mode, options)), ready_(server_.waitForLine("ready", 20s)) {
        if (ready_)
            fd_ = ::open(ports_.comLink(1).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings{};
        // Raw mode lets bytes pass unaltered, with no echo or line editing; if the open failed,
        // fd_ stays -1 and open() reports it.
        if (fd_ >= 0 && ::tcgetattr(fd_, &settings) == 0) {
            ::cfmakeraw(&settings);
            ::tcsetattr(fd_, TCSANOW, &settings);
        }
    }
    ~PeerLine() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PeerLine(const PeerLine&) = delete;
    PeerLine& operator=(const PeerLine&) = delete;

    bool open() const { return fd_ >= 0; }
    std::string transcript() const { return server_.transcript(); }

    void send(const std::string& request) {
        const auto written = ::write(fd_, request.data(), request.size());
        // A short write records a failure, but the exchange still goes on to read.
        EXPECT_EQ(written, static_cast<ssize_t>(request.size()));
    }
    // What comes back until `count` bytes came (five seconds at most).
    std::string receive(std::size_t count) { return readBytes(fd_, count, 5s); }
    // Sends `request`; what comes back until `expected` bytes came, and whatever follows within a
    // quiet spell after them.
    std::string exchange(const std::string& request, std::size_t expected) {
        send(request);
        const std::string received = receive(expected);
        // Waiting a further 300 ms for any byte catches surplus, such as an unrequested duplicate,
        // which the caller's size check then rejects.
        return received + readBytes(fd_, 1, 300ms);
    }

private:
    std::vector<std::string> arguments(Mode mode, const std::vector<std::string>& options) const {
        std::vector<std::string> args{QLX8_PYTHON,     QLX8_PYMODBUS_SERVER,
                                      "--mode",        mode == Mode::Ascii ? "ascii" : "rtu",
                                      "--server-link", (ports_.dir() / "server").string(),
                                      "--client-link", ports_.comLink(1).string()};
        // The case's options follow the fixed ones.
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }

    test_support::PortLinks ports_;
    test_support::ChildProcess server_;
    bool ready_;
    int fd_ = -1;
};

// What is received must be noiseBytes plus the answer in length; the noise is random, so only the
// part after it is compared.
struct Exchange {
    std::string request;
    std::string answer;         // what follows the noise, if any
    std::size_t noiseBytes = 0; // random bytes ahead of the answer
};

struct FaultCase {
    const char* name;
    Mode mode;
    std::vector<std::string> options;
    std::vector<Exchange> exchanges;
};

std::vector<FaultCase> faultCases() {
    const std::string rtuWrite = modbus::buildWriteRequest(1, 0x1008, 1500, Mode::Rtu);
    const std::string asciiRead = modbus::buildReadRequest(1, 0x0010, 1, Mode::Ascii);
    const std::string rtuRead = modbus::buildReadRequest(1, 0x0010, 1, Mode::Rtu);
    const std::string rtuAnswer = readAnswer({0x0010}, Mode::Rtu);
    // With --fill-with-address each register holds its own address, here except 0x1235, which is
    // set to 7. A read at 0xFFFE reaches the last two addresses. A write's answer equals its
    // request, so an echo doubles it. Without the fill, a register reads 0. With --noise-every 2,
    // the third exchange carries 3000 noise bytes ahead of its answer.
    return {
        {"FillWithAddress",
         Mode::Rtu,
         {"--fill-with-address", "--set", "0x1235=7"},
         {{modbus::buildReadRequest(1, 0x1233, 4, Mode::Rtu),
           readAnswer({0x1233, 0x1234, 7, 0x1236}, Mode::Rtu)},
          {modbus::buildReadRequest(1, 0xFFFE, 2, Mode::Rtu), readAnswer({0xFFFE, 0xFFFF}, Mode::Rtu)}}},
        {"EchoOfAWriteAheadOfItsAnswer", Mode::Rtu, {"--echo"}, {{rtuWrite, rtuWrite + rtuWrite}}},
        {"EchoInAscii", Mode::Ascii, {"--echo"}, {{asciiRead, asciiRead + readAnswer({0}, Mode::Ascii)}}},
        {"DuplicateInRtu",
         Mode::Rtu,
         {"--fill-with-address", "--duplicate", "--duplicate-gap", "50"},
         {{rtuRead, rtuAnswer + rtuAnswer}, {rtuWrite, rtuWrite + rtuWrite}}},
        {"DuplicateInAscii",
         Mode::Ascii,
         {"--duplicate"},
         {{asciiRead, readAnswer({0}, Mode::Ascii) + readAnswer({0}, Mode::Ascii)}}},
        {"NoiseAheadOfTheAnswerAfterEverySecondAnswer",
         Mode::Rtu,
         {"--fill-with-address", "--noise-burst", "3000", "--noise-every", "2"},
         {{rtuRead, rtuAnswer}, {rtuRead, rtuAnswer}, {rtuRead, rtuAnswer, 3000}, {rtuRead, rtuAnswer}}},
    };
}

class PymodbusPeerLineFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PymodbusPeerLineFaults, ClientReceivesWhatTheOptionSays) {
    ASSERT_TRUE(test_support::findExecutable(QLX8_PYTHON)) << "install the Debian package python3";
    PeerLine line(GetParam().mode, GetParam().options);
    ASSERT_TRUE(line.open()) << line.transcript();
    for (std::size_t i = 0; i < GetParam().exchanges.size(); ++i) {
        SCOPED_TRACE(i);
        const Exchange& exchange = GetParam().exchanges[i];
        const std::string received =
            line.exchange(exchange.request, exchange.noiseBytes + exchange.answer.size());
        // This is an ASSERT because substr below throws when the position passes the size.
        ASSERT_EQ(received.size(), exchange.noiseBytes + exchange.answer.size());
        EXPECT_EQ(received.substr(exchange.noiseBytes), exchange.answer);
    }
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Options, PymodbusPeerLineFaults, ::testing::ValuesIn(faultCases()),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The answer delay holds back every answer, a write's as much as a read's.
TEST(PymodbusPeerAnswerDelay, HoldsBackReadsAndWrites) {
    PeerLine line(Mode::Rtu, {"--answer-delay", "200"});
    ASSERT_TRUE(line.open()) << line.transcript();
    const std::string write = modbus::buildWriteRequest(1, 0x1008, 1500, Mode::Rtu);
    const std::string read = modbus::buildReadRequest(1, 0x1008, 1, Mode::Rtu);
    // The write comes first, then a read of the same register, so the read's answer shows the 1500
    // just written.
    const struct {
        const char* name;
        std::string request;
        std::string answer;
    } cases[] = {{"write", write, write}, {"read", read, readAnswer({1500}, Mode::Rtu)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sent = std::chrono::steady_clock::now();
        line.send(c.request);
        EXPECT_EQ(line.receive(c.answer.size()), c.answer);
        // Time is measured from just before the send, so the 200 ms answer delay sets the least
        // time that must pass.
        EXPECT_GE(std::chrono::steady_clock::now() - sent, 200ms);
    }
}

} // namespace
