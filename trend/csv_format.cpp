/*
 * Builds the text of a scan log in CSV and reads its times back. Both header builders share
 * channelColumns, so the two headers differ only in what comes before the channels. csvRow writes
 * each channel's cells in the header's order: pv, sv, out1, out2, then four lamps. isoTime and
 * parseIsoTime convert between clock times and the UTC text of the first column.
 */
#include "trend/csv_format.h"

#include "device/register_map.h"
#include "device/value_format.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace qlx8::trend {

namespace {

// Appended to the pv and sv column names; with no unit the column reads plainly "pv.1".
std::string unitSuffix(std::optional<TemperatureUnit> unit) {
    if (!unit)
        return {};
    return *unit == TemperatureUnit::Celsius ? " (°C)" : " (°F)";
}

std::string flag(std::uint16_t status, device::StatusBit bit) {
    return device::hasStatusBit(status, bit) ? "1" : "0";
}

std::string channelColumns(int channels, std::optional<TemperatureUnit> unit) {
    const std::string temperature = unitSuffix(unit);
    std::string line;
    for (int c = 1; c <= channels; ++c) {
        const std::string n = "." + std::to_string(c);
        for (const char* column : {",pv", ",sv"})
            line.append(column).append(n).append(temperature);
        for (const char* column : {",out1", ",out2"})
            line.append(column).append(n).append(" (%)");
        for (const char* column : {"out1-on", "out2-on", "alarm1", "alarm2"})
            line += "," + std::string(column) + n;
    }
    return line + "\n";
}

} // namespace

std::string csvHeader(int channels, std::optional<TemperatureUnit> unit) {
    return "time,station" + channelColumns(channels, unit);
}

std::string csvHeaderWithoutStation(int channels, std::optional<TemperatureUnit> unit) {
    return "time" + channelColumns(channels, unit);
}

std::string csvRow(const ScanSample& sample) {
    // Station 0 leaves the cell empty, which the reader takes as a station not known.
    std::string line =
        isoTime(sample.time) + "," + (sample.station != 0 ? std::to_string(sample.station) : "");
    for (const ChannelWords& c : sample.channels) {
        line += "," + (device::pvErrorText(c.pv) ? std::string() : device::formatValue(c.pv, 1));
        line += "," + device::formatValue(c.sv, 1) + "," + device::formatValue(c.out1, 1) + "," +
                device::formatValue(c.out2, 1);
        // Same order as the header's lamp columns; each lamp becomes "1" or "0".
        for (const auto bit : {device::StatusBit::Output1On, device::StatusBit::Output2On,
                               device::StatusBit::Alarm1, device::StatusBit::Alarm2})
            line += "," + flag(c.status, bit);
    }
    return line + "\n";
}

std::string isoTime(std::chrono::system_clock::time_point time) {
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(time);
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    std::array<char, 80> text{};
    // Before 1970 the count is negative: -250 ms gives -250 here, and adding 1000 before the last
    // modulo makes it 750, matching the whole second that floor rounded down to.
    const auto fraction = static_cast<int>(millis.time_since_epoch().count() % 1000);
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, (fraction + 1000) % 1000);
    return text.data();
}

std::optional<std::chrono::system_clock::time_point> parseIsoTime(const std::string& text) {
    // 'd' stands for a digit; everything else must be there as it is.
    static constexpr std::string_view kWithMillis = "dddd-dd-ddTdd:dd:dd.dddZ";
    static constexpr std::string_view kWholeSeconds = "dddd-dd-ddTdd:dd:ddZ";
    // 24 characters are checked against the millisecond pattern and any other length against the
    // 20-character one, so a wrong length fails the size test below.
    const std::string_view pattern = text.size() == kWithMillis.size() ? kWithMillis : kWholeSeconds;
    if (text.size() != pattern.size())
        return std::nullopt;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // Signs, spaces and a lower-case 't' or 'z' are refused here, before any number is read.
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i])
            return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    const int year = number(0, 4);
    if (year < kFirstLogYear || year > kLastLogYear)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                           std::chrono::day(static_cast<unsigned>(number(8, 2)))};
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // date.ok() refuses days a month lacks, such as 2026-02-30, and months 00 or 13; a second of
    // 60 is refused as well.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // "...:31Z" gives 0 ms, "...:31.250Z" gives 250.
    const int millis = pattern == kWithMillis ? number(20, 3) : 0;
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second) + std::chrono::milliseconds(millis);
}

} // namespace qlx8::trend
