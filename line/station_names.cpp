/*
 * Loads per-port station names into a map keyed by port and station, and looks one up. Any line
 * that does not split into a port, a valid station and a non-empty name is skipped.
 */
#include "line/station_names.h"

#include "files/regular_file.h"
#include "line/settings_word.h"

#include <charconv>
#include <sstream>

namespace qlx8::line {

StationNames loadStationNames(const std::filesystem::path& folder) {
    const files::FileText read =
        files::readRegularFile(folder / kStationNamesFileName, kMaxStationNamesFileRead);
    StationNames names;
    if (read.fault != files::ReadFault::None)
        return names;
    std::istringstream lines(read.text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t portEnd = line.find(' ');
        const std::size_t stationEnd = line.find(' ', portEnd == std::string::npos ? portEnd : portEnd + 1);
        // For "COM5 7 Oven 2", portEnd is 4 and stationEnd is 6, giving station 7 the name "Oven
        // 2". A leading space, a missing name or two spaces in a row ends the line here or at the
        // number check.
        if (portEnd == 0 || stationEnd == std::string::npos || stationEnd + 1 >= line.size())
            continue;
        int station = 0;
        const char* first = line.data() + portEnd + 1;
        const char* last = line.data() + stationEnd;
        const auto [end, error] = std::from_chars(first, last, station);
        if (error != std::errc() || end != last || station < kMinAddress || station > kMaxAddress)
            continue;
        // A later line for the same port and station replaces an earlier one.
        names[{line.substr(0, portEnd), station}] = line.substr(stationEnd + 1);
    }
    return names;
}

std::string stationName(const StationNames& names, const std::string& port, int station) {
    const auto found = names.find({port, station});
    return found == names.end() ? std::string() : found->second;
}

} // namespace qlx8::line
