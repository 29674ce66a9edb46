/*
 * Tests ComProtocolLogic against in-memory surfaces for the dialog and main window, a
 * modbus::LinkState, a LinkSettingsModel and the line settings-file functions. Each test gets a
 * fresh temporary XDG_CONFIG_HOME. SetUp builds the logic with a callback that returns connectedAs
 * only while link.connected is set, so tests switch the connection with linkOpened or endLink and
 * by assigning connectedAs. OK takes two steps while connected: OKBt1Click returns a Next of
 * refuse, confirm, unchanged or close, and writeConfirmed then writes what was confirmed. Later
 * tests force save and load failures with a file-size limit, unusable files, umasks and a child
 * process running as nobody.
 */
#include "app/com_protocol_form.h"
#include "app/com_protocol_logic.h"
#include "device/main_form.h"
#include "line/settings_file.h"
#include "modbus/link_operations.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qlx8::app {
namespace {

namespace fs = std::filesystem;

// A private XDG_CONFIG_HOME, so no test touches the user's real settings.
class ComProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qlx8-settings-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so pattern holds the created folder's path
        // afterwards. On failure, ASSERT_NE ends SetUp.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        // Read after XDG_CONFIG_HOME is set, so the folder lies under root.
        folder = line::settingsFolder();
        // The lambda reads link and connectedAs when it is called, not when it is created, so a
        // test can change the connection after SetUp.
        logic = std::make_unique<ComProtocolLogic>(dialog, mainWindow, link, linkSettings, folder, [this] {
            return link.connected ? std::optional(connectedAs) : std::nullopt;
        });
    }
    void TearDown() override {
        ::chmod(folder.c_str(), 0755);
        fs::remove_all(root);
        ::unsetenv("XDG_CONFIG_HOME");
    }

    void writeFile(const std::string& text) {
        // Creates the folder first, since the fixture does not make it.
        fs::create_directories(folder);
        std::ofstream(folder / line::kSettingsFileName) << text;
    }
    std::string fileText() {
        std::ifstream in(folder / line::kSettingsFileName);
        // Reads the whole file. If the file is missing, the stream fails and the text comes back
        // empty.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // OK, and Yes when asked what changes: what went wrong, or nothing.
    std::optional<std::string> pressOkAndAgree() {
        // Refuse returns its text. Confirm answers yes through writeConfirmed. Close and Unchanged
        // count as success.
        const OkResult result = logic->OKBt1Click();
        if (result.next == OkResult::Next::Refuse)
            return result.text;
        if (result.next == OkResult::Next::Confirm)
            return logic->writeConfirmed();
        return std::nullopt;
    }

    fs::path root;
    fs::path folder;
    // Controls on both surfaces are addressed by name, as given by the two form descriptions.
    device::MemorySurface dialog{comProtocolForm()};
    device::MemorySurface mainWindow{device::mainForm()};
    modbus::LinkState link;
    // Station address, mode and baud index used by link requests, checked separately from the
    // main-window boxes.
    LinkSettingsModel linkSettings;
    line::CommSettings connectedAs; // what the program is connected with while link.connected
    std::unique_ptr<ComProtocolLogic> logic;
};

TEST_F(ComProtocolTest, SettingsLiveInTheConfigFolder) {
    // With XDG_CONFIG_HOME at root, the settings folder is root/qlx8-setup.
    EXPECT_EQ(folder, root / "qlx8-setup");
}

TEST_F(ComProtocolTest, OkWhileConnectedAsksThenSavesTheWordAndQueuesItForTheController) {
    modbus::linkOpened(link);
    // connectedAs is still default-constructed here, so the message compares with CommSettings{},
    // which by this text means address 1, ASCII, 9600 baud, Even parity and 7 data bits.
    logic->showSettings({247, 6, 2, 1, 1, 0});
    const OkResult result = logic->OKBt1Click();
    ASSERT_EQ(result.next, OkResult::Next::Confirm);
    EXPECT_EQ(result.text,
              "The controller will change: address 1 → 247, Modbus format ASCII → RTU, baud rate "
              "9600 → 115200, parity Even → Odd, data bits 7 → 8. Write it?");
    // The file and the queue stay untouched until writeConfirmed.
    EXPECT_FALSE(fs::exists(folder / line::kSettingsFileName)) << "nothing is saved before the user agrees";
    EXPECT_FALSE(link.settingsWordPending);
    ASSERT_EQ(logic->writeConfirmed(), std::nullopt);
    // The packed word goes to the file with a newline, and the same word is queued for the
    // controller.
    EXPECT_EQ(fileText(), "63339\n");
    EXPECT_EQ(link.settingsWord, 63339);
    EXPECT_TRUE(link.settingsWordPending);
    EXPECT_TRUE(link.writePending);
}

// The file says ASCII at address 1, the program is connected in RTU to address 7: the dialog
// opens with the connection's settings, and a new baud rate is all that OK writes.
TEST_F(ComProtocolTest, WhileConnectedTheDialogOpensWithTheConnectionAndOkChangesOnlyWhatWasChanged) {
    // A file saying ASCII at address 1, unlike the connection set below.
    writeFile("421\n");
    ASSERT_EQ(logic->loadSettings(), std::nullopt);
    const line::CommSettings rtuAt7{7, 2, 1, 1, 1, 0};
    modbus::linkOpened(link);
    connectedAs = rtuAt7;

    logic->FormShow();
    EXPECT_EQ(logic->dialogSettings(), rtuAt7);
    EXPECT_FALSE(dialog.enabled("ComBitLen")) << "RTU locks the data length";
    // Baud index 3 appears in the message as 19200.
    dialog.setItemIndex("ComBaudRate", 3);
    const OkResult result = logic->OKBt1Click();
    ASSERT_EQ(result.next, OkResult::Next::Confirm);
    EXPECT_EQ(result.text, "The controller will change: baud rate 9600 → 19200. Write it?");
    ASSERT_EQ(logic->writeConfirmed(), std::nullopt);
    line::CommSettings faster = rtuAt7;
    faster.baudIndex = 3;
    EXPECT_EQ(link.settingsWord, line::packSettings(faster));
    EXPECT_TRUE(link.settingsWordPending);
    // A second writeConfirmed with no new OK gives an error.
    EXPECT_TRUE(logic->writeConfirmed().has_value()) << "one question, one answer";
}

TEST_F(ComProtocolTest, WhileDisconnectedTheDialogOpensWithItsOwnChoices) {
    const line::CommSettings chosen{9, 4, 0, 1, 0, 1};
    logic->showSettings(chosen);
    logic->FormShow();
    EXPECT_EQ(logic->dialogSettings(), chosen);
}

// OK names every setting it would change on the controller, after the interlocks; with nothing
// to change it writes and saves nothing.
TEST_F(ComProtocolTest, OkWhileConnectedNamesWhatChanges) {
    // Settings read as address, baud, parity, data-length, Modbus and stop-bit indexes, as the
    // main-window checks in this file show.
    const struct {
        const char* name;
        line::CommSettings connected;
        line::CommSettings chosen;
        OkResult::Next next;
        const char* text;
    } cases[] = {
        {"nothing changed",
         {7, 2, 1, 1, 1, 0},
         {7, 2, 1, 1, 1, 0},
         OkResult::Next::Unchanged,
         "The controller's settings stay as they are; nothing was written."},
        {"address and format",
         {7, 2, 1, 1, 1, 0},
         {3, 2, 1, 1, 0, 0},
         OkResult::Next::Confirm,
         "The controller will change: address 7 → 3, Modbus format RTU → ASCII. Write it?"},
        {"the stop bit interlock",
         {1, 2, 1, 1, 0, 1},
         {1, 2, 1, 1, 0, 1},
         OkResult::Next::Confirm,
         "The controller will change: stop bits 2 → 1. Write it?"},
        {"data bits and parity",
         {1, 2, 1, 0, 0, 0},
         {1, 2, 0, 1, 0, 1},
         OkResult::Next::Confirm,
         "The controller will change: parity Even → None, data bits 7 → 8, stop bits 1 → 2. Write it?"},
    };
    modbus::linkOpened(link);
    // The interlock case chooses exactly the connection's settings, yet OK finds a change: 8 bits,
    // Even parity and 2 stop bits become 1 stop bit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectedAs = c.connected;
        logic->showSettings(c.chosen);
        const OkResult result = logic->OKBt1Click();
        EXPECT_EQ(result.next, c.next);
        EXPECT_EQ(result.text, c.text);
        // writeConfirmed is never called, so whatever Next OK gives, nothing is queued or saved.
        EXPECT_FALSE(link.settingsWordPending);
        EXPECT_FALSE(fs::exists(folder / line::kSettingsFileName));
    }
}

// Between the question and the answer the link may end or change: what was asked about is then
// no longer what would happen, and nothing is written.
TEST_F(ComProtocolTest, ConfirmingAfterTheConnectionEndedOrChangedWritesNothing) {
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        const char* reason;
    } cases[] = {
        {"link ended", [this] { modbus::endLink(link); }, "connection ended"},
        {"address changed", [this] { connectedAs.address = 8; }, "changed meanwhile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The link is opened again for each case, since the first case ends it.
        modbus::linkOpened(link);
        connectedAs = line::CommSettings{7, 2, 1, 1, 1, 0};
        logic->FormShow();
        dialog.setItemIndex("ComBaudRate", 3);
        ASSERT_EQ(logic->OKBt1Click().next, OkResult::Next::Confirm);
        // Runs between the question and the answer.
        c.meanwhile();
        const auto error = logic->writeConfirmed();
        ASSERT_TRUE(error.has_value());
        // The error must name the reason and say what was not written.
        EXPECT_NE(error->find(c.reason), std::string::npos) << *error;
        EXPECT_NE(error->find("written"), std::string::npos) << *error;
        EXPECT_FALSE(link.settingsWordPending);
        EXPECT_FALSE(fs::exists(folder / line::kSettingsFileName));
    }
}

// The main window takes the word the controller confirmed, whatever the dialog shows by then
// (it may have been opened again while the word was on its way).
TEST_F(ComProtocolTest, TheAcknowledgedWordGoesToTheMainWindow) {
    // The acknowledged word differs from what the dialog shows, so the check proves the word wins.
    link.settingsWord = line::packSettings({7, 3, 1, 1, 1, 0});
    logic->showSettings({1, 2, 1, 0, 0, 0});
    logic->settingsWordAcknowledged();
    EXPECT_EQ(logic->dialogSettings(), (line::CommSettings{7, 3, 1, 1, 1, 0}));
    EXPECT_EQ(mainWindow.position("ComAddr"), 7);
    EXPECT_EQ(mainWindow.itemIndex("ComBaudrate"), 3);
    EXPECT_FALSE(mainWindow.checked("ComProtocol"));
    EXPECT_EQ(mainWindow.itemIndex("ComDataLen"), 1);
    // RTU, Modbus index 1, locks the data-length box in the main window too.
    EXPECT_FALSE(mainWindow.enabled("ComDataLen"));
}

// Whatever hands settings to the main window's connection boxes hands the link the same station
// and framing: a request reads them there, not from the boxes. The baud rate stays the port's
// until the next Connect.
TEST_F(ComProtocolTest, EveryWayIntoTheConnectionBoxesReachesTheLinkSettings) {
    const line::CommSettings rtuAt247{247, 6, 2, 1, 1, 0};
    const struct {
        const char* name;
        std::function<void()> apply;
        line::CommSettings expected;
    } cases[] = {
        {"OK while disconnected",
         [&] {
             logic->showSettings(rtuAt247);
             ASSERT_EQ(logic->OKBt1Click().next, OkResult::Next::Close);
         },
         rtuAt247},
        {"settings file loaded",
         [&] {
             writeFile(std::to_string(line::packSettings(rtuAt247)) + "\n");
             ASSERT_EQ(logic->loadSettings(), std::nullopt);
         },
         rtuAt247},
        {"settings word acknowledged",
         [&] {
             link.settingsWord = line::packSettings(rtuAt247);
             logic->settingsWordAcknowledged();
         },
         rtuAt247},
        {"controller's settings reset", [&] { ASSERT_EQ(logic->resetSettings(), std::nullopt); },
         line::CommSettings{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The link settings start at another station and the opposite mode, so a case that did not
        // reach them fails. E.g. expected address 1 starts at 9, any other address starts at 1.
        linkSettings.setStationAddress(c.expected.address == 1 ? 9 : 1);
        linkSettings.setMode(c.expected.modbusIndex == line::kRtu ? modbus::Mode::Ascii : modbus::Mode::Rtu);
        // Recorded so each case can be checked to leave the port's baud index alone.
        const int portBaud = linkSettings.current().baudIndex;
        c.apply();
        EXPECT_EQ(linkSettings.current().stationAddress, c.expected.address);
        EXPECT_EQ(linkSettings.current().mode,
                  c.expected.modbusIndex == line::kRtu ? modbus::Mode::Rtu : modbus::Mode::Ascii);
        EXPECT_EQ(linkSettings.current().baudIndex, portBaud);
    }
}

TEST_F(ComProtocolTest, OkWhileDisconnectedSavesForTheNextConnectAndQueuesNothing) {
    logic->showSettings({247, 6, 2, 1, 1, 0});
    ASSERT_EQ(logic->OKBt1Click().next, OkResult::Next::Close);
    EXPECT_EQ(fileText(), "63339\n");
    EXPECT_FALSE(link.settingsWordPending);
    EXPECT_FALSE(link.writePending);
    // With no link, OK fills the main window's boxes from the saved settings.
    EXPECT_EQ(mainWindow.itemIndex("ComBaudrate"), 6) << "the next Connect uses the saved settings";
    EXPECT_EQ(mainWindow.position("ComAddr"), 247);
    EXPECT_FALSE(mainWindow.checked("ComProtocol"));
}

TEST_F(ComProtocolTest, OkAppliesTheStopBitInterlockToTheDialog) {
    logic->showSettings({1, 2, 1, 1, 0, 1}); // 8 bits, Even, 2 stop bits
    ASSERT_EQ(logic->OKBt1Click().next, OkResult::Next::Close);
    // The interlock drops the stop-bit index to 0 in the dialog. The saved word's lowest bit is
    // also expected to be set.
    EXPECT_EQ(dialog.itemIndex("ComStopBit"), 0);
    EXPECT_EQ(std::stoi(fileText()) & 1, 1);
}

TEST_F(ComProtocolTest, RtuSetsAndLocksEightBits) {
    // Index 1 is RTU: 8 bits are set and the box locked. Going back to 0 keeps 8 bits but unlocks
    // the box.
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
    EXPECT_EQ(logic->dialogSettings(), (line::CommSettings{247, 6, 2, 1, 1, 0}));
    EXPECT_EQ(mainWindow.itemIndex("ComBaudrate"), 6);
    EXPECT_EQ(mainWindow.itemIndex("ComParity"), 2);
    EXPECT_EQ(mainWindow.itemIndex("ComDataLen"), 1);
    EXPECT_EQ(mainWindow.itemIndex("ComStopBit"), 0);
    EXPECT_EQ(mainWindow.position("ComAddr"), 247);
    EXPECT_FALSE(mainWindow.checked("ComProtocol"));
}

TEST_F(ComProtocolTest, NoFileGivesTheDefaultsAndOkWrites421) {
    // Non-default values go in first, so a load that kept them would fail.
    logic->showSettings({5, 0, 0, 1, 1, 1});
    ASSERT_EQ(logic->loadSettings(), std::nullopt);
    EXPECT_EQ(logic->dialogSettings(), line::CommSettings{});
    EXPECT_TRUE(mainWindow.checked("ComProtocol"));
    ASSERT_EQ(logic->OKBt1Click().next, OkResult::Next::Close);
    // Defaults save as 421.
    EXPECT_EQ(fileText(), "421\n");
}

TEST_F(ComProtocolTest, DamagedFirstLineIsReportedAndChangesNothing) {
    // Letters, a trailing character, a negative number, a number above 65535, an empty line and a
    // leading space are all refused.
    for (const char* line : {"abc\n", "421x\n", "-1\n", "65536\n", "\n", " 421\n"}) {
        writeFile(line);
        // Known values are set in both windows, so the load can be seen to change neither.
        logic->showSettings({9, 1, 2, 1, 0, 0});
        mainWindow.setItemIndex("ComBaudrate", 4);
        const auto error = logic->loadSettings();
        ASSERT_TRUE(error.has_value()) << line;
        EXPECT_NE(error->find(line::kSettingsFileName), std::string::npos) << *error;
        EXPECT_EQ(logic->dialogSettings(), (line::CommSettings{9, 1, 2, 1, 0, 0})) << line;
        EXPECT_EQ(mainWindow.itemIndex("ComBaudrate"), 4) << line;
    }
}

// A file-size limit of one byte makes every write of the new file fail, on any account.
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the process.
    // Only the soft limit is lowered, and the hard limit is kept.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{bytes, previous_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Not copyable, so the old limit and handler are restored exactly once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // The limit is lifted before SIGXFSZ gets its previous handler back, so no write in between
    // can end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }

private:
    rlimit previous_{};
    void (*previousSignal_)(int) = nullptr;
};

TEST_F(ComProtocolTest, FailedSaveKeepsThePreviousFileAndQueuesNothing) {
    writeFile("421\n");
    logic->showSettings({247, 6, 2, 1, 1, 0});
    // Disconnected, OK saves at once. Connected, OK asks and writeConfirmed saves. Both paths must
    // fail the same way.
    for (const bool connected : {false, true}) {
        link.connected = connected;
        std::optional<std::string> error;
        {
            // Scoped so the limit is lifted before the checks read files.
            const FileSizeLimit limit(1);
            error = pressOkAndAgree();
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find("Cannot save"), std::string::npos) << *error;
    }
    EXPECT_EQ(fileText(), "421\n");
    // Only the old file remains in the folder, with no temporary left from either failed save.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_FALSE(link.settingsWordPending);
    EXPECT_FALSE(link.writePending);
}

TEST_F(ComProtocolTest, SaveFailsWhenTheFolderCannotBeMade) {
    // A file where the folder should be: the save cannot create it, on any account.
    fs::remove_all(folder);
    // A plain file created at the folder's path.
    std::ofstream(folder) << "not a folder";
    EXPECT_TRUE(line::saveSettingsWord(folder, 421).has_value());
    std::ifstream in(folder);
    // The failed save leaves the blocking file's content as it was.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder");
}

TEST_F(ComProtocolTest, SaveThatCannotReplaceTheFileLeavesNoTemporary) {
    // A folder holding an entry sits at the file's name, so the new file cannot replace it.
    fs::create_directories(folder / line::kSettingsFileName / "in the way");
    EXPECT_TRUE(line::saveSettingsWord(folder, 421).has_value());
    // The folder holds only the entry in the way, so no temporary is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(ComProtocolTest, SaveReplacesTheFileWithoutLeavingTemporaries) {
    ASSERT_EQ(line::saveSettingsWord(folder, 421), std::nullopt);
    // The second save replaces the first, and the folder ends with that one file.
    ASSERT_EQ(line::saveSettingsWord(folder, 63339), std::nullopt);
    EXPECT_EQ(fileText(), "63339\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(ComProtocolTest, AutoSyncWritesOnlyTheUsersClicks) {
    dialog.setChecked("AsyCb", true);
    logic->AsyCbClick();
    ASSERT_EQ(link.writes.size(), 1U);
    // A click writes value 1 to this register address.
    EXPECT_EQ(link.writes.front()->address, 0x47F8);
    EXPECT_EQ(link.writes.front()->value, 1);
    link.writes.clear();

    // showAutoSync sets the box from the program's side and queues no write.
    logic->showAutoSync(false);
    EXPECT_FALSE(dialog.checked("AsyCb"));
    EXPECT_TRUE(link.writes.empty());
}

TEST_F(ComProtocolTest, ResetGoesBackToTheDefaults) {
    logic->showSettings({247, 6, 2, 1, 1, 0});
    ASSERT_EQ(logic->resetSettings(), std::nullopt);
    EXPECT_EQ(fileText(), "421\n");
    EXPECT_EQ(logic->dialogSettings(), line::CommSettings{});
    // The default data length shows as index 0 in the main window.
    EXPECT_EQ(mainWindow.itemIndex("ComDataLen"), 0);
}

} // namespace
} // namespace qlx8::app

namespace qlx8::app {
namespace {

// A settings file that cannot be used: how to put it in place, and what the message says.
struct UnusableFile {
    const char* name;
    // Creates the unusable entry at the given path. It may use ASSERT, which ends only this
    // lambda.
    void (*make)(const fs::path& file);
    const char* reason;
};

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

// Each entry puts a different unusable file at the settings path and names a phrase the load error
// must contain.
const UnusableFile kUnusableFiles[] = {
    {"folder", [](const fs::path& f) { fs::create_directory(f); }, "is a folder"},
    {"named pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); }, "is a named pipe"},
    {"link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, "is a device"},
    {"huge single line",
     [](const fs::path& f) {
         writeText(f, "421");
         // "421" with no newline, padded with zero bytes to 100,000,000, makes one first line that
         // long.
         fs::resize_file(f, 100'000'000);
     },
     "first line is longer than"},
    {"baud rate off the list", [](const fs::path& f) { writeText(f, "373\n"); }, "no baud rate"},
    {"parity off the list", [](const fs::path& f) { writeText(f, "301\n"); }, "no parity"},
    {"not a number", [](const fs::path& f) { writeText(f, "abc\n"); }, "\"abc\" is not a settings number"},
};

// Runs each UnusableFile with the fixture's fresh folder and logic.
class UnusableSettingsFile : public ComProtocolTest, public ::testing::WithParamInterface<UnusableFile> {};

// The file is named with the reason; dialog and main window keep what they show (the choice
// the connection uses); the file is not replaced until the user agrees.
TEST_P(UnusableSettingsFile, IsReportedAndKeptUntilTheUserAgrees) {
    const fs::path file = folder / line::kSettingsFileName;
    fs::create_directories(folder);
    GetParam().make(file);
    // symlink_status looks at the entry itself, so the link to /dev/zero counts as a symlink
    // before and after.
    const auto before = fs::symlink_status(file).type();

    const auto error = logic->loadSettings();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(file.string()), std::string::npos) << *error;
    EXPECT_NE(error->find(GetParam().reason), std::string::npos) << *error;
    // The failed load leaves the defaults the fresh fixture starts with.
    EXPECT_EQ(logic->dialogSettings(), line::CommSettings{});
    EXPECT_EQ(mainWindow.itemIndex("ComBaudrate"), line::CommSettings{}.baudIndex);
    EXPECT_EQ(mainWindow.itemIndex("ComParity"), line::CommSettings{}.parityIndex);

    modbus::linkOpened(link);
    connectedAs.baudIndex = 3; // so that OK has a change to write
    const auto refused = pressOkAndAgree();
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("not saved"), std::string::npos) << *refused;
    EXPECT_EQ(fs::symlink_status(file).type(), before);
    EXPECT_FALSE(link.settingsWordPending);
    // Reset also refuses to replace the file and leaves its type as it was.
    ASSERT_TRUE(logic->resetSettings().has_value());
    EXPECT_EQ(fs::symlink_status(file).type(), before);

    // Only after allowReplacingFile may a save replace the unusable file.
    logic->allowReplacingFile();
    // A folder stays in the way even then, and the save must report it.
    if (fs::is_directory(file)) {
        EXPECT_TRUE(pressOkAndAgree().has_value()) << "a folder cannot be replaced by a file";
        return;
    }
    ASSERT_EQ(pressOkAndAgree(), std::nullopt);
    // "421" read back through the path shows that the save replaced the entry itself with a
    // regular file holding the default word.
    EXPECT_EQ(fileText(), "421\n");
    EXPECT_TRUE(link.settingsWordPending);
}

INSTANTIATE_TEST_SUITE_P(Files, UnusableSettingsFile, ::testing::ValuesIn(kUnusableFiles),
                         [](const auto& instance) {
                             // Test names take only letters, digits and underscores, e.g. "link to
                             // /dev/zero" becomes "link_to__dev_zero".
                             std::string name = instance.param.name;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST_F(ComProtocolTest, OnlyTheFirstLineIsRead) {
    writeFile("63339\n");
    // 63339 and a newline, then zero bytes up to 100 million: only the first line counts, and it
    // loads.
    fs::resize_file(folder / line::kSettingsFileName, 100'000'000);
    ASSERT_EQ(logic->loadSettings(), std::nullopt);
    EXPECT_EQ(logic->dialogSettings(), (line::CommSettings{247, 6, 2, 1, 1, 0}));
}

// A file the user may not read is not "missing": run the load as a user without the right
// (as root the check runs in a child that has dropped to "nobody").
TEST_F(ComProtocolTest, UnreadableFileIsReportedNotTakenAsMissing) {
    writeFile("63339\n");
    const fs::path file = folder / line::kSettingsFileName;
    // 0600 takes reading away from other users, including nobody.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // A non-root user is refused at mode 0000. Root would still read the file, hence the child
    // below.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(file.c_str(), 0000), 0);
        const line::LoadedSettings loaded = line::loadSettingsWord(folder);
        EXPECT_EQ(loaded.status, line::SettingsLoad::Invalid);
        EXPECT_NE(loaded.error.find("Permission denied"), std::string::npos) << loaded.error;
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "no unprivileged user to read as";
    // Lets nobody pass through root and folder, while the file at 0600 stays unreadable to it.
    fs::permissions(root, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec);
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child runs the load as nobody and sends one verdict byte back through the pipe.
    if (child == 0) {
        char verdict = 'x';
        // setgid comes first: once setuid leaves root, the process could no longer change its
        // group.
        if (::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0) {
            const line::LoadedSettings loaded = line::loadSettingsWord(folder);
            verdict = loaded.status == line::SettingsLoad::Invalid &&
                              loaded.error.find("Permission denied") != std::string::npos
                          ? 'i'
                          : (loaded.status == line::SettingsLoad::Missing ? 'm' : 'l');
        }
        [[maybe_unused]] const ssize_t n = ::write(result[1], &verdict, 1);
        ::_exit(0);
    }
    ::close(result[1]);
    char verdict = 0;
    ASSERT_EQ(::read(result[0], &verdict, 1), 1);
    ::close(result[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(verdict, 'i') << "i: reported, m: taken as missing, l: loaded, x: could not drop to nobody";
}

// 0644 and 0600 fit a creation mode of 0666 masked by the umask: 0666 & ~022 = 0644, and 0666 &
// ~077 = 0600.
TEST_F(ComProtocolTest, SavedFileTakesThePermissionsTheUmaskAllows) {
    const struct {
        mode_t umask;
        fs::perms expected;
    } cases[] = {
        {022,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
        {077, fs::perms::owner_read | fs::perms::owner_write},
    };
    for (const auto& c : cases) {
        const mode_t previous = ::umask(c.umask);
        const auto error = line::saveSettingsWord(folder, 421);
        ::umask(previous);
        ASSERT_EQ(error, std::nullopt);
        EXPECT_EQ(fs::status(folder / line::kSettingsFileName).permissions(), c.expected)
            << std::oct << c.umask;
    }
}

} // namespace
} // namespace qlx8::app
