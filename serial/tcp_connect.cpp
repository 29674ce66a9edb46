/*
 * Makes a non-blocking TCP connection under a deadline that can be cut short. connectTcp waits for
 * an asynchronous name lookup and then tries each resolved address in turn. Every wait goes
 * through waitFor, which also watches a wake descriptor and a stop flag. The first socket that
 * connects gets setStreamOptions and is returned; otherwise the last failure's text is.
 */
#include "serial/tcp_connect.h"

#include "serial/name_lookup.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <system_error>

namespace qlx8::serial {

namespace {

using SteadyClock = std::chrono::steady_clock;

enum class Wait { Ready, TimedOut, Stopped };

// Waits until `fd` shows `events`, `deadline` passes or the attempt is given up.
Wait waitFor(int fd, short events, SteadyClock::time_point deadline, int wakeFd,
             const std::atomic<bool>& stop) {
    for (;;) {
        if (stop)
            return Wait::Stopped;
        // Rounded up, so 0.4 ms left waits 1 ms instead of polling with a zero timeout; it is
        // recomputed on each pass, so wakes do not stretch the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left <= std::chrono::milliseconds::zero())
            return Wait::TimedOut;
        std::array<pollfd, 2> watched{{{fd, events, 0}, {wakeFd, POLLIN, 0}}};
        // A failed poll, such as one interrupted by a signal, loops back to recheck stop and the
        // deadline.
        if (::poll(watched.data(), watched.size(), static_cast<int>(left.count())) < 0)
            continue;
        if ((watched[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            // The wake counter is drained so the next poll does not return at once; a wake only
            // makes the loop recheck stop.
            const ssize_t got = ::read(wakeFd, &count, sizeof count);
            static_cast<void>(got);
        }
        if (watched[0].revents != 0)
            return stop ? Wait::Stopped : Wait::Ready;
    }
}

std::string timeOutText(SteadyClock::duration allowed) {
    return "no connection within " +
           std::to_string(std::chrono::ceil<std::chrono::milliseconds>(allowed).count()) + " ms";
}

// The error a connection attempt on `socket` ended with (0: connected).
int connectResult(int socket) {
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return errno;
    return error;
}

} // namespace

std::string connectionErrorText(int error) {
    std::string text = std::system_category().message(error);
    // Lowercases the first letter so the system text reads well mid-sentence: "Connection refused"
    // becomes "connection refused".
    if (!text.empty())
        text.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
    return text;
}

TcpConnectOutcome connectTcp(const std::string& host, std::uint16_t port, SteadyClock::time_point deadline,
                             int wakeFd, const std::atomic<bool>& stop) {
    // Measured once, so every timeout message quotes the whole time allowed rather than what was
    // left.
    const SteadyClock::duration allowed = deadline - SteadyClock::now();
    const NameLookup lookup(host, port);
    if (!lookup.finished()) {
        switch (waitFor(lookup.fd(), POLLIN, deadline, wakeFd, stop)) {
        case Wait::Stopped:
            return {};
        case Wait::TimedOut:
            return {UniqueFd(),
                    "host " + host + " not found within " +
                        std::to_string(std::chrono::ceil<std::chrono::milliseconds>(allowed).count()) +
                        " ms"};
        case Wait::Ready:
            break;
        }
    }
    if (!lookup.failure().empty())
        return {UniqueFd(), lookup.failure()};
    // Returned when the lookup yields no address; each address that fails replaces it, so the last
    // failure wins.
    std::string failure = "cannot find host " + host;
    for (const addrinfo* address = lookup.addresses(); address != nullptr; address = address->ai_next) {
        UniqueFd socket(::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                 address->ai_protocol));
        if (!socket.valid()) {
            failure = "cannot create a socket: " + connectionErrorText(errno);
            continue;
        }
        int error = 0;
        if (::connect(socket.get(), address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            // EINPROGRESS is the usual answer of a non-blocking connect; writability then shows
            // the attempt has ended and SO_ERROR tells how. Any other errno fails this address at
            // once.
            if (error == EINPROGRESS) {
                switch (waitFor(socket.get(), POLLOUT, deadline, wakeFd, stop)) {
                case Wait::Stopped:
                    return {};
                case Wait::TimedOut:
                    // A timeout ends the whole attempt instead of moving on to the next address,
                    // because all addresses share one deadline.
                    return {UniqueFd(), timeOutText(allowed)};
                case Wait::Ready:
                    error = connectResult(socket.get());
                    break;
                }
            }
        }
        if (error == 0) {
            setStreamOptions(socket.get());
            return {std::move(socket), {}};
        }
        failure = connectionErrorText(error);
    }
    return {UniqueFd(), failure};
}

void setStreamOptions(int socket) {
    // Each is an improvement the connection works without, so a refusal is no failure.
    const auto set = [socket](int level, int option, int value) {
        const int refused = ::setsockopt(socket, level, option, &value, sizeof value);
        static_cast<void>(refused);
    };
    set(IPPROTO_TCP, TCP_NODELAY, 1);
    set(SOL_SOCKET, SO_KEEPALIVE, 1);
    set(IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(kKeepAliveIdle.count()));
    set(IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(kKeepAliveInterval.count()));
    set(IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
    // Unacknowledged data may wait as long as keepalive takes to give up: the idle time plus the
    // interval times the probe count.
    const auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(
        kKeepAliveIdle + kKeepAliveInterval * kKeepAliveProbes);
    set(IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(silence.count()));
}

std::chrono::milliseconds smoothedRoundTrip(int socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    // A closed descriptor or a refused query gives 0; tcpi_rtt is in microseconds and is rounded
    // up, so 1500 µs becomes 2 ms.
    if (socket < 0 || ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return std::chrono::milliseconds{0};
    return std::chrono::ceil<std::chrono::milliseconds>(std::chrono::microseconds(info.tcpi_rtt));
}

} // namespace qlx8::serial
