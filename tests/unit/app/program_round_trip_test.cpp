// The ramp/soak editor's logic on its in-memory window, attached to the main window's logic and
// the simulator on an in-memory port: what it reads it writes back unchanged, and what no
// register word can carry it does not send at all.
#include "main_controller_fixture.h"
#include "program_editor/prog_editor.h"
#include "program_editor/prog_form.h"
#include "program_editor/program_file.h"

namespace qlx8::app {
namespace {

using model::ProgramTable;

// Attaches an editor on its own in-memory window to the fixture's controller, sharing its program
// and link, and shows it before each test.
class ProgramRoundTripTest : public MainControllerTest {
protected:
    ProgramRoundTripTest() {
        controller.attachProgramEditor(&editor);
        editor.FormShow();
    }

    void connectAndSettle() {
        connectAndScan();
        // Tests begin only after the version is shown and the full scan is over, within the minute
        // runUntil allows.
        ASSERT_TRUE(runUntil([this] { return surface.text("Version") == "2.20" && !state.link.fullScan; }));
    }
    // Every register of the program's three tables, by its read address.
    std::vector<std::uint16_t> programRegisters() const {
        // The register list is 24 settings words at 0x4668, then two blocks of 64. A register the
        // model lacks counts as 0, so index 24 is the first word at 0x2000.
        std::vector<std::uint16_t> words;
        for (const auto& [first, count] :
             {std::pair{0x4668, 24}, std::pair{0x2000, 64}, std::pair{0x2080, 64}})
            for (int i = 0; i < count; ++i)
                words.push_back(model.peek(static_cast<std::uint16_t>(first + i)).value_or(0));
        return words;
    }

    device::MemorySurface window{program_editor::progForm()};
    std::vector<std::string> messages;
    program_editor::ProgEditor editor{
        window, controller.program(), state.link,
        program_editor::ProgHooks{
            {}, {}, {}, {}, {}, {}, [this](const std::string& text) { messages.push_back(text); }}};
};

TEST_F(ProgramRoundTripTest, ReadSettingThenWriteLeavesEveryWordAsTheControllerHadIt) {
    struct Case {
        std::uint16_t address;
        std::uint16_t word;
        int column;
        int row;
        const char* shown;
    };
    // Each word sits at an edge of what its cell shows. 0x8000 reads as 32768 in a settings row
    // but as -3276.8 in a set value, and 0xFFFF in an execute time shows as 1092:15.
    const Case cases[] = {
        {0x4669, 0x8000, 2, program_editor::kMaxStepRow, "32768"},
        {0x4672, 0xFFFF, 3, program_editor::kLoopCountRow, "65535"},
        {0x467B, 0x9C40, 4, program_editor::kLinkPatternRow, "40000"},
        {0x2005, 0x8000, 1, 12, "-3276.8"},
        {0x2083, 0x9C40, 1, 9, "666:40"},
        {0x20BF, 0xFFFF, 8, 17, "1092:15"},
    };
    // Words are poked before connecting, so the first program read finds them.
    for (const Case& c : cases)
        ASSERT_TRUE(model.poke(c.address, c.word));
    std::vector<std::uint16_t> expected = programRegisters();
    connectAndSettle();

    editor.ReadSBtClick();
    ASSERT_TRUE(runUntil([this] { return !state.link.programReadActive; }));
    for (const Case& c : cases)
        EXPECT_EQ(editor.cell(c.column, c.row), c.shown) << std::hex << c.address;

    // Only this cell changes. Entering 12.3 stores 123 in the first word of the 0x2000 block,
    // which is expected[24].
    editor.ProgTableClick(1, 2); // set value of pattern 0 step 0: the one change
    editor.EditPBtClick();
    window.setText("SPEdit", "12.3");
    editor.POKBtClick();
    expected[24] = 123;
    editor.WrBtClick();
    ASSERT_TRUE(runUntil([this] { return !state.link.programWriteActive; }));
    EXPECT_EQ(window.text("ProgMessageLb"), "Program written to the controller");
    // Every other word must come back exactly as read, including the edge values above.
    EXPECT_EQ(programRegisters(), expected);
}

TEST_F(ProgramRoundTripTest, AnEntryNoWordCanCarryIsRefusedNamingItsCellAndNothingIsWritten) {
    struct Case {
        ProgramTable table;
        std::size_t index;
        int value;
        const char* refusal;
    };
    // Indices run across patterns. Set value 61 is pattern 7, step 5 (7×8+5), and execute time 9
    // is pattern 1, step 1.
    const Case cases[] = {
        {ProgramTable::SetValues, 2, 40000, "Pattern 0, Set Value 2 (4000.0) is outside -3276.8 to 3276.7"},
        {ProgramTable::SetValues, 61, -32769,
         "Pattern 7, Set Value 5 (-3276.9) is outside -3276.8 to 3276.7"},
        {ProgramTable::ExecTimes, 9, 70000,
         "Pattern 1, Execute Time 1 (1166:40) is outside 00:00 to 1092:15"},
        {ProgramTable::PatternSettings, 10, -1, "Pattern 2, Loop Count (-1) is outside 0 to 65535"},
    };
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "program.txt";
    const std::vector<std::uint16_t> before = programRegisters();
    connectAndSettle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        model::ProgramData table;
        ASSERT_TRUE(setTableEntry(table, c.table, c.index, c.value));
        // The bad value reaches the editor through a 20-line program file rather than the grid, so
        // the refusal can only come at WrBtClick.
        const std::vector<int> numbers = program_editor::fileNumbers(table, 0);
        std::string text;
        for (int line = 0; line < 20; ++line)
            text += program_editor::fileLine(numbers, line) + "\r\n";
        ASSERT_EQ(program_editor::writeProgramFile(file, text), std::nullopt);
        editor.loadFile(file);
        // Cleared here, so that only the refusal from this write is counted.
        messages.clear();

        editor.WrBtClick();
        EXPECT_FALSE(state.link.programWriteActive);
        EXPECT_EQ(window.text("ProgMessageLb"), std::string("Not written: ") + c.refusal);
        EXPECT_EQ(messages, std::vector<std::string>{window.text("ProgMessageLb")});
        // Two seconds of link traffic give any queued write time to reach the model before the
        // registers are compared.
        runFor(2 * kTicksPerSecond);
        EXPECT_EQ(programRegisters(), before);
    }
}

} // namespace
} // namespace qlx8::app
