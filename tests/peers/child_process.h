#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qlx8::test_support {

// The path of an executable: `name` itself when it holds a slash, otherwise
// the first match on PATH.
inline std::optional<std::filesystem::path> findExecutable(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? std::optional<std::filesystem::path>(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    return std::nullopt;
}

// A child process whose standard output and error come back through one pipe.
// Whatever ends it, it is reaped: the destructor sends SIGTERM, waits a bounded
// time, then SIGKILLs and waits.
class ChildProcess {
public:
    struct Exit {
        bool exited = false; // ended with an exit code within the limit
        int status = -1;     // that exit code
    };

    explicit ChildProcess(std::vector<std::string> args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, args.front().c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + args.front());
        }
        output_ = out[0];
    }
    ~ChildProcess() {
        if (pid_ > 0)
            stop(std::chrono::seconds(5));
        ::close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads output until a line equal to `wanted` arrives (true), the output
    // ends or `limit` passes (false).
    bool waitForLine(const std::string& wanted, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::size_t start = 0;
        while (true) {
            for (std::size_t end; (end = transcript_.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                if (transcript_.compare(start, end - start, wanted) == 0)
                    return true;
            }
            if (!readSome(deadline))
                return false;
        }
    }

    // Waits for the child to end by itself, collecting its output; past
    // `limit` it is stopped and counts as not exited.
    Exit finish(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (readSome(deadline)) {
        }
        return reap(deadline);
    }

    // Asks the child to end (SIGTERM), collects its last output and reaps it.
    Exit stop(std::chrono::milliseconds limit) {
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        return finish(limit);
    }

    // Everything the child printed so far.
    const std::string& transcript() const { return transcript_; }

private:
    // Appends what arrives before `deadline`; false at end of output or deadline.
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{output_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            transcript_.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
    }

    Exit reap(std::chrono::steady_clock::time_point deadline) {
        if (pid_ <= 0)
            return exit_;
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            ::poll(nullptr, 0, 10);
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            exit_ = {};
        } else {
            exit_ = {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
        }
        pid_ = -1;
        return exit_;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string transcript_;
    Exit exit_;
};

} // namespace qlx8::test_support
