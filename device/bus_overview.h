#pragma once

#include "device/register_map.h"
#include "modbus/link_jobs.h"
#include "modbus/link_state.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qlx8::device {

// What one poll of a controller read: its present and set values and status bits, a word a
// channel (channels beyond `channels` are not shown).
struct StationReading {
    int channels = 0;
    std::array<std::uint16_t, kMaxChannels> presentValues{};
    std::array<std::uint16_t, kMaxChannels> setValues{};
    std::array<std::uint16_t, kMaxChannels> statusBits{};
};

// How the line has served one controller while the overview polled it on this link.
struct StationHealth {
    int answers = 0;
    int timeouts = 0; // polls that went unanswered after every try, or were answered damaged
    int refusals = 0; // polls answered with an exception
    // From the last answered read leaving to the end of its answer.
    std::optional<std::chrono::milliseconds> turnaround;
};

struct BusRow {
    int address = 0;
    // The last reading this station gave, on this link or an earlier one.
    std::optional<StationReading> reading;
    // The reading came on this link and the station has not fallen silent or refused since.
    bool current = false;
    StationHealth health;
};

// Polls the controllers of the overview one after another through background jobs on the running
// scan, each job addressed to its row's station, so every row shows only what its own station
// answered. Polling runs only while the overview is open and the link connected (`follow`); a
// station's reads are two (present and set values, then status bits) and its row takes them
// together, once both were answered. One poll is on the link at a time.
class BusOverview {
public:
    BusOverview(modbus::LinkState& link, std::function<void()> changed);
    ~BusOverview();
    BusOverview(const BusOverview&) = delete;
    BusOverview& operator=(const BusOverview&) = delete;

    // The rows, in this order; a row that stays keeps its values and health.
    void setStations(const std::vector<int>& addresses);
    const std::vector<BusRow>& rows() const { return rows_; }
    const BusRow* row(int address) const;

    // Whether the overview is open; polling follows it and the link's connection.
    void setOpen(bool open);
    // Looks at the link again: polling starts on a new connection (every row not current until
    // its station answers on it) and stops when the link has ended.
    void follow();
    bool polling() const { return polling_; }

private:
    enum class Read { Values, Status };
    void start();
    void stop();
    void pollNext();
    void send(int address, Read read);
    void finished(int address, Read read, const modbus::JobResult& result);
    BusRow* find(int address);

    modbus::LinkState& link_;
    std::function<void()> changed_;
    std::vector<BusRow> rows_;
    bool open_ = false;
    bool polling_ = false;
    bool inFlight_ = false;
    std::size_t next_ = 0; // the row polled next
    StationReading pending_;
    // Jobs of an earlier polling run (or of an overview gone) are ignored when they end.
    std::shared_ptr<int> run_ = std::make_shared<int>(0);
};

} // namespace qlx8::device
