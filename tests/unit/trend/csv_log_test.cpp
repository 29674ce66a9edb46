/*
 * Checks the trend CSV logging end to end. csvHeader, csvRow and the ISO time functions fix the
 * text. CsvLog writes samples into files rotated by hour, day or size, and stops on the first
 * failed write. readCsvLog reads such files back row by row and names the file and line of
 * anything it refuses. Most tests write into a fresh temporary folder and compare whole file texts
 * against the formatting functions, so the writer and the reader are each checked against the same
 * format. CsvLog also accepts a replacement write function, which lets one test fill the disk at a
 * chosen byte.
 */
#include "trend/csv_format.h"
#include "trend/csv_log.h"
#include "trend/csv_log_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace qlx8::trend;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// Builds a UTC time on one fixed day from a time of day, so rotation tests can place samples
// either side of an hour or of midnight; at(23, 59, 59) + seconds(1) is the next day's midnight.
system_clock::time_point at(int hour, int minute, int second, int millis = 0) {
    return sys_days(year(2026) / 12 / 12) + hours(hour) + minutes(minute) + seconds(second) +
           milliseconds(millis);
}

// Makes a sample whose channels differ only in their first raw word, 215, 216 and so on, with the
// same other words; the unit defaults to Celsius and can be passed as nullopt to act as not yet
// read.
ScanSample sample(system_clock::time_point time,
                  std::optional<TemperatureUnit> unit = TemperatureUnit::Celsius, int channels = 2) {
    ScanSample s{.time = time, .unit = unit, .channels = {}};
    for (int c = 0; c < channels; ++c)
        s.channels.push_back({static_cast<std::uint16_t>(215 + c), 1000, 250, 0, 0x40});
    return s;
}

// Returns the whole file as text; a missing file gives an empty string, since the stream just
// fails to read.
std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own folder under /tmp, removed with everything in it when the object goes
// out of scope.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp fills in the six X characters in place, so the pattern must be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/trend-test-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

// Each channel gets eight columns named with its number; pv and sv carry the unit in brackets only
// when it is known, while the output columns always carry a percent sign.
TEST(CsvFormat, HeaderNamesStationChannelAndUnitAndRowsFollowIt) {
    EXPECT_EQ(
        csvHeader(1, TemperatureUnit::Celsius),
        "time,station,pv.1 (°C),sv.1 (°C),out1.1 (%),out2.1 (%),out1-on.1,out2-on.1,alarm1.1,alarm2.1\n");
    EXPECT_EQ(csvHeader(2, TemperatureUnit::Fahrenheit)
                  .rfind("time,station,pv.1 (°F),sv.1 (°F),out1.1 (%),out2.1 (%),", 0),
              0u);
    EXPECT_NE(csvHeader(2, std::nullopt).find(",pv.2,sv.2,out1.2 (%),"), std::string::npos);
    EXPECT_EQ(csvHeaderWithoutStation(1, std::nullopt),
              "time,pv.1,sv.1,out1.1 (%),out2.1 (%),out1-on.1,out2-on.1,alarm1.1,alarm2.1\n");

    ScanSample s{
        .time = at(19, 34, 31, 250), .unit = TemperatureUnit::Celsius, .channels = {}, .station = 247};
    // Raw words are signed tenths: 0xFFF6 is -10 and prints as -1.0, 1234 prints as 123.4, and the
    // flag word becomes the four 0/1 lamp columns.
    s.channels.push_back({0xFFF6, 1234, 1000, 5, 0x40 | 0x10});
    s.channels.push_back({0x8002, 0, 0, 0, 0x20 | 0x02}); // an error code instead of a temperature
    // The error code leaves only that channel's pv field empty; its other seven columns are still
    // written.
    EXPECT_EQ(csvRow(s), "2026-12-12T19:34:31.250Z,247,-1.0,123.4,100.0,0.5,1,0,1,0,,0.0,0.0,0.0,0,1,0,1\n");
}

TEST(CsvFormat, IsoTimesReadBackAndOtherTextIsRefused) {
    EXPECT_EQ(parseIsoTime(isoTime(at(23, 59, 59, 999))), at(23, 59, 59, 999));
    EXPECT_EQ(parseIsoTime("2026-12-12T01:02:03Z"), at(1, 2, 3));
    // Each refused text breaks one rule: it is empty, has a space instead of T, lacks the Z, names
    // a day the month lacks, uses hour 24, puts a sign inside the fraction, or puts a sign before
    // the year.
    for (const char* bad : {"", "2026-12-12 01:02:03Z", "2026-12-12T01:02:03", "2026-02-30T01:02:03Z",
                            "2026-12-12T24:00:00Z", "2026-12-12T01:02:03.+12Z", "+026-12-12T01:02:03Z"})
        EXPECT_FALSE(parseIsoTime(bad)) << bad;
}

// A year the clock cannot hold overflowed the time arithmetic; every year outside the log range
// is refused, and the reader names the line.
TEST(CsvFormat, YearsOutsideTheLogRangeAreRefusedWithTheLine) {
    // Both ends of the accepted range read back exactly, to the millisecond.
    EXPECT_EQ(parseIsoTime("1970-01-01T00:00:00.000Z"), system_clock::time_point());
    EXPECT_EQ(parseIsoTime("2200-12-31T23:59:59.999Z"),
              sys_days(year(2200) / 12 / 31) + hours(23) + minutes(59) + seconds(59) + milliseconds(999));
    TempFolder folder;
    const fs::path file = folder.dir() / "years.csv";
    // Years just before and after the range, and far beyond it on both sides; each is refused by
    // parseIsoTime and then again by the reader.
    for (const char* time : {"0000-01-01T00:00:00Z", "1677-09-21T00:12:43.145Z", "1969-12-31T23:59:59.999Z",
                             "2201-01-01T00:00:00Z", "2262-04-11T23:47:16.855Z", "2263-01-01T00:00:00Z",
                             "9999-12-31T23:59:59.999Z"}) {
        EXPECT_FALSE(parseIsoTime(time)) << time;
        std::ofstream(file, std::ios::binary)
            << csvHeader(1, TemperatureUnit::Celsius) << time << ",1,21.5,100.0,25.0,0.0,1,0,0,0\n";
        const LogReadResult result = readCsvLog(file, [](const TrendRow&) {});
        ASSERT_TRUE(result.error) << time;
        EXPECT_NE(result.error->find(file.string() + ", line 2: the time \"" + time +
                                     "\" is not an ISO 8601 UTC time of the years 1970 to 2200"),
                  std::string::npos)
            << *result.error;
    }
}

// Seconds are kept and milliseconds dropped, so 19:34:31.999 gives 193431; a name without an
// extension gets .csv, and a dot in a folder name is not taken for an extension.
TEST(CsvLogNames, TheStartTimeGoesBeforeTheExtension) {
    const struct {
        const char* chosen;
        system_clock::time_point start;
        const char* expected;
    } cases[] = {
        {"/logs/run.csv", at(19, 34, 31, 999), "/logs/run-20261212T193431Z.csv"},
        {"oven", at(0, 0, 0), "oven-20261212T000000Z.csv"},
        {"/a.b/trend.log", at(9, 5, 7), "/a.b/trend-20261212T090507Z.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rotatedFileName(c.chosen, c.start), fs::path(c.expected)) << c.chosen;
}

// One rotation scenario: sample times in order, optional units per sample, and how many rows each
// file should hold; the size of rowsPerFile is the number of files expected.
struct RotationCase {
    const char* name;
    RotationRule rule;
    std::vector<system_clock::time_point> times;
    std::vector<std::optional<TemperatureUnit>> units; // per sample; empty: Celsius throughout
    std::vector<std::size_t> rowsPerFile;
};

class CsvLogRotation : public ::testing::TestWithParam<RotationCase> {};

// Every row lands once, in order, in a file that starts with the header fitting it and is named
// by the time of its first row.
TEST_P(CsvLogRotation, RowsAreSplitAtTheRuleAndNoneIsLost) {
    const RotationCase& c = GetParam();
    TempFolder folder;
    std::vector<std::string> rows;
    std::vector<std::optional<TemperatureUnit>> units;
    {
        CsvLog log(folder.dir() / "run.csv", c.rule);
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            const ScanSample s = sample(c.times[i], c.units.empty() ? TemperatureUnit::Celsius : c.units[i]);
            // write returns an error text only on failure, so an empty optional means the row was
            // taken.
            ASSERT_FALSE(log.write(s));
            rows.push_back(csvRow(s));
            units.push_back(s.unit);
        }
        ASSERT_EQ(log.files().size(), c.rowsPerFile.size());
        std::size_t row = 0;
        for (std::size_t f = 0; f < log.files().size(); ++f) {
            const fs::path& file = log.files()[f];
            // Without rotation the file keeps the chosen name; with rotation, row is the index of
            // the file's first row, and that row's time names the file.
            if (c.rule.kind != Rotation::None) {
                EXPECT_EQ(file, rotatedFileName(folder.dir() / "run.csv", c.times[row]));
            }
            // Rows that waited for the unit are written under the one learned.
            const auto learned = std::find_if(units.begin() + static_cast<long>(row), units.end(),
                                              [](const auto& unit) { return unit.has_value(); });
            // In UnitLearned the first file holds only the unit-less 1:59:59 row, yet the search
            // from row 0 reaches the Fahrenheit sample, so that header says °F.
            std::string expected = csvHeader(2, learned == units.end() ? std::nullopt : *learned);
            for (std::size_t n = 0; n < c.rowsPerFile[f]; ++n, ++row)
                expected += rows[row];
            EXPECT_EQ(readFile(file), expected) << file;
        }
        // Every row was matched to exactly one file, so none was lost or duplicated.
        EXPECT_EQ(row, rows.size());
    }
}

// Hour splits at 11:00:00 exactly, keeping 10:59:59.999 with the row before it; Day puts the
// midnight that follows 23:59:59 into a second file.
INSTANTIATE_TEST_SUITE_P(
    Rules, CsvLogRotation,
    ::testing::Values(
        RotationCase{"None", {}, {at(10, 0, 0), at(11, 0, 0), at(12, 0, 0)}, {}, {3}},
        RotationCase{"Hour",
                     {Rotation::Hour},
                     {at(10, 59, 58), at(10, 59, 59, 999), at(11, 0, 0), at(11, 30, 0), at(12, 0, 1)},
                     {},
                     {2, 2, 1}},
        RotationCase{
            "Day", {Rotation::Day}, {at(0, 0, 0), at(23, 59, 59), at(23, 59, 59) + seconds(1)}, {}, {2, 1}},
        // Header and a row are 177 and 83 bytes: two rows fit 345 bytes, the third starts a file.
        RotationCase{"Size",
                     {Rotation::Size, 345},
                     {at(1, 0, 0), at(1, 0, 1), at(1, 0, 2), at(1, 0, 3), at(1, 0, 4)},
                     {},
                     {2, 2, 1}},
        RotationCase{"UnitLearned",
                     {Rotation::Hour},
                     {at(1, 59, 59), at(2, 0, 0), at(2, 0, 1)},
                     {std::nullopt, std::nullopt, TemperatureUnit::Fahrenheit},
                     {1, 2}},
        // Another unit midway (the setting was changed) starts a file whose header fits.
        RotationCase{"UnitChanged",
                     {Rotation::None},
                     {at(1, 0, 0), at(1, 0, 1), at(1, 0, 2)},
                     {TemperatureUnit::Celsius, TemperatureUnit::Fahrenheit, TemperatureUnit::Fahrenheit},
                     {1, 2}}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Up to kUnitWaitRows unit-less rows are only held back, so no file exists yet. The next one ends
// the wait, and all are written under a header without a unit: the header plus kUnitWaitRows + 1
// rows, which is kUnitWaitRows + 2 line ends.
TEST(CsvLogUnit, RowsWaitForTheUnitOnlySoLong) {
    TempFolder folder;
    CsvLog log(folder.dir() / "run.csv", {});
    for (std::size_t n = 0; n < kUnitWaitRows; ++n)
        ASSERT_FALSE(log.write(sample(at(1, 0, 0) + seconds(n), std::nullopt)));
    EXPECT_TRUE(log.files().empty());
    ASSERT_FALSE(log.write(sample(at(2, 0, 0), std::nullopt)));
    ASSERT_EQ(log.files().size(), 1u);
    const std::string text = readFile(log.files()[0]);
    EXPECT_EQ(text.rfind(csvHeader(2, std::nullopt), 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kUnitWaitRows) + 2);
}

// Two files begun in the same second: the second gets a number, nothing is overwritten.
TEST(CsvLogRotationNames, TwoFilesStartedInTheSameSecondBothSurvive) {
    TempFolder folder;
    // A size limit of one byte makes every row after the first start a new file, so two rows of
    // the same second each get their own file.
    CsvLog log(folder.dir() / "run.csv", {Rotation::Size, 1});
    ASSERT_FALSE(log.write(sample(at(1, 0, 0, 100))));
    ASSERT_FALSE(log.write(sample(at(1, 0, 0, 200))));
    ASSERT_EQ(log.files().size(), 2u);
    // The clash with the first file's name is settled by a -2 before the extension.
    EXPECT_EQ(log.files()[1], folder.dir() / "run-20261212T010000Z-2.csv");
    EXPECT_NE(readFile(log.files()[0]).find("01:00:00.100Z"), std::string::npos);
    EXPECT_NE(readFile(log.files()[1]).find("01:00:00.200Z"), std::string::npos);
}

// A full disk: the first row that cannot be written stops the log with the file and the reason;
// the program goes on and later samples are dropped quietly.
TEST(CsvLogFailure, AWriteFailureStopsTheLogWithTheFileAndTheReason) {
    TempFolder folder;
    const fs::path link = folder.dir() / "full.csv";
    // /dev/full opens but fails every write with ENOSPC, so writing to it, directly or through a
    // link, behaves like a full disk.
    fs::create_symlink("/dev/full", link);
    for (const fs::path& target : {fs::path("/dev/full"), link}) {
        CsvLog log(target, {});
        const std::optional<std::string> error = log.write(sample(at(1, 0, 0)));
        ASSERT_TRUE(error) << target;
        // The message names the path as given, the link and not its target.
        EXPECT_NE(error->find(target.string()), std::string::npos) << *error;
        EXPECT_NE(error->find("No space left on device"), std::string::npos) << *error;
        EXPECT_TRUE(log.stopped());
        // Once stopped, further writes report nothing and are dropped.
        EXPECT_FALSE(log.write(sample(at(1, 0, 1))));
    }
    // With hourly rotation the file to create has the rotated name, and the missing folder makes
    // creating it fail before any write.
    CsvLog missing(folder.dir() / "no-such-folder" / "run.csv", {Rotation::Hour});
    const std::optional<std::string> error = missing.write(sample(at(1, 0, 0)));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("cannot create " +
                          (folder.dir() / "no-such-folder" / "run-20261212T010000Z.csv").string()),
              std::string::npos)
        << *error;
}

// A disk that fills up at any byte: the log stops with the file and the reason, and the file
// ends at its last whole row (an empty file when not even the header fitted).
TEST(CsvLogFailure, AFullDiskLeavesTheFileAtItsLastWholeRow) {
    const ScanSample samples[] = {sample(at(1, 0, 0)), sample(at(1, 0, 1)), sample(at(1, 0, 2))};
    const std::string header = csvHeader(2, TemperatureUnit::Celsius);
    const std::string row = csvRow(samples[0]);
    // room is the number of bytes the disk accepts. With 50 bytes the header fails. With room for
    // exactly the header, the header fits but the first row does not. With 30 bytes into the
    // second row, or one byte short of it, one row is kept. With exactly two rows' room, the third
    // sample fails.
    const struct {
        std::size_t room;
        std::size_t rowsKept;
        std::size_t failingSample;
    } cases[] = {{50, 0, 0},
                 {header.size(), 0, 0},
                 {header.size() + row.size() + 30, 1, 1},
                 {header.size() + 2 * row.size() - 1, 1, 1},
                 {header.size() + 2 * row.size(), 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        TempFolder folder;
        const fs::path file = folder.dir() / "run.csv";
        std::size_t room = c.room;
        // Has the shape of POSIX write: it writes at most the bytes left, returning a short count
        // when asked for more, and fails with ENOSPC once none are left, so CsvLog must cope with
        // both short writes and errors.
        const auto fillingDisk = [&room](int fd, const void* data, std::size_t size) -> ssize_t {
            if (room == 0) {
                errno = ENOSPC;
                return -1;
            }
            const std::size_t taken = std::min(size, room);
            room -= taken;
            return ::write(fd, data, taken);
        };
        CsvLog log(file, {}, fillingDisk);
        for (std::size_t n = 0; n < std::size(samples); ++n) {
            const std::optional<std::string> error = log.write(samples[n]);
            ASSERT_EQ(error.has_value(), n == c.failingSample) << n;
            if (error) {
                EXPECT_NE(error->find("cannot write " + file.string() + ": No space left on device"),
                          std::string::npos)
                    << *error;
                break;
            }
        }
        EXPECT_TRUE(log.stopped());
        EXPECT_FALSE(log.write(sample(at(1, 0, 3))));
        // Whether the header survives depends only on whether all of it fitted; a row cut short by
        // the disk is removed from the file, not left in it.
        std::string expected = c.room >= header.size() ? header : "";
        for (std::size_t n = 0; n < c.rowsKept; ++n)
            expected += csvRow(samples[n]);
        EXPECT_EQ(readFile(file), expected);
        // rows() counts only the whole rows that stayed in the file.
        EXPECT_EQ(log.rows(), c.rowsKept);
    }
}

// The folder removed while logging: the log stops and says so rather than writing on into a file
// that no longer has a name.
TEST(CsvLogFailure, ARemovedFolderStopsTheLog) {
    // Checked once with the file named as chosen and once with an hourly rotated name.
    for (const RotationRule rule : {RotationRule{}, RotationRule{Rotation::Hour}}) {
        TempFolder folder;
        const fs::path logs = folder.dir() / "logs";
        fs::create_directory(logs);
        CsvLog log(logs / "run.csv", rule);
        ASSERT_FALSE(log.write(sample(at(1, 0, 0))));
        // The second write falls in the same hour, so rotation opens no new file and the removal
        // must be noticed on the open one.
        fs::remove_all(logs);
        const std::optional<std::string> error = log.write(sample(at(1, 0, 1)));
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(log.files().back().string() + " was removed"), std::string::npos) << *error;
        EXPECT_TRUE(log.stopped());
        // The log does not create the folder again to carry on.
        EXPECT_FALSE(fs::exists(logs));
    }
}

// Stopped before the controller's unit was read: the rows that waited for it are written, under a
// header without a unit, rather than lost.
TEST(CsvLogUnit, FinishingWritesTheRowsThatWaitedForTheUnit) {
    TempFolder folder;
    CsvLog log(folder.dir() / "run.csv", {});
    std::string expected = csvHeader(2, std::nullopt);
    for (int n = 0; n < 3; ++n) {
        ASSERT_FALSE(log.write(sample(at(1, 0, n), std::nullopt)));
        expected += csvRow(sample(at(1, 0, n), std::nullopt));
    }
    EXPECT_TRUE(log.files().empty());
    // finish writes the held rows and reports no error; the file exists only after it.
    EXPECT_FALSE(log.finish());
    ASSERT_EQ(log.files().size(), 1u);
    EXPECT_EQ(readFile(log.files()[0]), expected);
    EXPECT_EQ(log.rows(), 3u);
    // After finish, a write is accepted without error but adds nothing to the file.
    EXPECT_FALSE(log.write(sample(at(1, 0, 5))));
    EXPECT_EQ(readFile(log.files()[0]), expected);
}

// rows is the number expected to reach the callback; a case has either an error piece or, for a
// good file, an optional warning piece.
struct ReadCase {
    const char* name;
    std::string text;
    std::size_t rows;
    const char* error;             // a piece of the message, or nullptr for a good file
    const char* warning = nullptr; // a piece of the warning of a good file
};

class CsvLogRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CsvLogRead, GoodLogsReadBackAndBadOnesNameTheLine) {
    const ReadCase& c = GetParam();
    TempFolder folder;
    const fs::path file = folder.dir() / "log.csv";
    // Written in binary so a \r\n in the text reaches the reader unchanged.
    std::ofstream(file, std::ios::binary) << c.text;
    std::vector<TrendRow> rows;
    const LogReadResult result = readCsvLog(file, [&](const TrendRow& row) { rows.push_back(row); });
    // A good file must hand over as many rows as it reports, and must carry a warning exactly when
    // the case names one.
    if (c.error == nullptr) {
        ASSERT_FALSE(result.error) << *result.error;
        EXPECT_EQ(result.rows, c.rows);
        EXPECT_EQ(rows.size(), c.rows);
        ASSERT_EQ(result.warning.has_value(), c.warning != nullptr) << result.warning.value_or("");
        if (c.warning != nullptr) {
            EXPECT_NE(result.warning->find(file.string() + ", " + c.warning), std::string::npos)
                << *result.warning;
        }
        return;
    }
    // A refused file's error names both the file and the given piece.
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->find(file.string()), std::string::npos) << *result.error;
    EXPECT_NE(result.error->find(c.error), std::string::npos) << *result.error;
}

const std::string kHeader = csvHeader(2, TemperatureUnit::Celsius);
// Channel 2's pv field is empty, as for a channel that reported an error code.
const std::string kRow1 = "2026-12-12T10:00:00.000Z,7,21.5,100.0,25.0,0.0,1,0,0,0,,100.0,25.0,0.0,1,0,0,0\n";
const std::string kRow2 =
    "2026-12-12T10:00:01.000Z,7,-21.6,100.0,25.0,0.0,1,0,0,0,21.7,100.0,25.0,0.0,0,0,1,1\n";
// The same rows in a log written before the station column.
const std::string kOldHeader = csvHeaderWithoutStation(2, TemperatureUnit::Celsius);
// The time field is 24 characters, so dropping characters 24 and 25 removes ",7", the comma and
// the station, giving the row without its station column.
const std::string kOldRow1 = kRow1.substr(0, 24) + kRow1.substr(26);
const std::string kOldRow2 = kRow2.substr(0, 24) + kRow2.substr(26);

// A torn row in the middle of a file is refused, but a torn last row only draws a warning and the
// rows before it are kept. StationNotKnown keeps the comma at 24 and drops the 7, so an empty
// station is accepted. BadNumber replaces the four characters 21.5 at 27 with hot. TornLastLamp
// ends on an empty lamp field. A last row missing only its line end is read in full.
INSTANTIATE_TEST_SUITE_P(
    Files, CsvLogRead,
    ::testing::Values(
        ReadCase{"Good", kHeader + kRow1 + kRow2, 2, nullptr},
        ReadCase{"NoUnitCrLf",
                 csvHeader(2, std::nullopt).substr(0, csvHeader(2, std::nullopt).size() - 1) + "\r\n" + kRow1,
                 1, nullptr},
        ReadCase{"HeaderOnly", kHeader, 0, nullptr}, ReadCase{"Empty", "", 0, "empty"},
        ReadCase{"WithoutStation", kOldHeader + kOldRow1 + kOldRow2, 2, nullptr},
        ReadCase{"WithoutStationTornLastRow", kOldHeader + kOldRow1 + kOldRow2.substr(0, 40), 1, nullptr,
                 "line 3: the last row was cut short (has 4 fields where the header names 17)"},
        ReadCase{"OldRowUnderNewHeader", kHeader + kOldRow1, 0,
                 "line 2: has 17 fields where the header names 18"},
        ReadCase{"NewRowUnderOldHeader", kOldHeader + kRow1, 0,
                 "line 2: has 18 fields where the header names 17"},
        ReadCase{"StationNotKnown", kHeader + kRow1.substr(0, 25) + kRow1.substr(26), 1, nullptr},
        ReadCase{"StationZero", kHeader + kRow1.substr(0, 25) + "0" + kRow1.substr(26), 0,
                 "line 2: the station \"0\" is not an address 1 to 247"},
        ReadCase{"StationTooHigh", kHeader + kRow1.substr(0, 25) + "248" + kRow1.substr(26), 0,
                 "line 2: the station \"248\""},
        ReadCase{"StationNotANumber", kHeader + kRow1.substr(0, 25) + "7a" + kRow1.substr(26), 0,
                 "line 2: the station \"7a\""},
        ReadCase{"Foreign", "name,age\nBob,42\n", 0, "line 1: not the header"},
        ReadCase{"TornRow", kHeader + kRow1 + kRow2.substr(0, 40) + "\n" + kRow2, 0, "line 3: has 5 fields"},
        // A full disk cut the last row short: the rows before it are read, and the torn line named.
        ReadCase{
            "TornLastRow", kHeader + kRow1 + kRow2.substr(0, 40), 1, nullptr,
            "line 3: the last row was cut short (has 5 fields where the header names 18); the row before "
            "it is read"},
        ReadCase{"TornLastLamp", kHeader + kRow1 + kRow2.substr(0, kRow2.size() - 2), 1, nullptr,
                 "line 3: the last row was cut short (a lamp column of channel 2"},
        ReadCase{"LastRowWithoutLineEnd", kHeader + kRow1 + kRow2.substr(0, kRow2.size() - 1), 2, nullptr},
        ReadCase{"BadTime", kHeader + "yesterday" + kRow1.substr(24), 0, "line 2: the time \"yesterday\""},
        ReadCase{"BadNumber", kHeader + kRow1.substr(0, 27) + "hot" + kRow1.substr(31), 0,
                 "line 2: the present value of channel 1"},
        ReadCase{"BadLamp", kHeader + kRow1.substr(0, kRow1.size() - 2) + "7\n", 0,
                 "line 2: a lamp column of channel 2"},
        ReadCase{"TimeGoesBack", kHeader + kRow2 + kRow1, 0, "line 3: the time goes back"},
        ReadCase{"EmptyLine", kHeader + kRow1 + "\n" + kRow2, 0, "line 3: an empty line"},
        ReadCase{"HugeLine", kHeader + std::string(100000, '1'), 0, "line 2: the line is too long"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A log of several stations is read one station at a time: no series mixes two controllers, and
// the reader tells which stations the file names. A log without the station column is one station,
// unnamed.
TEST(CsvLogReadStations, RowsOfOneStationAreHandedOverAndTheOthersListed) {
    TempFolder folder;
    const fs::path file = folder.dir() / "bus.csv";
    std::ofstream out(file, std::ios::binary);
    out << csvHeader(1, TemperatureUnit::Celsius);
    for (int n = 0; n < 3; ++n)
        for (const int station : {17, 2, 5}) {
            ScanSample s = sample(at(10, 0, n), TemperatureUnit::Celsius, 1);
            s.station = station;
            s.channels[0].pv = static_cast<std::uint16_t>(station * 10 + n);
            out << csvRow(s);
        }
    out.close();
    const fs::path old = folder.dir() / "old.csv";
    std::ofstream(old, std::ios::binary) << kOldHeader << kOldRow1 << kOldRow2;

    // asked is the station requested; read is the station reported as read; stations is the sorted
    // list of stations the file names.
    const struct {
        fs::path file;
        std::optional<int> asked;
        std::optional<int> read;
        std::vector<double> pvs;
        std::vector<int> stations;
    } cases[] = {
        {file, std::nullopt, 17, {17.0, 17.1, 17.2}, {2, 5, 17}},
        {file, 5, 5, {5.0, 5.1, 5.2}, {2, 5, 17}},
        {file, 3, 3, {}, {2, 5, 17}},
        {old, std::nullopt, std::nullopt, {21.5, -21.6}, {}},
        {old, 7, 7, {}, {}},
    };
    // With no station asked, the first station in the file, 17, is read. Asking for one the file
    // lacks, 3, gives no rows and no error. An old log lists no stations, and asking it for a
    // station gives no rows.
    for (const auto& c : cases) {
        std::vector<double> pvs;
        const LogReadResult result = readCsvLog(
            c.file, [&](const TrendRow& row) { pvs.push_back(row.channels.at(0).pv.value()); }, c.asked);
        const std::string what = c.file.filename().string() + " " + std::to_string(c.asked.value_or(0));
        ASSERT_FALSE(result.error) << what << ": " << *result.error;
        EXPECT_EQ(result.station, c.read) << what;
        EXPECT_EQ(result.stations, c.stations) << what;
        EXPECT_EQ(result.rows, c.pvs.size()) << what;
        ASSERT_EQ(pvs.size(), c.pvs.size()) << what;
        for (std::size_t i = 0; i < pvs.size(); ++i)
            EXPECT_DOUBLE_EQ(pvs[i], c.pvs[i]) << what;
    }
}

// A folder and a missing path get the same message.
TEST(CsvLogReadFile, AFolderOrAMissingFileIsNamed) {
    TempFolder folder;
    for (const fs::path& file : {folder.dir(), folder.dir() / "missing.csv"}) {
        const LogReadResult result = readCsvLog(file, [](const TrendRow&) {});
        ASSERT_TRUE(result.error);
        EXPECT_NE(result.error->find(file.string() + ": not a readable file"), std::string::npos)
            << *result.error;
    }
}

} // namespace
