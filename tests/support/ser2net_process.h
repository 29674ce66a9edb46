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

// A port number nobody listens on now: the kernel's pick for a socket bound to port 0.
inline std::uint16_t freePort() {
    return LoopbackSocket(-1).port();
}

// Whether a socket listens on 127.0.0.1:port, as /proc/net/tcp shows (state 0A), so a test
// waits for a server without connecting to it.
inline bool listening(std::uint16_t port) {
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

// ser2net in the foreground with one accepter on 127.0.0.1 per serial device given, each on a free
// port of its own: in raw mode, or speaking telnet with the COM port option. Stopped (SIGTERM, then
// waited for) when this object goes.
class Ser2netProcess {
public:
    enum class Accepter { Raw, Rfc2217 };
    struct Connection {
        Accepter accepter;
        std::string device;
        std::string line = "9600n81"; // what ser2net sets on the device when a client connects
    };

    Ser2netProcess(const std::filesystem::path& folder, const std::vector<Connection>& connections) {
        const std::filesystem::path config = folder / "ser2net.yaml";
        std::ofstream yaml(config);
        yaml << "%YAML 1.1\n---\n";
        for (std::size_t i = 0; i < connections.size(); ++i) {
            const Connection& c = connections[i];
            ports_.push_back(freePort());
            yaml << "connection: &c" << i << "\n"
                 << "  accepter: " << (c.accepter == Accepter::Rfc2217 ? "telnet(rfc2217),tcp," : "tcp,")
                 << "127.0.0.1," << ports_.back() << "\n"
                 << "  connector: serialdev," << c.device << "," << c.line << ",local\n";
        }
        yaml.close();
        process_.emplace(std::vector<std::string>{program(), "-n", "-d", "-c", config.string()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!allListening() && std::chrono::steady_clock::now() < deadline)
            ::poll(nullptr, 0, 10);
    }

    // Whether every accepter listens (false when ser2net did not start within ten seconds).
    bool allListening() const {
        for (const std::uint16_t port : ports_)
            if (!listening(port))
                return false;
        return true;
    }
    // The port of the accepter in front of the `index`th connection given.
    std::uint16_t port(std::size_t index) const { return ports_.at(index); }
    // Ends ser2net now, as a device server that goes down does.
    void stop() { process_->stop(std::chrono::seconds(10)); }
    const std::string& transcript() const { return process_->transcript(); }

private:
    static std::string program() {
        if (const std::optional<std::filesystem::path> found = findExecutable("ser2net"))
            return found->string();
        return "/usr/sbin/ser2net";
    }

    std::vector<std::uint16_t> ports_;
    std::optional<ChildProcess> process_;
};

} // namespace qlx8::test_support
