/*
 * Tests the file of saved ports. loadSavedPorts reads network addresses and RS-485 settings from a
 * folder and records one problem for each line it cannot use; saveSavedPorts writes the list back.
 * A folder, a named pipe or a too-large file at the file's path loads as not writable, and saving
 * that result fails without replacing what stands there. parseRs485Delays is checked on its own.
 */
#include "line/saved_ports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

namespace qlx8::line {
namespace {

namespace fs = std::filesystem;
using serial::NetworkAddress;
using serial::NetworkKind;
using std::chrono::milliseconds;

// Gives each test its own folder from mkdtemp and removes it with everything in it afterwards.
class SavedPortsFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qlx8-ports-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // write() stores the given bytes as they are; read() returns the whole file, or an empty
    // string when it is missing.
    void write(const std::string& text) const { std::ofstream(folder / kSavedPortsFileName) << text; }
    std::string read() const {
        std::ifstream in(folder / kSavedPortsFileName);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path folder;
};

TEST_F(SavedPortsFile, ReadsEachLineItUnderstandsAndKeepsTheRestForTheNextSave) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<NetworkAddress> networkPorts;
        std::map<std::uint16_t, serial::Rs485Settings> rs485Ports;
        std::size_t problems;
        std::string savedAgain;
    } const cases[] = {
        {"good lines of every kind",
         "tcp://127.0.0.1:4001\nRFC2217://[::1]:4002\nmodbus-tcp://gateway\nrs485 COM5 10 2\n",
         {{NetworkKind::RawTcp, "127.0.0.1", 4001},
          {NetworkKind::Rfc2217, "::1", 4002},
          {NetworkKind::ModbusTcp, "gateway", 502}},
         {{5, {true, milliseconds(10), milliseconds(2)}}},
         0,
         "tcp://127.0.0.1:4001\nrfc2217://[::1]:4002\nmodbus-tcp://gateway:502\nrs485 COM5 10 2\n"},
        {"a duplicate is listed once",
         "tcp://h:1\r\ntcp://h:1\n\n",
         {{NetworkKind::RawTcp, "h", 1}},
         {},
         0,
         "tcp://h:1\n"},
        {"an unknown kind and a damaged line are kept, the others used",
         "udp://h:1\ntcp://h:2\ntcp://h:99999\nrs485 COM5 10\nrs485 COM0 1 1\nrs485 COM1 1 "
         "5000\ntcp://h:\x01\r\r\n\x01\xff",
         {{NetworkKind::RawTcp, "h", 2}},
         {},
         7,
         "tcp://h:2\nudp://h:1\ntcp://h:99999\nrs485 COM5 10\nrs485 COM0 1 1\nrs485 COM1 1 "
         "5000\ntcp://h:\x01\r\r\n"
         "\x01\xff\n"},
        {"a missing file is an empty list", "", {}, {}, 0, ""},
    };
    for (const Case& c : cases) {
        fs::remove(folder / kSavedPortsFileName);
        if (!c.text.empty())
            write(c.text);
        const SavedPorts ports = loadSavedPorts(folder);
        EXPECT_EQ(ports.networkPorts, c.networkPorts) << c.name;
        EXPECT_EQ(ports.rs485Ports, c.rs485Ports) << c.name;
        EXPECT_EQ(ports.problems.size(), c.problems) << c.name;
        // Each problem names a line and never contains the raw 0x01 byte found in the damaged
        // lines.
        for (const std::string& problem : ports.problems) {
            EXPECT_NE(problem.find(" line "), std::string::npos) << c.name << ": " << problem;
            EXPECT_EQ(problem.find('\x01'), std::string::npos) << c.name << ": " << problem;
        }
        // Every case here loads as writable, and saving what was loaded must give exactly the
        // expected text.
        ASSERT_TRUE(ports.writable) << c.name;
        EXPECT_EQ(saveSavedPorts(folder, ports), std::nullopt) << c.name;
        EXPECT_EQ(read(), c.savedAgain) << c.name;
    }
}

TEST_F(SavedPortsFile, AddingAndRemovingSurviveARestart) {
    // A load from a folder that does not exist gives an empty list. Because the later loads read
    // the ports back, the save must make that folder.
    SavedPorts ports = loadSavedPorts(folder / "not yet made");
    const NetworkAddress raw{NetworkKind::RawTcp, "127.0.0.1", 4001};
    const NetworkAddress gateway{NetworkKind::ModbusTcp, "::1", 502};
    EXPECT_TRUE(addNetworkPort(ports, raw));
    EXPECT_TRUE(addNetworkPort(ports, gateway));
    // Adding an address already in the list returns false and keeps a single copy.
    EXPECT_FALSE(addNetworkPort(ports, raw));
    ports.rs485Ports[3] = {true, milliseconds(0), milliseconds(1)};
    ASSERT_EQ(saveSavedPorts(folder / "not yet made", ports), std::nullopt);

    SavedPorts again = loadSavedPorts(folder / "not yet made");
    // The ports come back in the order they were added.
    EXPECT_EQ(again.networkPorts, (std::vector<NetworkAddress>{raw, gateway}));
    EXPECT_EQ(again.rs485Ports, ports.rs485Ports);
    // Removing works once; a second removal of the same address returns false.
    EXPECT_TRUE(removeNetworkPort(again, raw));
    EXPECT_FALSE(removeNetworkPort(again, raw));
    ASSERT_EQ(saveSavedPorts(folder / "not yet made", again), std::nullopt);
    EXPECT_EQ(loadSavedPorts(folder / "not yet made").networkPorts, std::vector<NetworkAddress>{gateway});
}

TEST_F(SavedPortsFile, AFileThatCannotBeReadIsNeverReplaced) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& file);
    } const cases[] = {
        {"a folder", [](const fs::path& file) { fs::create_directory(file); }},
        {"a named pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"too large",
         [](const fs::path& file) { std::ofstream(file) << std::string(kMaxSavedPortsFileRead + 1, '#'); }},
    };
    for (const Case& c : cases) {
        const fs::path file = folder / kSavedPortsFileName;
        fs::remove_all(file);
        c.make(file);
        // Each of these paths exists but cannot be read as the file: the load is not writable and
        // has exactly one problem, which names the path.
        SavedPorts ports = loadSavedPorts(folder);
        EXPECT_FALSE(ports.writable) << c.name;
        ASSERT_EQ(ports.problems.size(), 1U) << c.name;
        EXPECT_NE(ports.problems.front().find(file.string()), std::string::npos) << c.name;
        addNetworkPort(ports, {NetworkKind::RawTcp, "h", 1});
        EXPECT_NE(saveSavedPorts(folder, ports), std::nullopt) << c.name;
        // Afterwards the folder and the pipe are still no regular file, and the oversized file
        // still has more than kMaxSavedPortsFileRead bytes, so the save replaced neither.
        EXPECT_FALSE(fs::is_regular_file(file) && fs::file_size(file) < kMaxSavedPortsFileRead) << c.name;
    }
}

TEST(Rs485Delays, AreTwoMillisecondCountsWithinTheirRange) {
    struct Case {
        std::string text;
        std::optional<serial::Rs485Settings> settings;
    } const cases[] = {
        {"0,0", serial::Rs485Settings{true, milliseconds(0), milliseconds(0)}},
        {"10,1000", serial::Rs485Settings{true, milliseconds(10), milliseconds(1000)}},
        {"10", std::nullopt},
        {"1001,0", std::nullopt},
        {"-1,0", std::nullopt},
        {"1,2,3", std::nullopt},
        {"a,b", std::nullopt},
        {"", std::nullopt},
    };
    // Delays are two comma-separated millisecond counts from 0 to 1000. Anything else yields an
    // error that quotes the text; std::get on the wrong alternative throws and fails the test.
    for (const Case& c : cases) {
        const auto parsed = parseRs485Delays(c.text);
        if (c.settings)
            EXPECT_EQ(std::get<serial::Rs485Settings>(parsed), *c.settings) << c.text;
        else
            EXPECT_NE(std::get<std::string>(parsed).find("\"" + c.text + "\""), std::string::npos) << c.text;
    }
}

} // namespace
} // namespace qlx8::line
