#pragma once

#include "serial/unique_fd.h"

#include <poll.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::sim {

// The control channel: a Unix stream socket carrying one command per line and one reply line per
// command (see executeControl). It does no I/O of its own accord; the simulator's poll loop asks
// for its descriptors and hands back what poll reported.
class ControlServer {
public:
    using Execute = std::function<std::string(std::string_view line)>;

    // With this many clients connected, a new one takes the place of the one that has been
    // quiet longest, so idle connections can never lock the channel.
    static constexpr std::size_t kMaxClients = 16;
    static constexpr std::size_t kMaxLine = 1024;
    // A client that reads none of its replies is dropped before it can take unbounded memory.
    static constexpr std::size_t kMaxPendingOutput = std::size_t{64} * 1024;

    // Throws std::system_error, or std::runtime_error when the path is unusable (too long, not a
    // socket, or another simulator listens there).
    ControlServer(std::filesystem::path path, Execute execute);
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;
    ~ControlServer();

    const std::filesystem::path& path() const { return path_; }
    void appendPollFds(std::vector<pollfd>& fds) const;
    void onPoll(std::span<const pollfd> fds);

private:
    struct Client {
        serial::UniqueFd fd;
        std::string input;
        std::string output;
        bool discardingLine = false;
        bool closed = false;
        std::uint64_t lastHeard = 0; // turn of the last bytes received (or of connecting)
    };

    void accept();
    void receive(Client& client);
    void takeLines(Client& client);
    void send(Client& client);

    std::filesystem::path path_;
    Execute execute_;
    serial::UniqueFd listener_;
    std::list<Client> clients_;
    std::uint64_t turn_ = 0;
};

} // namespace qlx8::sim
