#pragma once

#include "trend/scan_sample.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qlx8::trend {

// What the header of a scan log says.
struct LogColumns {
    int channels = 0;
    std::optional<TemperatureUnit> unit;
};

// Reads a scan log written by the trend window or `qlx8ctl monitor --csv`, handing each row to
// `onRow` in file order. The whole file is checked: the first line that is not what such a log
// holds ends the reading with a message naming the file and the line; nothing after it is handed
// over. Rows must come in time order.
struct LogReadResult {
    LogColumns columns;
    std::size_t rows = 0;
    std::optional<std::string> error;
};

LogReadResult readCsvLog(const std::filesystem::path& file,
                         const std::function<void(const TrendRow&)>& onRow);

} // namespace qlx8::trend
