/*
 * Runs program uploads and reads over the in-memory simulator, with faults placed on chosen words
 * through the port: dropped, damaged or replaced replies. The fixture connects and lets the first
 * scan pass finish before clearing the diagnostics, so the lines counted afterwards come from the
 * transfer and the scan beside it. runUntil watches the link's position and sets a fault once the
 * request before the target is in flight. Each test then checks resends, the single failure
 * report, and that registers or the program table change only as the transfer allows.
 */
#include "link_fixture.h"

#include "modbus/frame_codec.h"

using namespace qlx8;
using namespace qlx8::test_support;
using modbus::ProgramTransfer;
using modbus::TransferFailure;

namespace {

// Builds an ASCII Modbus frame: a colon, the hex body, the check characters lrcOf gives for that
// text, then CR LF.
std::string asciiFrame(const std::string& bodyHex) {
    const std::string text = ":" + bodyHex;
    return text + modbus::lrcOf(text) + "\r\n";
}

// A program read or upload on the in-memory simulator, with faults placed on chosen words.
class ProgramTransferTest : public LinkFixture {
protected:
    void SetUp() override {
        connect();
        run(120);
        events.diagnostics.clear();
    }
    void startUpload() { modbus::startProgramWrite(link); }
    void startRead() { modbus::startProgramRead(link); }
    // Runs until the request in flight is the one for which `reached` holds; the reply to it is
    // already on its way, so a fault set then hits the request after it.
    template <typename Condition>
    void runUntil(Condition reached) {
        for (int i = 0; i < 2000 && !reached(); ++i)
            run(1);
        ASSERT_TRUE(reached());
    }
    std::vector<int> writePositions() const {
        std::vector<int> positions;
        for (const std::string& line : events.diagnostics) {
            if (line.rfind("Write iScanStep = ", 0) == 0)
                positions.push_back(std::stoi(line.substr(18)) - 1);
        }
        return positions;
    }
};

TEST_F(ProgramTransferTest, LostOrBrokenWordsAreSentAgainAndTheUploadEndsOnlyWhenAllAreEchoed) {
    program.setValue[7][7] = -12;
    program.execTime[7][7] = 959;
    startUpload();
    runUntil([&] { return link.programWritePos == 9; });
    port.dropNextReplies(1); // the answer to word 10
    run(40);
    runUntil([&] { return link.programWritePos == 99; });
    port.corruptNextReply(3); // word 100
    runUntil([&] { return !link.programWriteActive; });
    const std::vector<int> positions = writePositions();
    // The 154 writes include the second sends of words 10 and 100.
    ASSERT_EQ(positions.size(), 154u);
    EXPECT_EQ(std::count(positions.begin(), positions.end(), 10), 2);
    EXPECT_EQ(std::count(positions.begin(), positions.end(), 100), 2);
    EXPECT_TRUE(events.writeDone);
    EXPECT_EQ(events.writeProgress, 100);
    EXPECT_TRUE(events.failures.empty());
    // Row 7, column 7 lies at offset 7 × 8 + 7 = 63; -12 is stored as its 16-bit two's complement,
    // 0xFFF4.
    EXPECT_EQ(model.peek(0x2000 + 63), 0xFFF4);
    EXPECT_EQ(model.peek(0x2080 + 63), 959);
}

TEST_F(ProgramTransferTest, ARefusedOrUnansweredWordStopsTheUploadThere) {
    struct Case {
        const char* name;
        int position;
        TransferFailure why;
    };
    const Case cases[] = {{"refused", 30, TransferFailure::Refused},
                          {"no answer", 7, TransferFailure::NoAnswer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second case reuses the fixture after the first stopped the upload, so the recorded
        // outcome is reset before it.
        events.failures.clear();
        events.writeDone = false;
        startUpload();
        // Stops while the word before the target is in flight, so the fault set next lands on the
        // target word's reply.
        runUntil([&] { return link.programWritePos == c.position - 1; });
        if (c.why == TransferFailure::Refused) {
            // The target's own reply is dropped and an exception answer for station 1, function 6,
            // code 2 takes its place.
            port.dropNextReplies(1);
            run(1);
            port.injectInput(asciiFrame("018602"));
        } else {
            // The first send and every retry of the target word go unanswered.
            port.dropNextReplies(1 + modbus::kProgramTries);
        }
        run(400);
        ASSERT_EQ(events.failures.size(), 1u);
        EXPECT_EQ(events.failures[0], (RecordingEvents::Failure{ProgramTransfer::Write, c.position, c.why}));
        EXPECT_FALSE(link.programWriteActive);
        EXPECT_FALSE(events.writeDone) << "a partial upload never reports success";
    }
}

TEST_F(ProgramTransferTest, ALostReadBlockIsAskedAgainAndTheTableChangesOnlyWhenAllArrived) {
    // Offset 9 is row 1, column 1 of the set values, read back below as -12.
    model.poke(0x2000 + 9, 0xFFF4);
    model.poke(0x2080 + 63, 959);
    startRead();
    runUntil([&] { return link.iScanStep == 66; });
    port.dropNextReplies(1); // block 67
    run(40);
    EXPECT_EQ(program.setValue[1][1], 0) << "the table waits for the whole read";
    runUntil([&] { return !link.programReadActive; });
    const std::vector<int> steps = readSteps();
    const auto first = std::find(steps.begin(), steps.end(), 62);
    ASSERT_NE(first, steps.end());
    // Steps 62 to 80 in order, with the lost block 67 asked again right after it.
    std::vector<int> expected = concat({stepRange(62, 67), stepRange(67, 80)});
    EXPECT_EQ(std::vector<int>(first, first + 20), expected);
    EXPECT_EQ(events.programReads, 1);
    EXPECT_EQ(program.setValue[1][1], -12);
    EXPECT_EQ(program.execTime[7][7], 959);
}

TEST_F(ProgramTransferTest, AReadThatCannotFinishStopsAndLeavesTheTable) {
    model.poke(0x2000, 55);
    startRead();
    runUntil([&] { return link.iScanStep == 69; });
    // The fault hits step 70 and every retry of it, which is the position reported; the last
    // block, step 80, is never asked for.
    port.dropNextReplies(1 + modbus::kProgramTries);
    run(400);
    ASSERT_EQ(events.failures.size(), 1u);
    EXPECT_EQ(events.failures[0],
              (RecordingEvents::Failure{ProgramTransfer::Read, 70, TransferFailure::NoAnswer}));
    EXPECT_FALSE(link.programReadActive);
    EXPECT_EQ(events.programReads, 0);
    // Register 0x2000 holds 55, yet the table keeps 0.
    EXPECT_EQ(program.setValue[0][0], 0);
    const std::vector<int> steps = readSteps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), 80), 0);
}

} // namespace
