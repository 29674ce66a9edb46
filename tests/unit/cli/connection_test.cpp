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
    ConnectionTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qlx8ctl-config-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        dir_ = pattern;
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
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
    const auto with = [](auto change) {
        ConnectionOptions options;
        options.port = "/dev/ttyUSB0";
        change(options);
        return options;
    };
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
        if (c.savedWord) {
            ASSERT_FALSE(line::saveSettingsWord(line::settingsFolder(), *c.savedWord));
        } else {
            std::filesystem::remove(line::settingsFolder() / line::kSettingsFileName);
        }
        EXPECT_EQ(describe(resolveConnection(c.options).line), c.line) << c.name;
    }
}

TEST_F(ConnectionTest, ValuesNoOptionTakesAreUsageErrors) {
    const std::vector<std::function<void(ConnectionOptions&)>> cases{
        [](auto& o) { o.baud = "9601"; },     [](auto& o) { o.parity = "mark"; },
        [](auto& o) { o.dataBits = "9"; },    [](auto& o) { o.address = "248"; },
        [](auto& o) { o.address = "1-247"; }, [](auto& o) { o.mode = "tcp"; },
        [](auto& o) { o.timeout = "0"; },     [](auto& o) { o.retries = "-1"; },
        [](auto& o) { o.port = "COMx"; },     [](auto& o) { (o.mode = "rtu", o.dataBits = "7"); },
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
    const auto range = parseAddressRange("5-9");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 5);
    EXPECT_EQ(range->last, 9);
    EXPECT_FALSE(parseAddressRange("9-5"));
    EXPECT_FALSE(parseAddressRange("0-5"));
}

} // namespace
} // namespace qlx8::cli
