#pragma once

#include "modbus/link_events.h"
#include "modbus/link_state.h"
#include "modbus/scan_observer.h"
#include "modbus/scan_steps.h"
#include "trend/scan_sample.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace qlx8::trend {

// Builds one ScanSample per scan cycle from the answers the scan already decodes; it never asks
// the controller for anything. The present values open a cycle; the cycle is complete with the
// first answer after the output steps (normally the status bits, taken in), or, when those answers were
// lost, with the next present values. Set values, outputs and status bits keep their latest
// reading (the alternate cycles read other blocks in their place). A cycle is only complete once
// every quantity has been read on this link, so no row carries values of an earlier connection.
class SampleAssembler : public modbus::ScanObserver {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit SampleAssembler(
        std::function<void(const ScanSample&)> onSample,
        Clock clock = [] { return std::chrono::system_clock::now(); })
        : onSample_(std::move(onSample)), clock_(std::move(clock)) {}

    // One accepted answer of scan step `step`, with the link in the state the request was made in.
    void scanAnswer(int step, const modbus::LinkState& link, const modbus::RegisterWords& words,
                    int count) override;
    // The link closed: an open cycle is dropped, and the next link starts from nothing.
    void linkEnded() override;
    // As linkEnded; besides, the unit the old controller reported is forgotten: samples carry no
    // unit until this one's is read.
    void controllerSwitched() override;

    std::optional<TemperatureUnit> unit() const { return unit_; }

private:
    enum Quantity { PresentValue, SetValue, Output1, Output2, StatusBits, QuantityCount };

    void store(int step, const modbus::LinkState& link, const modbus::ReadBlock& block,
               const modbus::RegisterWords& words, int count);
    void complete();

    std::function<void(const ScanSample&)> onSample_;
    Clock clock_;
    std::optional<TemperatureUnit> unit_;
    ScanSample current_;
    bool cycleOpen_ = false;
    bool newLink_ = true; // no sample yet on this link
    std::array<bool, QuantityCount> known_{};
    std::array<std::array<std::uint16_t, modbus::kMaxChannels>, QuantityCount> latest_{};
};

} // namespace qlx8::trend
