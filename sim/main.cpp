/*
 * Parses the command line, answers help and version at once, and insists on QLX8_PORTS_DIR when
 * --com is given. It then opens a non-blocking pipe that SIGINT and SIGTERM write to, and builds
 * the Simulator. It prints its start line and runs its loop on the pipe's read end until a stop
 * arrives. Option errors exit with status 2, and setup or run failures exit with status 1.
 */
#include "qlx8_version.h"
#include "sim/sim_options.h"
#include "sim/simulator.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Set in main before the handlers are installed, so a handler never runs before the pipe exists.
int stopWriteFd = -1;

// The only safe thing to do in a signal handler: wake the poll loop through a pipe.
extern "C" void requestStop(int) {
    const char byte = 0;
    // The pipe is non-blocking, so a full pipe makes this write fail rather than block inside the
    // handler; bytes are already waiting then, so the loop still wakes.
    [[maybe_unused]] const ssize_t n = ::write(stopWriteFd, &byte, 1);
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, so callers test empty() for both cases.
    return value != nullptr ? value : "";
}

std::filesystem::path defaultControlPath() {
    std::string folder = environment("XDG_RUNTIME_DIR");
    if (folder.empty())
        folder = "/tmp";
    // The process id keeps two simulators in one folder apart; with no runtime folder and pid 4242
    // this gives /tmp/qlx8-sim-4242.sock.
    return std::filesystem::path(folder) / ("qlx8-sim-" + std::to_string(::getpid()) + ".sock");
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const qlx8::sim::ParsedOptions parsed = qlx8::sim::parseOptions(args);
    if (!parsed.options) {
        std::cerr << "qlx8-sim: " << parsed.error << "\n" << qlx8::sim::usageText();
        return 2;
    }
    const qlx8::sim::SimOptions& options = *parsed.options;
    if (options.help) {
        std::cout << qlx8::sim::usageText();
        return 0;
    }
    if (options.version) {
        std::cout << "qlx8-sim " << QLX8_VERSION << "\n";
        return 0;
    }
    const std::string portsDir = environment("QLX8_PORTS_DIR");
    if (options.com && portsDir.empty()) {
        std::cerr << "qlx8-sim: --com needs QLX8_PORTS_DIR, the folder of the COM links\n";
        return 2;
    }

    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("qlx8-sim: pipe");
        return 1;
    }
    stopWriteFd = stopPipe[1];
    installStopHandlers();

    try {
        qlx8::sim::Simulator simulator(options, portsDir,
                                       options.control ? std::filesystem::path(*options.control)
                                                       : defaultControlPath());
        // std::endl flushes, so a parent reading stdout sees the start line before the loop
        // begins.
        std::cout << simulator.startLine() << std::endl;
        simulator.run(stopPipe[0]);
    } catch (const std::exception& error) {
        std::cerr << "qlx8-sim: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
