#pragma once

#include "trend/scan_sample.h"

#include <chrono>
#include <optional>
#include <string>

namespace qlx8::trend {

// The columns of a scan log, shared by the trend window's log and `qlx8ctl monitor --csv`:
// the time, the station address the row was read from (empty when not known), then per channel n
// the present and set
// value with the temperature unit, both outputs in percent, and the output and alarm lamps (0 or 1):
// time,station,pv.1 (°C),sv.1 (°C),out1.1 (%),out2.1 (%),out1-on.1,out2-on.1,alarm1.1,alarm2.1,pv.2 (°C),...
// Without a known unit the temperature columns carry none ("pv.1"). Logs written before the
// station column have the time alone before the channels (kColumnsBeforeChannelsWithoutStation).
inline constexpr int kColumnsPerChannel = 8;
inline constexpr int kColumnsBeforeChannels = 2;
inline constexpr int kColumnsBeforeChannelsWithoutStation = 1;

std::string csvHeader(int channels, std::optional<TemperatureUnit> unit);
// The header of a log written before the station column; only the reader needs it.
std::string csvHeaderWithoutStation(int channels, std::optional<TemperatureUnit> unit);
// One row; a present value that is an error code leaves its cell empty so the column stays numeric.
std::string csvRow(const ScanSample& sample);

// UTC with milliseconds: 2026-12-12T19:34:31.250Z.
std::string isoTime(std::chrono::system_clock::time_point time);
// The years a log's time may name: the clock's nanoseconds end in 2262, and a row from before 1970
// or after 2200 is a damaged file rather than a run.
inline constexpr int kFirstLogYear = 1970;
inline constexpr int kLastLogYear = 2200;

// The inverse of isoTime (milliseconds optional) for the years above; nothing for any other text.
std::optional<std::chrono::system_clock::time_point> parseIsoTime(const std::string& text);

} // namespace qlx8::trend
