#pragma once

#include "serial/unique_fd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace qlx8::serial {

// A connection to a network port: the socket, or what kept it from being made in words
// ("connection refused"); neither when the attempt was given up.
struct TcpConnectOutcome {
    UniqueFd socket;
    std::string failure;
};

// Finds the host's addresses and connects to each in turn, without blocking, until one takes
// the connection or `deadline` passes. Meanwhile it also watches `wakeFd` (an eventfd it
// drains) and gives up once `stop` is set. The socket is non-blocking, with the options of
// setStreamOptions.
TcpConnectOutcome connectTcp(const std::string& host, std::uint16_t port,
                             std::chrono::steady_clock::time_point deadline, int wakeFd,
                             const std::atomic<bool>& stop);

// How long a connection may be silent before the far end is probed, how often it is probed
// then and how many probes go unanswered before the connection counts as broken (about 11 s);
// bytes sent but not acknowledged break it after the same time.
inline constexpr std::chrono::seconds kKeepAliveIdle{5};
inline constexpr std::chrono::seconds kKeepAliveInterval{2};
inline constexpr int kKeepAliveProbes = 3;

// Sends small writes at once (no Nagle delay) and finds a silent dead peer by keepalive probes.
void setStreamOptions(int socket);

// The kernel's smoothed round trip of a connected socket, rounded up to whole milliseconds;
// 0 when it has none.
std::chrono::milliseconds smoothedRoundTrip(int socket);

// An errno as a network port's loss is told: "connection refused".
std::string connectionErrorText(int error);

} // namespace qlx8::serial
