/*
 * Tests for the tune dialogue. Showing it puts the link into tune mode. Calibration boxes and
 * function checkboxes turn into keyed writes. Service commands are written, then followed through
 * the tune status, and scan answers land in the boxes in each box's own format. Entries go in
 * through the fixture's windows and events, and results are read from the pending writes, the
 * link's flags, and the told and refusals records.
 */
#include "service/tune_table.h"
#include "service_fixture.h"

#include <functional>

namespace qlx8::service {
namespace {

class TuneSetupTest : public ServiceFixture {
protected:
    // FormShow runs before each test, so link.tuneMode is already set when a test body starts.
    TuneSetupTest() { screens.tune().FormShow(); }
};

TEST_F(TuneSetupTest, ShowingTheWindowMakesTheEngineKeyItsWrites) {
    EXPECT_TRUE(link.tuneMode);
}

TEST_F(TuneSetupTest, EnterInACalibrationBoxQueuesAKeyedWriteInTheBoxFormat) {
    struct Case {
        int tag;
        const char* typed;
        Writes writes;
    };
    // Signed boxes write the 16-bit two's complement, so -5 becomes 0xFFFB. Tenths boxes scale by
    // ten: "3" becomes 30, "1.25" becomes 12 and "-0.5" becomes -5 (0xFFFB). Box 11 takes hex:
    // "00FF" gives 0x00FF, "ff" gives 0xFF00 and an empty box gives 0. The address is set per box
    // rather than as a base plus the tag: tag 3 goes to 0x4814.
    const Case cases[] = {
        {1, "-5", {{0x4811, 0xFFFB}}},
        {3, "12", {{0x4814, 12}}},
        {2, "1.25", {{0x4812, 12}}},
        {4, "3", {{0x4815, 30}}},
        {10, "-0.5", {{0x481A, 0xFFFB}}},
        {5, "abc", {}},
        {8, "4000", {}},
        {11, "00FF", {{0x4821, 0x00FF}}},
        {11, "ff", {{0x4821, 0xFF00}}},
        {11, "", {{0x4821, 0}}},
    };
    for (const Case& c : cases) {
        // Dropping unsent writes between cases keeps each case's expectation limited to its own
        // write.
        modbus::dropUnsentWrites(link);
        refusals.clear();
        // Tags count from 1, so kCalibrationFields is indexed by the tag minus 1.
        const std::string_view control = kCalibrationFields[static_cast<std::size_t>(c.tag - 1)].control;
        tuneWindow.typeText(control, c.typed);
        screens.controlEvent("ValueTuneKeyPress", control, c.tag);
        EXPECT_EQ(pendingWrites(), c.writes) << control << " " << c.typed;
        // pairFirstPending marks a write that goes out behind its key write. Every accepted entry
        // must set it and every refused one must leave it clear.
        EXPECT_EQ(link.pairFirstPending, !c.writes.empty()) << "key first: " << control << " " << c.typed;
        EXPECT_EQ(refusals.size(), c.writes.empty() ? 1U : 0U)
            << "said why not: " << control << " " << c.typed;
        // Once Enter has been handled the box is no longer marked as being edited, which hands it
        // back to the scan reads.
        EXPECT_FALSE(tuneWindow.beingEdited(control)) << "handed back to the reads: " << control;
    }
}

TEST_F(TuneSetupTest, FunctionItemsChangeOnlyTheirBitAndEventAndCtExcludeEachOther) {
    struct Case {
        std::uint16_t word;
        const char* box;
        int bit;
        bool checked;
        int written;
    };
    // Going by the case notes, bit 1 is SPEC, 2 is EVT, 4 is CT and 8 is PSAVE. A click writes the
    // word as last read, with only the clicked bit changed. Turning on EVT or CT while the other
    // one is set writes the word unchanged. For example, 0x9 with CT on gives 0xD, and 0xB with
    // SPEC off gives 0xA.
    const Case cases[] = {
        {0x0, "FuncCb2", 2, true, 0x2},  // EVT on
        {0x4, "FuncCb2", 2, true, 0x4},  // EVT while CT is set: the word unchanged
        {0x2, "FuncCb3", 4, true, 0x2},  // CT while EVT is set: the word unchanged
        {0x9, "FuncCb3", 4, true, 0xD},  // CT beside SPEC and PSAVE
        {0x2, "FuncCb2", 2, true, 0x2},  // box out of step: never carries into CT
        {0x0, "FuncCb2", 2, false, 0x0}, // box out of step: never borrows from the other bits
        {0xB, "FuncCb1", 1, false, 0xA}, // SPEC off
    };
    for (const Case& c : cases) {
        link.writes.clear();
        // The word comes from the scan answer, not from the boxes, so a box that is out of step
        // cannot change any other bit.
        answer(kFunctionItemsStep, {c.word});
        tuneWindow.setChecked(c.box, c.checked);
        screens.tune().FuncCb1Click(c.bit);
        EXPECT_EQ(pendingWrites(), (Writes{{0x4824, c.written}}))
            << c.word << " " << c.box << " " << c.checked;
        EXPECT_TRUE(link.pairFirstPending);
    }
}

TEST_F(TuneSetupTest, ReadingTheFunctionWordSetsTheBoxesWithoutWritingBack) {
    // 0x9 ticks the first and fourth items. Setting the boxes from a read must queue no write
    // back.
    answer(kFunctionItemsStep, {0x9});
    EXPECT_EQ(screens.tune().functionWord(), 0x9);
    const bool expected[] = {true, false, false, true};
    for (std::size_t i = 0; i < kFunctionItems.size(); ++i)
        EXPECT_EQ(tuneWindow.checked(kFunctionItems[i].control), expected[i]) << kFunctionItems[i].control;
    EXPECT_TRUE(link.writes.empty());
}

TEST_F(TuneSetupTest, ServiceCommandsWriteTheirValueAndOnlyTuneCommandsAreFollowed) {
    struct Case {
        int tag;
        Write write;
        bool followed;
    };
    // Tags 12 to 15 write a command to 0x4808 and keep the full scan running. Tags 16 to 19 write
    // to other registers, or to 0x4808's neighbours, and are not followed.
    const Case cases[] = {
        {12, {0x4808, 9}, true},  {13, {0x4808, 13}, true},      {14, {0x4808, 10}, true},
        {15, {0x4808, 14}, true}, {16, {0x47F2, 4951}, false},   {17, {0x4809, 9320}, false},
        {18, {0x481F, 1}, false}, {19, {0x47F2, 0x6D2E}, false},
    };
    for (const Case& c : cases) {
        modbus::dropUnsentWrites(link);
        // Releasing the full scan resets the follow flag, so each case shows only its own effect
        // on it.
        modbus::releaseFullScanForTune(link);
        screens.controlEvent("PowerRstBtClick", "", c.tag);
        EXPECT_EQ(pendingWrites(), Writes{c.write}) << c.tag;
        EXPECT_TRUE(link.pairFirstPending) << c.tag;
        EXPECT_EQ(link.tuneKeepsFullScan, c.followed) << c.tag;
    }
}

TEST_F(TuneSetupTest, ARunningCommandIsFollowedUntilItsStatusExceedsSixteenOrTheWindowCloses) {
    screens.tune().PowerRstBtClick(15);
    // Statuses of 16 or less keep the command followed. A status of 30 ends it, and closing the
    // window ends a newly started command too.
    for (const std::uint16_t status : {std::uint16_t{0}, std::uint16_t{14}, std::uint16_t{16}}) {
        answer(kTuneStatusStep, {status});
        EXPECT_TRUE(link.tuneKeepsFullScan) << status;
    }
    answer(kTuneStatusStep, {30});
    EXPECT_FALSE(link.tuneKeepsFullScan);

    screens.tune().PowerRstBtClick(13);
    screens.tune().FormClose();
    EXPECT_FALSE(link.tuneKeepsFullScan);
}

TEST_F(TuneSetupTest, WhatBecomesOfAServiceCommandIsTold) {
    struct Case {
        const char* name;
        int tag;
        std::function<void()> answers;
        std::vector<std::string> told;
    };
    // Each command is first told as "sent". An answer for its own register then tells it as
    // confirmed or refused. A tune status of 9 tells it as running, and 25, being above 16, tells
    // it as done. An answer for 0x4811 does not belong to the 0x4809 command, so only "sent" is
    // told.
    const Case cases[] = {
        {"a tune command runs to its end",
         12,
         [this] {
             screens.tune().writeAnswered(0x4808, true);
             answer(kTuneStatusStep, {9});
             answer(kTuneStatusStep, {25});
         },
         {"TC_A Off Tune: sent", "TC_A Off Tune: confirmed, running", "TC_A Off Tune: done"}},
        {"a command is confirmed",
         17,
         [this] { screens.tune().writeAnswered(0x4809, true); },
         {"CLEAR ADJUST VALUE: sent", "CLEAR ADJUST VALUE: confirmed by the controller"}},
        {"a command is refused",
         14,
         [this] { screens.tune().writeAnswered(0x4808, false); },
         {"TC_B Off Tune: sent", "TC_B Off Tune: refused by the controller"}},
        {"another register's echo is not the command's",
         17,
         [this] { screens.tune().writeAnswered(0x4811, true); },
         {"CLEAR ADJUST VALUE: sent"}},
    };
    for (const Case& c : cases) {
        // Resetting link also clears tune mode, so the form is shown again before each command.
        link = {};
        told.clear();
        screens.tune().FormShow();
        screens.tune().PowerRstBtClick(c.tag);
        c.answers();
        EXPECT_EQ(told, c.told) << c.name;
        // The last message told is also the one left in the TuneMessage box.
        EXPECT_EQ(tuneWindow.text("TuneMessage"), c.told.back()) << c.name << ": shown in the window too";
    }
}

TEST_F(TuneSetupTest, TuneStepsShowTheControllerValuesInTheirFormats) {
    struct Case {
        int step;
        std::uint16_t word;
        const char* control;
        const char* shown;
    };
    // Step 49 is signed, so 0xFFFB shows as -5. Steps 50 and 53 are in tenths: 1000 shows as 100.0
    // and 25 as 2.5. Step 58 is signed tenths, so 0xFFF6 (-10) shows as -1.0. Step 59 shows four
    // hex digits.
    const Case cases[] = {
        {49, 0xFFFB, "TCAOffset", "-5"},  {50, 1000, "TCAGain", "100.0"},    {53, 25, "TCACold", "2.5"},
        {58, 0xFFF6, "RTDBGain", "-1.0"}, {59, 0x00AB, "OUTINVERT", "00AB"},
    };
    for (const Case& c : cases) {
        answer(c.step, {c.word});
        EXPECT_EQ(tuneWindow.text(c.control), c.shown) << c.step;
    }
}

} // namespace
} // namespace qlx8::service
