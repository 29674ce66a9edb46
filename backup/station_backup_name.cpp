/*
 * Builds and recognises the file names of per-station backups from one zero-padded stem, so any
 * name stationBackupName makes for a station is one isStationBackupName accepts for it.
 */
#include "backup/station_backup_name.h"

#include <cstdio>

namespace qlx8::backup {

namespace {

constexpr std::string_view kExtension = ".json";
// Of a name in a file name: well below the 255 bytes a file name may have.
constexpr std::size_t kLongestName = 64;

std::string stem(int station) {
    char text[16];
    // %03d pads to at least three digits: station 5 gives station-005, while 1234 gives
    // station-1234.
    std::snprintf(text, sizeof text, "station-%03d", station);
    return text;
}

bool keptInName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

std::string stationBackupName(int station, std::string_view name) {
    std::string file = stem(station);
    if (!name.empty()) {
        file += '-';
        // The name is cut before it is filtered, so at most 64 characters follow the dash.
        for (const char c : name.substr(0, kLongestName))
            file += keptInName(c) ? c : '_';
    }
    return file + std::string(kExtension);
}

bool isStationBackupName(std::string_view fileName, int station) {
    const std::string start = stem(station);
    if (!fileName.starts_with(start) || !fileName.ends_with(kExtension))
        return false;
    const std::string_view rest =
        fileName.substr(start.size(), fileName.size() - start.size() - kExtension.size());
    // A lone dash is refused, and a rest that does not start with '-' stops station 5 from
    // matching station-0050.json.
    return rest.empty() || (rest.size() > 1 && rest.front() == '-');
}

} // namespace qlx8::backup
