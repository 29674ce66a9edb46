#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qlx8::test_support {

// A socket bound to a free port on 127.0.0.1 (or ::1 with AF_INET6); listening with `backlog`
// unless that is negative (then a connection to it is refused).
class LoopbackSocket {
public:
    explicit LoopbackSocket(int backlog, int family = AF_INET)
        : fd_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_storage address{};
        socklen_t size = sizeof(sockaddr_in);
        if (family == AF_INET6) {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            size = sizeof v6;
        } else {
            auto& v4 = reinterpret_cast<sockaddr_in&>(address);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            (backlog >= 0 && ::listen(fd_, backlog) != 0))
            throw std::runtime_error("cannot bind a loopback socket");
        port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                         : reinterpret_cast<sockaddr_in&>(address).sin_port);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    ~LoopbackSocket() { ::close(fd_); }

    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

// One end of a TCP connection on loopback, as a serial device server's would be.
class LoopbackPeer {
public:
    explicit LoopbackPeer(int fd) : fd_(fd) {}
    LoopbackPeer(LoopbackPeer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;
    ~LoopbackPeer() { close(); }

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    void write(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                throw std::runtime_error("cannot write to the connection");
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // What came until `count` bytes did, the connection ended or five seconds passed.
    std::string read(std::size_t count) const {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, 20) <= 0)
                continue;
            char buffer[512];
            const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, count - received.size()), 0);
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        return received;
    }

    // Whether the far end's kernel has taken everything written (nothing waits unacknowledged),
    // within five seconds.
    bool delivered() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            int unacknowledged = 0;
            if (::ioctl(fd_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0)
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            ::poll(nullptr, 0, 1);
        }
    }

    // An orderly end: the far end reads the end of the stream.
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // An abortive end: the far end gets a reset.
    void reset() {
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close();
    }

private:
    int fd_;
};

// A listening socket on 127.0.0.1 (or ::1) with a port of its own.
class LoopbackServer {
public:
    // `backlog` 0 holds one connection not yet accepted: while it waits, the kernel drops
    // further connection requests, so a client's connect stays pending (see fillBacklog()).
    explicit LoopbackServer(int backlog = 8, int family = AF_INET) : socket_(backlog, family) {}

    std::uint16_t port() const { return socket_.port(); }

    // The next connection, waiting up to ten seconds; invalid when none came.
    LoopbackPeer accept() const {
        pollfd watched{socket_.fd(), POLLIN, 0};
        if (::poll(&watched, 1, 10000) != 1)
            return LoopbackPeer(-1);
        return LoopbackPeer(::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    }

    // Connects a client of the test's own that is never accepted: with a backlog of 0 the
    // queue is then full and other clients' connection requests go unanswered until accept().
    LoopbackPeer fillBacklog() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot fill the backlog");
        return LoopbackPeer(fd);
    }

private:
    LoopbackSocket socket_;
};

} // namespace qlx8::test_support
