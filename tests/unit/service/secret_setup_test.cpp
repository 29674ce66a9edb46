/*
 * Tests for the secret dialogue of the service screens, run on ServiceFixture's in-memory windows,
 * link state and recorded hooks. A typed entry becomes an event on the secret window. The test
 * then checks the writes left pending on the link and the refusals reported. Scan answers go in
 * through the fixture's answer helper, and the test checks what the windows show afterwards. Each
 * test starts with the secret form already shown.
 */
#include "service/secret_table.h"
#include "service_fixture.h"

namespace qlx8::service {
namespace {

class SecretSetupTest : public ServiceFixture {
protected:
    // Every test here starts after FormShow, so the hidden boxes and label text checked first are
    // the ones FormShow sets.
    SecretSetupTest() { screens.secret().FormShow(); }
};

TEST_F(SecretSetupTest, ShowingStartsTheDialogueWithOnlyTheChangeBox) {
    EXPECT_FALSE(secretWindow.visible("CheckSecret"));
    EXPECT_FALSE(secretWindow.visible("CheckSecretLb"));
    EXPECT_EQ(secretWindow.text("ChangeSecretLb"), "Change Secret");
    EXPECT_EQ(secretWindow.text("ChangeSecret"), "");
}

TEST_F(SecretSetupTest, ChangeAndCodeBoxEntriesGoOutAsPairWritesOrAreRefused) {
    struct Case {
        const char* control;
        int tag;
        const char* typed;
        Writes writes;
        bool refused;
    };
    // A change entry splits into its first digit and the rest. For "31234", the first digit 3
    // gives code number 3, written as 2 to 0x4640, and 1234 goes to 0x4641. A code box writes its
    // tag as the code index, so Secret_Code3 with tag 2 also writes 2. "abc" and "****" are
    // neither written nor refused.
    const Case cases[] = {
        // Code numbers 1 to 8 as the lock box takes them; the change register counts from 0.
        {"ChangeSecret", 0, "31234", {{0x4640, 2}, {0x4641, 1234}}, false},
        {"CheckSecret", 0, "31234", {{0x4640, 2}, {0x4641, 1234}}, false},
        {"ChangeSecret", 0, "10077", {{0x4640, 0}, {0x4641, 77}}, false},
        {"ChangeSecret", 0, "89999", {{0x4640, 7}, {0x4641, 9999}}, false},
        {"ChangeSecret", 0, "77", {}, true},
        {"ChangeSecret", 0, "91234", {}, true},
        {"ChangeSecret", 0, "655359999", {}, true},
        {"ChangeSecret", 0, "655360000", {}, true},
        {"ChangeSecret", 0, "99999999999999999999", {}, true},
        {"ChangeSecret", 0, "-31234", {}, true},
        {"ChangeSecret", 0, "abc", {}, false},
        {"Secret_Code3", 2, "77", {{0x4640, 2}, {0x4641, 77}}, false},
        {"Secret_Code8", 7, "9999", {{0x4640, 7}, {0x4641, 9999}}, false},
        {"Secret_Code1", 0, "****", {}, false},
        {"Secret_Code1", 0, "-5", {}, true},
        {"Secret_Code1", 0, "40000", {}, true},
    };
    for (const Case& c : cases) {
        // Link and refusals are reset for each case, so a pair left pending by one case cannot
        // show up in the next case's expectations.
        link = {};
        refusals.clear();
        secretWindow.setText(c.control, c.typed);
        const std::string control = c.control;
        // Every code box goes through the Secret_Code1 handler and every other control through the
        // ChangeSecret handler. The control name and tag passed along tell the handler which box
        // fired.
        screens.controlEvent(control.starts_with("Secret_Code") ? "Secret_Code1KeyPress"
                                                                : "ChangeSecretKeyPress",
                             control, c.tag);
        EXPECT_EQ(pendingWrites(), c.writes) << c.control << " " << c.typed;
        // writePending has to match whether anything was queued, so a refused or ignored entry
        // leaves the link unmarked.
        EXPECT_EQ(link.writePending, !c.writes.empty()) << c.control << " " << c.typed;
        EXPECT_EQ(refusals.size(), c.refused ? 1u : 0u) << c.control << " " << c.typed;
        // A refusal goes both to the hook and to the SecretMessage box.
        if (c.refused) {
            EXPECT_EQ(secretWindow.text("SecretMessage"), refusals.front()) << "shown in the window too";
        }
    }
}

TEST_F(SecretSetupTest, AWrongUnlockCodeIsSaidOnlyAfterAnUnlock) {
    // A locked result (0) with no unlock attempt before it is not reported.
    answer(kUnlockResultStep, {0});
    EXPECT_TRUE(refusals.empty()) << "a locked controller read on its own is no wrong code";
    mainWindow.setText("LockPassword", "11111");
    // Typing an unlock code arms the report, so the next locked result counts as a wrong code.
    screens.password().LockPasswordKeyPress();
    answer(kUnlockResultStep, {0});
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals.front().find("wrong code"), std::string::npos) << refusals.front();
    // The first result uses up the armed report, and a further locked read stays silent.
    answer(kUnlockResultStep, {0});
    EXPECT_EQ(refusals.size(), 1u) << "said once";
}

TEST_F(SecretSetupTest, TheDialogueStateSetsThePrompt) {
    struct Case {
        std::uint16_t state;
        const char* label;
        bool checkShown;
        bool changeCleared;
    };
    const Case cases[] = {
        {2, "Change Secret", true, false},
        {3, "Change Secret", false, false},
        {4, "ReChange Secret", false, true},
    };
    // Each case shows the form again and fills both boxes, so any clearing can be seen. State 2
    // shows the check box and empties it. State 3 hides the check box and keeps the change text.
    // State 4 relabels the prompt "ReChange Secret" and empties the change box.
    for (const Case& c : cases) {
        screens.secret().FormShow();
        secretWindow.setText("ChangeSecret", "31234");
        secretWindow.setText("CheckSecret", "31234");
        answer(kDialogueStateStep, {c.state});
        EXPECT_EQ(secretWindow.text("ChangeSecretLb"), c.label) << c.state;
        EXPECT_EQ(secretWindow.visible("CheckSecret"), c.checkShown) << c.state;
        EXPECT_EQ(secretWindow.visible("CheckSecretLb"), c.checkShown) << c.state;
        EXPECT_EQ(secretWindow.text("ChangeSecret").empty(), c.changeCleared) << c.state;
        if (c.state == 2) {
            EXPECT_EQ(secretWindow.text("CheckSecret"), "");
        }
    }
    // State 7 comes after state 4, and the label must still be the one state 4 set.
    answer(kDialogueStateStep, {4});
    answer(kDialogueStateStep, {7});
    EXPECT_EQ(secretWindow.text("ChangeSecretLb"), "ReChange Secret") << "other states change nothing";
}

TEST_F(SecretSetupTest, TheUnlockResultOpensOrClosesTheWindow) {
    mainWindow.setVisible("SecretSetupBt", false);
    mainWindow.setVisible("LockPassword", true);
    // Result 5 changes nothing. Result 1 shows the secret window. Result 0 hides it, shows
    // SecretSetupBt again and hides LockPassword.
    answer(kUnlockResultStep, {5});
    EXPECT_FALSE(secretShown);
    answer(kUnlockResultStep, {1});
    EXPECT_EQ(secretShown, std::optional(true));
    answer(kUnlockResultStep, {0});
    EXPECT_EQ(secretShown, std::optional(false));
    EXPECT_TRUE(mainWindow.visible("SecretSetupBt"));
    EXPECT_FALSE(mainWindow.visible("LockPassword"));
}

TEST_F(SecretSetupTest, CodesThatReadZeroShowStars) {
    // A code that reads 0 appears as "****", and any other code as its decimal number. codes()
    // keeps the raw words, so index 2 holds 77.
    answer(kSecretCodesStep, {1234, 0, 77, 0, 9999, 0, 0, 1});
    const char* shown[] = {"1234", "****", "77", "****", "9999", "****", "****", "1"};
    for (int i = 0; i < kSecretCodeCount; ++i)
        EXPECT_EQ(secretWindow.text("Secret_Code" + std::to_string(i + 1)), shown[i]) << i;
    EXPECT_EQ(screens.secret().codes()[2], 77);
}

} // namespace
} // namespace qlx8::service
