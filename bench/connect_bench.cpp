// Connect to full display: the program's logic with its real serial component, connected to a
// paced qlx8-sim, timed from Connect to the end of the first full pass (the version, the status
// steps and the parameter steps), beside the time that pass occupies the line. The pass's
// transactions are the answers the program decoded up to its end: the simulator's counters would
// also take in the request the program sends on at once, which may be answered before they are read.
// Usage: connect_bench SIM rtu|ascii BAUD [RUNS]; prints one line per run and a median.
#include "line/settings_word.h"
#include "tests/support/answer_tally.h"
#include "tests/support/program_driver.h"
#include "tests/support/sim_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace qlx8;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSimPort = 9;

// The line's time for `transactions` exchanges carrying `bytes` characters: RTU characters
// are 11 bits (8E1) with 3.5 characters of silence before each frame (1.75 ms at least above
// 19200 baud), ASCII characters 10 bits (7E1).
double wireSeconds(bool ascii, int baud, double bytes, double transactions) {
    const double character = (ascii ? 10.0 : 11.0) / baud;
    const double gap = ascii ? 0.0 : std::max(3.5 * character, baud > 19200 ? 0.00175 : 0.0);
    return bytes * character + 2 * transactions * gap;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: connect_bench SIM rtu|ascii BAUD [RUNS]\n");
        return 2;
    }
    const std::string simPath = argv[1];
    const bool ascii = std::string(argv[2]) == "ascii";
    const int baud = std::atoi(argv[3]);
    const int runs = argc > 4 ? std::atoi(argv[4]) : 3;
    const std::optional<int> baudIndex = line::baudIndexOf(static_cast<std::uint32_t>(baud));
    if (baud <= 0 || !baudIndex) {
        std::fprintf(stderr, "connect_bench: unknown baud rate %d\n", baud);
        return 2;
    }

    test_support::SimProcess sim(simPath,
                                 {"--com", std::to_string(kSimPort), "--mode", ascii ? "ascii" : "rtu",
                                  "--baud", std::to_string(baud), "--pace"});
    const auto settings =
        std::filesystem::temp_directory_path() / ("qlx8-connect-bench-" + std::to_string(::getpid()));
    std::vector<std::pair<double, double>> results; // connect time, wire time
    for (int run = 0; run < runs; ++run) {
        test_support::ProgramDriver program(kSimPort, ascii, settings);
        program.surface.setItemIndex("ComBaudrate", *baudIndex);
        const modbus::LinkState& link = program.state.link;
        test_support::AnswerTally pass(ascii ? modbus::Mode::Ascii : modbus::Mode::Rtu);
        program.controller.attachScanObserver(&pass);
        const auto start = Clock::now();
        program.controller.StartBtClick();
        if (!link.connected || !program.runUntil([&] {
                return program.surface.text("Version") == "2.20" && !link.fullScan && !link.refreshPass;
            })) {
            std::fprintf(stderr, "connect_bench: the first pass did not end\n");
            return 1;
        }
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        program.controller.attachScanObserver(nullptr);
        program.controller.StartBtClick();
        const double wire = wireSeconds(ascii, baud, static_cast<double>(pass.characters), pass.answers);
        const double target = 1.05 * wire + 0.2;
        std::printf("run %d: %d transactions, connect to full display %.3f s, wire %.3f s, target %.3f s\n",
                    run + 1, pass.answers, took, wire, target);
        results.push_back({took, wire});
    }
    std::filesystem::remove_all(settings);
    std::sort(results.begin(), results.end());
    const auto [took, wire] = results[results.size() / 2];
    std::printf("median: connect %.3f s, wire %.3f s\n", took, wire);
    return 0;
}
