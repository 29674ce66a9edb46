/*
 * Starts qlx8-sim as a child process, gives it a control socket inside a temporary ports folder,
 * and waits for its first line of standard output before the constructor returns. The folder is
 * exported as QLX8_PORTS_DIR while the object lives, and the child inherits it, so the simulator's
 * COMn link lands there. control() then opens a new Unix-socket connection for each command and
 * returns one reply line. The destructor ends the child with SIGTERM and reaps it.
 */
#pragma once

#include "tests/support/pty_pair.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to the child so it inherits the QLX8_PORTS_DIR that ports_ has just exported.
extern char** environ;

namespace qlx8::test_support {

// A running qlx8-sim, linked as COMn in a ports folder of its own; stopped
// (SIGTERM, then waited for) when this object goes.
class SimProcess {
public:
    SimProcess(const std::string& program, std::vector<std::string> args)
        : control_(ports_.dir() / "control.sock") {
        // `program` becomes argv[0]; posix_spawn (not posix_spawnp) takes it as a path and does no
        // PATH search.
        args.insert(args.begin(), program);
        args.push_back("--control");
        args.push_back(control_.string());

        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + program);
        }
        startLine_ = readLine(out[0], std::chrono::seconds(10));
        ::close(out[0]);
        // rfind at position 0 is a prefix test; an empty line from a timeout or an early exit
        // fails it too.
        if (startLine_.rfind("qlx8-sim: serving", 0) != 0)
            throw std::runtime_error("qlx8-sim did not start: " + startLine_);
    }
    ~SimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::filesystem::path& portsDir() const { return ports_.dir(); }
    const std::string& startLine() const { return startLine_; }

    // One command on the control channel; the reply line.
    std::string control(const std::string& command) const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", control_.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot reach the simulator's control channel");
        }
        const std::string line = command + "\n";
        // A short write counts as failure; nothing is retried.
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            ::close(fd);
            throw std::runtime_error("control write failed");
        }
        std::string reply = readLine(fd, std::chrono::seconds(5));
        ::close(fd);
        return reply;
    }

private:
    // One byte per read, so nothing past the newline is taken from the descriptor; on timeout or
    // end of stream the partial line, possibly empty, is returned without the newline.
    static std::string readLine(int fd, std::chrono::milliseconds limit) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c;
            const ssize_t n = ::read(fd, &c, 1);
            if (n <= 0 || c == '\n')
                break;
            line.push_back(c);
        }
        return line;
    }

    pid_t pid_ = -1;
    // Declared before control_, so it is built first; control_'s initializer reads ports_.dir().
    PortLinks ports_{true}; // the simulator links itself here as COMn
    std::filesystem::path control_;
    std::string startLine_;
};

} // namespace qlx8::test_support
