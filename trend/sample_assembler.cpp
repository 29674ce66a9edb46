/*
 * Turns the scan's decoded answers into ScanSamples. scanAnswer closes an open cycle when new
 * present values come. It then stores each answer's words under the quantity its block address
 * names, and closes the cycle after the first answer past the value steps. complete copies the
 * latest words of every quantity into the sample and calls onSample_. valuesOf turns a sample's
 * raw words into the numbers a chart draws.
 */
#include "trend/sample_assembler.h"

#include "device/register_map.h"
#include "device/value_format.h"
#include "modbus/scan_steps.h"

#include <algorithm>
#include <utility>

namespace qlx8::trend {

namespace {

// The last status step whose answers belong to a cycle's values (steps 0 to 3 read present
// values, set values and the two outputs; step 4 the status bits or the CT currents).
constexpr int kLastValueStep = 3;

double tenths(std::uint16_t word) {
    // The word is read as signed tenths: 235 gives 23.5, and a word with its top bit set gives a
    // negative value.
    return static_cast<std::int16_t>(word) / 10.0;
}

} // namespace

TrendRow valuesOf(const ScanSample& sample) {
    TrendRow row{sample.time, {}};
    for (const ChannelWords& words : sample.channels) {
        ChannelValues values;
        // A present value that device::pvErrorText reports as an error leaves pv empty, so the
        // chart breaks the line instead of drawing the code.
        if (!device::pvErrorText(words.pv))
            values.pv = tenths(words.pv);
        values.sv = tenths(words.sv);
        values.out1 = tenths(words.out1);
        values.out2 = tenths(words.out2);
        row.channels.push_back(values);
    }
    return row;
}

void SampleAssembler::scanAnswer(int step, const modbus::LinkState& link, const modbus::RegisterWords& words,
                                 int count) {
    const modbus::ReadBlock block = modbus::readBlockOf(
        step, {link.channelCount, link.alternateCycle, link.alternatePhase, link.accessLevel});
    const bool presentValues = step == 0;
    // Completing before storing keeps the new present values out of the old cycle when that
    // cycle's later answers were lost.
    if (cycleOpen_ && presentValues)
        complete();
    store(step, link, block, words, count);
    // This runs after storing, so a status-bits answer is in latest_ when the sample is built; an
    // answer that store does not recognise also closes the cycle, with the status bits last read.
    if (cycleOpen_ && step > kLastValueStep)
        complete();
}

void SampleAssembler::store(int step, const modbus::LinkState& link, const modbus::ReadBlock& block,
                            const modbus::RegisterWords& words, int count) {
    // A nonzero word means Celsius and zero means Fahrenheit; the unit block is no quantity and
    // never opens a cycle.
    if (block.address == device::kTemperatureUnit && count >= 1) {
        unit_ = words[0] != 0 ? TemperatureUnit::Celsius : TemperatureUnit::Fahrenheit;
        return;
    }

    const std::optional<Quantity> quantity = [&]() -> std::optional<Quantity> {
        switch (block.address) {
        case device::kPresentValueBase:
            return PresentValue;
        case device::kStatusBitsBase:
            return StatusBits;
        default:
            break;
        }
        if (block.address == device::parameterBlock(device::Parameter::SetValue).readBase)
            return SetValue;
        if (block.address == device::parameterBlock(device::Parameter::Output1).readBase)
            return Output1;
        if (block.address == device::parameterBlock(device::Parameter::Output2).readBase)
            return Output2;
        return std::nullopt;
    }();
    if (!quantity)
        return;
    const int channels = std::clamp(link.channelCount, 1, modbus::kMaxChannels);
    // A short answer that cannot cover the link's channels is dropped whole, and the quantity
    // keeps its last reading; with 8 channels and a block of 8, count must be at least 8.
    if (count < std::min(block.count, channels))
        return;
    // A full kMaxChannels words are copied, but complete reads only as many as current_.channels
    // holds, the link's channel count.
    std::copy_n(words.begin(), modbus::kMaxChannels, latest_[*quantity].begin());
    known_[*quantity] = true;
    // Only step 0's present values open a cycle and stamp its time, so a sample is timed by when
    // its present values arrived.
    if (*quantity == PresentValue && step == 0) {
        cycleOpen_ = true;
        current_.time = clock_();
        current_.station = link.line.station; // where the present values' request went
        current_.channels.assign(static_cast<std::size_t>(channels), {});
    }
}

void SampleAssembler::complete() {
    cycleOpen_ = false;
    // Until every quantity has been read since the link began, the cycle ends without a sample;
    // newLink_ stays set, so the first sample sent is still marked firstOfLink.
    if (!std::all_of(known_.begin(), known_.end(), [](bool known) { return known; }))
        return;
    current_.unit = unit_;
    current_.firstOfLink = std::exchange(newLink_, false);
    for (std::size_t n = 0; n < current_.channels.size(); ++n) {
        current_.channels[n] = {latest_[PresentValue][n], latest_[SetValue][n], latest_[Output1][n],
                                latest_[Output2][n], latest_[StatusBits][n]};
    }
    if (onSample_)
        onSample_(current_);
}

void SampleAssembler::controllerSwitched() {
    linkEnded();
    unit_.reset();
}

void SampleAssembler::linkEnded() {
    cycleOpen_ = false;
    // Clearing known_ holds back samples until each quantity is read again, so no sample mixes
    // words from two connections.
    known_.fill(false);
    newLink_ = true;
}

} // namespace qlx8::trend
