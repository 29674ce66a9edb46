// The program's logic and its real serial component against qlx8-sim over a pseudo-terminal, with the
// simulator's reply faults on about one transaction in ten and the adapter pulled out and put back every
// few hundred transactions. Each unplugging must end in a clean disconnect that says "Port lost: ", each
// Connect after the replug must poll again, and the program's descriptors and threads must not grow.
// Usage: serial_soak [--transactions N] [--replug-every N] [--seed S]
#include "tests/support/program_driver.h"
#include "tests/support/sim_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

// Descriptors and threads of this process.
struct Resources {
    long fds = 0;
    long threads = 0;
};

Resources resourcesNow() {
    return {entriesIn("/proc/self/fd"), entriesIn("/proc/self/task")};
}

// Polls until `count` more requests went out, with a reply fault on about one in ten; false when the
// program hangs.
bool pollWithFaults(test_support::ProgramDriver& program, test_support::SimProcess& sim, std::mt19937& random,
                    int count, int& faults) {
    const modbus::LinkCounters& counters = program.controller.engine().counters();
    const int start = counters.requests;
    while (counters.requests - start < count) {
        const int before = counters.requests;
        if (!program.runUntil([&] { return counters.requests > before; }, 20s)) {
            std::printf("hang: no request for 20 s: %s\n", program.controller.trafficSummary().c_str());
            return false;
        }
        if (std::uniform_int_distribution<int>(0, 9)(random) == 0) {
            sim.control(
                kFaults[std::uniform_int_distribution<std::size_t>(0, std::size(kFaults) - 1)(random)]);
            ++faults;
        }
    }
    return true;
}

// Whether pulling the adapter out ended in a clean disconnect that says "Port lost: ".
bool disconnectsCleanly(test_support::ProgramDriver& program, int cycle) {
    if (program.runUntil([&] { return !program.state.link.connected; }, 10s) &&
        program.controller.connectionSummary().rfind("Port lost: ", 0) == 0 && !program.port.isOpen())
        return true;
    std::printf("cycle %d: no clean disconnect: %s\n", cycle, program.controller.connectionSummary().c_str());
    return false;
}

// Prints the counts while connected; true when neither descriptors nor threads grew.
bool stayedFlat(const Resources& base, const Resources& most, const Resources& last) {
    std::printf("descriptors while connected: first %ld, most %ld, last %ld\n", base.fds, most.fds, last.fds);
    std::printf("threads while connected:     first %ld, most %ld, last %ld\n", base.threads, most.threads,
                last.threads);
    const bool flat = most.fds == base.fds && last.fds == base.fds && most.threads == base.threads &&
                      last.threads == base.threads;
    if (!flat)
        std::printf("descriptors or threads grew\n");
    return flat;
}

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
    std::optional<Resources> first;
    Resources most;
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
        const Resources now = resourcesNow();
        if (!first)
            first = now;
        most = {std::max(most.fds, now.fds), std::max(most.threads, now.threads)};
        const int start = counters.requests;
        if (!pollWithFaults(program, sim, random, options.replugEvery, faults))
            return 1;
        transactions += counters.requests - start;
        sim.control("fault clear");
        if (sim.control("fault vanish") != "ok") {
            std::printf("cycle %d: the simulator cannot unplug\n", cycles);
            return 1;
        }
        if (!disconnectsCleanly(program, cycles))
            ++failures;
        sim.control("replug");
        ++cycles;
    }
    program.controller.StartBtClick();
    program.runUntil([&] { return counters.answers >= 3; }, 20s);
    const Resources last = resourcesNow();
    program.controller.StartBtClick();

    std::printf("%d transactions, %d faults, %d unplug/replug cycles, %d failed cycles\n", transactions,
                faults, cycles, failures);
    const bool flat = stayedFlat(first.value_or(Resources{-1, -1}), most, last);
    return failures == 0 && flat ? 0 : 1;
}
