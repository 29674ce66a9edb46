/*
 * Reads and writes station lists such as "1,2,5-8,17". parseStationList splits the text at commas
 * and reads each item as one station or a range through stationOf. It then expands the ranges,
 * sorts them and removes repeats. stationListText rebuilds the shortest such text from a sorted
 * list.
 */
#include "line/station_list.h"

#include "line/settings_word.h"

#include <algorithm>
#include <charconv>

namespace qlx8::line {

namespace {

std::optional<int> stationOf(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < kMinAddress ||
        value > kMaxAddress)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::vector<int>> parseStationList(std::string_view text) {
    std::vector<int> stations;
    while (true) {
        // An empty item, as in "1,,2" or after a trailing comma, fails in stationOf. So does "-5"
        // or "5-", where one side is empty.
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        const std::optional<int> first = stationOf(item.substr(0, dash));
        const std::optional<int> last =
            dash == std::string_view::npos ? first : stationOf(item.substr(dash + 1));
        if (!first || !last || *first > *last)
            return std::nullopt;
        for (int station = *first; station <= *last; ++station)
            stations.push_back(station);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    // Overlapping input is folded: "5,1-3,2" gives 1,2,3,5.
    std::ranges::sort(stations);
    stations.erase(std::unique(stations.begin(), stations.end()), stations.end());
    return stations;
}

std::string stationListText(const std::vector<int>& stations) {
    std::string text;
    for (std::size_t i = 0; i < stations.size();) {
        std::size_t end = i;
        while (end + 1 < stations.size() && stations[end + 1] == stations[end] + 1)
            ++end;
        if (!text.empty())
            text += ',';
        text += std::to_string(stations[i]);
        // A run of two is written as two single stations, which is no longer than a range: [4,5]
        // gives "4,5".
        if (end >= i + 2)
            text += '-' + std::to_string(stations[end]);
        else if (end == i + 1)
            text += ',' + std::to_string(stations[end]);
        i = end + 1;
    }
    return text;
}

} // namespace qlx8::line
