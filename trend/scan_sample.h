#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace qlx8::trend {

enum class TemperatureUnit { Celsius, Fahrenheit };

// The words of one channel as the scan read them.
struct ChannelWords {
    std::uint16_t pv = 0;
    std::uint16_t sv = 0;
    std::uint16_t out1 = 0; // tenths of a percent
    std::uint16_t out2 = 0;
    std::uint16_t status = 0;
};

// One scan cycle: every channel's present value with the latest set values, outputs and status
// bits, stamped with the time the present values arrived.
struct ScanSample {
    std::chrono::system_clock::time_point time;
    std::optional<TemperatureUnit> unit; // unknown until the scan has read the unit setting
    std::vector<ChannelWords> channels;
    // The first sample of a link: nothing was read between the link before and this one.
    bool firstOfLink = false;
    int station = 0; // the station address of the controller the values are from
};

// The values a chart draws of one channel; a present value that is an error code has none.
struct ChannelValues {
    std::optional<double> pv;
    double sv = 0;
    double out1 = 0;
    double out2 = 0;
};

// One row of values, from the live scan or read back from a log.
struct TrendRow {
    std::chrono::system_clock::time_point time;
    std::vector<ChannelValues> channels;
};

TrendRow valuesOf(const ScanSample& sample);

} // namespace qlx8::trend
