/*
 * Checks, in ASCII and in RTU mode, that a program table set in the editor reaches the simulated
 * controller, comes back from it, and survives a save and a reload through a file. The fixture
 * starts the simulator, then a program driver on the same port, then the editor on an in-memory
 * window. It attaches the editor to the controller and shows the form. The simulator's control
 * channel is the independent check of what the controller holds.
 */
#include "program_editor/prog_editor.h"
#include "program_editor/prog_form.h"
#include "tests/support/program_driver.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

using namespace qlx8;
using namespace std::chrono_literals;
using model::ProgramData;

namespace {

constexpr int kSimPort = 8;

struct ModeCase {
    const char* name;
    bool ascii;
};

// The editor's logic on its in-memory window, attached to the program's logic and its real
// serial component, connected to qlx8-sim.
class ProgramTransferEndToEnd : public ::testing::TestWithParam<ModeCase> {
protected:
    ProgramTransferEndToEnd()
        : sim(QLX8_SIM, {"--com", std::to_string(kSimPort), "--mode", GetParam().ascii ? "ascii" : "rtu"}),
          program(kSimPort, GetParam().ascii, sim.portsDir()), window(program_editor::progForm()),
          editor(window, program.controller.program(), program.state.link, hooks()) {
        // The editor is attached and its form shown before any test step, so that clicks reach the
        // controller's table.
        program.controller.attachProgramEditor(&editor);
        editor.FormShow();
    }

    program_editor::ProgHooks hooks() {
        program_editor::ProgHooks h;
        // The lambdas read `file` when they are called, not when the hooks are built, so the path
        // set later in the test is the one they return.
        h.chooseOpenFile = [this] { return file; };
        h.chooseSaveFile = [this] { return file; };
        h.message = [this](const std::string& text) { messages.push_back(text); };
        return h;
    }

    int simWord(int address) const {
        const std::string reply = sim.control("get " + std::to_string(address));
        // Any reply not starting with "ok " gives -1, for example "ok 42" gives 42.
        return reply.rfind("ok ", 0) == 0 ? std::stoi(reply.substr(3)) : -1;
    }

    ProgramData simProgram() const {
        ProgramData table;
        for (std::size_t i = 0; i < 24; ++i)
            setTableEntry(table, model::ProgramTable::PatternSettings, i,
                          simWord(0x4668 + static_cast<int>(i)));
        for (int k = 0; k < 64; ++k) {
            // Index k maps to pattern k/8 and step k%8, for example k=9 is [1][1]. The set values
            // are narrowed to signed 16 bits.
            table.setValue[k / 8][k % 8] = static_cast<std::int16_t>(simWord(0x2000 + k));
            table.execTime[k / 8][k % 8] = simWord(0x2080 + k);
        }
        return table;
    }

    // Only these five fields are compared, so no other field of ProgramData affects the checks.
    static bool sameTable(const ProgramData& a, const ProgramData& b) {
        return a.setValue == b.setValue && a.execTime == b.execTime && a.maxStep == b.maxStep &&
               a.loopCount == b.loopCount && a.linkPattern == b.linkPattern;
    }

    test_support::SimProcess sim;
    test_support::ProgramDriver program;
    device::MemorySurface window;
    std::optional<std::filesystem::path> file;
    std::vector<std::string> messages;
    program_editor::ProgEditor editor;
};

// A table written by the editor is the controller's, and the controller's comes back into a
// file that loads as the same table.
TEST_P(ProgramTransferEndToEnd, WriteReadSaveAndLoadKeepTheTable) {
    program.controller.StartBtClick();
    const modbus::LinkState& link = program.state.link;
    ASSERT_TRUE(program.runUntil([&] { return program.surface.text("Version") == "2.20" && !link.fullScan; }))
        << program.controller.trafficSummary();

    ProgramData& table = program.controller.program();
    for (int p = 0; p < 8; ++p) {
        table.maxStep[p] = p;
        table.loopCount[p] = 99 - p;
        table.linkPattern[p] = 9 - p;
        for (int s = 0; s < 8; ++s) {
            // The values span negatives and positives: p=0, s=0 gives -3244, and p=7, s=7 gives
            // 2440.
            table.setValue[p][s] = (p - 4) * 811 + s;
            table.execTime[p][s] = p * 100 + s * 7;
        }
    }
    editor.gridRefresh();
    const ProgramData written = table;
    editor.WrBtClick();
    ASSERT_TRUE(program.runUntil([&] { return !link.programWriteActive; }, 120s));
    EXPECT_EQ(window.text("ProgMessageLb"), "Program written to the controller");
    EXPECT_TRUE(sameTable(simProgram(), written));

    // Word 0x2001 is k=1, which is setValue[0][1]. The read back must carry the simulator's
    // change, not the editor's copy.
    ASSERT_EQ(sim.control("set 0x2001 -32768").substr(0, 2), "ok");
    // The table is cleared so that only the read can refill it.
    table = ProgramData{};
    editor.ReadSBtClick();
    ASSERT_TRUE(program.runUntil([&] { return !link.programReadActive; }, 60s));
    ProgramData expected = written;
    expected.setValue[0][1] = -32768;
    EXPECT_TRUE(sameTable(table, expected));
    // Grid cells show set values in tenths: -32768 is shown as "-3276.8".
    EXPECT_EQ(editor.cell(1, 4), "-3276.8");

    const std::filesystem::path folder = sim.portsDir();
    file = folder / "controller.txt";
    editor.SaveFBtClick();
    table = ProgramData{};
    editor.ReadFBtClick();
    // The messages come in call order, the save's message first.
    EXPECT_EQ(messages, (std::vector<std::string>{"Write to file success", "Load file data success"}));
    EXPECT_TRUE(sameTable(table, expected));
}

INSTANTIATE_TEST_SUITE_P(Modes, ProgramTransferEndToEnd,
                         ::testing::Values(ModeCase{"Ascii", true}, ModeCase{"Rtu", false}),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
