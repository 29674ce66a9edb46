/*
 * Reads and writes the list of known controllers. load parses each line either into the share or
 * into a map from port to address to name. It keeps lines it cannot use byte for byte and reports
 * each with its file and line number. save writes the share, then every port in sorted order with
 * addresses ascending, then the kept lines. The editing methods check ports, addresses and names
 * with the same rules load uses, so whatever they keep reads back.
 */
#include "device/bus_stations.h"

#include "files/settings_list.h"
#include "files/shown_text.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace qlx8::device {

namespace {

constexpr std::string_view kShareWord = "share";
constexpr std::string_view kHolds = "a list of controllers";
constexpr std::string_view kStationWord = "station";
constexpr int kMinAddress = 1;
constexpr int kMaxAddress = 247;

// Accepts only a text that is wholly digits, with an optional minus sign. Leading or trailing
// blanks, a plus sign or a value beyond int give nothing, so "20 " is refused.
std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool isAddress(int address) {
    return address >= kMinAddress && address <= kMaxAddress;
}

// A port is kept as one word of the file.
bool keepablePort(std::string_view port) {
    // Allows no blanks or control characters, since nextWord splits on blanks when the file is
    // read back.
    return !port.empty() && std::ranges::none_of(port, [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '\x7F';
    });
}

// Drops control characters and DEL, trims blanks at both ends and cuts the result to
// kMaxStationNameLength bytes; an all-blank name becomes empty.
std::string cleanName(std::string_view name) {
    std::string clean;
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= ' ' && c != '\x7F')
            clean += c;
    const std::size_t first = clean.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    clean = clean.substr(first, clean.find_last_not_of(' ') - first + 1);
    if (clean.size() <= kMaxStationNameLength)
        return clean;
    std::size_t cut = kMaxStationNameLength;
    // Backs up while the byte at the cut is a continuation byte. With a limit of 40 and a two-byte
    // character at indices 39 and 40, the name keeps 39 bytes.
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80)
        --cut; // not within a UTF-8 character
    return clean.substr(0, cut);
}

// The next blank-separated word of `rest`, which then holds what follows its one separator.
std::string_view nextWord(std::string_view& rest) {
    // Exactly one space separates words: "COM3 5 Oven" yields "COM3" and leaves "5 Oven". Two
    // spaces give an empty word, and with no space the whole rest is the word.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
    return word;
}

} // namespace

BusStations BusStations::load(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / kBusStationsFileName;
    BusStations stations;
    const files::SettingsListText read = files::readSettingsList(file, kMaxBusStationsFileRead, kHolds);
    std::vector<std::string>& problems = stations.problems_;
    stations.writable_ = read.writable;
    if (read.problem)
        problems.push_back(*read.problem);
    std::istringstream lines(read.text);
    std::string text;
    for (int number = 1; std::getline(lines, text); ++number) {
        // A line ending as on Windows is read without the carriage return; one not understood is
        // kept byte for byte.
        std::string_view rest = text;
        if (rest.ends_with('\r'))
            rest.remove_suffix(1);
        // Lines of only blanks and tabs are skipped, so save does not write them back.
        if (rest.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        const std::string_view line = rest;
        // The keyword must start the line; a leading blank makes it empty, so the line is kept
        // unread.
        const std::string_view keyword = nextWord(rest);
        std::string problem;
        if (keyword == kShareWord) {
            const std::optional<int> percent = wholeNumber(rest);
            // A later valid share line overrides an earlier one.
            if (percent && *percent >= kMinSharePercent && *percent <= kMaxSharePercent) {
                stations.sharePercent_ = *percent;
                continue;
            }
            problem = "the share is a whole percentage from " + std::to_string(kMinSharePercent) + " to " +
                      std::to_string(kMaxSharePercent);
        } else if (keyword == kStationWord) {
            const std::string_view port = nextWord(rest);
            const std::optional<int> address = wholeNumber(nextWord(rest));
            if (keepablePort(port) && address && isAddress(*address)) {
                // try_emplace keeps the first line for an address on a port; a later line with the
                // same address is dropped without a problem.
                stations.ports_[std::string(port)].try_emplace(*address, cleanName(rest));
                continue;
            }
            problem = "a controller is written \"station PORT ADDRESS NAME\", the address 1 to 247";
        } else {
            problem = "neither a share nor a controller";
        }
        // The kept line still holds its carriage return; the message shows it without.
        stations.unreadLines_.push_back(text);
        problems.push_back(file.string() + " line " + std::to_string(number) + ": \"" +
                           files::shownText(line) + "\" is kept but not used: " + problem);
    }
    return stations;
}

std::optional<std::string> BusStations::save(const std::filesystem::path& folder) const {
    // The text is rewritten from the maps, so its order follows this layout rather than the file
    // read; an empty name leaves the line with three words.
    std::string text = std::string(kShareWord) + " " + std::to_string(sharePercent_) + "\n";
    for (const auto& [port, stations] : ports_)
        for (const auto& [address, name] : stations)
            text += std::string(kStationWord) + " " + port + " " + std::to_string(address) +
                    (name.empty() ? "" : " " + name) + "\n";
    for (const std::string& line : unreadLines_)
        text += line + "\n";
    return files::writeSettingsList(folder / kBusStationsFileName, text, writable_, kHolds);
}

std::vector<KnownStation> BusStations::stationsOf(std::string_view port) const {
    std::vector<KnownStation> known;
    const auto stations = ports_.find(port);
    if (stations != ports_.end())
        for (const auto& [address, name] : stations->second)
            known.push_back({address, name});
    return known;
}

bool BusStations::add(std::string_view port, int address) {
    if (!keepablePort(port) || !isAddress(address))
        return false;
    // A new station starts with an empty name.
    return ports_[std::string(port)].try_emplace(address).second;
}

bool BusStations::remove(std::string_view port, int address) {
    const auto stations = ports_.find(port);
    // The port's entry stays even when its last station goes; save writes nothing for it.
    return stations != ports_.end() && stations->second.erase(address) > 0;
}

bool BusStations::rename(std::string_view port, int address, std::string_view name) {
    const auto stations = ports_.find(port);
    if (stations == ports_.end())
        return false;
    const auto station = stations->second.find(address);
    if (station == stations->second.end())
        return false;
    station->second = cleanName(name);
    return true;
}

bool BusStations::takeFound(std::string_view port, const std::vector<FoundStation>& found) {
    bool added = false;
    for (const FoundStation& station : found)
        if (station.presence == StationPresence::Controller)
            added = add(port, station.address) || added;
    return added;
}

void BusStations::setSharePercent(int percent) {
    // For example, 100 becomes 90 and 0 becomes 5.
    sharePercent_ = std::clamp(percent, kMinSharePercent, kMaxSharePercent);
}

std::string nameOf(const std::vector<KnownStation>& stations, int address) {
    for (const KnownStation& station : stations)
        if (station.address == address)
            return station.name;
    return {};
}

} // namespace qlx8::device
