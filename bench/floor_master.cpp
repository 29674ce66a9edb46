// The floor of this machine: a minimal single-threaded Modbus master with no user interface, no
// timers and no threads, reading the blocks of the program's full pass (status steps 0 to 6,
// parameter and tune steps 12 to 61) back to back, so its mix of frame lengths is the
// program's. Each request is written, the answer read until complete, and in RTU the next
// request waits (sleeping) until the line has been quiet for the frame gap after the answer's
// last byte. Against a paced qlx8-sim it shows how close to the wire any master gets on this
// machine, whose wake-ups (the simulator's, the pseudo-terminal's, its own) it pays as well.
// Against a Modbus TCP endpoint (DEVICE modbus-tcp://HOST:PORT) it speaks MBAP over one TCP
// connection with Nagle off, one request at a time, the baud rate unused.
// Usage: floor_master DEVICE rtu|ascii BAUD SECONDS; prints the transactions and the failures.
#include "modbus/frame_gap.h"
#include "modbus/request_builder.h"
#include "modbus/scan_steps.h"
#include "serial/network_address.h"
#include "serial/termios_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

using namespace qlx8;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAnswerBudgetMs = 200;

std::vector<modbus::ReadBlock> fullPass() {
    std::vector<modbus::ReadBlock> blocks;
    const modbus::ScanContext context;
    for (int step = 0; step < modbus::kStepCount; ++step) {
        if (step < modbus::kFirstSecretStep ||
            (step >= modbus::kFirstParameterStep && step <= modbus::kLastTuneStep))
            blocks.push_back(modbus::readBlockOf(step, context));
    }
    return blocks;
}

enum class Framing { Ascii, Rtu, Mbap };

// The MBAP frame of an RTU request: transaction id, protocol 0, length, then the request without
// its CRC (the station goes as unit id).
modbus::Frame mbapOf(const modbus::Frame& rtu, std::uint16_t transaction) {
    const std::size_t length = rtu.size() - 2;
    modbus::Frame frame{static_cast<char>(transaction >> 8), static_cast<char>(transaction & 0xFF), 0, 0,
                        static_cast<char>(length >> 8),      static_cast<char>(length & 0xFF)};
    return frame + rtu.substr(0, length);
}

// A connected TCP socket to the endpoint, Nagle off; -1 when there is none.
int connectTo(const serial::NetworkAddress& address) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* entry = found; entry != nullptr && fd < 0; entry = entry->ai_next) {
        fd = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
        if (fd >= 0 && ::connect(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    const int on = 1;
    if (fd >= 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Reads until the answer to a read of `count` registers is complete; false when it does not
// come in time.
bool readAnswer(int fd, Framing framing, int count, std::string& answer, Clock::time_point& lastByteAt) {
    const std::size_t dataLength = 3 + 2 * static_cast<std::size_t>(count);
    const std::size_t length = framing == Framing::Mbap ? 6 + dataLength : dataLength + 2;
    answer.clear();
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, kAnswerBudgetMs) <= 0)
            return false;
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        lastByteAt = Clock::now();
        answer.append(buffer, static_cast<std::size_t>(got));
        if (framing == Framing::Ascii ? answer.ends_with("\r\n") : answer.size() >= length)
            return true;
    }
}

void sleepUntil(Clock::time_point when) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const timespec until{static_cast<time_t>(since / 1'000'000'000),
                         static_cast<long>(since % 1'000'000'000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: floor_master DEVICE rtu|ascii BAUD SECONDS\n");
        return 2;
    }
    const bool ascii = std::string(argv[2]) == "ascii";
    const auto baud = static_cast<std::uint32_t>(std::atoi(argv[3]));
    const auto seconds = std::chrono::seconds(std::atoi(argv[4]));
    // The frame gap is slept to the microsecond, not up to 50 µs more.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    const auto network = serial::parseNetworkAddress(argv[1]);
    const bool mbap = serial::looksLikeNetworkAddress(argv[1]);
    const Framing framing = mbap ? Framing::Mbap : ascii ? Framing::Ascii : Framing::Rtu;
    serial::OpenedLine line;
    int fd = -1;
    try {
        if (mbap) {
            if (!std::holds_alternative<serial::NetworkAddress>(network))
                throw std::runtime_error(std::get<std::string>(network));
            fd = connectTo(std::get<serial::NetworkAddress>(network));
            if (fd < 0)
                throw std::runtime_error("no connection");
        } else {
            line = serial::openLine(
                argv[1], {baud, serial::Parity::Even, static_cast<std::uint16_t>(ascii ? 7 : 8), 1});
            fd = line.fd.get();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "floor_master: cannot open %s: %s\n", argv[1], error.what());
        return 1;
    }
    const modbus::Mode mode = ascii && !mbap ? modbus::Mode::Ascii : modbus::Mode::Rtu;
    std::vector<std::pair<modbus::Frame, int>> requests;
    for (const modbus::ReadBlock& block : fullPass())
        requests.emplace_back(
            modbus::buildReadRequest(1, block.address, static_cast<std::uint8_t>(block.count), mode),
            block.count);
    std::uint16_t transaction = 0;
    // 8E1: eleven bits a character.
    const std::chrono::microseconds gap = modbus::rtuFrameGap(baud, 11);

    long answered = 0;
    long failed = 0;
    std::string answer;
    Clock::time_point lastByteAt = Clock::now();
    const auto end = Clock::now() + seconds;
    for (std::size_t next = 0; Clock::now() < end; next = (next + 1) % requests.size()) {
        const auto& [serialRequest, count] = requests[next];
        const modbus::Frame request = mbap ? mbapOf(serialRequest, ++transaction) : serialRequest;
        if (framing == Framing::Rtu)
            sleepUntil(lastByteAt + gap);
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            std::perror("floor_master: write");
            return 1;
        }
        if (readAnswer(fd, framing, count, answer, lastByteAt)) {
            ++answered;
        } else {
            ++failed;
            if (mbap)
                return 1;
            ::tcflush(fd, TCIFLUSH);
            lastByteAt = Clock::now();
        }
    }
    std::printf("answered %ld failed %ld\n", answered, failed);
    return 0;
}
