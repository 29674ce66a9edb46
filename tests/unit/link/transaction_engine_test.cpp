#include "link_fixture.h"

#include "modbus/frame_codec.h"

using namespace qlx8;
using namespace qlx8::test_support;

namespace {

// An ASCII frame of the given body bytes (hex text), with its LRC.
std::string asciiFrame(const std::string& bodyHex) {
    const std::string text = ":" + bodyHex;
    return text + modbus::lrcOf(text) + "\r\n";
}

class Engine : public LinkFixture {
protected:
    // Connects and lets the first full pass finish, so the scan runs steps 0 to 6.
    void connectAndSettle() {
        connect();
        run(120);
        events.diagnostics.clear();
    }
    // Writes sent so far, as (register, value).
    std::vector<std::pair<int, int>> writesSent() const {
        std::vector<std::pair<int, int>> writes;
        for (const std::string& frame : port.sent()) {
            const std::string ascii = frame[0] == ':' ? frame : std::string();
            if (ascii.size() > 13 && ascii.substr(3, 2) == "06")
                writes.emplace_back(std::stoi(ascii.substr(5, 4), nullptr, 16),
                                    std::stoi(ascii.substr(9, 4), nullptr, 16));
        }
        return writes;
    }
    bool diagnosticStartsWith(const std::string& prefix) const {
        return std::any_of(events.diagnostics.begin(), events.diagnostics.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
};

TEST_F(Engine, FirstTimer1TickSendsTheVersionReadAndSlowsTheTimer) {
    connect();
    ASSERT_EQ(port.sent().size(), 1u);
    EXPECT_EQ(port.sent()[0], ":010347F10001C3\r\n");
    EXPECT_EQ(timer1.every, std::chrono::milliseconds(500));
    EXPECT_FALSE(link.firstPollPending);
}

TEST_F(Engine, RtuRequestsAndAnswersRunTheSameScan) {
    settings.mode = modbus::Mode::Rtu;
    model.poke(0x4820, 0x0100 | (2 << 4) | (1 << 2) | 2 | 1); // the controller answers RTU
    connect();
    run(120);
    ASSERT_FALSE(port.sent().empty());
    EXPECT_EQ(port.sent()[0], modbus::asciiToRtu(":010347F10001C3\r\n"));
    EXPECT_EQ(events.version, "2.20");
    const std::vector<int> steps = readSteps();
    EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 9), concat({{81}, stepRange(0, 6), {12}}));
}

TEST_F(Engine, AsciiTimeoutShowsTheRequestPausesAndMovesOnToTheNextRead) {
    connectAndSettle();
    run(3);
    // A reply is always already on its way for the request in flight: the
    // drop takes the next one.
    port.dropNextReplies(1);
    run(1);
    const std::size_t sentBefore = port.sent().size();
    // Nothing arrives; 36 ticks later the time-out shows what was asked.
    for (int i = 0; i < 35; ++i)
        port.advance(1);
    EXPECT_EQ(port.sent().size(), sentBefore);
    port.advance(2);
    ASSERT_TRUE(timer2.on);
    EXPECT_EQ(link.linkStatus, 14);
    const std::string& lastLine = events.diagnostics.back();
    EXPECT_EQ(lastLine.rfind("Timeout error:01", 0), 0u) << lastLine;
    const std::vector<int> before = readSteps();
    engine.Timer2Tick();
    EXPECT_FALSE(timer2.on);
    const std::vector<int> after = readSteps();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), (before.back() + 1) % 7) << "the timed-out read is not repeated";
    engine.Timer1Tick();
    engine.Timer1Tick();
    EXPECT_EQ(events.lamp, link.blinkCounter % 2 == 1 ? modbus::LampColor::Red : modbus::LampColor::Grey);
}

TEST_F(Engine, RtuSilenceEndsTheTransactionWithoutAPause) {
    settings.mode = modbus::Mode::Rtu;
    model.poke(0x4820, 0x0100 | (2 << 4) | (1 << 2) | 2 | 1);
    connectAndSettle();
    port.dropNextReplies(1);
    run(4);
    EXPECT_FALSE(timer2.on);
    EXPECT_EQ(link.linkStatus, 0);
    EXPECT_FALSE(diagnosticStartsWith("Timeout error"));
    EXPECT_EQ(engine.counters().timeouts, 1) << "silence is a missing answer";
    EXPECT_EQ(engine.counters().badFrames, 0);
    EXPECT_GE(readSteps().size(), 3u) << "the scan went on";
}

TEST_F(Engine, WritesGoOutBeforeTheNextReadAndAreReadBack) {
    connectAndSettle();
    modbus::queueWrite(link, 0x1018, 0xFF83);
    run(2);
    ASSERT_EQ(writesSent(), (std::vector<std::pair<int, int>>{{0x1018, 0xFF83}}));
    EXPECT_EQ(model.peek(0x4718), 0xFF83);
    EXPECT_FALSE(link.writePending);
    run(60);
    const std::vector<int> steps = readSteps();
    EXPECT_NE(std::find(steps.begin(), steps.end(), 18), steps.end()) << "a parameter pass follows the write";
}

TEST_F(Engine, EditsToDifferentRegistersAllGoOutInOrderAndASecondEditReplacesTheFirst) {
    connectAndSettle();
    modbus::queueWrite(link, 0x1028, 100); // PB1
    modbus::queueWrite(link, 0x1030, 240); // TI1
    modbus::queueWrite(link, 0x1028, 150); // PB1 again, before it went out
    run(8);
    EXPECT_EQ(writesSent(), (std::vector<std::pair<int, int>>{{0x1028, 150}, {0x1030, 240}}));
    EXPECT_EQ(model.peek(0x4728), 150);
    EXPECT_EQ(model.peek(0x4730), 240);
}

TEST_F(Engine, AWriteWhoseEchoIsLostIsSentAgain) {
    connectAndSettle();
    modbus::queueWrite(link, 0x1030, 60);
    port.dropNextReplies(1);
    run(45);
    EXPECT_EQ(writesSent(), (std::vector<std::pair<int, int>>{{0x1030, 60}, {0x1030, 60}}));
    EXPECT_FALSE(link.writePending);
}

TEST_F(Engine, AnExceptionToAReadKeepsTheWriteQueuedMeanwhile) {
    connectAndSettle();
    port.dropNextReplies(1);
    run(1); // a read is now in flight that only the exception will answer
    port.injectInput(asciiFrame("018302"));
    modbus::queueWrite(link, 0x1030, 77);
    run(3);
    EXPECT_EQ(writesSent(), (std::vector<std::pair<int, int>>{{0x1030, 77}}));
    EXPECT_EQ(model.peek(0x4730), 77);
}

TEST_F(Engine, ARefusedWriteIsDroppedAndTheOthersStillGoOut) {
    connectAndSettle();
    modbus::queueWrite(link, 0x1030, 5);
    modbus::queueWrite(link, 0x1038, 6);
    port.dropNextReplies(1);
    port.injectInput(asciiFrame("018602"), 2);
    run(6);
    EXPECT_EQ(writesSent(), (std::vector<std::pair<int, int>>{{0x1030, 5}, {0x1038, 6}}));
    EXPECT_EQ(model.peek(0x4738), 6);
    EXPECT_TRUE(link.refreshPass);
}

TEST_F(Engine, AStrayAnswerIsNeverDecodedAsTheCurrentStep) {
    connectAndSettle();
    port.dropNextReplies(1);
    run(1);
    const std::size_t decodedBefore = events.decoded.size();
    // A well-formed answer of one register arrives where more were asked for.
    port.injectInput(asciiFrame("0103020063"));
    run(1);
    for (std::size_t i = decodedBefore; i < events.decoded.size(); ++i)
        EXPECT_NE(events.decoded[i].words, std::vector<std::uint16_t>{0x63});
    EXPECT_GE(engine.counters().badFrames, 1);
}

TEST_F(Engine, AChatteringLineDoesNotStallThePolling) {
    connectAndSettle();
    port.dropNextReplies(1);
    run(1);
    port.injectInput(std::string(600, 'A'));
    const std::size_t readsBefore = readSteps().size();
    run(2);
    EXPECT_GT(readSteps().size(), readsBefore) << "the scan moved on well before the 36-tick time-out";
    EXPECT_FALSE(timer2.on);
}

TEST_F(Engine, ProgramUploadSendsAllWordsAndResendsALostOne) {
    program.maxStep[0] = 3;
    program.setValue[0][0] = -12;
    program.execTime[7][7] = 959;
    connectAndSettle();
    link.programWriteActive = true;
    link.programWritePos = 0;
    link.writePending = true;
    run(20);
    port.dropNextReplies(1);
    run(250);
    const auto writes = writesSent();
    ASSERT_EQ(writes.size(), 153u) << "152 words and the one whose echo was lost";
    EXPECT_EQ(writes.front(), std::make_pair(0x4668, 3));
    EXPECT_EQ(writes.back(), std::make_pair(0x46FF, 959));
    EXPECT_EQ(model.peek(0x2000), 0xFFF4);
    EXPECT_TRUE(events.writeDone);
    EXPECT_EQ(events.writeProgress, 100);
    EXPECT_FALSE(link.programWriteActive);
}

TEST_F(Engine, SettingsWordEchoAppliesTheSettingsAndDisconnects) {
    connectAndSettle();
    link.settingsWord = 421;
    link.settingsWordPending = true;
    link.writePending = true;
    run(2);
    EXPECT_EQ(writesSent(), (std::vector<std::pair<int, int>>{{0x4820, 421}}));
    EXPECT_EQ(events.settingsAcks, 1);
    EXPECT_EQ(events.disconnects, 1);
    EXPECT_TRUE(link.closeResetPending);
}

TEST_F(Engine, PairWritesGoOutFirstThenSecondThenTheSecretCodesAreRead) {
    connectAndSettle();
    link.pairWriteActive = true;
    link.pairFirstPending = true;
    link.pairFirstAddress = 0x4642;
    link.pairFirstValue = 2;
    modbus::queueWrite(link, 0x4643, 1234);
    run(12);
    const auto writes = writesSent();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], std::make_pair(0x4642, 2));
    EXPECT_EQ(writes[1], std::make_pair(0x4643, 1234));
    EXPECT_FALSE(link.pairWriteActive);
    const std::vector<int> steps = readSteps();
    EXPECT_NE(std::find(steps.begin(), steps.end(), 11), steps.end());
}

TEST_F(Engine, APairWriteEndingDuringASecretReadIsFollowedByAWholeSecretRead) {
    connectAndSettle();
    ASSERT_TRUE(model.poke(0x4643, 1)); // codes unlocked: the controller takes a change entry
    link.secretReadRequested = true;
    for (int i = 0; i < 200 && link.iScanStep != 9; ++i)
        run(1);
    ASSERT_EQ(link.iScanStep, 9) << "the read of step 9 is in flight";
    events.decoded.clear();
    link.pairWriteActive = true;
    link.pairFirstPending = true;
    link.pairFirstAddress = 0x4640;
    link.pairFirstValue = 0;
    modbus::queueWrite(link, 0x4641, 4321);
    run(40);
    const auto dialogue =
        std::find_if(events.decoded.begin(), events.decoded.end(), [](const auto& d) { return d.step == 8; });
    ASSERT_NE(dialogue, events.decoded.end()) << "the controller's answer to the entry is read";
    EXPECT_EQ(dialogue->words.front(), 2);
}

TEST_F(Engine, TuneWritesArePrecededByTheUnlockWrite) {
    connectAndSettle();
    link.tuneMode = true;
    link.pairFirstPending = true;
    modbus::queueWrite(link, 0x4808, 5);
    run(4);
    const auto writes = writesSent();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], std::make_pair(0x47F1, 0x5A3C));
    EXPECT_EQ(writes[1], std::make_pair(0x4808, 5));
}

TEST_F(Engine, AKeyedWriteMadeWhileAnEchoIsOnItsWayStillGetsItsKey) {
    connectAndSettle();
    link.tuneMode = true;
    link.pairFirstPending = true;
    modbus::queueWrite(link, 0x4811, 5);
    for (int i = 0; i < 20 && writesSent().size() < 2; ++i)
        run(1);
    ASSERT_EQ(writesSent().size(), 2u);
    ASSERT_TRUE(link.awaitingResponse) << "the calibration write's echo is on its way";
    link.pairFirstPending = true; // a tune command is clicked now
    modbus::queueWrite(link, 0x4808, 14);
    run(10);
    const std::vector<std::pair<int, int>> expected{
        {0x47F1, 0x5A3C}, {0x4811, 5}, {0x47F1, 0x5A3C}, {0x4808, 14}};
    EXPECT_EQ(writesSent(), expected);
    EXPECT_EQ(model.peek(0x4808), 14);
}

TEST_F(Engine, NothingIsSentWhileDisconnectedAndLateBytesAreIgnored) {
    connectAndSettle();
    link.connected = false;
    const std::size_t sent = port.sent().size();
    run(50);
    EXPECT_LE(port.sent().size(), sent);
    port.injectInput(asciiFrame("0103020063"));
    run(2);
    EXPECT_EQ(port.sent().size(), sent);
}

} // namespace
