#pragma once

#include "serial/port_stream.h"
#include "serial/termios_line.h"

#include <utility>

namespace qlx8::serial {

// A local serial port or pseudo-terminal as a port session's stream.
class TerminalStream final : public PortStream {
public:
    explicit TerminalStream(OpenedLine line) : line_(std::move(line)) {}
    ~TerminalStream() override { close(); }

    const std::string& name() const override { return line_.device; }
    int fd() const override { return line_.fd.get(); }
    ssize_t write(std::span<const std::uint8_t> bytes) override;
    StreamRead read(std::span<std::uint8_t> room) override;
    std::optional<std::string> discardInput() override;
    std::string applySettings(const LineSettings& settings) override;
    // The device file: an unplugged adapter is told by its name.
    std::string lossText(int error) const override;
    void close() noexcept override { closeLine(line_); }

private:
    OpenedLine line_;
};

} // namespace qlx8::serial
