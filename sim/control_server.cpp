/*
 * Serves the control channel on a Unix stream socket without blocking: the constructor claims the
 * path, and each turn of the simulator's poll loop calls appendPollFds and then onPoll with what
 * poll reported. onPoll accepts new clients on the listener and, for each ready client, reads its
 * bytes, cuts them into lines, runs each line through execute_ and queues the reply for sending.
 * Clients that hang up, fail to send or let too much output pile up are marked closed and removed
 * at the end of onPoll. A global turn counter stamps each client's last activity so that the
 * longest-quiet one can be evicted when the list is full.
 */
#include "sim/control_server.h"

#include "sim/socket_output.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace qlx8::sim {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The path must be non-empty and leave room for the terminating NUL in sun_path, which the memcpy
// of size + 1 copies.
sockaddr_un addressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.empty() || text.size() >= sizeof address.sun_path)
        throw std::runtime_error("control socket path too long (at most " +
                                 std::to_string(sizeof address.sun_path - 1) + " bytes): " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// A socket file left behind by a simulator that died may be replaced; a live one may not.
void removeStaleSocket(const fs::path& path, const sockaddr_un& address) {
    std::error_code ec;
    // symlink_status, so a symlink at the path is judged as itself and not by what it points to.
    const auto status = fs::symlink_status(path, ec);
    if (!fs::exists(status))
        return;
    if (!fs::is_socket(status))
        throw std::runtime_error(path.string() + " exists and is not a socket");
    serial::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A successful connect proves a live listener; a refused one means the socket file is stale
    // and may be removed so bind can reuse the path.
    if (probe.valid() &&
        ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        throw std::runtime_error("another simulator is listening on " + path.string());
    fs::remove(path, ec);
}

} // namespace

ControlServer::ControlServer(fs::path path, Execute execute)
    : path_(std::move(path)), execute_(std::move(execute)) {
    const sockaddr_un address = addressOf(path_);
    // Runs before bind, which would fail on any file already at the path.
    removeStaleSocket(path_, address);
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener_.valid())
        fail("socket");
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("bind " + path_.string());
    if (::listen(listener_.get(), static_cast<int>(kMaxClients)) != 0)
        fail("listen " + path_.string());
}

ControlServer::~ControlServer() {
    // Clients and listener are closed before the socket file is unlinked.
    clients_.clear();
    listener_.reset();
    std::error_code ec;
    fs::remove(path_, ec);
}

void ControlServer::appendPollFds(std::vector<pollfd>& fds) const {
    fds.push_back({listener_.get(), POLLIN, 0});
    for (const Client& client : clients_)
        fds.push_back(
            {client.fd.get(), static_cast<short>(POLLIN | (client.output.empty() ? 0 : POLLOUT)), 0});
}

void ControlServer::onPoll(std::span<const pollfd> fds) {
    for (const pollfd& entry : fds) {
        if (entry.revents == 0)
            continue;
        if (entry.fd == listener_.get()) {
            accept();
            continue;
        }
        for (Client& client : clients_) {
            if (client.fd.get() != entry.fd)
                continue;
            // A hang-up or error also goes through receive, whose read then returns 0 or fails and
            // marks the client closed.
            if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                receive(client);
            if ((entry.revents & POLLOUT) != 0 && !client.closed)
                send(client);
        }
    }
    // Closed clients are removed only after the loop, so no client is erased while the fds are
    // still being matched against the list.
    clients_.remove_if([](const Client& client) { return client.closed; });
}

void ControlServer::accept() {
    serial::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid())
        return;
    // With the list full, the client with the smallest lastHeard stamp is dropped to make room.
    if (clients_.size() >= kMaxClients) {
        const auto quietest =
            std::min_element(clients_.begin(), clients_.end(),
                             [](const Client& a, const Client& b) { return a.lastHeard < b.lastHeard; });
        clients_.erase(quietest);
    }
    Client& client = clients_.emplace_back();
    client.fd = std::move(fd);
    client.lastHeard = ++turn_;
}

void ControlServer::receive(Client& client) {
    char buffer[512];
    const ssize_t n = ::read(client.fd.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // A read of 0 is end of stream; any other failure also ends the client.
    if (n <= 0) {
        client.closed = true;
        return;
    }
    client.lastHeard = ++turn_;
    client.input.append(buffer, static_cast<std::size_t>(n));
    takeLines(client);
    send(client);
}

void ControlServer::takeLines(Client& client) {
    std::size_t end;
    while ((end = client.input.find('\n')) != std::string::npos) {
        std::string line = client.input.substr(0, end);
        client.input.erase(0, end + 1);
        // A line whose start was thrown away as too long is dropped whole when its newline finally
        // arrives, and the flag is cleared for the next line.
        if (std::exchange(client.discardingLine, false))
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        client.output += execute_(line) + "\n";
    }
    // Input with no newline past kMaxLine, e.g. 1500 bytes, is cleared; the error reply goes out
    // once, however many more chunks of that line follow.
    if (client.input.size() > kMaxLine) {
        client.input.clear();
        if (!client.discardingLine)
            client.output += "error line too long\n";
        client.discardingLine = true;
    }
}

void ControlServer::send(Client& client) {
    if (!sendPending(client.fd.get(), client.output)) {
        client.closed = true;
        return;
    }
    // Checked after the send attempt, so only output the peer would not take counts against the 64
    // KiB limit.
    if (client.output.size() > kMaxPendingOutput)
        client.closed = true;
}

} // namespace qlx8::sim
