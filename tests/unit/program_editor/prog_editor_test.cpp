/*
 * Drives ProgEditor through EditorFixture's in-memory surface and checks what each handler leaves
 * on the controls, in the program data and in the link state. Clicking a cell chooses its editor,
 * and POKBtClick or a minute change commits the cell. The link buttons start transfers, and their
 * progress, completion and failures come back through the editor's callbacks.
 */
#include "editor_fixture.h"

#include "modbus/link_operations.h"
#include "modbus/scan_steps.h"
#include "program_editor/cell_format.h"

using namespace qlx8;
using namespace qlx8::program_editor;
using test_support::EditorFixture;

namespace {

using Editor = EditorFixture;

// Column c shows pattern c - 1. Row 1 is max step, step s sits on rows 2 + 2s (set value) and 3 +
// 2s (execute time), and rows 18 and 19 hold loop count and link pattern. With no data yet, only
// the two read buttons are enabled.
TEST_F(Editor, ShowingWritesTheHeadingsAndHidesTheEditPage) {
    const std::tuple<int, int, const char*> cases[] = {
        {1, 0, "Pattern 0"},       {8, 0, "Pattern 7"},      {0, 1, "Step Max."},
        {0, 2, "Set Value 0"},     {0, 3, "Execute Time 0"}, {0, 16, "Set Value 7"},
        {0, 17, "Execute Time 7"}, {0, 18, "Loop Count"},    {0, 19, "Link Pattern"},
    };
    for (const auto& [column, row, text] : cases)
        EXPECT_EQ(editor.cell(column, row), text);
    EXPECT_FALSE(surface.visible("EditBox"));
    EXPECT_EQ(buttonsEnabled(), (std::vector<std::string>{"ReadSBt", "ReadFBt"}));
}

// Loop counts reuse SPEdit under their own label. Execute times use the hour list and minute box
// without that label. Max step and link pattern use lists.
TEST_F(Editor, EachRowChoosesItsEditorAndLabel) {
    struct Case {
        int row;
        std::vector<std::string> shown;
        const char* label;
    };
    const Case cases[] = {
        {1, {"MaxStep", "StepLinkLb"}, "Step Count"},
        {18, {"SPEdit", "StepLinkLb"}, "Loop Count"},
        {19, {"StepLink", "StepLinkLb"}, "Link Pattern"},
        {5, {"TimeHour", "TimeHourLB", "TimeMin", "TimeMinLb"}, nullptr},
        {4, {"SPEdit", "StepLinkLb"}, "Set Value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        editor.ProgTableClick(3, c.row);
        for (const char* control : {"MaxStep", "SPEdit", "StepLink", "StepLinkLb", "TimeHour", "TimeHourLB",
                                    "TimeMin", "TimeMinLb"}) {
            const bool expected = std::find(c.shown.begin(), c.shown.end(), control) != c.shown.end();
            EXPECT_EQ(surface.visible(control), expected) << control;
        }
        if (c.label != nullptr) {
            EXPECT_EQ(surface.text("StepLinkLb"), c.label);
        }
    }
}

TEST_F(Editor, CommitsStoreAndShowEachKindOfCell) {
    // Set values and loop counts are typed.
    const std::tuple<int, const char*, const char*> typed[] = {
        {2, "7", "7.0"}, {4, "-0.5", "-0.5"}, {6, "12.34", "12.3"}, {18, "150", "99"}, {18, "abc", "99"},
    };
    // Column 2 is pattern 1, and rows 2, 4 and 6 are its steps 0 to 2. The second loop count,
    // "abc", keeps the 99 stored by the first, because a non-number falls back to the current
    // value.
    for (const auto& [row, text, shown] : typed) {
        commitCell(2, row, text);
        EXPECT_EQ(editor.cell(2, row), shown) << text;
    }
    EXPECT_EQ(program.setValue[1][0], 70);
    EXPECT_EQ(program.setValue[1][1], -5);
    EXPECT_EQ(program.setValue[1][2], 123);
    EXPECT_EQ(program.loopCount[1], 99);

    // Column 4, row 3 is the execute time of pattern 3, step 0. A minute change stores hour index
    // 0 plus 5 minutes at once, with no OK click.
    editor.ProgTableClick(4, 3);
    surface.setItemIndex("TimeHour", 0);
    surface.setText("TimeMin", "5");
    editor.TimeMinChange();
    EXPECT_EQ(editor.cell(4, 3), "00:05");
    EXPECT_EQ(program.execTime[3][0], 5);

    // Column 5 is pattern 4. List indexes are stored as they are, so link index 9 reads Run Stop.
    const std::tuple<int, int, const char*> chosen[] = {
        {1, 5, "5"}, {19, 8, "Prog End"}, {19, 9, "Run Stop"}};
    for (const auto& [row, index, shown] : chosen) {
        editor.ProgTableClick(5, row);
        surface.setItemIndex(row == 1 ? "MaxStep" : "StepLink", index);
        editor.POKBtClick();
        EXPECT_EQ(editor.cell(5, row), shown);
    }
    EXPECT_EQ(program.maxStep[4], 5);
    EXPECT_EQ(program.linkPattern[4], 9);
}

TEST_F(Editor, ARefusedSetValueLeavesTheCellAndSaysWhyInTheEditor) {
    // A valid value goes in first, so each refusal can be seen leaving 12.5 in place. "-3300" is
    // -33000 tenths, which is below a signed 16-bit word. The reason goes to ProgMessageLb rather
    // than a message box, and the next accepted commit clears it.
    commitCell(1, 2, "12.5");
    for (const char* typed : {"1a", "3276.8", "-3300"}) {
        SCOPED_TRACE(typed);
        commitCell(1, 2, typed);
        EXPECT_EQ(editor.cell(1, 2), "12.5");
        EXPECT_EQ(program.setValue[0][0], 125);
        EXPECT_EQ(surface.text("ProgMessageLb"), parseSetValue(typed).error);
    }
    EXPECT_TRUE(messages.empty()) << "no modal box";
    commitCell(1, 2, "1");
    EXPECT_TRUE(surface.text("ProgMessageLb").empty());
}

TEST_F(Editor, TheEditPageLoadsTheChosenCellFromTheTable) {
    // Pattern 2 is column 3. Its step-1 time of 125 minutes loads as hour index 2 and 5 minutes.
    // Link 8 is selected at index 8, and the loop count goes into SPEdit as text.
    program.maxStep[2] = 6;
    program.loopCount[2] = 12;
    program.linkPattern[2] = 8;
    program.execTime[2][1] = 125;
    editor.gridRefresh();
    editor.EditPBtClick();
    const std::tuple<int, const char*, std::string> cases[] = {
        {1, "MaxStep", "6"}, {18, "SPEdit", "12"}, {19, "StepLink", "Prog End"}, {5, "TimeMin", "5"}};
    for (const auto& [row, control, text] : cases) {
        editor.ProgTableClick(3, row);
        if (std::string(control) == "SPEdit" || std::string(control) == "TimeMin") {
            EXPECT_EQ(surface.text(control), text);
        } else {
            EXPECT_EQ(surface.itemIndex(control), std::stoi(text == "Prog End" ? "8" : text));
        }
    }
    EXPECT_EQ(surface.itemIndex("TimeHour"), 2);
}

TEST_F(Editor, AGridRefreshShowsEveryCellAndGivesTheButtonsBack) {
    program.setValue[0][0] = -5;
    program.execTime[7][7] = 1000;
    program.linkPattern[3] = 8;
    editor.gridRefresh();
    EXPECT_EQ(editor.cell(1, 2), "-0.5");
    EXPECT_EQ(editor.cell(8, 17), "16:40") << "times are not clipped on a refresh";
    EXPECT_EQ(editor.cell(4, 19), "Prog End");
    EXPECT_EQ(buttonsEnabled(),
              (std::vector<std::string>{"ReadSBt", "ReadFBt", "SaveFBt", "WrBt", "EditPBt"}));
}

TEST_F(Editor, ChoosingAChannelHidesItsStartUntilTheReReadBringsIt) {
    // Choosing channel 1 names it in the start labels, sets refreshPass, and hides the start
    // controls.
    surface.setItemIndex("ChooseChannel", 1);
    editor.ProgStartChange(kChannelTag);
    EXPECT_EQ(surface.text("StartPLB"), "Start Pattern1");
    EXPECT_EQ(surface.text("StartStepLb"), "Start Step1");
    EXPECT_TRUE(link.refreshPass);
    for (const char* control : {"ProgStart", "ProgStartStep", "StartPLB", "StartStepLb"})
        EXPECT_FALSE(surface.visible(control)) << control;
    // Element 1, the chosen channel, is taken from each read. The call passing false fills the
    // start pattern list. The call passing true fills the start step list and brings the controls
    // back.
    editor.programStartRead(false, {0, 4, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(surface.visible("ProgStart"));
    editor.programStartRead(true, {0, 6, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(surface.itemIndex("ProgStart"), 4);
    EXPECT_EQ(surface.itemIndex("ProgStartStep"), 6);
    for (const char* control : {"ProgStart", "ProgStartStep", "StartPLB", "StartStepLb"})
        EXPECT_TRUE(surface.visible(control)) << control;

    // Each change queues a write; the first one queued carries the start pattern, 3, to register
    // 0x4621.
    surface.setItemIndex("ProgStart", 3);
    editor.ProgStartChange(kStartPatternTag);
    surface.setItemIndex("ProgStartStep", 2);
    editor.ProgStartChange(kStartStepTag);
    EXPECT_TRUE(link.writePending);
    EXPECT_EQ(link.writes.front()->address, 0x4621);
    EXPECT_EQ(link.writes.front()->value, 3);
}

TEST_F(Editor, TransfersNeedTheLinkAndKeepTheTableStillWhileTheyRun) {
    // Without an open link, the read is refused with a note in ProgMessageLb, and the buttons stay
    // as they were. Once linkOpened has run, the read sets programReadActive, puts iScanStep one
    // before kFirstProgramStep, and disables every button.
    editor.ReadSBtClick();
    EXPECT_FALSE(link.programReadActive);
    EXPECT_FALSE(surface.text("ProgMessageLb").empty());
    EXPECT_EQ(buttonsEnabled(), (std::vector<std::string>{"ReadSBt", "ReadFBt"}));

    modbus::linkOpened(link);
    editor.ReadSBtClick();
    EXPECT_TRUE(link.programReadActive);
    EXPECT_EQ(link.iScanStep, modbus::kFirstProgramStep - 1);
    EXPECT_EQ(surface.text("UpLoadLabelP"), "Load");
    EXPECT_TRUE(surface.visible("UpLoadBarP"));
    EXPECT_TRUE(buttonsEnabled().empty());
    editor.programReadProgress(87);
    EXPECT_EQ(surface.position("UpLoadBarP"), 87);
    editor.programReadComplete();
    EXPECT_FALSE(surface.visible("UpLoadBarP"));
    EXPECT_EQ(surface.position("UpLoadBarP"), 0);

    // A write starts at once with a pending register write, and it also locks the edit page.
    editor.WrBtClick();
    EXPECT_TRUE(link.programWriteActive);
    EXPECT_TRUE(link.writePending);
    EXPECT_EQ(surface.text("UpLoadLabelP"), "Writing Now");
    EXPECT_FALSE(surface.enabled("ReadFBt"));
    EXPECT_FALSE(surface.enabled("EditBox"));
}

TEST_F(Editor, AFailedTransferSaysWhereAndWhyAndGivesTheButtonsBack) {
    struct Case {
        modbus::ProgramTransfer transfer;
        int position;
        modbus::TransferFailure why;
        const char* says;
    };
    // A write failure names the single entry at its position, and a refusal also gives its
    // register. For example, position 30 is 24 + 2 × 3, which is set value 3 of pattern 0 at
    // 0x4668 + 30 = 0x4686. A read failure names a whole table of a pattern.
    const Case cases[] = {
        {modbus::ProgramTransfer::Write, 30, modbus::TransferFailure::Refused,
         "Set Value 3 of Pattern 0 (0x4686)"},
        {modbus::ProgramTransfer::Write, 151, modbus::TransferFailure::NoAnswer,
         "Execute Time 7 of Pattern 7"},
        {modbus::ProgramTransfer::Write, 9, modbus::TransferFailure::LinkClosed, "Loop Count of Pattern 1"},
        {modbus::ProgramTransfer::Read, 74, modbus::TransferFailure::LinkClosed,
         "Execute Times of Pattern 1"},
    };
    modbus::linkOpened(link);
    // The 1.1 shown in the grid must survive every failure. Each failure must hide the bar, show
    // exactly one message and enable all five buttons.
    program.setValue[0][0] = 11;
    editor.gridRefresh();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        messages.clear();
        if (c.transfer == modbus::ProgramTransfer::Write)
            editor.WrBtClick();
        else
            editor.ReadSBtClick();
        editor.programTransferFailed(c.transfer, c.position, c.why);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.says), std::string::npos) << messages[0];
        EXPECT_FALSE(surface.visible("UpLoadBarP"));
        EXPECT_EQ(buttonsEnabled().size(), 5u);
        EXPECT_EQ(editor.cell(1, 2), "1.1");
    }
}

} // namespace
