// The program's logic and its real serial component on a line that only carries rubbish: random bytes,
// good frames for other stations, data that never ends a line, megabyte bursts. The program must keep
// polling, keep its buffers bounded and show nothing of what it received.
#include "device/main_form.h"
#include "modbus/frame_codec.h"
#include "modbus/transaction_engine.h"
#include "tests/support/program_driver.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

#include <poll.h>
#include <unistd.h>

using namespace qlx8;
using namespace std::chrono_literals;

namespace {

constexpr int kPort = 9;
constexpr std::size_t kBytesPerCase = 1 << 20;
constexpr std::size_t kChunk = 4096;

// Resident memory of this process in kB.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// A good answer (to a one-register read) from another station, with its LRC.
std::string foreignAnswer(std::mt19937& random) {
    const int station = std::uniform_int_distribution<int>(2, 247)(random);
    const std::string body = modbus::byteToHex(station) + "0302" + modbus::byteToHex(random() & 0xFF) +
                             modbus::byteToHex(random() & 0xFF);
    return ":" + body + modbus::lrcOf(":" + body).substr(0, 2) + "\r\n";
}

struct HostileCase {
    const char* name;
    // The next piece of rubbish the line carries.
    std::function<std::string(std::mt19937&)> rubbish;
};

std::string randomBytes(std::mt19937& random) {
    std::string bytes(kChunk, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string foreignFrames(std::mt19937& random) {
    std::string frames;
    while (frames.size() < kChunk)
        frames += foreignAnswer(random);
    return frames;
}

std::string noLineEnd(std::mt19937&) {
    return ":" + std::string(kChunk - 1, 'A');
}

class HostileLine : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileLine, KeepsPollingStaysBoundedAndShowsNothingOfIt) {
    test_support::PortLinks links(true);
    test_support::PtyPair line;
    links.link(kPort, line.slavePath());
    test_support::ProgramDriver program(kPort, true, links.dir());
    program.controller.StartBtClick();
    ASSERT_TRUE(program.state.link.connected) << (program.warnings.empty() ? "" : program.warnings.front());

    const modbus::LinkCounters& counters = program.controller.engine().counters();
    std::mt19937 random(7);
    const long residentBefore = residentKilobytes();
    std::size_t fed = 0;
    std::string pending;
    while (fed < kBytesPerCase) {
        if (pending.empty())
            pending = GetParam().rubbish(random);
        const ssize_t written = ::write(line.master(), pending.data(), pending.size());
        if (written > 0) {
            pending.erase(0, static_cast<std::size_t>(written));
            fed += static_cast<std::size_t>(written);
        }
        char requests[512];
        while (::read(line.master(), requests, sizeof requests) > 0) {
        }
        program.runUntil([] { return false; }, 5ms);
        ASSERT_LE(program.state.link.line.received.size(),
                  static_cast<std::size_t>(modbus::kMaxAsciiFrame) + 1);
    }
    const int requestsDuringRubbish = counters.requests;

    // The line falls quiet: polling goes on, and nothing the rubbish held was taken for an answer.
    EXPECT_TRUE(program.runUntil([&] { return counters.requests > requestsDuringRubbish + 1; }, 20s));
    const std::string requests = line.read(17);
    EXPECT_NE(requests.find(":0103"), std::string::npos) << requests;
    EXPECT_GT(requestsDuringRubbish, 1);
    EXPECT_EQ(counters.answers, 0) << counters.lastError;
    EXPECT_EQ(program.surface.text("Version"), "");
    EXPECT_EQ(program.surface.text("SV1"), "");
    EXPECT_TRUE(program.state.link.connected);
    EXPECT_LT(residentKilobytes() - residentBefore, 64 * 1024) << "kB grown while fed " << fed << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Rubbish, HostileLine,
                         ::testing::Values(HostileCase{"RandomBytes", randomBytes},
                                           HostileCase{"FramesForOtherStations", foreignFrames},
                                           HostileCase{"NoLineEnd", noLineEnd}),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
