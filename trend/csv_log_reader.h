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
    bool station = false; // false in a log written before the station column
};

// Reads a scan log written by the trend window or `qlx8ctl monitor --csv`, handing rows to `onRow`
// in file order. A log of several stations on one line holds their rows interleaved; the rows of
// one station only are handed over, so no series mixes two controllers: those of `station`, or
// without one, of the station of the first row. Rows whose station is not known (an empty cell,
// and every row of a log written before the station column) are those of one station, unnamed,
// which is the one read when the first row is such a row and no station is asked for. The whole file is
// checked: the first line that is not what such a log holds ends the reading with a message naming the file
// and the line; nothing after it is handed over. Rows must come in time order. A last line without its line
// end that is not a whole row is one a full disk or a crash cut short: the rows before it are read, and a
// warning names it.
struct LogReadResult {
    LogColumns columns;
    std::size_t rows = 0;       // handed over
    std::vector<int> stations;  // every station the file names, ascending
    std::optional<int> station; // whose rows were handed over; none for the unnamed station
    std::optional<std::string> error;
    std::optional<std::string> warning;
};

LogReadResult readCsvLog(const std::filesystem::path& file, const std::function<void(const TrendRow&)>& onRow,
                         std::optional<int> station = std::nullopt);

} // namespace qlx8::trend
