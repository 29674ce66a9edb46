/*
 * Checks the order of read steps the link's scan issues against a simulated controller: the full
 * pass after the version read at each access level, the parameter pass added by a write, a refresh
 * request, a secret-code request or a program read, and the register blocks that status cycles
 * alternate between. Each test drives a LinkHarness or the LinkFixture by ticks and compares the
 * recorded steps, or the request frames sent, with sequences built by concat and stepRange, which
 * includes both ends.
 */
#include "link_fixture.h"

using namespace qlx8;
using namespace qlx8::test_support;

namespace {

// Steps 0 to 6, seven entries: one complete status cycle.
const std::vector<int> kStatusSteps = stepRange(0, 6);

// firstPass is the level's parameter pass. It runs from 50 steps (12 to 61) at levels 0 and 1 down
// to none at level 4.
struct LevelCase {
    int level;
    std::vector<int> firstPass; // after the version read, before the plain status passes
};

class ScanByLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ScanByLevel, ConnectRunsOneFullPassThenTheStatusSteps) {
    sim::ModelConfig config;
    config.level = GetParam().level;
    LinkHarness f(config);
    f.connect();
    f.run(200);
    // The version read (step 81), one status cycle, the level's pass, then three status cycles.
    // For level 3 that is 1 + 7 + 1 + 21 = 30 steps.
    const std::vector<int> expected =
        concat({{81}, kStatusSteps, GetParam().firstPass, kStatusSteps, kStatusSteps, kStatusSteps});
    std::vector<int> steps = f.readSteps();
    ASSERT_GE(steps.size(), expected.size());
    // Only the leading steps are compared. Whatever the scan read after them within the 200 ticks
    // is cut off.
    steps.resize(expected.size());
    EXPECT_EQ(steps, expected);
}

INSTANTIATE_TEST_SUITE_P(Levels, ScanByLevel,
                         ::testing::Values(LevelCase{0, stepRange(12, 61)}, LevelCase{1, stepRange(12, 61)},
                                           LevelCase{2, {12, 41, 42}}, LevelCase{3, {42}}, LevelCase{4, {}}),
                         [](const auto& instance) { return "Level" + std::to_string(instance.param.level); });

// A write made while a parameter pass is under way: the steps the pass read
// before it show old values, so a whole pass must start after its echo.
struct WriteDuringPassCase {
    const char* name;
    int level;
    bool passStartedByAWrite; // else the full pass that follows connecting
    int writeAtStep;
    std::vector<int> pass;
};

class WriteDuringPass : public ::testing::TestWithParam<WriteDuringPassCase> {};

TEST_P(WriteDuringPass, AWholeParameterPassFollowsTheWrite) {
    const WriteDuringPassCase& c = GetParam();
    sim::ModelConfig config;
    config.level = c.level;
    LinkHarness f(config);
    f.connect();
    if (c.passStartedByAWrite) {
        f.run(200);
        // The connect pass must be over, so the pass that is running when the second write comes
        // is the one the 0x10F6 write started.
        ASSERT_FALSE(f.link.refreshPass);
        modbus::queueWrite(f.link, 0x10F6, 4); // channel 3 off
    }
    // Ticks one at a time so the write lands while the chosen step is current. The 400-tick bound
    // lets the assertion below report a step that never came.
    for (int tick = 0; tick < 400 && f.link.iScanStep != c.writeAtStep; ++tick)
        f.run(1);
    ASSERT_EQ(f.link.iScanStep, c.writeAtStep);
    modbus::queueWrite(f.link, 0x1013, 120); // RangeHi4 := 12.0
    f.run(200);

    const std::vector<std::string>& lines = f.events.diagnostics;
    // base() of the reverse iterator points just past the last Write line, so only later lines are
    // parsed. Each of them must end in a space and a step number, or stoi throws.
    const auto write = std::find_if(lines.rbegin(), lines.rend(),
                                    [](const std::string& line) { return line.starts_with("Write"); });
    ASSERT_NE(write, lines.rend());
    std::vector<int> after;
    for (auto line = write.base(); line != lines.end(); ++line)
        after.push_back(std::stoi(line->substr(line->rfind(' ') + 1)));
    const auto passStart = std::find(after.begin(), after.end(), c.pass.front());
    ASSERT_NE(passStart, after.end()) << "no parameter pass after the write";
    ASSERT_GE(after.end() - passStart, static_cast<long>(c.pass.size() + 1));
    // The pass must run whole and then return to status step 0. At level 2 the window from the
    // first 12 is 12, 41, 42, 0.
    EXPECT_EQ(std::vector<int>(passStart, passStart + static_cast<long>(c.pass.size() + 1)),
              concat({c.pass, {0}}));
    EXPECT_FALSE(f.link.refreshPass) << "the scan settles once the pass is done";
}

INSTANTIATE_TEST_SUITE_P(
    Passes, WriteDuringPass,
    ::testing::Values(WriteDuringPassCase{"FullPassAfterConnecting", 0, false, 30, stepRange(12, 48)},
                      WriteDuringPassCase{"PassOfAnEarlierWrite", 0, true, 30, stepRange(12, 48)},
                      WriteDuringPassCase{"FirstStepOfThePass", 0, true, 12, stepRange(12, 48)},
                      WriteDuringPassCase{"LevelTwo", 2, true, 41, {12, 41, 42}},
                      WriteDuringPassCase{"LevelThree", 3, true, 42, {42}}),
    [](const auto& instance) { return std::string(instance.param.name); });

class ScanSchedule : public LinkFixture {
protected:
    // The register and count of each read request, with its step.
    struct Read {
        int step;
        std::uint16_t address;
        int count;
    };
    // Pairs the nth read request sent with the nth recorded step, and skips reads beyond the
    // recorded steps. Characters 3-4 of an ASCII frame hold the function code, so only 03 reads
    // count. The next two four-digit hex fields are the start register and the count.
    std::vector<Read> reads() const {
        std::vector<Read> out;
        const std::vector<int> steps = readSteps();
        std::size_t next = 0;
        for (const std::string& frame : port.sent()) {
            if (frame.substr(3, 2) != "03" || next >= steps.size())
                continue;
            out.push_back({steps[next++],
                           static_cast<std::uint16_t>(std::stoi(frame.substr(5, 4), nullptr, 16)),
                           std::stoi(frame.substr(9, 4), nullptr, 16)});
        }
        return out;
    }
};

TEST_F(ScanSchedule, StatusCyclesAlternateWithTheThreeAlternateBlocks) {
    connect();
    run(300);
    // Steps 1, 4 and 5 of successive status cycles: plain, alternate phase 0,
    // plain, phase 1, plain, phase 2, plain.
    const std::vector<std::array<Read, 3>> expected{
        {{{1, 0x4708, 8}, {4, 0x4630, 8}, {5, 0x481E, 1}}},
        {{{1, 0x4610, 8}, {4, 0x4826, 4}, {5, 0x4618, 8}}},
        {{{1, 0x4708, 8}, {4, 0x4630, 8}, {5, 0x481E, 1}}},
        {{{1, 0x4708, 8}, {4, 0x4826, 4}, {5, 0x10F0, 1}}},
        {{{1, 0x4708, 8}, {4, 0x4630, 8}, {5, 0x481E, 1}}},
        {{{1, 0x4600, 8}, {4, 0x4826, 4}, {5, 0x4608, 8}}},
        {{{1, 0x4708, 8}, {4, 0x4630, 8}, {5, 0x481E, 1}}},
    };
    std::vector<std::array<Read, 3>> cycles;
    std::array<Read, 3> cycle{};
    // A cycle is pushed at step 5 with the last steps 1 and 4 seen. Because the array is reused, a
    // cycle that lacked one of them would repeat the previous cycle's read.
    for (const Read& read : reads()) {
        if (read.step == 1)
            cycle[0] = read;
        else if (read.step == 4)
            cycle[1] = read;
        else if (read.step == 5) {
            cycle[2] = read;
            cycles.push_back(cycle);
        }
    }
    ASSERT_GE(cycles.size(), expected.size());
    for (std::size_t c = 0; c < expected.size(); ++c) {
        for (std::size_t i = 0; i < 3; ++i) {
            // Only the address and count are compared. The expected step serves just to label a
            // failure.
            EXPECT_EQ(cycles[c][i].address, expected[c][i].address)
                << "cycle " << c << " step " << expected[c][i].step;
            EXPECT_EQ(cycles[c][i].count, expected[c][i].count)
                << "cycle " << c << " step " << expected[c][i].step;
        }
    }
}

TEST_F(ScanSchedule, ARefreshRequestAddsOneParameterPassAndAFullScanRequestTheTuneSteps) {
    connect();
    run(120);
    const std::size_t before = readSteps().size();
    link.refreshPass = true;
    run(60);
    const std::vector<int> all = readSteps();
    // Only steps read after the request count. The first 12 among them must start 12 to 48
    // followed by 0, 38 entries.
    const std::vector<int> after(all.begin() + static_cast<long>(before), all.end());
    const auto firstParameter = std::find(after.begin(), after.end(), 12);
    ASSERT_NE(firstParameter, after.end());
    EXPECT_EQ(std::vector<int>(firstParameter, firstParameter + 38), concat({stepRange(12, 48), {0}}));
}

TEST_F(ScanSchedule, SecretCodesAreReadOnlyOnRequest) {
    connect();
    run(120);
    const std::vector<int> early = readSteps();
    // Step 7 opens the secret-code steps, so none may appear before the request.
    EXPECT_EQ(std::count(early.begin(), early.end(), 7), 0);
    link.secretReadRequested = true;
    run(30);
    const std::vector<int> steps = readSteps();
    const auto secret = std::find(steps.begin(), steps.end(), 7);
    ASSERT_NE(secret, steps.end());
    EXPECT_EQ(std::vector<int>(secret, secret + 5), stepRange(7, 11));
    EXPECT_FALSE(link.secretReadRequested);
}

TEST_F(ScanSchedule, ProgramReadRunsStepsSixtyTwoToEightyOnceAndFillsTheTable) {
    // Both tables use eight words per pattern: 0x2000 + 1*8 + 1 = 9 and 0x2080 + 7*8 + 7 = 63.
    // 0xFFF4 read as signed 16 bits gives setValue -12.
    model.poke(0x4668 + 3, 5);      // maxStep of pattern 3
    model.poke(0x2000 + 9, 0xFFF4); // set value of pattern 1 step 1: -1.2
    model.poke(0x2080 + 63, 959);   // execute time of pattern 7 step 7
    connect();
    run(120);
    link.programReadActive = true;
    // A current step of 61 makes 62 the next one. Steps 62 to 80 followed by 0 give 20 entries.
    link.iScanStep = 61;
    run(60);
    const std::vector<int> steps = readSteps();
    const auto first = std::find(steps.begin(), steps.end(), 62);
    ASSERT_NE(first, steps.end());
    EXPECT_EQ(std::vector<int>(first, first + 20), concat({stepRange(62, 80), {0}}));
    EXPECT_EQ(events.programReads, 1);
    EXPECT_EQ(program.maxStep[3], 5);
    EXPECT_EQ(program.setValue[1][1], -12);
    EXPECT_EQ(program.execTime[7][7], 959);
}

TEST_F(ScanSchedule, TheVersionReadShowsMajorDotHexMinor) {
    connect();
    run(2);
    EXPECT_EQ(events.version, "2.20");
    // The high byte is shown in decimal and the low byte as two hex digits, so 0x002A gives
    // "0.2A".
    EXPECT_EQ(modbus::versionText(0x0140), "1.40");
    EXPECT_EQ(modbus::versionText(0x002A), "0.2A");
}

TEST_F(ScanSchedule, ALevelOutsideTheKnownOnesIsScannedAsLevelZero) {
    // The value 7 falls outside levels 0 to 4. The scan then includes step 43, which the level 2
    // and 3 passes above leave out.
    model.store(0x4644, 7);
    connect();
    run(120);
    EXPECT_EQ(link.accessLevel, 0);
    const std::vector<int> steps = readSteps();
    EXPECT_NE(std::find(steps.begin(), steps.end(), 43), steps.end()) << "level 0 reads the tune block";
}

} // namespace
