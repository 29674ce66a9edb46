#pragma once

#include "serial/network_address.h"
#include "serial/port_stream.h"
#include "serial/telnet_codec.h"
#include "serial/unique_fd.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace qlx8::serial {

// A connection to a network port as a port session's stream: a serial device server in raw
// mode or a Modbus TCP gateway (the bytes as they are), or an RFC 2217 server (telnet, the
// remote port's line set by COM-PORT-OPTION commands at connect and on every change).
// A read of nothing is the end of the stream: the peer closed it.
class NetworkStream final : public PortStream {
public:
    NetworkStream(NetworkAddress address, std::chrono::milliseconds connectTimeout,
                  const LineSettings& settings);

    const std::string& name() const override { return name_; }
    int fd() const override { return fd_; }
    bool needsConnecting() const override { return true; }
    std::optional<std::string> connect(int wakeFd, const std::atomic<bool>& stop) override;
    std::string greeting() override;
    bool readerFindsHangUp() const override { return true; }
    bool keepsCharacterTiming() const override { return false; }
    std::optional<std::string> encode(std::string_view bytes) const override;
    ssize_t write(std::span<const std::uint8_t> bytes) override;
    StreamRead read(std::span<std::uint8_t> room) override;
    std::string takeReplies() override;
    std::optional<std::string> discardInput() override;
    std::string applySettings(const LineSettings& settings) override;
    // "tcp://10.0.0.5:4001: connection reset by peer"
    std::string lossText(int error) const override;
    std::chrono::milliseconds roundTrip() const override;
    void close() noexcept override;

private:
    bool telnet() const { return address_.kind == NetworkKind::Rfc2217; }
    StreamRead receive(std::span<std::uint8_t> into);
    std::optional<std::string> passTelnet(std::span<const std::uint8_t> came);
    std::string lossIn(const std::string& words) const { return name_ + ": " + words; }

    NetworkAddress address_;
    std::string name_;
    std::chrono::milliseconds connectTimeout_;
    LineSettings settings_;
    UniqueFd socket_;                    // set on the I/O thread while connecting
    std::atomic<int> fd_{-1};            // the socket once connected, for the other threads
    TelnetCodec codec_;                  // RFC 2217 only; used on the user-interface thread once connected
    std::vector<std::uint8_t> received_; // what came, before the telnet layer takes its part
    std::string decoded_;
    bool settingsOwed_ = false; // the server agreed to the COM port option after the greeting
    // The round trip as the kernel gave it last, and when it was asked (on the user-interface
    // thread, before each request): asked again at most once a second, not a system call a request.
    mutable std::chrono::milliseconds roundTrip_{0};
    mutable std::chrono::steady_clock::time_point roundTripAsked_{};
};

} // namespace qlx8::serial
