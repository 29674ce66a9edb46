/*
 * Tests how resolveConnection turns command-line options into a Connection: its port, line
 * settings, station list and RS-485 settings. Options win over a saved settings word, which wins
 * over the defaults. The fixture points XDG_CONFIG_HOME at a fresh temporary folder for each test
 * and removes it afterwards. Every value that no option takes must raise a CommandError with
 * ExitStatus::Usage, and describe renders the resolved line as the text most cases compare.
 */
#include "cli/command_error.h"
#include "cli/connection.h"
#include "line/settings_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace qlx8::cli {
namespace {

// Connection options over the settings file of a configuration folder of the test's own.
class ConnectionTest : public ::testing::Test {
protected:
    // A failed mkdtemp throws, so no test runs without a folder of its own.
    ConnectionTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qlx8ctl-config-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        dir_ = pattern;
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    // The variable is unset first, and removal reports failure through ignored instead of throwing
    // from the destructor.
    ~ConnectionTest() override {
        ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path dir_;
};

TEST_F(ConnectionTest, OptionsOverrideTheSavedSettingsWhichOverrideTheDefaults) {
    struct Case {
        const char* name;
        std::optional<std::uint16_t> savedWord;
        ConnectionOptions options;
        const char* line;
    };
    // Every case starts from a local serial port and changes only the fields it names.
    const auto with = [](auto change) {
        ConnectionOptions options;
        options.port = "/dev/ttyUSB0";
        change(options);
        return options;
    };
    // The saved word 63339 yields RTU 115200 8O1 at address 247. "options win" changes mode, data
    // bits, parity and address but keeps the saved baud of 115200. Mode is matched regardless of
    // case, and RTU with no data bits given picks 8, where ASCII defaults to 7.
    const Case cases[] = {
        {"defaults", std::nullopt, with([](auto&) {}), "ASCII 9600 7E1 address 1"},
        {"saved", 63339, with([](auto&) {}), "RTU 115200 8O1 address 247"},
        {"options win", 63339, with([](auto& o) {
             o.mode = "ascii";
             o.dataBits = "7";
             o.parity = "even";
             o.address = "12";
         }),
         "ASCII 115200 7E1 address 12"},
        {"rtu takes 8 bits", std::nullopt, with([](auto& o) { o.mode = "RTU"; }), "RTU 9600 8E1 address 1"},
        {"stop bits", std::nullopt, with([](auto& o) { o.stopBits = "2"; }), "ASCII 9600 7E2 address 1"},
    };
    for (const Case& c : cases) {
        // Each case saves its own word or removes the settings file, so no case depends on the one
        // before.
        if (c.savedWord) {
            ASSERT_FALSE(line::saveSettingsWord(line::settingsFolder(), *c.savedWord));
        } else {
            std::filesystem::remove(line::settingsFolder() / line::kSettingsFileName);
        }
        EXPECT_EQ(describe(resolveConnection(c.options).line), c.line) << c.name;
    }
}

TEST_F(ConnectionTest, ValuesNoOptionTakesAreUsageErrors) {
    // The comma operator lets one lambda set two fields: RTU with 7 data bits is refused. So are
    // address 248 and the descending range 9-5.
    const std::vector<std::function<void(ConnectionOptions&)>> cases{
        [](auto& o) { o.baud = "9601"; },   [](auto& o) { o.parity = "mark"; },
        [](auto& o) { o.dataBits = "9"; },  [](auto& o) { o.address = "248"; },
        [](auto& o) { o.address = "9-5"; }, [](auto& o) { o.mode = "tcp"; },
        [](auto& o) { o.timeout = "0"; },   [](auto& o) { o.retries = "-1"; },
        [](auto& o) { o.port = "COMx"; },   [](auto& o) { (o.mode = "rtu", o.dataBits = "7"); },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ConnectionOptions options;
        options.port = "/dev/ttyUSB0";
        cases[i](options);
        try {
            resolveConnection(options);
            ADD_FAILURE() << "case " << i << " accepted";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.status(), ExitStatus::Usage) << error.what();
        }
    }
    ConnectionOptions options;
    options.port = "/dev/ttyUSB0";
    // The list is expanded and sorted: "17,5-7,2" gives 2, 5, 6, 7, 17, and the line takes the
    // lowest, 2.
    options.address = "17,5-7,2";
    const Connection several = resolveConnection(options);
    EXPECT_EQ(several.stations, (std::vector<int>{2, 5, 6, 7, 17}));
    EXPECT_EQ(several.line.address, 2);
    try {
        // A command that talks to one station refuses a list. The message rewrites the list as
        // 2,5-7,17 and counts its 5 stations.
        onlyStation(several, "set");
        ADD_FAILURE() << "several stations accepted for set";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.status(), ExitStatus::Usage);
        EXPECT_STREQ(error.what(), "set talks to one station at a time; --address 2,5-7,17 names 5");
    }
}

TEST_F(ConnectionTest, ANetworkPortTakesOnlyWhatItsKindCanSet) {
    struct Case {
        const char* name;
        std::function<void(ConnectionOptions&)> options;
        const char* port; // the label, or nullptr for a usage error
        const char* line;
        const char* refusal; // a word the usage error holds
    };
    const Case cases[] = {
        {"raw TCP keeps the framing, the server the line", [](auto& o) { o.port = "tcp://127.0.0.1:4001"; },
         "tcp://127.0.0.1:4001", "ASCII, line set by the server, address 1", nullptr},
        {"raw TCP takes a framing", [](auto& o) { (o.port = "TCP://[::1]:4001", o.mode = "rtu"); },
         "tcp://[::1]:4001", "RTU, line set by the server, address 1", nullptr},
        {"RFC 2217 takes line settings",
         [](auto& o) { (o.port = "rfc2217://localhost:4002", o.baud = "19200", o.parity = "none"); },
         "rfc2217://localhost:4002", "ASCII 19200 7N1 address 1", nullptr},
        {"Modbus TCP: the station is the unit id",
         [](auto& o) { (o.port = "modbus-tcp://gw", o.address = "7"); }, "modbus-tcp://gw:502",
         "Modbus TCP unit 7", nullptr},
        {"no kind", [](auto& o) { o.port = "udp://h:1"; }, nullptr, nullptr, "udp://"},
        {"no port number", [](auto& o) { o.port = "tcp://h"; }, nullptr, nullptr, "HOST:PORT"},
        {"a port out of range", [](auto& o) { o.port = "tcp://h:70000"; }, nullptr, nullptr, "70000"},
        {"a baud rate for a raw port", [](auto& o) { (o.port = "tcp://h:1", o.baud = "9600"); }, nullptr,
         nullptr, "--baud"},
        {"a framing for a gateway", [](auto& o) { (o.port = "modbus-tcp://h", o.mode = "ascii"); }, nullptr,
         nullptr, "--mode"},
        {"RS-485 for a network port", [](auto& o) { (o.port = "rfc2217://h:1", o.rs485 = true); }, nullptr,
         nullptr, "local serial ports only"},
    };
    for (const Case& c : cases) {
        ConnectionOptions options;
        c.options(options);
        try {
            const Connection connection = resolveConnection(options);
            // A case meant to be refused that gets through fails here; a case meant to pass that
            // throws fails in the handler below.
            ASSERT_NE(c.port, nullptr) << c.name << " accepted";
            EXPECT_EQ(connection.port.label(), c.port) << c.name;
            EXPECT_EQ(describe(connection.line), c.line) << c.name;
            // None of these cases asks for RS-485, so it must stay off.
            EXPECT_FALSE(connection.rs485.enabled) << c.name;
        } catch (const CommandError& error) {
            ASSERT_EQ(c.port, nullptr) << c.name << ": " << error.what();
            EXPECT_EQ(error.status(), ExitStatus::Usage) << c.name;
            EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

// RS-485 is turned on by the flag, by delays alone, or by both. The flag alone leaves both delays
// empty. A single delay or "5,2000" is a usage error.
TEST_F(ConnectionTest, Rs485IsAskedOfALocalPortWithItsDelays) {
    struct Case {
        bool flag;
        std::string delays;
        std::optional<serial::Rs485Settings> settings; // nullopt: a usage error
    } const cases[] = {
        {false, "", serial::Rs485Settings{}},
        {true, "", serial::Rs485Settings{true, {}, {}}},
        {false, "5,1",
         serial::Rs485Settings{true, std::chrono::milliseconds(5), std::chrono::milliseconds(1)}},
        {true, "5", std::nullopt},
        {true, "5,2000", std::nullopt},
    };
    // Each case starts from a local serial port, the only kind that takes RS-485.
    for (const Case& c : cases) {
        ConnectionOptions options;
        options.port = "/dev/ttyUSB0";
        options.rs485 = c.flag;
        options.rs485Delays = c.delays;
        try {
            const serial::Rs485Settings asked = resolveConnection(options).rs485;
            ASSERT_TRUE(c.settings) << c.delays << " accepted";
            EXPECT_EQ(asked, *c.settings) << c.delays;
        } catch (const CommandError& error) {
            EXPECT_FALSE(c.settings) << c.delays << ": " << error.what();
            EXPECT_EQ(error.status(), ExitStatus::Usage) << c.delays;
        }
    }
}

} // namespace
} // namespace qlx8::cli
