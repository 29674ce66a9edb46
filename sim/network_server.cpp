/*
 * Owns up to two listening sockets and the list of connected clients, all driven by the
 * simulator's poll loop. The loop calls appendPollFds, polls, then hands the results to onPoll. It
 * also asks nextDeadline for its timeout and calls releaseDue when that time comes. Bytes read
 * from a client go through that client's RequestAssembler into whole frames. Each frame goes to
 * the answer callback, and the reply pieces it returns are queued with due times. releaseDue moves
 * due pieces into the write buffer and sends them. Clients are only marked closed during a pass
 * and are removed at the end of onPoll.
 */
#include "sim/network_server.h"

#include "sim/socket_output.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace qlx8::sim {

namespace {

constexpr int kBacklog = 16;

[[noreturn]] void fail(const std::string& what) {
    // errno is read when the exception is built, so this must be called straight after the failing
    // system call.
    throw std::system_error(errno, std::generic_category(), what);
}

// A listening socket on `address` (numeric only: no name is looked up) and `port`; the port it took.
serial::UniqueFd listenOn(const std::string& address, std::uint16_t port, std::uint16_t& bound) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The host must be a literal address and the port a number, so no name lookup can block or
    // fail slowly.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
        throw std::runtime_error("not a numeric IP address: " + address);
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    // Only the first result is used. The socket is non-blocking so accept4 in the poll loop never
    // waits.
    serial::UniqueFd fd(::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        fail("socket");
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const std::string where = address + " port " + std::to_string(port);
    if (::bind(fd.get(), found->ai_addr, found->ai_addrlen) != 0)
        fail("bind " + where);
    if (::listen(fd.get(), kBacklog) != 0)
        fail("listen " + where);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        fail("getsockname " + where);
    // getsockname reports the port actually taken: asking for 0 may yield, say, 40123. The port
    // field is picked by address family and converted from network byte order.
    bound = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(local).sin6_port
                                              : reinterpret_cast<const sockaddr_in&>(local).sin_port);
    return fd;
}

} // namespace

NetworkServer::NetworkServer(const Listen& listen, Answer answer) : answer_(std::move(answer)) {
    // One variable serves both listeners; each port is copied out right after its own listenOn.
    std::uint16_t bound = 0;
    if (listen.tcpPort) {
        tcpListener_ = listenOn(listen.bindAddress, *listen.tcpPort, bound);
        tcpPort_ = bound;
    }
    if (listen.modbusTcpPort) {
        modbusTcpListener_ = listenOn(listen.bindAddress, *listen.modbusTcpPort, bound);
        modbusTcpPort_ = bound;
    }
}

std::size_t NetworkServer::clients(Transport transport) const {
    return static_cast<std::size_t>(std::count_if(clients_.begin(), clients_.end(), [&](const Client& c) {
        // Clients marked closed but not yet removed are not counted, so their slot frees at once.
        return c.transport == transport && !c.closed;
    }));
}

modbus::Mode NetworkServer::modeOf(const Client& client) const {
    // Modbus TCP clients always use MBAP framing; raw clients follow the current line mode, which
    // can change between reads.
    return client.transport == Transport::ModbusTcp ? modbus::Mode::Tcp : lineMode_;
}

void NetworkServer::appendPollFds(std::vector<pollfd>& fds) const {
    for (const serial::UniqueFd* listener : {&tcpListener_, &modbusTcpListener_})
        if (listener->valid())
            fds.push_back({listener->get(), POLLIN, 0});
    for (const Client& client : clients_)
        fds.push_back(
            {client.fd.get(), static_cast<short>(POLLIN | (client.writeBuffer.empty() ? 0 : POLLOUT)), 0});
}

void NetworkServer::onPoll(std::span<const pollfd> fds, Clock::time_point now) {
    for (const pollfd& entry : fds) {
        if (entry.revents == 0)
            continue;
        if (tcpListener_.valid() && entry.fd == tcpListener_.get()) {
            accept(entry.fd, Transport::Tcp);
            continue;
        }
        if (modbusTcpListener_.valid() && entry.fd == modbusTcpListener_.get()) {
            accept(entry.fd, Transport::ModbusTcp);
            continue;
        }
        for (Client& client : clients_) {
            if (client.fd.get() != entry.fd || client.closed)
                continue;
            // POLLHUP and POLLERR go to receive, where read returns 0 or an error and the client
            // is marked closed.
            if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                receive(client, now);
            // receive may have just closed the client.
            if ((entry.revents & POLLOUT) != 0 && !client.closed)
                write(client);
        }
    }
    // Removal waits until after the loop so that no client is erased while fds is still being
    // matched against the list.
    clients_.remove_if([](const Client& client) { return client.closed; });
}

// A device server lets one client have the line; a gateway takes a few at once.
void NetworkServer::accept(int listener, Transport transport) {
    serial::UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid())
        return;
    const std::size_t limit = transport == Transport::Tcp ? 1 : kMaxModbusTcpClients;
    // An over-limit connection was already accepted; returning drops the only owner of fd, so the
    // peer is closed straight away instead of waiting in the backlog.
    if (clients(transport) >= limit)
        return;
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Client& client = clients_.emplace_back();
    client.fd = std::move(fd);
    client.transport = transport;
    client.assembler = RequestAssembler(modeOf(client), true);
}

void NetworkServer::receive(Client& client, Clock::time_point now) {
    char buffer[512];
    const ssize_t n = ::read(client.fd.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        client.closed = true;
        return;
    }
    const modbus::Mode mode = modeOf(client);
    // The mode is refreshed on each read so that a raw client follows a change of line settings.
    client.assembler.setMode(mode);
    for (const std::string& frame :
         client.assembler.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        std::vector<TimedChunk> chunks = answer_(frame, mode, client.transport);
        joinHeldBack(chunks, client.heldBack);
        // Due times chain from the later of now and the end of the previous reply, so replies go
        // out in request order; if the last reply ends at now+30 ms, pieces delayed 5 ms and 10 ms
        // fall due at now+35 ms and now+45 ms.
        auto due = std::max(now, client.lastReplyEnd);
        for (TimedChunk& chunk : chunks) {
            due += chunk.after;
            client.outgoing.push_back({due, std::move(chunk.bytes)});
        }
        client.lastReplyEnd = due;
    }
    // Pieces that are already due leave during this call rather than waiting for the next poll.
    releaseDue(now);
}

std::optional<NetworkServer::Clock::time_point> NetworkServer::nextDeadline() const {
    std::optional<Clock::time_point> deadline;
    for (const Client& client : clients_)
        if (!client.outgoing.empty())
            deadline =
                deadline ? std::min(*deadline, client.outgoing.front().due) : client.outgoing.front().due;
    return deadline;
}

void NetworkServer::releaseDue(Clock::time_point now) {
    for (Client& client : clients_) {
        // Each piece due goes out by itself, so a reply sent a byte at a time arrives so.
        while (!client.closed && !client.outgoing.empty() && client.outgoing.front().due <= now) {
            // Appended after any unsent rest, so the byte order holds.
            client.writeBuffer += client.outgoing.front().bytes;
            client.outgoing.pop_front();
            write(client);
        }
    }
}

void NetworkServer::write(Client& client) {
    // A failed send closes the client.
    if (!sendPending(client.fd.get(), client.writeBuffer)) {
        client.closed = true;
        return;
    }
    // A client that reads none of its replies is dropped before it can take unbounded memory.
    if (client.writeBuffer.size() > kMaxPendingOutput)
        client.closed = true;
}

} // namespace qlx8::sim
