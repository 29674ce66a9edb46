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
// over. Rows must come in time order. A last line without its line end that is not a whole row is
// one a full disk or a crash cut short: the rows before it are read, and a warning names it.
struct LogReadResult {
    LogColumns columns;
    std::size_t rows = 0;
    std::optional<std::string> error;
    std::optional<std::string> warning;
};

LogReadResult readCsvLog(const std::filesystem::path& file,
                         const std::function<void(const TrendRow&)>& onRow);

} // namespace qlx8::trend
