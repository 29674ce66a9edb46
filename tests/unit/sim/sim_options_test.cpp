/*
 * Checks the simulator's command-line parsing. With no arguments it gives the defaults: eight
 * channels, ASCII, 9600 baud, no echo and a loopback bind. Every option is accepted either as a
 * separate value or after '='. Each malformed argument leaves options empty and gives a non-empty
 * error text, so a caller can report why it refused.
 */
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace qlx8::sim {
namespace {

// Forwards to parseOptions so that each case can be written as a braced list of string views.
ParsedOptions parse(std::vector<std::string_view> args) {
    return parseOptions(args);
}

TEST(SimOptions, DefaultsAndEveryOption) {
    const auto defaults = parse({});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->channels, 8);
    EXPECT_EQ(defaults.options->mode, modbus::Mode::Ascii);
    EXPECT_EQ(defaults.options->baud, 9600u);
    EXPECT_FALSE(defaults.options->echo);

    // --address 0x10 shows that the address takes hex and that it becomes the single station 16.
    // --modbus-tcp=0 shows the '=' form and that port 0 is taken as given.
    const auto all = parse({"--channels",  "4",      "--level=2", "--address",      "0x10",      "--mode",
                            "rtu",         "--com",  "3",         "--device",       "/dev/null", "--control",
                            "/tmp/c.sock", "--pace", "--echo",    "--baud",         "19200",     "--seed",
                            "42",          "--tcp",  "4001",      "--modbus-tcp=0", "--bind",    "::1"});
    ASSERT_TRUE(all.options) << all.error;
    const SimOptions& o = *all.options;
    EXPECT_EQ(o.channels, 4);
    EXPECT_EQ(o.level, 2);
    EXPECT_EQ(o.stations, std::vector<int>{16});
    EXPECT_EQ(o.mode, modbus::Mode::Rtu);
    EXPECT_EQ(o.com, 3);
    EXPECT_EQ(o.device, "/dev/null");
    EXPECT_EQ(o.control, "/tmp/c.sock");
    EXPECT_TRUE(o.pace);
    EXPECT_TRUE(o.echo);
    EXPECT_EQ(o.baud, 19200u);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.tcpPort, 4001);
    EXPECT_EQ(o.modbusTcpPort, 0);
    EXPECT_EQ(o.bindAddress, "::1");
    EXPECT_EQ(defaults.options->bindAddress, "127.0.0.1") << "loopback unless told otherwise";
    EXPECT_FALSE(defaults.options->tcpPort || defaults.options->modbusTcpPort);
}

TEST(SimOptions, BadArgumentsAreRefusedWithAReason) {
    // Each case breaks one rule: rejected channel, level and address values, a mode name in the
    // wrong case, a baud that isn't accepted, a non-number, a missing value, a value given to a
    // flag, an unknown option, empty text, trailing junk after a number and ports outside
    // 0..65535.
    const std::vector<std::vector<std::string_view>> cases = {
        {"--channels", "5"}, {"--channels", "9"},    {"--level", "5"},    {"--level", "-1"},
        {"--address", "0"},  {"--address", "248"},   {"--mode", "ASCII"}, {"--com", "21"},
        {"--baud", "9601"},  {"--seed", "x"},        {"--channels"},      {"--pace=1"},
        {"--frobnicate"},    {"--device", ""},       {"--com", "3x"},     {"--echo=on"},
        {"--tcp", "65536"},  {"--modbus-tcp", "-1"}, {"--bind", ""},
    };
    // A refusal must do both things: leave options empty and give a reason.
    for (const auto& args : cases) {
        const auto parsed = parse(args);
        EXPECT_FALSE(parsed.options) << args.front();
        EXPECT_FALSE(parsed.error.empty()) << args.front();
    }
}

} // namespace
} // namespace qlx8::sim
