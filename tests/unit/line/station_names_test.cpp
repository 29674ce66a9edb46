/*
 * Checks how a folder's station-names file is read into names keyed by port and station address,
 * and how a name is looked up.
 */
#include "line/station_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace qlx8::line {
namespace {

namespace fs = std::filesystem;

// Each line names one station of one port; a line not understood names none, and a file that is
// missing or no regular file names nothing.
TEST(StationNames, EachLineNamesAStationOfAPort) {
    std::string pattern = (fs::temp_directory_path() / "qlx8-names-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the string must be writable; the new folder has no
    // names file yet.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    EXPECT_TRUE(loadStationNames(folder).empty());
    // Rejected here: stations 248 and 0, a letter, no name, two spaces, no port; the CR before LF
    // is trimmed from Kiln.
    std::ofstream(folder / kStationNamesFileName) << "COM5 7 Oven 2\n"
                                                     "tcp://10.0.0.5:4001 17 Kiln\r\n"
                                                     "COM5 248 Too high\n"
                                                     "COM5 0 Broadcast\n"
                                                     "COM5 x Letter\n"
                                                     "COM5 9\n"
                                                     "COM5  3 Two spaces\n"
                                                     " 4 No port\n"
                                                     "COM6 1 First\n"
                                                     "COM6 1 Second\n";
    const StationNames names = loadStationNames(folder);
    // COM6 1 appears twice and the later line's name wins.
    EXPECT_EQ(names,
              (StationNames{
                  {{"COM5", 7}, "Oven 2"}, {{"tcp://10.0.0.5:4001", 17}, "Kiln"}, {{"COM6", 1}, "Second"}}));
    EXPECT_EQ(stationName(names, "COM5", 7), "Oven 2");
    // A port and station with no entry give an empty name.
    EXPECT_EQ(stationName(names, "COM6", 7), "");
    fs::remove(folder / kStationNamesFileName);
    // A folder in the file's place counts as no file.
    fs::create_directory(folder / kStationNamesFileName);
    EXPECT_TRUE(loadStationNames(folder).empty());
    fs::remove_all(folder);
}

} // namespace
} // namespace qlx8::line
