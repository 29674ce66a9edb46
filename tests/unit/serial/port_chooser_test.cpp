#include "serial/port_chooser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qlx8::serial;

namespace {

// The chooser offers ports that open and ports another program holds, and
// leaves out links whose device is gone.
TEST(PortChooser, OffersFreeAndHeldPortsButNotMissingOnes) {
    const fs::path dir =
        fs::temp_directory_path() / ("qlx8-chooser-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    int masters[2];
    std::string slaves[2];
    for (int i = 0; i < 2; ++i) {
        masters[i] = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(masters[i], 0);
        ASSERT_EQ(::grantpt(masters[i]), 0);
        ASSERT_EQ(::unlockpt(masters[i]), 0);
        slaves[i] = ::ptsname(masters[i]);
    }
    fs::create_symlink(slaves[0], dir / "COM2");  // free
    fs::create_symlink(slaves[1], dir / "COM31"); // held below; above the main list's 20
    fs::create_symlink(dir / "gone", dir / "COM4");
    const int holder = ::open(slaves[1].c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    PortMapRoots roots;
    roots.devDir = dir / "no-dev";
    roots.sysClassTty = dir / "no-sys";
    roots.linksDir = dir;
    EXPECT_EQ(chooserPorts(roots), (std::vector<std::uint16_t>{2, 31}));

    ::close(holder);
    for (int master : masters)
        ::close(master);
    fs::remove_all(dir);
}

} // namespace
