#include "app/settings_backup.h"

#include "backup/backup_file.h"
#include "device/parameter_catalogue.h"
#include "tests/unit/link/link_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace qlx8::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kProgramSetValuesRead = 0x2000;

// The backup logic on the running scan of the in-memory link.
class SettingsBackupTest : public ::testing::Test {
protected:
    SettingsBackupTest() {
        folder = fs::temp_directory_path() / ("qlx8-backup-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        harness.connect();
        harness.run(120);
    }
    ~SettingsBackupTest() override { fs::remove_all(folder); }

    // Runs the link until the operation under way has ended (a bounded number of ticks).
    void runUntilFinished() {
        for (int i = 0; i < 20000 && backup.busy() && !asking; ++i)
            harness.run(1);
    }
    std::uint16_t svAddress(int channel) const {
        return device::addressOf(*device::findParameter("sv"), channel, 8)->read;
    }
    std::uint16_t word(std::uint16_t address) const { return *harness.model.peek(address); }

    test_support::LinkHarness harness;
    fs::path folder;
    std::optional<BackupReport> report;
    std::optional<BackupReport> question;
    std::function<void(bool)> answer;
    bool asking = false;
    SettingsBackup backup{harness.link, BackupHooks{{},
                                                    [this](const BackupReport& differences, auto reply) {
                                                        question = differences;
                                                        answer = std::move(reply);
                                                        asking = true;
                                                    },
                                                    [this](const BackupReport& r) { report = r; }}};
};

TEST_F(SettingsBackupTest, RestoreWritesBackChangedParametersAndProgramWords) {
    backup.save(folder / "b.json");
    runUntilFinished();
    ASSERT_TRUE(report && report->ok) << (report ? report->message : "no report");
    const std::uint16_t sv2 = word(svAddress(2));
    const std::uint16_t step0 = word(kProgramSetValuesRead);
    harness.model.poke(svAddress(2), static_cast<std::uint16_t>(sv2 + 11));
    harness.model.poke(kProgramSetValuesRead, static_cast<std::uint16_t>(step0 + 7));

    backup.restore(folder / "b.json");
    runUntilFinished();
    ASSERT_TRUE(asking);
    ASSERT_EQ(question->rows.size(), 2u);
    EXPECT_EQ(question->rows[0].name, "sv");
    EXPECT_EQ(question->rows[0].channel, 2);
    EXPECT_EQ(question->rows[1].name, "program pattern 0 step 0 set-value");
    EXPECT_EQ(word(svAddress(2)), sv2 + 11); // nothing written before the answer
    asking = false;
    answer(true);
    runUntilFinished();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->ok) << report->message;
    ASSERT_EQ(report->rows.size(), 2u);
    for (const BackupRow& row : report->rows) {
        EXPECT_EQ(row.result, "matched") << row.name;
        EXPECT_EQ(row.controllerValue, row.fileValue) << row.name;
    }
    EXPECT_EQ(word(svAddress(2)), sv2);
    EXPECT_EQ(word(kProgramSetValuesRead), step0);
}

TEST_F(SettingsBackupTest, RestoreThatCannotFinishSaysWhatWasNotWritten) {
    backup.save(folder / "b.json");
    runUntilFinished();
    const std::uint16_t sv1 = word(svAddress(1));
    struct Case {
        const char* name;
        std::function<void(test_support::LinkHarness&)> afterYes;
        const char* firstResult;
    } cases[] = {
        {"no answer", [](test_support::LinkHarness& link) { link.settings.stationAddress = 99; },
         "not written: no answer from the controller"},
        {"link closed",
         [](test_support::LinkHarness& link) {
             link.link.connected = false;
             link.link.jobs.failAll();
         },
         "not written: the link closed"},
    };
    for (const Case& c : cases) {
        harness.model.poke(svAddress(1), static_cast<std::uint16_t>(sv1 + 5));
        harness.model.poke(svAddress(3), static_cast<std::uint16_t>(sv1 + 6));
        report.reset();
        backup.restore(folder / "b.json");
        runUntilFinished();
        ASSERT_TRUE(asking) << c.name;
        asking = false;
        answer(true);
        c.afterYes(harness);
        runUntilFinished();
        ASSERT_TRUE(report) << c.name;
        EXPECT_FALSE(report->ok) << c.name;
        EXPECT_FALSE(backup.busy()) << c.name;
        ASSERT_EQ(report->rows.size(), 2u) << c.name;
        EXPECT_EQ(report->rows[0].result, c.firstResult) << c.name;
        EXPECT_EQ(report->rows[1].result, "not written: sv.1 failed before it") << c.name;
        EXPECT_EQ(word(svAddress(1)), sv1 + 5) << c.name;
        harness.settings.stationAddress = 1;
        harness.link.connected = true;
        harness.run(200);
    }
}

TEST_F(SettingsBackupTest, NothingIsWrittenWithoutAYesOrForAnotherModel) {
    backup.save(folder / "b.json");
    runUntilFinished();
    const std::uint16_t sv1 = word(svAddress(1));
    harness.model.poke(svAddress(1), static_cast<std::uint16_t>(sv1 + 5));
    backup.restore(folder / "b.json");
    runUntilFinished();
    ASSERT_TRUE(asking);
    asking = false;
    answer(false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, "Restore: cancelled; nothing was written.");
    EXPECT_EQ(word(svAddress(1)), sv1 + 5);

    backup::Backup fourChannels;
    fourChannels.channels = 4;
    fourChannels.parameters.push_back({{device::findParameter("sv"), 1}, 100, 0});
    backup::writeTextFileAtomically(folder / "four.json", backup::formatBackup(fourChannels));
    backup.restore(folder / "four.json");
    runUntilFinished();
    EXPECT_FALSE(asking);
    EXPECT_NE(
        report->message.find("four.json is of a 4-channel controller; this one has 8 channels. Nothing was "
                             "written."),
        std::string::npos)
        << report->message;
    EXPECT_EQ(word(svAddress(1)), sv1 + 5);
}

} // namespace
} // namespace qlx8::app
