#pragma once

#include "traffic/traffic_log.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qlx8::traffic {

// One transaction as a line of text: its columns and both raw frames, separated by tabs.
std::string trafficLine(const TrafficRecord& record);

// The column names, as the first line of a saved log.
std::string trafficHeader();

// The counters as one line: "requests 12, answers 10, time-outs 1, bad frames 1, exceptions 0".
std::string countersText(const TrafficCounters& counters);

// The whole log: counters, header and one line per transaction, oldest first.
std::string trafficText(const TrafficLog& log);

// Writes `text` to `file` (atomically); on failure the message names the file and the reason.
std::optional<std::string> saveText(const std::filesystem::path& file, const std::string& text);

} // namespace qlx8::traffic
