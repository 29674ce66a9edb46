#include "app/com_protocol_form.h"
#include "app/com_protocol_logic.h"
#include "app/main_form.h"
#include "app/settings_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qlx8::app {
namespace {

namespace fs = std::filesystem;

// A private XDG_CONFIG_HOME, so no test touches the user's real settings.
class ComProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qlx8-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        folder = settingsFolder();
        logic = std::make_unique<ComProtocolLogic>(dialog, mainWindow, link, folder);
    }
    void TearDown() override {
        ::chmod(folder.c_str(), 0755);
        fs::remove_all(root);
        ::unsetenv("XDG_CONFIG_HOME");
    }

    void writeFile(const std::string& text) {
        fs::create_directories(folder);
        std::ofstream(folder / kSettingsFileName) << text;
    }
    std::string fileText() {
        std::ifstream in(folder / kSettingsFileName);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path root;
    fs::path folder;
    device::MemorySurface dialog{comProtocolForm()};
    device::MemorySurface mainWindow{mainForm()};
    modbus::LinkState link;
    std::unique_ptr<ComProtocolLogic> logic;
};

TEST_F(ComProtocolTest, SettingsLiveInTheConfigFolder) {
    EXPECT_EQ(folder, root / "qlx8-setup");
}

TEST_F(ComProtocolTest, OkSavesTheWordAndQueuesItForTheController) {
    logic->showSettings({247, 6, 2, 1, 1, 0});
    ASSERT_EQ(logic->OKBt1Click(), std::nullopt);
    EXPECT_EQ(fileText(), "63339\n");
    EXPECT_EQ(link.settingsWord, 63339);
    EXPECT_TRUE(link.settingsWordPending);
    EXPECT_TRUE(link.writePending);
}

TEST_F(ComProtocolTest, OkAppliesTheStopBitInterlockToTheDialog) {
    logic->showSettings({1, 2, 1, 1, 0, 1}); // 8 bits, Even, 2 stop bits
    ASSERT_EQ(logic->OKBt1Click(), std::nullopt);
    EXPECT_EQ(dialog.itemIndex("ComStopBit"), 0);
    EXPECT_EQ(std::stoi(fileText()) & 1, 1);
}

TEST_F(ComProtocolTest, RtuSetsAndLocksEightBits) {
    dialog.setItemIndex("ModBus", 1);
    logic->ModBusClick();
    EXPECT_EQ(dialog.itemIndex("ComBitLen"), 1);
    EXPECT_FALSE(dialog.enabled("ComBitLen"));
    dialog.setItemIndex("ModBus", 0);
    logic->ModBusClick();
    EXPECT_EQ(dialog.itemIndex("ComBitLen"), 1);
    EXPECT_TRUE(dialog.enabled("ComBitLen"));
}

TEST_F(ComProtocolTest, LoadingFillsTheDialogAndTheMainWindow) {
    writeFile("63339\n");
    ASSERT_EQ(logic->loadSettings(), std::nullopt);
    EXPECT_EQ(logic->dialogSettings(), (CommSettings{247, 6, 2, 1, 1, 0}));
    EXPECT_EQ(mainWindow.itemIndex("ComBaudrate"), 6);
    EXPECT_EQ(mainWindow.itemIndex("ComParity"), 2);
    EXPECT_EQ(mainWindow.itemIndex("ComDataLen"), 1);
    EXPECT_EQ(mainWindow.itemIndex("ComStopBit"), 0);
    EXPECT_EQ(mainWindow.position("ComAddr"), 247);
    EXPECT_FALSE(mainWindow.checked("ComProtocol"));
}

TEST_F(ComProtocolTest, NoFileGivesTheDefaultsAndOkWrites421) {
    logic->showSettings({5, 0, 0, 1, 1, 1});
    ASSERT_EQ(logic->loadSettings(), std::nullopt);
    EXPECT_EQ(logic->dialogSettings(), CommSettings{});
    EXPECT_TRUE(mainWindow.checked("ComProtocol"));
    ASSERT_EQ(logic->OKBt1Click(), std::nullopt);
    EXPECT_EQ(fileText(), "421\n");
}

TEST_F(ComProtocolTest, DamagedFirstLineIsReportedAndChangesNothing) {
    for (const char* line : {"abc\n", "421x\n", "-1\n", "65536\n", "\n", " 421\n"}) {
        writeFile(line);
        logic->showSettings({9, 1, 2, 1, 0, 0});
        mainWindow.setItemIndex("ComBaudrate", 4);
        const auto error = logic->loadSettings();
        ASSERT_TRUE(error.has_value()) << line;
        EXPECT_NE(error->find(kSettingsFileName), std::string::npos) << *error;
        EXPECT_EQ(logic->dialogSettings(), (CommSettings{9, 1, 2, 1, 0, 0})) << line;
        EXPECT_EQ(mainWindow.itemIndex("ComBaudrate"), 4) << line;
    }
}

TEST_F(ComProtocolTest, FailedSaveKeepsThePreviousFileAndQueuesNothing) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    writeFile("421\n");
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    logic->showSettings({247, 6, 2, 1, 1, 0});
    const auto error = logic->OKBt1Click();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("Cannot save"), std::string::npos) << *error;
    EXPECT_EQ(fileText(), "421\n");
    EXPECT_FALSE(link.settingsWordPending);
    EXPECT_FALSE(link.writePending);
}

TEST_F(ComProtocolTest, SaveFailsWhenTheFolderCannotBeMade) {
    // A file where the folder should be: the save cannot create it, on any account.
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    EXPECT_TRUE(saveSettingsWord(folder, 421).has_value());
    std::ifstream in(folder);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder");
}

TEST_F(ComProtocolTest, SaveThatCannotReplaceTheFileLeavesNoTemporary) {
    fs::create_directories(folder / kSettingsFileName / "in the way");
    EXPECT_TRUE(saveSettingsWord(folder, 421).has_value());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(ComProtocolTest, SaveReplacesTheFileWithoutLeavingTemporaries) {
    ASSERT_EQ(saveSettingsWord(folder, 421), std::nullopt);
    ASSERT_EQ(saveSettingsWord(folder, 63339), std::nullopt);
    EXPECT_EQ(fileText(), "63339\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(ComProtocolTest, AutoSyncWritesOnlyTheUsersClicks) {
    dialog.setChecked("AsyCb", true);
    logic->AsyCbClick();
    ASSERT_EQ(link.writes.size(), 1U);
    EXPECT_EQ(link.writes.front()->address, 0x47F8);
    EXPECT_EQ(link.writes.front()->value, 1);
    link.writes.clear();

    logic->showAutoSync(false);
    EXPECT_FALSE(dialog.checked("AsyCb"));
    EXPECT_TRUE(link.writes.empty());
}

TEST_F(ComProtocolTest, ResetGoesBackToTheDefaults) {
    logic->showSettings({247, 6, 2, 1, 1, 0});
    ASSERT_EQ(logic->resetSettings(), std::nullopt);
    EXPECT_EQ(fileText(), "421\n");
    EXPECT_EQ(logic->dialogSettings(), CommSettings{});
    EXPECT_EQ(mainWindow.itemIndex("ComDataLen"), 0);
}

} // namespace
} // namespace qlx8::app
