#pragma once

#include "device/station_survey.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::device {

// The controllers the user knows on each port's line, with the names given them, and how much of
// the line the bus overview may take for polling them. Kept in the settings folder, one entry a
// line:
//   share 20
//   station COM3 5 Oven left
//   station tcp://10.0.0.5:4001 2
// (the share in percent; a station's port, address and name, the name possibly empty).
inline constexpr const char* kBusStationsFileName = "stations";
inline constexpr std::size_t kMaxBusStationsFileRead = 65536;
inline constexpr std::size_t kMaxStationNameLength = 40;
inline constexpr int kDefaultSharePercent = 20;
inline constexpr int kMinSharePercent = 5;
inline constexpr int kMaxSharePercent = 90;

struct KnownStation {
    int address = 0;
    std::string name;
    friend bool operator==(const KnownStation&, const KnownStation&) = default;
};

// The name given the station at `address` among `stations`, or an empty text.
std::string nameOf(const std::vector<KnownStation>& stations, int address);

class BusStations {
public:
    // A missing file is an empty list without problems.
    static BusStations load(const std::filesystem::path& folder);
    // Writes every port's stations through the atomic writer, creating the folder; what went
    // wrong, or nothing.
    std::optional<std::string> save(const std::filesystem::path& folder) const;

    // The stations of one port's line, by ascending address. A port named with blanks in it
    // cannot be kept and has none.
    std::vector<KnownStation> stationsOf(std::string_view port) const;
    // False when the address is outside 1..247, already known, or the port cannot be kept.
    bool add(std::string_view port, int address);
    // False when it was not known.
    bool remove(std::string_view port, int address);
    // The name, its control characters dropped and cut to kMaxStationNameLength bytes (never
    // within a character); false when the station is not known.
    bool rename(std::string_view port, int address, std::string_view name);
    // Every controller a search of the port's line found becomes known (collisions and devices
    // that refused are not controllers to poll); true when one was new.
    bool takeFound(std::string_view port, const std::vector<FoundStation>& found);

    int sharePercent() const { return sharePercent_; }
    // Kept within kMinSharePercent..kMaxSharePercent.
    void setSharePercent(int percent);

    // What was wrong with the file, one message a fault, naming the file and line.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    std::map<std::string, std::map<int, std::string>, std::less<>> ports_;
    int sharePercent_ = kDefaultSharePercent;
    // Lines that name nothing understood, written back as they were.
    std::vector<std::string> unreadLines_;
    std::vector<std::string> problems_;
    // False when the file could not be read at all (a folder, a device, too large): never replaced.
    bool writable_ = true;
};

} // namespace qlx8::device
