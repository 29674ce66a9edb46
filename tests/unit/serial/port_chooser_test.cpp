#include "serial/port_chooser.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace qlx8;

namespace {

// The chooser offers ports that open and ports another program holds, and
// leaves out links whose device is gone or is no terminal.
TEST(PortChooser, OffersFreeAndHeldPortsButNotMissingOnes) {
    const test_support::PtyPair free;
    const test_support::PtyPair held;
    const test_support::PortLinks links;
    links.link(2, free.slavePath());
    links.link(31, held.slavePath()); // above the main list's 20
    links.link(4, links.dir() / "gone");
    links.link(5, "/dev/null");
    links.link(6, links.dir());
    const int holder = ::open(held.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(serial::chooserPorts(links.roots()), (std::vector<std::uint16_t>{2, 31}));
    ::close(holder);
}

} // namespace
