/*
 * Checks and reads a scan log line by line. LogLines hands over one bounded line at a time.
 * columnsOf finds the first line's layout by comparing it with every header csv_format can build,
 * and parseRow checks each later line against that layout. readCsvLog then enforces time order and
 * the station filter before calling onRow. One TrendRow is reused for every line, so onRow sees it
 * only during the call.
 */
#include "trend/csv_log_reader.h"

#include "line/settings_word.h"
#include "modbus/link_state.h"
#include "trend/csv_format.h"

#include <charconv>
#include <fstream>
#include <set>
#include <string_view>
#include <vector>

namespace qlx8::trend {

namespace {

// Longer than any row of eight channels; a longer line is not a scan log.
constexpr std::size_t kLongestLine = 4096;

// Every comma ends a field: "a,,b" gives three fields, a trailing comma an empty last field, an
// empty line one empty field.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(
            line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            return fields;
        start = comma + 1;
    }
}

std::optional<LogColumns> columnsOf(const std::string& header) {
    const std::size_t fields = splitFields(header).size();
    for (const bool station : {true, false}) {
        const std::size_t before =
            static_cast<std::size_t>(station ? kColumnsBeforeChannels : kColumnsBeforeChannelsWithoutStation);
        // The two layouts differ by one field, so at most one passes. Ten fields fit the station
        // layout with one channel, nine the older layout with one.
        if (fields < before + kColumnsPerChannel || (fields - before) % kColumnsPerChannel != 0 ||
            (fields - before) / kColumnsPerChannel > static_cast<std::size_t>(modbus::kMaxChannels))
            continue;
        const int channels = static_cast<int>((fields - before) / kColumnsPerChannel);
        for (const std::optional<TemperatureUnit> unit :
             {std::optional<TemperatureUnit>(), std::optional(TemperatureUnit::Celsius),
              std::optional(TemperatureUnit::Fahrenheit)}) {
            const std::string expected =
                station ? csvHeader(channels, unit) : csvHeaderWithoutStation(channels, unit);
            // The builders end with a line end and the line arrives without one (and without a
            // CR), hence the "\n". Whole-text comparison also checks every column name and the
            // unit spelling.
            if (expected == header + "\n")
                return LogColumns{channels, unit, station};
        }
    }
    return std::nullopt;
}

// A value with at most one decimal as the log writes it ("-12.5", "1300.0").
std::optional<double> number(std::string_view text) {
    // from_chars accepts neither a leading '+' nor spaces, and the end check refuses trailing text
    // such as "25.0 C".
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A station address as the log writes it, 1..247; an empty cell is a station not known, 0.
std::optional<int> stationNumber(std::string_view text) {
    if (text.empty())
        return 0;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < line::kMinAddress ||
        value > line::kMaxAddress)
        return std::nullopt;
    return value;
}

// The row's values into `row`, its station into `station` (0 when not known or without the column).
std::optional<std::string> parseRow(const std::string& line, const LogColumns& columns, TrendRow& row,
                                    int& station) {
    const std::vector<std::string_view> fields = splitFields(line);
    const std::size_t before = static_cast<std::size_t>(
        columns.station ? kColumnsBeforeChannels : kColumnsBeforeChannelsWithoutStation);
    const std::size_t expected = before + static_cast<std::size_t>(columns.channels) * kColumnsPerChannel;
    // Checking the count first lets every index below assume its field exists.
    if (fields.size() != expected)
        return "has " + std::to_string(fields.size()) + " fields where the header names " +
               std::to_string(expected);
    const auto time = parseIsoTime(std::string(fields[0]));
    if (!time)
        return "the time \"" + std::string(fields[0]) + "\" is not an ISO 8601 UTC time of the years " +
               std::to_string(kFirstLogYear) + " to " + std::to_string(kLastLogYear);
    if (columns.station) {
        const std::optional<int> address = stationNumber(fields[1]);
        if (!address)
            return "the station \"" + std::string(fields[1]) + "\" is not an address " +
                   std::to_string(line::kMinAddress) + " to " + std::to_string(line::kMaxAddress);
        station = *address;
    }
    row.time = *time;
    // Fresh values for each row, so an empty pv cell is nullopt instead of the previous row's
    // value.
    row.channels.assign(static_cast<std::size_t>(columns.channels), {});
    for (int c = 0; c < columns.channels; ++c) {
        const std::size_t first = before + static_cast<std::size_t>(c) * kColumnsPerChannel;
        ChannelValues& values = row.channels[static_cast<std::size_t>(c)];
        if (!fields[first].empty()) {
            values.pv = number(fields[first]);
            if (!values.pv)
                return "the present value of channel " + std::to_string(c + 1) + " is not a number";
        }
        double* const targets[] = {&values.sv, &values.out1, &values.out2};
        const char* const names[] = {"set value", "output 1", "output 2"};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto value = number(fields[first + 1 + i]);
            if (!value)
                return "the " + std::string(names[i]) + " of channel " + std::to_string(c + 1) +
                       " is not a number";
            *targets[i] = *value;
        }
        // Fields 4 to 7 of a channel are the lamps; they are checked but not kept.
        for (std::size_t i = 4; i < kColumnsPerChannel; ++i) {
            if (fields[first + i] != "0" && fields[first + i] != "1")
                return "a lamp column of channel " + std::to_string(c + 1) + " is neither 0 nor 1";
        }
    }
    return std::nullopt;
}

// One line at a time, never held beyond the longest a scan log has.
class LogLines {
public:
    explicit LogLines(std::istream& in) : in_(in) {}

    // Reads the next line into line(): false at the end of the file, nullopt when it is too long.
    std::optional<bool> next() {
        line_.clear();
        char c = 0;
        // Reading one character at a time refuses an overlong line after 4096 characters instead
        // of holding it whole. Exactly 4096 characters and a line end still pass, since the
        // newline test comes first.
        while (in_.get(c)) {
            if (c == '\n')
                return ended_ = true;
            if (line_.size() >= kLongestLine)
                return std::nullopt;
            line_.push_back(c);
        }
        // At the end of input, a partial last line counts when it holds anything; ended() then
        // reports that it had no line end.
        ended_ = false;
        return !line_.empty();
    }

    std::string& line() { return line_; }
    // Whether the line read last had its line end.
    bool ended() const { return ended_; }

private:
    std::istream& in_;
    std::string line_;
    bool ended_ = false;
};

} // namespace

LogReadResult readCsvLog(const std::filesystem::path& file, const std::function<void(const TrendRow&)>& onRow,
                         std::optional<int> station) {
    LogReadResult result;
    const auto where = [&](std::size_t line) {
        return file.string() + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": ";
    };
    const auto fail = [&](std::size_t line, const std::string& why) {
        result.error = where(line) + why;
        return result;
    };
    std::error_code ec;
    // The error_code form keeps a missing path from throwing; a folder fails here too.
    if (!std::filesystem::is_regular_file(file, ec))
        return fail(0, "not a readable file");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return fail(0, "cannot be opened");
    LogLines lines(in);
    std::string& line = lines.line();
    std::size_t number = 0;
    std::optional<std::chrono::system_clock::time_point> last;
    TrendRow row;
    std::set<int> stations;
    while (true) {
        const std::optional<bool> got = lines.next();
        ++number;
        if (!got)
            return fail(number, "the line is too long for a scan log");
        if (!*got)
            break;
        // Lets logs with CR LF line ends read like those written here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (number == 1) {
            const auto columns = columnsOf(line);
            if (!columns)
                return fail(1, "not the header of a scan log (time,pv.1,sv.1,...)");
            result.columns = *columns;
            continue;
        }
        if (line.empty())
            return fail(number, "an empty line");
        int rowStation = 0;
        if (const auto error = parseRow(line, result.columns, row, rowStation)) {
            // Only a last line without its line end may be broken; a broken line that ends
            // properly is an error.
            if (lines.ended())
                return fail(number, *error);
            result.warning =
                where(number) + "the last row was cut short (" + *error + "); " +
                (result.rows == 1 ? std::string("the row before it is read")
                                  : "the " + std::to_string(result.rows) + " rows before it are read");
            break;
        }
        // Checked before the station filter, so the whole file must be in time order.
        if (last && row.time < *last)
            return fail(number, "the time goes back");
        last = row.time;
        if (rowStation != 0)
            stations.insert(rowStation);
        // Without a chosen station, the first data row fixes it, possibly 0. A log whose first
        // station cell is empty then yields only the unnamed station's rows.
        if (!station)
            station = rowStation;
        if (rowStation != *station)
            continue;
        ++result.rows;
        onRow(row);
    }
    // number stays 1 only when the first read found nothing; a header alone reaches 2 and gives
    // zero rows without error.
    if (number == 1)
        return fail(0, "empty");
    result.stations.assign(stations.begin(), stations.end());
    // Station 0 is the unnamed one and is reported as none.
    if (station && *station != 0)
        result.station = station;
    return result;
}

} // namespace qlx8::trend
