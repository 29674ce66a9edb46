#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace qlx8::line {

// The names the user gives the stations of a line, kept per port in the settings folder, one name
// a line: the port ("COM5", or a network port as "tcp://10.0.0.5:4001"), the station and the name,
// which runs to the line's end:
//   COM5 7 Oven 2
// qlx8ctl names a station's backup file by it.
inline constexpr const char* kStationNamesFileName = "station-names";
inline constexpr std::size_t kMaxStationNamesFileRead = 65536;

// By port and station.
using StationNames = std::map<std::pair<std::string, int>, std::string>;

// A missing or unreadable file names no station; a line not understood names none either.
StationNames loadStationNames(const std::filesystem::path& folder);

// The name of `station` on `port`, or an empty text.
std::string stationName(const StationNames& names, const std::string& port, int station);

} // namespace qlx8::line
