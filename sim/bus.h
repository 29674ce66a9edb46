#pragma once

#include "modbus/frame_codec.h"
#include "sim/modbus_server.h"
#include "sim/plant.h"
#include "sim/register_model.h"
#include "sim/reply_faults.h"

#include <chrono>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace qlx8::sim {

// One controller on the line: its registers, the plant behind them, its Modbus side, the faults
// armed for its replies, and whether it hears the line at all.
struct Controller {
    Controller(const ModelConfig& model, const PlantConfig& plant);
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // The station address its settings word gives it now.
    int address() const { return model.lineSettings().stationAddress; }

    RegisterModel model;
    Plant plant;
    ModbusServer server;
    ReplyFaults faults;
    bool silent = false; // switched off, or its end of the bus cut
};

// The controllers on one RS-485 line, in the order they were listed. Each hears every request in
// its own framing and answers those addressed to it; when two or more answer one request, their
// replies collide on the wire (collision.h). The line's framing and speed are those the first
// controller's settings word gives, as the master is set up for it.
class Bus {
public:
    // `stations` (at least one) holds each controller's station address; `model` and `plant` are
    // the settings they share (each plant's seed is `plant.seed` plus its place on the list).
    Bus(std::span<const int> stations, const ModelConfig& model, const PlantConfig& plant);

    std::span<const std::unique_ptr<Controller>> controllers() const { return controllers_; }
    Controller& first() { return *controllers_.front(); }
    const Controller& first() const { return *controllers_.front(); }
    // The first controller on the list answering at `address`, or none.
    Controller* at(int address);

    LineSettings lineSettings() const { return first().model.lineSettings(); }
    void advance(std::chrono::milliseconds elapsed);

    // What goes on the wire for one request frame: the reply of the controller addressed, its own
    // faults applied; their collision when several answer (onTheWire); nothing when none does.
    std::vector<TimedChunk> answer(std::string_view frame, modbus::Mode mode);
    // The line's counts: a request counts once whoever hears it, a reply once whoever sends it.
    const ServerStats& stats() const { return stats_; }

private:
    std::vector<std::unique_ptr<Controller>> controllers_;
    ServerStats stats_;
};

} // namespace qlx8::sim
