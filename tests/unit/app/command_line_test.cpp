/*
 * Tests parseCommandLine, which turns an argument list into either Options or a CommandLineError
 * whose message must contain the argument at fault, the option's name, or the form it expects.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

using namespace qlx8::app;

namespace {

// Copies the braced C strings into the vector of strings that parseCommandLine takes, so each case
// can be written inline.
std::variant<Options, CommandLineError> parse(std::initializer_list<const char*> args) {
    return parseCommandLine(std::vector<std::string>(args.begin(), args.end()));
}

// A port is either a COM number or a network address, never both. "COM3" fills port with 3, and an
// RFC2217 URL with a bracketed IPv6 host fills networkPort with kind, host "::1" and TCP port
// 4002.
TEST(CommandLine, APortIsACOMPortOrANetworkPort) {
    const auto com = parse({"--port", "COM3"});
    ASSERT_TRUE(std::holds_alternative<Options>(com));
    EXPECT_EQ(std::get<Options>(com).port, 3);
    EXPECT_EQ(std::get<Options>(com).networkPort, std::nullopt);
    const auto network = parse({"--port", "RFC2217://[::1]:4002"});
    ASSERT_TRUE(std::holds_alternative<Options>(network));
    EXPECT_EQ(std::get<Options>(network).port, std::nullopt);
    EXPECT_EQ(std::get<Options>(network).networkPort,
              (qlx8::serial::NetworkAddress{qlx8::serial::NetworkKind::Rfc2217, "::1", 4002}));
}

// --screenshot is accepted here only because --quit-after is also given. Repeated --open values
// append in order, --trend-span 900 seconds reads as 15 minutes, and help stays false when not
// asked for.
TEST(CommandLine, ReadsEveryOption) {
    const auto result =
        parse({"--port",  "COM12",        "--connect", "--program",    "p.txt", "--screenshot",
               "out.png", "--quit-after", "2.5",       "--window",     "tune",  "--password",
               "QWZ",     "--unlock",     "11234",     "--open",       "trend", "--open",
               "traffic", "--log",        "run.csv",   "--trend-span", "900",   "--log-link"});
    ASSERT_TRUE(std::holds_alternative<Options>(result));
    const Options& options = std::get<Options>(result);
    EXPECT_EQ(options.port, 12);
    EXPECT_TRUE(options.connect);
    EXPECT_EQ(options.screenshot, "out.png");
    EXPECT_EQ(options.programFile, "p.txt");
    EXPECT_EQ(options.quitAfterSeconds, 2.5);
    EXPECT_EQ(options.screenshotWindow, "tune");
    EXPECT_EQ(options.password, "QWZ");
    EXPECT_EQ(options.unlock, "11234");
    EXPECT_EQ(options.openWindows, (std::vector<std::string>{"trend", "traffic"}));
    EXPECT_EQ(options.logFile, "run.csv");
    EXPECT_TRUE(options.logLink);
    EXPECT_EQ(options.trendSpan, std::chrono::minutes(15));
    EXPECT_FALSE(options.help);
}

TEST(CommandLine, NamesEachWindowAScreenshotCanShow) {
    for (const char* window : {"main", "tune", "secret", "trend", "traffic", "bus"}) {
        const auto result = parse({"--window", window});
        ASSERT_TRUE(std::holds_alternative<Options>(result)) << window;
        EXPECT_EQ(std::get<Options>(result).screenshotWindow, window);
    }
}

// "tune" is a window a screenshot may show but not one --open accepts. A trend span missing its
// value is answered with the list of spans offered, 60 to 86400 seconds.
TEST(CommandLine, RefusesBadInputWithAReason) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {"port without value", {"--port"}, "--port"},
        {"port not COM", {"--port", "ttyUSB0"}, "ttyUSB0"},
        {"port letters", {"--port", "COMx"}, "COMx"},
        {"port zero", {"--port", "COM0"}, "COM0"},
        {"network port of no kind", {"--port", "udp://h:1"}, "udp://"},
        {"network port without its TCP port", {"--port", "tcp://h"}, "HOST:PORT"},
        {"quit not a number", {"--quit-after", "soon"}, "soon"},
        {"quit negative", {"--quit-after", "-1"}, "-1"},
        {"screenshot alone", {"--screenshot", "a.png"}, "--quit-after"},
        {"program without file", {"--program"}, "--program"},
        {"unknown window", {"--window", "prog"}, "--window"},
        {"window without name", {"--window"}, "--window"},
        {"password without value", {"--password"}, "--password"},
        {"open an unknown window", {"--open", "tune"}, "--open"},
        {"log without file", {"--log"}, "--log"},
        {"trend span without value", {"--trend-span"}, "60, 300, 900, 3600, 21600 or 86400"},
        {"trend span the window does not offer", {"--trend-span", "120"}, "--trend-span"},
        {"trend span not a number", {"--trend-span", "1h"}, "--trend-span"},
        {"unknown", {"--fast"}, "--fast"},
    };
    // Each check streams the case's name, so a failure names the input that slipped through.
    for (const auto& c : cases) {
        const auto result = parseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<CommandLineError>(result)) << c.name;
        EXPECT_NE(std::get<CommandLineError>(result).message.find(c.mentions), std::string::npos) << c.name;
    }
}

} // namespace
