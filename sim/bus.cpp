/*
 * Builds the simulated RS-485 line from a list of station addresses and routes each request frame
 * to every controller that hears it. Each controller's Modbus server decides on its own whether to
 * reply. Replies are shaped by that controller's faults and merged by onTheWire. The line-wide
 * counters are worked out from the change in each server's counters across the single handle call.
 */
#include "sim/bus.h"

#include "sim/collision.h"
#include "sim/frame_format.h"

#include <algorithm>

namespace qlx8::sim {

namespace {

// A silent controller hears nothing; otherwise the framing must match, except that a Tcp request
// reaches every controller.
bool hears(const Controller& controller, modbus::Mode mode) {
    return !controller.silent && hearsFraming(controller.model.lineSettings().mode, mode);
}

} // namespace

Controller::Controller(const ModelConfig& modelConfig, const PlantConfig& plantConfig)
    : model(modelConfig), plant(model, plantConfig), server(model), faults(plantConfig.seed) {}

Bus::Bus(std::span<const int> stations, const ModelConfig& model, const PlantConfig& plant) {
    for (std::size_t i = 0; i < stations.size(); ++i) {
        // Each controller gets its own copy of the shared model, differing only in its station
        // address.
        ModelConfig config = model;
        config.line.stationAddress = stations[i];
        PlantConfig own = plant;
        own.seed = plant.seed + static_cast<std::uint32_t>(i);
        controllers_.push_back(std::make_unique<Controller>(config, own));
    }
}

Controller* Bus::at(int address) {
    for (const auto& controller : controllers_)
        if (controller->address() == address)
            return controller.get();
    return nullptr;
}

void Bus::advance(std::chrono::milliseconds elapsed) {
    for (const auto& controller : controllers_)
        controller->plant.advance(elapsed);
}

std::vector<TimedChunk> Bus::answer(std::string_view frame, modbus::Mode mode) {
    std::vector<std::vector<TimedChunk>> answers;
    std::size_t heard = 0;
    std::size_t addressed = 0;
    std::size_t replies = 0;
    std::size_t exceptions = 0;
    std::size_t replyBytes = 0;
    for (const auto& controller : controllers_) {
        if (!hears(*controller, mode))
            continue;
        ++heard;
        // Taken before handle so the difference counts only this frame's requests and exceptions.
        const ServerStats before = controller->server.stats();
        auto reply = controller->server.handle(frame, mode);
        const ServerStats& after = controller->server.stats();
        addressed += after.requests - before.requests;
        exceptions += after.exceptions - before.exceptions;
        if (!reply)
            continue;
        ++replies;
        replyBytes = std::max(replyBytes, reply->size());
        answers.push_back(controller->faults.shape(std::move(*reply), mode));
    }
    // A frame nobody hears leaves the line counters untouched.
    if (heard == 0)
        return {};
    // Several controllers addressed still count as one request. A frame nobody claims counts as
    // foreign if it decodes, or as rejected if it does not.
    if (addressed > 0)
        ++stats_.requests;
    else if (decodeFrame(frame, mode))
        ++stats_.foreign;
    else
        ++stats_.rejected;
    if (replies > 0) {
        ++stats_.replies;
        // Exceptions are added only for a single reply, since a collision delivers no reply
        // intact.
        stats_.exceptions += replies == 1 ? exceptions : 0;
        stats_.requestBytes += frame.size();
        // The longest reply matches the length of a collision, which is as long as its longest
        // part.
        stats_.replyBytes += replyBytes;
    }
    return onTheWire(std::move(answers), mode);
}

} // namespace qlx8::sim
