/*
 * Checks how COM port numbers map to device paths and which ports count as present, against a fake
 * dev folder, tty class folder and links folder that each test builds under a fresh temporary
 * directory. The fixture's helpers create plain files as devices, tty class entries with a type
 * value, and symbolic links named after ports. The tests then compare the mapping and listing
 * functions' output with those trees.
 */
#include "serial/port_map.h"

#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace fs = std::filesystem;
using qlx8::serial::devicePathFor;
using qlx8::serial::listPresentPorts;
using qlx8::serial::PortMapRoots;

namespace {

// A throw-away /dev, /sys/class/tty and links folder.
class PortMapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps each fixture's tree apart from others in the shared temporary
        // folder.
        top = fs::temp_directory_path() / ("qlx8-portmap-" + std::to_string(std::random_device{}()));
        roots.devDir = top / "dev";
        roots.sysClassTty = top / "sys";
        roots.linksDir = top / "links";
        for (const auto& dir : {roots.devDir, roots.sysClassTty, roots.linksDir})
            fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(top); }

    // One written byte is enough for the path to exist as a regular file.
    void device(const std::string& name) { std::ofstream(roots.devDir / name).put('x'); }
    // The type file mimics the kernel's UART type; 0 marks a node without hardware.
    void uart(const std::string& name, int type) {
        device(name);
        fs::create_directories(roots.sysClassTty / name);
        std::ofstream(roots.sysClassTty / name / "type") << type << '\n';
    }
    void link(const std::string& name, const fs::path& target) {
        fs::create_symlink(target, roots.linksDir / name);
    }

    fs::path top;
    PortMapRoots roots;
};

TEST_F(PortMapFixture, BuiltInTableMapsEachFamilyToItsRange) {
    const struct {
        std::uint16_t port;
        const char* device;
    } cases[] = {{1, "ttyS0"},    {4, "ttyS3"},    {5, "ttyUSB0"},
                 {12, "ttyUSB7"}, {13, "ttyACM0"}, {20, "ttyACM7"}};
    // Each family starts where the previous ends: COM1–4 are ttyS0–3, COM5–12 ttyUSB0–7, COM13–20
    // ttyACM0–7.
    for (const auto& c : cases)
        EXPECT_EQ(devicePathFor(c.port, roots), roots.devDir / c.device) << "COM" << c.port;
    EXPECT_TRUE(devicePathFor(0, roots).empty());
    EXPECT_TRUE(devicePathFor(21, roots).empty());
}

TEST_F(PortMapFixture, ListsPresentDevicesAscendingAndSkipsEmptyUarts) {
    uart("ttyS0", 4); // a 16550A
    uart("ttyS1", 0); // node without hardware
    device("ttyACM2");
    device("ttyUSB1");
    // ttyS0 gives 1, ttyUSB1 gives 5+1=6 and ttyACM2 gives 13+2=15; ttyS1 is left out for its type
    // 0.
    EXPECT_EQ(listPresentPorts(roots), (std::vector<std::uint16_t>{1, 6, 15}));
}

TEST_F(PortMapFixture, LinksToTerminalsWinAndOtherLinksAreSkipped) {
    const qlx8::test_support::PtyPair first;
    const qlx8::test_support::PtyPair second;
    device("ttyUSB0");
    device("plain-file");
    link("COM5", first.slavePath());   // overrides ttyUSB0
    link("COM15", second.slavePath()); // two digits, listed though the folder holds few entries
    link("COMx", first.slavePath());   // not a number: ignored, no failure
    link("COM1a", first.slavePath());
    link("COM25", first.slavePath());          // beyond the list
    link("COM2", roots.devDir / "gone");       // dangling: the device went away
    link("COM3", roots.devDir / "plain-file"); // not a device
    link("COM4", "/dev/null");                 // a device, but no terminal
    link("COM6", roots.devDir);                // a folder
    EXPECT_EQ(devicePathFor(5, roots), roots.linksDir / "COM5");
    // A link is returned as the path even beyond 20, though the listing below leaves COM25 out.
    EXPECT_EQ(devicePathFor(25, roots), roots.linksDir / "COM25");
    EXPECT_EQ(listPresentPorts(roots), (std::vector<std::uint16_t>{5, 15}));
}

TEST(PortMapEnvironment, LinksFolderComesFromTheEnvironment) {
    // The last argument 1 overwrites any value the variable already has.
    setenv("QLX8_PORTS_DIR", "/tmp/some-ports", 1);
    EXPECT_EQ(PortMapRoots::fromEnvironment().linksDir, fs::path("/tmp/some-ports"));
    unsetenv("QLX8_PORTS_DIR");
    EXPECT_TRUE(PortMapRoots::fromEnvironment().linksDir.empty());
}

} // namespace
