#include "serial/network_stream.h"

#include "serial/com_port_option.h"
#include "serial/tcp_connect.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace qlx8::serial {

namespace {

constexpr const char* kClosedByPeer = "connection closed by the peer";

} // namespace

NetworkStream::NetworkStream(NetworkAddress address, std::chrono::milliseconds connectTimeout,
                             const LineSettings& settings)
    : address_(std::move(address)), name_(networkAddressText(address_)), connectTimeout_(connectTimeout),
      settings_(settings) {}

std::optional<std::string> NetworkStream::connect(int wakeFd, const std::atomic<bool>& stop) {
    TcpConnectOutcome outcome = connectTcp(address_.host, address_.port,
                                           std::chrono::steady_clock::now() + connectTimeout_, wakeFd, stop);
    if (!outcome.socket.valid())
        return outcome.failure.empty() ? std::nullopt : std::optional(lossIn(outcome.failure));
    socket_ = std::move(outcome.socket);
    fd_ = socket_.get();
    return std::nullopt;
}

std::string NetworkStream::greeting() {
    if (!telnet())
        return {};
    return codec_.startNegotiation() + comPortSettingCommands(settings_);
}

std::optional<std::string> NetworkStream::encode(std::string_view bytes) const {
    if (!telnet())
        return std::nullopt;
    return TelnetCodec::escape(bytes);
}

ssize_t NetworkStream::write(std::span<const std::uint8_t> bytes) {
    // A peer that has gone must fail the write, not raise SIGPIPE and end the program.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

StreamRead NetworkStream::read(std::span<std::uint8_t> room) {
    if (!telnet())
        return receive(room);
    // The telnet layer only takes bytes out, so what a read of the room's size decodes to fits it.
    received_.resize(room.size());
    StreamRead got = receive(received_);
    if (got.loss || got.count == 0)
        return got;
    if (std::optional<std::string> loss = passTelnet(std::span(received_.data(), got.count)))
        return {0, std::move(loss)};
    std::copy(decoded_.begin(), decoded_.end(), room.begin());
    return {decoded_.size(), std::nullopt};
}

StreamRead NetworkStream::receive(std::span<std::uint8_t> into) {
    const ssize_t count = ::recv(fd_, into.data(), into.size(), 0);
    if (count == 0)
        return {0, lossIn(kClosedByPeer)};
    if (count < 0)
        return errno == EAGAIN || errno == EINTR ? StreamRead{} : StreamRead{0, lossText(errno)};
    return {static_cast<std::size_t>(count), std::nullopt};
}

// Takes what came through the telnet layer, the line's bytes into decoded_. A server that turns
// down the COM port option cannot set the line as asked, which makes the port useless. Settings
// sent before the server agreed to the option may have been ignored, so they go again once it has.
std::optional<std::string> NetworkStream::passTelnet(std::span<const std::uint8_t> came) {
    const bool agreed = codec_.weDo(telnet::kOptionComPort);
    decoded_.clear();
    codec_.decode(came, decoded_);
    if (!codec_.weDo(telnet::kOptionComPort) && !codec_.weAsk(telnet::kOptionComPort))
        return lossIn("the server refuses the COM port option, so the line cannot be set");
    if (!agreed && codec_.weDo(telnet::kOptionComPort))
        settingsOwed_ = true;
    return std::nullopt;
}

std::string NetworkStream::takeReplies() {
    if (!telnet())
        return {};
    std::string replies = codec_.takeReplies();
    if (settingsOwed_)
        replies += comPortSettingCommands(settings_);
    settingsOwed_ = false;
    return replies;
}

// A socket has no queue to purge: what waits is read and dropped, through the telnet layer,
// which must still see the commands among it.
std::optional<std::string> NetworkStream::discardInput() {
    std::array<std::uint8_t, 4096> dropped{};
    for (;;) {
        const StreamRead got = receive(dropped);
        if (got.loss || got.count == 0)
            return got.loss;
        if (telnet()) {
            if (std::optional<std::string> loss = passTelnet(std::span(dropped.data(), got.count)))
                return loss;
        }
    }
}

std::string NetworkStream::applySettings(const LineSettings& settings) {
    settings_ = settings;
    return telnet() ? comPortSettingCommands(settings) : std::string();
}

// A write into a connection the peer closed fails with EPIPE.
std::string NetworkStream::lossText(int error) const {
    return lossIn(error == 0 || error == EPIPE ? kClosedByPeer : connectionErrorText(error));
}

std::chrono::milliseconds NetworkStream::roundTrip() const {
    constexpr std::chrono::seconds kAskedEvery{1};
    const int socket = fd_;
    if (socket < 0)
        return std::chrono::milliseconds{0};
    const auto now = std::chrono::steady_clock::now();
    if (now - roundTripAsked_ >= kAskedEvery) {
        roundTrip_ = smoothedRoundTrip(socket);
        roundTripAsked_ = now;
    }
    return roundTrip_;
}

void NetworkStream::close() noexcept {
    fd_ = -1;
    socket_.reset();
}

} // namespace qlx8::serial
