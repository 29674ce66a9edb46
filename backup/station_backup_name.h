#pragma once

#include <string>
#include <string_view>

namespace qlx8::backup {

// The file a backup of one station of a line has in a folder of such backups: "station-005.json",
// or with the name the user gave the station "station-005-Oven_2.json" (characters other than
// letters, digits, '-' and '_' become '_', so a name never leaves the folder or hides a part; a
// name is cut at 64 characters).
std::string stationBackupName(int station, std::string_view name);

// Whether `fileName` is a backup of `station` by that naming, with or without a name.
bool isStationBackupName(std::string_view fileName, int station);

} // namespace qlx8::backup
