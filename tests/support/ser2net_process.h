#pragma once

#include "tests/peers/child_process.h"
#include "tests/support/loopback_server.h"

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qlx8::test_support {

// A TCP port of 127.0.0.1 nobody listens on now: the kernel's pick for a socket bound to port 0.
inline std::uint16_t freeLoopbackPort() {
    return LoopbackSocket(-1).port();
}

// Whether a socket listens on 127.0.0.1:port, as /proc/net/tcp shows (state 0A), so a test waits
// for a server without connecting to it.
inline bool listeningOnLoopback(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        if (address == local && state == "0A")
            return true;
    }
    return false;
}

// ser2net (Debian) in the foreground as a serial device server on loopback: in front of each
// device file a raw TCP accepter and one speaking telnet with the COM port option (RFC 2217).
// ser2net opens a device only while a client is connected to one of its accepters.
class Ser2netProcess {
public:
    struct Accepters {
        std::uint16_t raw = 0;
        std::uint16_t telnet = 0;
    };

    // `line` is ser2net's initial setting of each device, e.g. "9600e71".
    Ser2netProcess(const std::filesystem::path& folder, const std::vector<std::string>& devices,
                   const std::string& line = "19200n81") {
        const std::filesystem::path config = folder / "ser2net.yaml";
        std::ofstream file(config);
        file << "%YAML 1.1\n---\n";
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const Accepters accepters{freeLoopbackPort(), freeLoopbackPort()};
            accepters_.push_back(accepters);
            file << "connection: &raw" << i << "\n"
                 << "  accepter: tcp,127.0.0.1," << accepters.raw << "\n"
                 << "  connector: serialdev," << devices[i] << "," << line << ",local\n"
                 << "connection: &rfc2217_" << i << "\n"
                 << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << accepters.telnet << "\n"
                 << "  connector: serialdev," << devices[i] << "," << line << ",local\n";
        }
        file.close();
        process_.emplace(std::vector<std::string>{program(), "-n", "-d", "-c", config.string()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ready() && std::chrono::steady_clock::now() < deadline)
            ::poll(nullptr, 0, 10);
    }

    // Whether every accepter listens.
    bool ready() const {
        for (const Accepters& accepters : accepters_)
            if (!listeningOnLoopback(accepters.raw) || !listeningOnLoopback(accepters.telnet))
                return false;
        return true;
    }
    const Accepters& accepters(std::size_t device = 0) const { return accepters_.at(device); }
    std::string transcript() const { return process_ ? process_->transcript() : std::string(); }
    // Stops ser2net, which closes the connections of its clients.
    void stop() { process_.reset(); }

private:
    static std::string program() {
        if (const std::optional<std::filesystem::path> found = findExecutable("ser2net"))
            return found->string();
        return "/usr/sbin/ser2net";
    }

    std::vector<Accepters> accepters_;
    std::optional<ChildProcess> process_;
};

} // namespace qlx8::test_support
