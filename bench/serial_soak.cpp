// The program's logic and its real serial component against qlx8-sim over a pseudo-terminal, with the
// simulator's reply faults on about one transaction in ten and the adapter pulled out and put back every
// few hundred transactions. Each unplugging must end in a clean disconnect that says "Port lost: ", each
// Connect after the replug must poll again, and the program's descriptors and threads must not grow.
// Usage: serial_soak [--transactions N] [--replug-every N] [--seed S]
#include "tests/support/program_driver.h"
#include "tests/support/sim_process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

using namespace qlx8;
using namespace std::chrono_literals;

namespace {

constexpr int kPort = 5;

struct Options {
    int transactions = 3000;
    int replugEvery = 60;
    std::uint32_t seed = 1;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (name == "--transactions")
            options.transactions = static_cast<int>(value);
        else if (name == "--replug-every")
            options.replugEvery = static_cast<int>(value);
        else if (name == "--seed")
            options.seed = static_cast<std::uint32_t>(value);
        else {
            std::fprintf(stderr, "usage: serial_soak [--transactions N] [--replug-every N] [--seed S]\n");
            std::exit(2);
        }
    }
    return options;
}

long entriesIn(const char* folder) {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

const char* const kFaults[] = {"fault drop 1",  "fault corrupt 1",       "fault split 1",
                               "fault noise 1", "fault wrong-address 1", "fault delay 2500 1"};

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    std::mt19937 random(options.seed);
    test_support::SimProcess sim(QLX8_SIM, {"--com", std::to_string(kPort), "--mode", "rtu"});
    test_support::ProgramDriver program(kPort, false, sim.portsDir());
    const modbus::LinkCounters& counters = program.controller.engine().counters();

    int transactions = 0;
    int faults = 0;
    int cycles = 0;
    int failures = 0;
    long baseFds = -1;
    long baseThreads = -1;
    long maxFds = 0;
    long maxThreads = 0;
    while (transactions < options.transactions) {
        program.controller.StartBtClick();
        // Connect starts the counters afresh.
        const int answersAtConnect = counters.answers;
        if (!program.state.link.connected) {
            std::printf("cycle %d: Connect failed: %s\n", cycles,
                        program.warnings.empty() ? "" : program.warnings.back().c_str());
            return 1;
        }
        // Polling again: answers come.
        if (!program.runUntil([&] { return counters.answers >= answersAtConnect + 3; }, 20s)) {
            std::printf("cycle %d: no answers after Connect: %s\n", cycles,
                        program.controller.trafficSummary().c_str());
            ++failures;
        }
        const long fds = entriesIn("/proc/self/fd");
        const long threads = entriesIn("/proc/self/task");
        if (baseFds < 0) {
            baseFds = fds;
            baseThreads = threads;
        }
        maxFds = std::max(maxFds, fds);
        maxThreads = std::max(maxThreads, threads);
        const int start = counters.requests;
        while (counters.requests - start < options.replugEvery) {
            const int before = counters.requests;
            if (!program.runUntil([&] { return counters.requests > before; }, 20s)) {
                std::printf("hang: no request for 20 s: %s\n", program.controller.trafficSummary().c_str());
                return 1;
            }
            if (std::uniform_int_distribution<int>(0, 9)(random) == 0) {
                sim.control(
                    kFaults[std::uniform_int_distribution<std::size_t>(0, std::size(kFaults) - 1)(random)]);
                ++faults;
            }
        }
        transactions += counters.requests - start;
        sim.control("fault clear");
        if (sim.control("fault vanish") != "ok") {
            std::printf("cycle %d: the simulator cannot unplug\n", cycles);
            return 1;
        }
        if (!program.runUntil([&] { return !program.state.link.connected; }, 10s) ||
            program.controller.connectionSummary().rfind("Port lost: ", 0) != 0 || program.port.isOpen()) {
            std::printf("cycle %d: no clean disconnect: %s\n", cycles,
                        program.controller.connectionSummary().c_str());
            ++failures;
        }
        sim.control("replug");
        ++cycles;
    }
    program.controller.StartBtClick();
    program.runUntil([&] { return counters.answers >= 3; }, 20s);
    const long endFds = entriesIn("/proc/self/fd");
    const long endThreads = entriesIn("/proc/self/task");
    program.controller.StartBtClick();

    std::printf("%d transactions, %d faults, %d unplug/replug cycles, %d failed cycles\n", transactions,
                faults, cycles, failures);
    std::printf("descriptors while connected: first %ld, most %ld, last %ld\n", baseFds, maxFds, endFds);
    std::printf("threads while connected:     first %ld, most %ld, last %ld\n", baseThreads, maxThreads,
                endThreads);
    const bool flat =
        maxFds == baseFds && endFds == baseFds && maxThreads == baseThreads && endThreads == baseThreads;
    if (!flat)
        std::printf("descriptors or threads grew\n");
    return failures == 0 && flat ? 0 : 1;
}
