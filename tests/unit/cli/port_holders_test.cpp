/*
 * Checks the message for a serial port held by other processes. An empty list gets a generic hint,
 * and holders are joined by "; ", each with its pid. A holder with a known remedy gets that remedy
 * after its name.
 */
#include "cli/port_holders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qlx8::cli::describeHolders;
using qlx8::cli::PortHolder;

TEST(PortHolders, EachHolderIsNamedApartWithTheRemedyOfAKnownGrabber) {
    const struct {
        std::vector<PortHolder> holders;
        std::string text;
    } cases[] = {
        {{}, "held by another program (run as root to see which)"},
        {{{812, "minicom"}}, "held by minicom (pid 812)"},
        {{{40, "qlx8-sim"}, {41, "qlx8-setup"}}, "held by qlx8-sim (pid 40); qlx8-setup (pid 41)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeHolders(c.holders), c.text);

    // Only the prefix and the 18-character tail are compared, so the remedy wording between them
    // may change freely.
    const std::string grabbed = describeHolders({{7, "ModemManager"}, {9, "minicom"}});
    EXPECT_EQ(grabbed.rfind("held by ModemManager (pid 7): it probes new serial adapters", 0), 0u) << grabbed;
    EXPECT_EQ(grabbed.substr(grabbed.size() - 18), "); minicom (pid 9)") << grabbed;
}
