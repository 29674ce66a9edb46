/*
 * Tests the password screen through ServiceFixture, which supplies link, mainWindow, screens,
 * tuneShown, refusals and pendingWrites. Double-clicking VersionPL swaps it for the PasswordPL
 * entry, and each change of the Password text is checked against two codes. SecretSetupBt swaps in
 * a LockPassword box; a key press there either queues an unlock write pair, records a refusal or
 * does nothing, and then always closes the box.
 */
#include "service_fixture.h"

namespace qlx8::service {
namespace {

using PasswordEntryTest = ServiceFixture;

TEST_F(PasswordEntryTest, CodeAOpensTheTuneWindowAtTheThirdLetterOnlyWithTheLinkOpen) {
    // Both link states run in one fixture, so tuneShown is reset on every pass.
    for (const bool connected : {true, false}) {
        link.connected = connected;
        tuneShown.reset();
        screens.password().VersionPLDblClick();
        ASSERT_TRUE(mainWindow.visible("PasswordPL"));
        ASSERT_FALSE(mainWindow.visible("VersionPL"));
        // Partial input leaves the entry open and shows nothing.
        for (const char* typed : {"Q", "QW"}) {
            mainWindow.setText("Password", typed);
            screens.password().PasswordChange();
            EXPECT_FALSE(tuneShown) << typed;
            EXPECT_TRUE(mainWindow.visible("PasswordPL")) << typed;
        }
        mainWindow.setText("Password", "QWZ");
        screens.password().PasswordChange();
        // "QWZ" always closes the entry and clears its text. tuneShown becomes true only with the
        // link connected; otherwise it stays unset.
        EXPECT_EQ(tuneShown, connected ? std::optional(true) : std::nullopt);
        EXPECT_FALSE(mainWindow.visible("PasswordPL"));
        EXPECT_TRUE(mainWindow.visible("VersionPL"));
        EXPECT_EQ(mainWindow.text("Password"), "");
    }
}

TEST_F(PasswordEntryTest, OtherTextDoesNothingAndCodeBClosesTheTuneWindowKeepingItsText) {
    modbus::linkOpened(link);
    screens.password().VersionPLDblClick();
    // Matching is exact in case and length, so lowercase, mixed case, an extra letter or a prefix
    // of the second code leave the entry open.
    for (const char* typed : {"qwz", "QWZZ", "558", "QwZ"}) {
        mainWindow.setText("Password", typed);
        screens.password().PasswordChange();
        EXPECT_FALSE(tuneShown) << typed;
        EXPECT_TRUE(mainWindow.visible("PasswordPL")) << typed;
    }
    mainWindow.setText("Password", "5581");
    screens.password().PasswordChange();
    // "5581" reports false and closes the entry, but unlike "QWZ" it leaves the text in place for
    // the next opening.
    EXPECT_EQ(tuneShown, std::optional(false));
    EXPECT_FALSE(mainWindow.visible("PasswordPL"));
    EXPECT_TRUE(mainWindow.visible("VersionPL"));
    screens.password().VersionPLDblClick();
    EXPECT_EQ(mainWindow.text("Password"), "5581");
}

TEST_F(PasswordEntryTest, TheLockBoxSendsAValidUnlockAsAPairAndClosesEveryTime) {
    struct Case {
        const char* typed;
        Writes writes;
        bool refused;
    };
    // A valid entry is split into its first digit, written to 0x4642, and its last four digits,
    // written to 0x4643; for example, 31234 gives 3 and 1234. A leading 9 or 0 is refused, as are
    // negative and overflowing entries, while text that is not a number is dropped without a
    // refusal.
    const Case cases[] = {
        {"31234", {{0x4642, 3}, {0x4643, 1234}}, false},
        {"81234", {{0x4642, 8}, {0x4643, 1234}}, false},
        {"10000", {{0x4642, 1}, {0x4643, 0}}, false},
        {"91234", {}, true},
        {"01234", {}, true},
        {"abc", {}, false},
        {"", {}, false},
        {"-31234", {}, true},
        {"3123456789012345678901234", {}, true},
    };
    for (const Case& c : cases) {
        // The link and refusals are reset so each case counts only its own writes and refusals.
        link = {};
        refusals.clear();
        screens.password().SecretSetupBtClick();
        ASSERT_TRUE(mainWindow.visible("LockPassword"));
        ASSERT_FALSE(mainWindow.visible("SecretSetupBt"));
        mainWindow.setText("LockPassword", c.typed);
        screens.password().LockPasswordKeyPress();
        EXPECT_EQ(pendingWrites(), c.writes) << c.typed;
        // writePending is set exactly when a write pair was queued.
        EXPECT_EQ(link.writePending, !c.writes.empty()) << c.typed;
        EXPECT_EQ(refusals.size(), c.refused ? 1u : 0u) << c.typed;
        // The box closes and clears in every case, whether the entry was sent, refused or ignored.
        EXPECT_TRUE(mainWindow.visible("SecretSetupBt")) << c.typed;
        EXPECT_FALSE(mainWindow.visible("LockPassword")) << c.typed;
        EXPECT_EQ(mainWindow.text("LockPassword"), "") << c.typed;
    }
}

} // namespace
} // namespace qlx8::service
