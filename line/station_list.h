#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::line {

// Station addresses as a user types them: single addresses and ranges separated by commas,
// "1,2,5-8,17". Every address within 1..247, every range ascending; the result is in ascending
// order without repeats. Nothing for any other text (a blank, "0", "9-5", "1,,2", "5-").
std::optional<std::vector<int>> parseStationList(std::string_view text);

// The shortest text parseStationList reads back as `stations` (ascending, no repeats): runs of
// three or more as ranges, "1,2,5-8".
std::string stationListText(const std::vector<int>& stations);

} // namespace qlx8::line
