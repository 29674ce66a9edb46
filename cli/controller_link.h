#pragma once

#include "backup/backup_file.h"
#include "cli/connection.h"
#include "modbus/sync_client.h"
#include "serial/manual_dispatcher.h"
#include "serial/t_serial_port.h"
#include "serial/tick_clock.h"
#include "traffic/link_log.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace qlx8::cli {

// The open port and the synchronous client over it. Its failures become CommandErrors with the
// exit status of their kind.
class ControllerLink {
public:
    // Opens the port; throws CommandError (no port) saying why it cannot be opened. A network port
    // is waited for until it is connected, or lost ("cannot connect to ENDPOINT: REASON").
    explicit ControllerLink(const Connection& connection);
    ~ControllerLink();
    ControllerLink(const ControllerLink&) = delete;
    ControllerLink& operator=(const ControllerLink&) = delete;

    // Reads `count` registers (any number; long blocks go in several requests).
    std::vector<std::uint16_t> read(std::uint16_t registerAddress, int count);
    std::uint16_t readOne(std::uint16_t registerAddress) { return read(registerAddress, 1).front(); }
    void write(std::uint16_t registerAddress, std::uint16_t value);

    // The channel count the present values show (8, 6, 4 or 3), read once.
    int channelCount();

    // Sends the requests that follow to `station`, on the same line.
    void useStation(int station);
    int station() const { return line_.address; }

    // Changes line settings, station and framing of the open port (for probing).
    void changeLine(const LineSettings& line, std::chrono::milliseconds timeout, int retries);

    // Runs the port's notifications for `period`, or until `stop()` holds. Sleeps until a
    // notification comes or `stopEvent` (a non-blocking eventfd, written by whatever makes stop()
    // hold, a signal handler say) becomes readable, and looks at stop() then.
    void idle(std::chrono::milliseconds period, const std::function<bool()>& stop, int stopEvent);

    modbus::SyncClient& client() { return *client_; }
    const std::string& portLabel() const { return portLabel_; }

private:
    [[noreturn]] void fail(const modbus::ClientError& error) const;
    void awaitConnection();

    // A folder holding one link COM1 to a device given by path, so the component opens it by
    // number; removed with the link, also when opening fails.
    struct LinkFolder {
        std::filesystem::path path;
        LinkFolder() = default;
        LinkFolder(const LinkFolder&) = delete;
        LinkFolder& operator=(const LinkFolder&) = delete;
        ~LinkFolder();
    };

    serial::ManualDispatcher dispatcher_;
    serial::SteadyTickClock clock_;
    LinkFolder linkFolder_;
    std::unique_ptr<serial::TSerialPort> port_;
    std::unique_ptr<traffic::LinkLog> linkLog_; // with --log-link
    std::unique_ptr<modbus::SyncClient> client_;
    std::string portLabel_;
    LineSettings line_; // the line, station and framing requests go out with
    std::optional<int> channelCount_;
};

using backup::firmwareText;

} // namespace qlx8::cli
