/*
 * Drives the mbpoll command-line Modbus master against the simulator, which runs as a child
 * process serving RTU on COM7 in its own ports folder. Each Mbpoll call starts one mbpoll run with
 * fixed line options plus the register and, for a write, the value. It waits up to 15 seconds and
 * judges the result only from the printed transcript. The test reads 0x47F1, writes 321 at 0x1030,
 * reads it back at 0x4730, then asks the simulator's control channel for 0x4730.
 */
#include "tests/peers/child_process.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>

using namespace qlx8;
using namespace std::chrono_literals;

namespace {

constexpr int kPort = 7;

// mbpoll, one poll at 9600 8N1 RTU with 0-based references, against station 1.
class Mbpoll {
public:
    Mbpoll(std::string program, std::string device)
        : program_(std::move(program)), device_(std::move(device)) {}

    // The value mbpoll printed as "[address]: value", or nothing when it failed.
    std::optional<long> read(std::uint16_t address) {
        const std::string output = run(address, {});
        // A value line is the whole line "[address]: value", and the value may be negative; being
        // static, the pattern is compiled once for all calls.
        static const std::regex valueLine(R"(^\[(\d+)\]:\s*(-?\d+)\s*$)");
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            // Matching the bracketed address against the one asked for skips other bracketed
            // lines; for 0x47F1 the wanted line starts "[18417]:".
            if (std::regex_match(line, match, valueLine) && std::stol(match[1]) == address)
                return std::stol(match[2]);
        }
        // This failure is non-fatal and carries the transcript, so the caller's comparison with
        // nullopt also fails while the log shows what mbpoll printed.
        ADD_FAILURE() << "mbpoll printed no value for " << address << ":\n" << output;
        return std::nullopt;
    }

    // Whether mbpoll reported the write done.
    bool write(std::uint16_t address, std::uint16_t value) {
        const std::string output = run(address, std::to_string(value));
        // Success is decided by this text alone; a failed run reaches here with its exit status
        // prefixed and fails for want of the text.
        const bool written = output.find("Written 1 references.") != std::string::npos;
        if (!written)
            ADD_FAILURE() << "mbpoll did not write " << address << ":\n" << output;
        return written;
    }

private:
    std::string run(std::uint16_t address, const std::string& value) {
        std::vector<std::string> args{program_,
                                      "-m",
                                      "rtu",
                                      "-a",
                                      "1",
                                      "-b",
                                      "9600",
                                      "-d",
                                      "8",
                                      "-P",
                                      "none",
                                      "-s",
                                      "1",
                                      "-0",
                                      "-1",
                                      "-o",
                                      "2",
                                      "-r",
                                      std::to_string(address),
                                      device_};
        // An empty value means a read; with a value appended, mbpoll writes it to the register
        // instead.
        if (!value.empty())
            args.push_back(value);
        test_support::ChildProcess mbpoll(args);
        const test_support::ChildProcess::Exit end = mbpoll.finish(15s);
        // A run that did not exit normally, or exited non-zero, still returns its transcript
        // headed by the status, so read and write can report it.
        if (!end.exited || end.status != 0)
            return "exit status " + std::to_string(end.status) + "\n" + mbpoll.transcript();
        return mbpoll.transcript();
    }

    std::string program_;
    std::string device_;
};

// mbpoll (libmodbus) as the master over RTU: the version read, a write and its
// read-back at the parameter's two addresses.
TEST(MbpollAgainstSimulator, ReadsTheVersionWritesAndReadsBack) {
    const auto program = test_support::findExecutable("mbpoll");
    ASSERT_TRUE(program) << "install the Debian package mbpoll";
    test_support::SimProcess sim(QLX8_SIM, {"--com", std::to_string(kPort), "--mode", "rtu"});
    Mbpoll mbpoll(program->string(), (sim.portsDir() / ("COM" + std::to_string(kPort))).string());

    EXPECT_EQ(mbpoll.read(0x47F1), 0x0220);
    ASSERT_TRUE(mbpoll.write(0x1030, 321));
    EXPECT_EQ(mbpoll.read(0x4730), 321);
    EXPECT_EQ(sim.control("get 0x4730"), "ok 321");
}

} // namespace
