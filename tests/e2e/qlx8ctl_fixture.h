/*
 * Helpers and a fixture for running the qlx8ctl executable against a qlx8-sim process. Each test
 * gets its own temporary folder, and XDG_CONFIG_HOME points into it, so configuration files are
 * read from there. Tests call startSim first, then run. run appends the connection options after
 * the command's own arguments and returns the exit and the combined output.
 */
#pragma once

#include "tests/peers/child_process.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qlx8 {

constexpr int kSimPort = 5;
constexpr std::chrono::seconds kCommandLimit{120};

struct Outcome {
    test_support::ChildProcess::Exit exit;
    std::string output; // stdout and stderr together
    // A process that did not exit normally reports -1, which no real exit status can equal.
    int status() const { return exit.exited ? exit.status : -1; }
};

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// qlx8ctl against a qlx8-sim on a pseudo-terminal, with settings and files in a folder of the test's own.
class Qlx8ctl : public ::testing::Test {
protected:
    Qlx8ctl() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qlx8ctl-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place, which is why `pattern` holds the
        // created path afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        dir_ = pattern;
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    ~Qlx8ctl() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir_, ignored);
    }

    void startSim(std::vector<std::string> args) {
        // The simulator's port comes before the caller's arguments, so it always serves kSimPort.
        args.insert(args.begin(), {"--com", std::to_string(kSimPort)});
        sim_.emplace(QLX8_SIM, args);
    }

    // Runs qlx8ctl with the arguments and the connection options given at start.
    Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), QLX8CTL);
        // The connection options go after the subcommand's arguments, so derived fixtures can
        // replace connection_ before calling run.
        args.insert(args.end(), connection_.begin(), connection_.end());
        test_support::ChildProcess child(args);
        Outcome result;
        result.exit = child.finish(kCommandLimit);
        result.output = child.transcript();
        return result;
    }

    std::string control(const std::string& command) { return sim_->control(command); }
    std::uint16_t simRegister(std::uint16_t address) {
        const std::string reply = control("get " + std::to_string(address));
        // The code assumes the reply begins with "ok " and parses the digits after it.
        return static_cast<std::uint16_t>(std::stoul(reply.substr(3)));
    }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
    std::optional<test_support::SimProcess> sim_;
    std::vector<std::string> connection_{"--port", "COM" + std::to_string(kSimPort)};
};

} // namespace qlx8
