/*
 * Checks the per-user store of known bus stations. BusStations keeps, per port name, controller
 * addresses with optional names, plus a share percentage. It saves them to one text file in a
 * folder and loads them back. The fixture gives each test a fresh temporary folder and helpers
 * that write and read that file directly. The tests cover the round trip with validation on add
 * and rename, and how loading treats lines it cannot parse, a directory in the file's place and an
 * oversized file.
 */
#include "device/bus_stations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace qlx8::device {
namespace {

namespace fs = std::filesystem;

class BusStationsFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qlx8-stations-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place and creates the directory, so pattern then holds
        // the real path; null means nothing was made.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    // remove_all also takes the directory a test puts where the file belongs.
    void TearDown() override { fs::remove_all(folder); }

    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before the next load.
    void write(const std::string& text) const { std::ofstream(folder / kBusStationsFileName) << text; }
    std::string read() const {
        std::ifstream in(folder / kBusStationsFileName);
        // Reads every byte as stored, so saved output can be compared exactly.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path folder;
};

// What the user keeps comes back after a save, each port's controllers apart, the names as typed
// less what a line of the file cannot hold.
TEST_F(BusStationsFile, ControllersNamesAndShareComeBackPerPort) {
    BusStations stations;
    EXPECT_TRUE(stations.add("COM3", 5));
    EXPECT_TRUE(stations.add("COM3", 2));
    // A duplicate address on the same port is refused, as is 248, one past the highest Modbus
    // slave address, and a port name holding a space.
    EXPECT_FALSE(stations.add("COM3", 2)) << "known already";
    EXPECT_FALSE(stations.add("COM3", 248));
    EXPECT_FALSE(stations.add("my port", 1)) << "a port the file cannot hold";
    const auto at = [](int address, StationPresence presence) {
        FoundStation found;
        found.address = address;
        found.presence = presence;
        return found;
    };
    const std::vector<FoundStation> found = {at(7, StationPresence::Controller),
                                             at(8, StationPresence::Collision),
                                             at(9, StationPresence::Refused)};
    // Of the found stations only the Controller at 7 is kept, not the collision at 8 or the
    // refusal at 9. A second take with nothing new returns false.
    EXPECT_TRUE(stations.takeFound("tcp://127.0.0.1:4001", found));
    EXPECT_FALSE(stations.takeFound("tcp://127.0.0.1:4001", found)) << "nothing new";
    // Leading spaces and control characters go, so the newline and escape byte vanish and
    // "Ovenleft [2J" is kept.
    EXPECT_TRUE(stations.rename("COM3", 5, "  Oven\nleft \x1b[2J"));
    // 38 x's plus two two-byte é's come back with one é: the name is shortened without cutting a
    // two-byte sequence in half.
    EXPECT_TRUE(stations.rename("tcp://127.0.0.1:4001", 7, std::string(38, 'x') + "\xC3\xA9\xC3\xA9"));
    EXPECT_FALSE(stations.rename("COM3", 6, "nobody"));
    // An over-large share is clamped to kMaxSharePercent rather than refused.
    stations.setSharePercent(200);
    EXPECT_EQ(stations.sharePercent(), kMaxSharePercent);
    stations.setSharePercent(35);
    ASSERT_FALSE(stations.save(folder));

    const BusStations again = BusStations::load(folder);
    EXPECT_TRUE(again.problems().empty());
    EXPECT_EQ(again.sharePercent(), 35);
    // Stations come back in address order, 2 before 5, though 5 was added first.
    EXPECT_EQ(again.stationsOf("COM3"), (std::vector<KnownStation>{{2, ""}, {5, "Ovenleft [2J"}}));
    EXPECT_EQ(again.stationsOf("tcp://127.0.0.1:4001"),
              (std::vector<KnownStation>{{7, std::string(38, 'x') + "\xC3\xA9"}}));
    EXPECT_TRUE(again.stationsOf("COM4").empty());

    // A copy edited and saved replaces the file; a second remove of the same station returns
    // false.
    BusStations fewer = again;
    EXPECT_TRUE(fewer.remove("COM3", 5));
    EXPECT_FALSE(fewer.remove("COM3", 5));
    ASSERT_FALSE(fewer.save(folder));
    EXPECT_EQ(BusStations::load(folder).stationsOf("COM3"), (std::vector<KnownStation>{{2, ""}}));
}

// A line not understood is told and written back as it was; a file that cannot be read is never
// replaced.
TEST_F(BusStationsFile, ADamagedFileKeepsWhatItCannotRead) {
    // Only share 30 and stations 5 and 6 are good, and the CRLF ending is accepted. Address 0, a
    // station line with no address, share 1000 and the control-byte line are the four problems,
    // and the blank line is none.
    write("share 30\nstation COM3 5 Oven\r\nstation COM3 0 zero\nstation COM3\nshare 1000\n"
          "garbage \x01 here\n\nstation COM3 6\n");
    BusStations stations = BusStations::load(folder);
    EXPECT_EQ(stations.sharePercent(), 30);
    EXPECT_EQ(stations.stationsOf("COM3"), (std::vector<KnownStation>{{5, "Oven"}, {6, ""}}));
    ASSERT_EQ(stations.problems().size(), 4u);
    EXPECT_NE(stations.problems()[0].find("line 3"), std::string::npos);
    // The control byte is reported escaped as \x01, not raw.
    EXPECT_NE(stations.problems()[3].find("\\x01"), std::string::npos) << stations.problems()[3];
    stations.add("COM3", 7);
    ASSERT_FALSE(stations.save(folder));
    // Saving writes the share, then the stations by address including the new 7, then each line
    // not understood, as it was and in file order. The blank line and the CR are dropped.
    EXPECT_EQ(read(), "share 30\nstation COM3 5 Oven\nstation COM3 6\nstation COM3 7\nstation COM3 0 zero\n"
                      "station COM3\nshare 1000\ngarbage \x01 here\n");

    fs::remove(folder / kBusStationsFileName);
    // A directory at the file's path cannot be read: load reports one problem, and save returns a
    // failure rather than removing the directory.
    fs::create_directory(folder / kBusStationsFileName);
    BusStations folderInTheWay = BusStations::load(folder);
    ASSERT_EQ(folderInTheWay.problems().size(), 1u);
    folderInTheWay.add("COM3", 1);
    EXPECT_TRUE(folderInTheWay.save(folder));
    EXPECT_TRUE(fs::is_directory(folder / kBusStationsFileName));

    fs::remove(folder / kBusStationsFileName);
    // A file one byte over kMaxBusStationsFileRead is not read, and saving fails and leaves it at
    // its size.
    write(std::string(kMaxBusStationsFileRead + 1, '#'));
    EXPECT_TRUE(BusStations::load(folder).save(folder));
    EXPECT_EQ(fs::file_size(folder / kBusStationsFileName), kMaxBusStationsFileRead + 1);
}

} // namespace
} // namespace qlx8::device
