#include "link_fixture.h"

#include "modbus/frame_codec.h"
#include "traffic/link_log.h"
#include "traffic/traffic_log.h"

#include <sstream>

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
    link.linkStatus = 14;                                     // an ASCII time-out before the switch to RTU
    connect();
    run(120);
    ASSERT_FALSE(port.sent().empty());
    EXPECT_EQ(port.sent()[0], modbus::asciiToRtu(":010347F10001C3\r\n"));
    EXPECT_EQ(events.version, "2.20");
    EXPECT_EQ(link.linkStatus, 0) << "an answer turns the connection lamp green in RTU as well";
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
    EXPECT_EQ(readSteps().size(), before.size()) << "the line is held for the late-answer guard";
    for (int i = 0; i < 25 && readSteps().size() == before.size(); ++i)
        port.advance(1);
    const std::vector<int> after = readSteps();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), (before.back() + 1) % 7) << "the timed-out read is not repeated";
    engine.Timer1Tick();
    engine.Timer1Tick();
    EXPECT_EQ(events.lamp, link.blinkCounter % 2 == 1 ? modbus::LampColor::Red : modbus::LampColor::Grey);
}

// Disconnect (or Disconnect and Connect again) during the pause after an
// ASCII time-out: the pause's end sends nothing; a new connection's first
// poll starts its scan.
TEST_F(Engine, APauseThatOutlivesItsConnectionSendsNothing) {
    for (const bool reconnected : {false, true}) {
        SCOPED_TRACE(reconnected ? "reconnected" : "disconnected");
        connectAndSettle();
        port.dropNextReplies(1);
        port.advance(40);
        ASSERT_TRUE(timer2.on);
        port.injectInput("late", 0);
        port.advance(1);
        port.setOpen(false);
        link.connected = false;
        if (reconnected) {
            port.setOpen(true);
            link.connected = true;
            link.firstPollPending = true;
        }
        const std::size_t sent = port.sent().size();
        EXPECT_NO_THROW(engine.Timer2Tick());
        port.advance(40);
        EXPECT_EQ(port.sent().size(), sent);
        link.connected = true;
        link.firstPollPending = false;
        port.setOpen(true);
    }
}

TEST_F(Engine, RtuSilenceEndsTheTransactionWithoutAPause) {
    settings.mode = modbus::Mode::Rtu;
    model.poke(0x4820, 0x0100 | (2 << 4) | (1 << 2) | 2 | 1);
    connectAndSettle();
    port.dropNextReplies(1);
    run(30);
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
    run(70);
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

// A refused write to the function items register is dropped and asks for a full pass; a refused
// write anywhere else (the tune commands' register as well) is dropped and starts the scan over.
TEST(EngineRefusal, ARefusedFunctionItemsWriteAsksForAFullPass) {
    struct Case {
        std::uint16_t reg;
        bool fullPass;
    };
    for (const Case c : {Case{0x4824, true}, Case{0x4808, false}, Case{0x1030, false}}) {
        LinkHarness h;
        h.connect();
        h.run(120);
        h.link.fullScan = false;
        modbus::queueWrite(h.link, c.reg, 4);
        h.port.dropNextReplies(1);
        h.port.injectInput(asciiFrame("018602"), 2);
        h.run(2);
        EXPECT_TRUE(h.link.writes.empty()) << c.reg;
        EXPECT_EQ(h.link.fullScan, c.fullPass) << c.reg;
    }
}

std::size_t linesStartingWith(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

// The traffic monitor and the link's diagnostic log watch at once, each told of every transaction;
// with one gone the other is still told.
TEST_F(Engine, EveryObserverIsToldOfEveryTransaction) {
    traffic::TrafficLog monitor;
    std::ostringstream text;
    traffic::LinkLog log(text);
    engine.addObserver(&monitor);
    engine.addObserver(&log);
    engine.addObserver(&log);
    connectAndSettle();
    const int requests = monitor.counters().requests;
    ASSERT_GT(requests, 10);
    EXPECT_EQ(linesStartingWith(text.str(), "qlx8 link: sent :01"), static_cast<std::size_t>(requests));
    EXPECT_EQ(linesStartingWith(text.str(), "qlx8 link: answer after "),
              static_cast<std::size_t>(monitor.counters().answers));

    engine.removeObserver(&monitor);
    run(10);
    EXPECT_EQ(monitor.counters().requests, requests);
    EXPECT_GT(linesStartingWith(text.str(), "qlx8 link: sent :01"), static_cast<std::size_t>(requests));
    engine.removeObserver(&log);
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

// A new station address applies from the next request: the answer to the request already on
// the wire comes from the station it went to and is taken, not counted as a bad frame.
TEST_F(Engine, AnAddressChangedWhileARequestIsOnTheWireAppliesFromTheNextRequest) {
    connectAndSettle();
    ASSERT_TRUE(link.line.phase == modbus::LinePhase::Awaiting);
    const modbus::LinkCounters before = engine.counters();
    const std::size_t sentBefore = port.sent().size();
    settings.stationAddress = 2;
    for (int tick = 0; tick < 50 && port.sent().size() == sentBefore; ++tick)
        run(1);
    ASSERT_GT(port.sent().size(), sentBefore);
    EXPECT_EQ(engine.counters().answers, before.answers + 1);
    EXPECT_EQ(engine.counters().badFrames, before.badFrames);
    EXPECT_EQ(port.sent()[sentBefore].substr(0, 3), ":02");
}

// "Read Setting" moves the scan step while another read is on the wire: that
// read's answer is still decoded as its own step, and the program read follows.
TEST_F(Engine, AnAnswerIsDecodedByTheStepOfItsRequestWhenTheStepMovedMeanwhile) {
    connectAndSettle();
    run(2);
    const std::vector<int> steps = readSteps();
    ASSERT_FALSE(steps.empty());
    const int stepOnTheWire = steps.back();
    const std::size_t decodedBefore = events.decoded.size();
    modbus::startProgramRead(link);
    run(1);
    ASSERT_GT(events.decoded.size(), decodedBefore);
    EXPECT_EQ(events.decoded[decodedBefore].step, stepOnTheWire);
    EXPECT_EQ(readSteps().at(steps.size()), modbus::kFirstProgramStep);
}

// A parameter read whose answer is lost is asked again, a few times at most, so
// one lost frame does not leave its fields showing older values.
TEST_F(Engine, ALostParameterReadIsAskedAgainAFewTimesAtMost) {
    constexpr int kStep = 20;
    const struct {
        int lostAnswers;
        int timesAsked;
    } cases[] = {{1, 2}, {2, 3}, {3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lostAnswers);
        connect();
        while (readSteps().empty() || readSteps().back() != kStep - 1)
            run(1);
        port.dropNextReplies(c.lostAnswers);
        events.diagnostics.clear();
        run(300);
        const std::vector<int> steps = readSteps();
        ASSERT_GT(steps.size(), static_cast<std::size_t>(c.timesAsked));
        EXPECT_EQ(std::count(steps.begin(), steps.begin() + c.timesAsked + 1, kStep), c.timesAsked);
        EXPECT_EQ(steps[static_cast<std::size_t>(c.timesAsked)], kStep + 1);
        link.connected = false;
    }
}

// Noise too long for any answer is a bad frame: the scan goes on once the
// answer it cut short can no longer come (a time-out and its pause after the
// noise) and the line is quiet again; noise that never stops does not hold it
// up for ever either.
TEST_F(Engine, AChatteringLineDoesNotStallThePolling) {
    const struct {
        const char* name;
        int bursts; // of 600 bytes, one per tick
    } cases[] = {{"burst", 1}, {"endless", 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectAndSettle();
        port.dropNextReplies(1);
        run(1);
        const std::size_t readsBefore = readSteps().size();
        for (int i = 0; i < c.bursts; ++i)
            port.injectInput(std::string(600, 'A'), static_cast<std::uint32_t>(i));
        run(c.bursts + 100);
        EXPECT_GT(readSteps().size(), readsBefore) << "the scan moved on";
        EXPECT_FALSE(timer2.on);
        EXPECT_EQ(engine.counters().timeouts, 0);
        link.connected = false;
        run(2);
    }
}

// Noise far longer than any frame arrives at once: the engine stops reading at the longest frame, and
// the rest must not be read as the start of the next answers.
TEST_F(Engine, WhatIsLeftOfAnOverlongFrameIsThrownAwayWithIt) {
    for (const modbus::Mode mode : {modbus::Mode::Ascii, modbus::Mode::Rtu}) {
        SCOPED_TRACE(mode == modbus::Mode::Rtu ? "RTU" : "ASCII");
        settings.mode = mode;
        model.poke(0x4820, mode == modbus::Mode::Rtu ? 0x0100 | (2 << 4) | (1 << 2) | 2 | 1 : 421);
        connectAndSettle();
        engine.resetCounters();
        port.dropNextReplies(1);
        run(1);
        const std::size_t decodedBefore = events.decoded.size();
        port.injectInput(std::string(5000, 'A'));
        run(150);
        EXPECT_EQ(engine.counters().badFrames, 1) << engine.counters().lastError;
        EXPECT_EQ(engine.counters().timeouts, 0) << engine.counters().lastError;
        EXPECT_GT(events.decoded.size(), decodedBefore + 7) << "the scan went on";
        link.connected = false;
        run(2);
    }
}

struct LateAnswerCase {
    const char* name;
    modbus::Mode mode;
    bool dropped; // else the answer comes corrupted, and the real one later
};

class LateAnswer : public Engine, public ::testing::WithParamInterface<LateAnswerCase> {};

// A read goes unanswered or is answered with a bad frame, and an answer of the
// same size turns up while the next read would be in flight: it must not be
// decoded as that read's answer. Steps 0 and 1 both read eight registers.
TEST_P(LateAnswer, IsThrownAwayBeforeTheNextRequestGoesOut) {
    const LateAnswerCase& c = GetParam();
    settings.mode = c.mode;
    if (c.mode == modbus::Mode::Rtu)
        model.poke(0x4820, 0x0100 | (2 << 4) | (1 << 2) | 2 | 1);
    connectAndSettle();
    for (int i = 0; i < 20 && (readSteps().empty() || readSteps().back() != 6); ++i)
        run(1);
    ASSERT_EQ(readSteps().back(), 6) << "the answer to step 6 is on its way";
    if (c.dropped)
        port.dropNextReplies(1);
    else
        port.corruptNextReply(5);
    std::string words;
    for (int i = 0; i < 8; ++i)
        words += "7777";
    const std::string late = asciiFrame("010310" + words);
    // Step 0 goes out on the next tick; its late answer comes three ticks after.
    port.injectInput(c.mode == modbus::Mode::Ascii ? late : modbus::asciiToRtu(late), 4);
    run(80);

    const std::vector<std::uint16_t> lateWords(8, 0x7777);
    for (const auto& decoded : events.decoded)
        EXPECT_NE(decoded.words, lateWords) << "decoded as step " << decoded.step;
    EXPECT_EQ(engine.counters().timeouts + engine.counters().badFrames, 1) << engine.counters().lastError;
    EXPECT_GT(events.decoded.size(), 7U) << "the scan went on";
}

INSTANTIATE_TEST_SUITE_P(Cases, LateAnswer,
                         ::testing::Values(LateAnswerCase{"RtuAfterATimeOut", modbus::Mode::Rtu, true},
                                           LateAnswerCase{"RtuAfterABadFrame", modbus::Mode::Rtu, false},
                                           LateAnswerCase{"AsciiAfterABadFrame", modbus::Mode::Ascii, false}),
                         [](const auto& instance) { return std::string(instance.param.name); });

struct CutShortCase {
    const char* name;
    modbus::Mode mode;
    std::string foreign; // what arrives one tick after the request, ending its transaction as a bad frame
    std::uint32_t answerDelay; // the real answer's, in ticks from the request: past its time-out
};

class CutShort : public Engine, public ::testing::WithParamInterface<CutShortCase> {};

// A foreign frame or noise ends a read's transaction early while the read's own answer is still to
// come, later than its time-out but no later than a plain time-out and its pause would have waited.
// Steps 0 and 1 both read eight registers: the answer to step 0 must not be decoded as step 1.
TEST_P(CutShort, TheLateAnswerToTheReadIsNotTakenForTheNextOne) {
    const CutShortCase& c = GetParam();
    settings.mode = c.mode;
    if (c.mode == modbus::Mode::Rtu)
        model.poke(0x4820, 0x0100 | (2 << 4) | (1 << 2) | 2 | 1);
    connectAndSettle();
    const auto wordsOf = [&](const modbus::ReadBlock& block) {
        std::vector<std::uint16_t> words;
        for (int i = 0; i < block.count; ++i)
            words.push_back(*model.peek(static_cast<std::uint16_t>(block.address + i)));
        return words;
    };
    const auto blockWords = [&](int step) {
        return wordsOf(modbus::readBlockOf(
            step, {link.channelCount, link.alternateCycle, link.alternatePhase, link.accessLevel}));
    };
    ASSERT_NE(blockWords(0), blockWords(1));
    ASSERT_EQ(blockWords(0).size(), blockWords(1).size());
    for (int i = 0; i < 20 && (readSteps().empty() || readSteps().back() != 6); ++i)
        run(1);
    ASSERT_EQ(readSteps().back(), 6) << "step 0 goes out on the next tick";
    const std::size_t decodedBefore = events.decoded.size() + 1;
    port.delayNextReply(c.answerDelay);
    port.injectInput(c.foreign, 2);
    run(150);

    ASSERT_GT(events.decoded.size(), decodedBefore + 7) << "the scan went on";
    for (std::size_t i = decodedBefore; i < events.decoded.size(); ++i)
        EXPECT_EQ(events.decoded[i].words, wordsOf(events.decoded[i].block))
            << "decode " << i - decodedBefore << " of step " << events.decoded[i].step;
    EXPECT_EQ(engine.counters().badFrames, 1) << engine.counters().lastError;
    EXPECT_EQ(engine.counters().timeouts, 0) << engine.counters().lastError;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutShort,
    ::testing::Values(CutShortCase{"AsciiForeignFrameSoonAfterTheTimeOut", modbus::Mode::Ascii,
                                   asciiFrame("0203020220"), 40},
                      CutShortCase{"AsciiForeignFrameAtTheEndOfThePause", modbus::Mode::Ascii,
                                   asciiFrame("0203020220"), 54},
                      CutShortCase{"AsciiNoiseWithALineEnd", modbus::Mode::Ascii, "#\x01@\r\n", 45},
                      CutShortCase{"RtuForeignFrame", modbus::Mode::Rtu,
                                   modbus::asciiToRtu(asciiFrame("0203020220")), 4},
                      CutShortCase{"RtuNoise", modbus::Mode::Rtu, "\x55\x55\x55\x55", 4}),
    [](const auto& instance) { return std::string(instance.param.name); });

struct PromptAnswerCase {
    const char* name;
    std::uint32_t baud;
    int baudIndex;
    std::uint32_t answerTicks; // after the request was queued
};

class PromptAnswer : public Engine, public ::testing::WithParamInterface<PromptAnswerCase> {};

// The answer's time-out counts from when the request has left the wire (and
// an adapter has passed the answer on), not from when it was queued: an RTU
// answer that comes a whole time-out after queuing is still in time.
TEST_P(PromptAnswer, IsInTimeAtAnyBaud) {
    const PromptAnswerCase& c = GetParam();
    settings.mode = modbus::Mode::Rtu;
    settings.baudIndex = c.baudIndex;
    port.setBaud(c.baud);
    port.setParity(serial::Parity::Even);
    model.poke(0x4820, 0x0100 | (2 << 4) | (1 << 2) | 2 | 1);
    connectAndSettle();
    for (int i = 0; i < 30; ++i) {
        port.delayNextReply(c.answerTicks);
        port.advance(1);
    }
    EXPECT_EQ(engine.counters().timeouts, 0) << engine.counters().lastError;
    EXPECT_EQ(engine.counters().badFrames, 0) << engine.counters().lastError;
    EXPECT_GE(events.decoded.size(), 7U);
}

INSTANTIATE_TEST_SUITE_P(Cases, PromptAnswer,
                         ::testing::Values(PromptAnswerCase{"At2400", 2400, 0, 3},
                                           PromptAnswerCase{"At9600", 9600, 2, 2},
                                           PromptAnswerCase{"At115200", 115200, 6, 2}),
                         [](const auto& instance) { return std::string(instance.param.name); });

struct FrameGapCase {
    const char* name;
    modbus::Mode mode;
    std::uint32_t baud;
    int baudIndex;
    std::uint16_t dataBits;
    std::chrono::microseconds gap;
};

class FrameGap : public Engine, public ::testing::WithParamInterface<FrameGapCase> {};

// Every request asks the port for the silence its frame needs after the last byte received:
// 3.5 characters in RTU (8E1: 11 bits each), fixed above 19200 bps, none in ASCII.
TEST_P(FrameGap, EachRequestKeepsTheSilenceOfItsMode) {
    const FrameGapCase& c = GetParam();
    settings.mode = c.mode;
    settings.baudIndex = c.baudIndex;
    port.setBaud(c.baud);
    port.setParity(serial::Parity::Even);
    port.setDataBits(c.dataBits);
    port.setFrameGap(std::chrono::seconds(1));
    connect();
    ASSERT_EQ(port.sent().size(), 1U);
    EXPECT_EQ(port.frameGap(), c.gap);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameGap,
    ::testing::Values(
        FrameGapCase{"Rtu9600", modbus::Mode::Rtu, 9600, 2, 8, std::chrono::microseconds(4011)},
        FrameGapCase{"Rtu19200", modbus::Mode::Rtu, 19200, 3, 8, std::chrono::microseconds(2006)},
        FrameGapCase{"Rtu115200", modbus::Mode::Rtu, 115200, 6, 8, std::chrono::microseconds(1750)},
        FrameGapCase{"Ascii9600", modbus::Mode::Ascii, 9600, 2, 7, std::chrono::microseconds(0)},
        FrameGapCase{"Tcp9600", modbus::Mode::Tcp, 9600, 2, 8, std::chrono::microseconds(0)}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Engine, ProgramUploadSendsAllWordsAndResendsALostOne) {
    program.maxStep[0] = 3;
    program.setValue[0][0] = -12;
    program.execTime[7][7] = 959;
    connectAndSettle();
    modbus::startProgramWrite(link);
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
    modbus::queueSettingsWord(link, 421);
    run(2);
    EXPECT_EQ(writesSent(), (std::vector<std::pair<int, int>>{{0x4820, 421}}));
    EXPECT_EQ(events.settingsAcks, 1);
    EXPECT_EQ(events.disconnects, 1);
    EXPECT_TRUE(link.closeResetPending);
}

// The second write of a pair follows the first's echo, whatever edits wait
// or are on the wire when the pair starts; those go out in their turn.
// A settings word the controller refuses (station 0 names none) is sent once, reported and dropped;
// the link stays up and the scan goes on.
TEST_F(Engine, ARefusedSettingsWordIsDroppedAndReported) {
    connectAndSettle();
    modbus::queueSettingsWord(link, 0x0000 | (2 << 4) | (1 << 2) | 1);
    const std::size_t decodedBefore = events.decoded.size();
    run(20);
    EXPECT_EQ(writesSent(), (std::vector<std::pair<int, int>>{{0x4820, link.settingsWord}}));
    EXPECT_FALSE(link.settingsWordPending);
    EXPECT_EQ(events.settingsAcks, 0);
    EXPECT_EQ(events.disconnects, 0);
    EXPECT_EQ(engine.counters().lastError.rfind("the controller refused", 0), 0U)
        << engine.counters().lastError;
    EXPECT_GT(events.decoded.size(), decodedBefore + 5) << "the scan went on";
}

TEST_F(Engine, PairWritesGoOutFirstThenSecondThenTheSecretCodesAreRead) {
    using Writes = std::vector<std::pair<int, int>>;
    const struct {
        const char* name;
        int editsWaiting;
        bool editOnTheWire;
        Writes expected;
    } cases[] = {
        {"alone", 0, false, {{0x4642, 2}, {0x4643, 1234}}},
        {"editsWaiting", 2, false, {{0x4642, 2}, {0x4643, 1234}, {0x1030, 60}, {0x1038, 61}}},
        {"editOnTheWire", 1, true, {{0x1030, 60}, {0x4642, 2}, {0x4643, 1234}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectAndSettle();
        const std::size_t sentBefore = writesSent().size();
        for (int i = 0; i < c.editsWaiting; ++i)
            modbus::queueWrite(link, static_cast<std::uint16_t>(0x1030 + 8 * i),
                               static_cast<std::uint16_t>(60 + i));
        if (c.editOnTheWire)
            run(1);
        modbus::queuePairWrite(link, {0x4642, 2}, {0x4643, 1234});
        run(12);
        const Writes all = writesSent();
        EXPECT_EQ(Writes(all.begin() + static_cast<std::ptrdiff_t>(sentBefore), all.end()), c.expected);
        EXPECT_FALSE(link.pairWriteActive);
        const std::vector<int> steps = readSteps();
        EXPECT_NE(std::find(steps.begin(), steps.end(), 11), steps.end());
        link.secretReadRequested = false;
        link.connected = false;
        run(2);
    }
}

TEST_F(Engine, APairWriteEndingDuringASecretReadIsFollowedByAWholeSecretRead) {
    connectAndSettle();
    ASSERT_TRUE(model.poke(0x4643, 1)); // codes unlocked: the controller takes a change entry
    link.secretReadRequested = true;
    for (int i = 0; i < 200 && link.iScanStep != 9; ++i)
        run(1);
    ASSERT_EQ(link.iScanStep, 9) << "the read of step 9 is in flight";
    events.decoded.clear();
    modbus::queuePairWrite(link, {0x4640, 0}, {0x4641, 4321});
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
    ASSERT_TRUE(link.line.phase == modbus::LinePhase::Awaiting)
        << "the calibration write's echo is on its way";
    link.pairFirstPending = true; // a tune command is clicked now
    modbus::queueWrite(link, 0x4808, 14);
    run(10);
    const std::vector<std::pair<int, int>> expected{
        {0x47F1, 0x5A3C}, {0x4811, 5}, {0x47F1, 0x5A3C}, {0x4808, 14}};
    EXPECT_EQ(writesSent(), expected);
    EXPECT_EQ(model.peek(0x4808), 14);
}

TEST_F(Engine, TuneWritesQueuedTogetherAreEachPrecededByTheKey) {
    connectAndSettle();
    link.tuneMode = true;
    link.pairFirstPending = true;
    modbus::queueWrite(link, 0x4811, 5);
    modbus::queueWrite(link, 0x4814, 7);
    run(10);
    const std::vector<std::pair<int, int>> expected{
        {0x47F1, 0x5A3C}, {0x4811, 5}, {0x47F1, 0x5A3C}, {0x4814, 7}};
    EXPECT_EQ(writesSent(), expected);
    EXPECT_EQ(model.peek(0x4814), 7);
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

// A controller that takes 275 ms over every answer, at 9600 baud in RTU: the first answer comes
// after its time-out. It is thrown away (the line is held until quiet), the time-out learns the
// controller's pace, and from then on every answer is taken in time and none is ever decoded as
// the answer to another request.
TEST_F(Engine, ASlowRtuControllerIsPolledAtItsOwnPaceAndNoAnswerIsTakenForAnother) {
    speak(modbus::Mode::Rtu);
    port.delayReplies(5);
    connect();
    run(400);
    EXPECT_EQ(engine.counters().timeouts, 1) << "only the answer that taught the time-out was late";
    EXPECT_GE(engine.counters().answers, 30) << "the scan goes on at the controller's pace";
    EXPECT_EQ(events.foreignValues(), 0);
    EXPECT_GE(link.line.knowledge.learnedTimeout, std::chrono::milliseconds(275));
    EXPECT_LE(link.line.knowledge.learnedTimeout, std::chrono::milliseconds(2000));
}

// Answers that come after their time-out (a controller that answers a request and then its retry
// would send them) and noise bursts: whatever comes while no answer is awaited holds the line until
// it has been quiet for the guard, so it never meets the next request.
TEST_F(Engine, LateAnswersAndNoiseAreNeverDecoded) {
    for (const modbus::Mode mode : {modbus::Mode::Ascii, modbus::Mode::Rtu}) {
        SCOPED_TRACE(mode == modbus::Mode::Rtu ? "RTU" : "ASCII");
        LinkHarness h;
        h.speak(mode);
        h.connect();
        h.run(60);
        std::string noise;
        for (int i = 0; i < 1500; ++i)
            noise.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
        for (int round = 0; round < 8; ++round) {
            if (round % 2 == 0)
                h.port.delayNextReply(mode == modbus::Mode::Rtu ? 3 + round : 38 + round);
            else
                h.port.injectInput(noise, static_cast<std::uint32_t>(round));
            h.run(150);
        }
        EXPECT_EQ(h.events.foreignValues(), 0);
        EXPECT_GT(h.engine.counters().answers, 100);
    }
}

// RTU has no time-out line: several unanswered requests in a row turn the lamp red as one ASCII
// time-out does, and the next answer turns it green again.
TEST_F(Engine, RtuTimeOutsInARowTurnTheLampRed) {
    speak(modbus::Mode::Rtu);
    connectAndSettle();
    port.cutOffController(true);
    run(200);
    EXPECT_GE(engine.counters().unansweredInARow, 3);
    EXPECT_EQ(link.linkStatus, 14);
    port.cutOffController(false);
    run(200);
    EXPECT_EQ(engine.counters().unansweredInARow, 0);
    EXPECT_EQ(link.linkStatus, 0);
}

// An adapter that hears its own transmission, in both framings: with the controller answering the
// scan runs without a bad frame and writes land; with the controller silent no write is ever taken
// as confirmed by its echo.
TEST_F(Engine, AnEchoingAdapterIsHeardThroughAndNeverConfirmsAWrite) {
    for (const modbus::Mode mode : {modbus::Mode::Ascii, modbus::Mode::Rtu}) {
        SCOPED_TRACE(mode == modbus::Mode::Rtu ? "RTU" : "ASCII");
        LinkHarness h;
        h.speak(mode);
        h.port.echoRequests(true);
        h.connect();
        h.run(100);
        modbus::queueWrite(h.link, 0x1030, 60);
        h.run(40);
        EXPECT_EQ(h.engine.counters().badFrames, 0) << h.engine.counters().lastError;
        EXPECT_EQ(h.engine.counters().timeouts, 0) << h.engine.counters().lastError;
        EXPECT_EQ(h.events.foreignValues(), 0);
        EXPECT_EQ(h.model.peek(0x4730), 60);
        EXPECT_FALSE(h.link.writePending);
        EXPECT_EQ(h.link.line.knowledge.echo, modbus::AdapterEcho::Echoes);

        h.port.cutOffController(true);
        modbus::queueWrite(h.link, 0x1030, 70);
        h.run(400);
        EXPECT_TRUE(h.link.writePending) << "the write waits for a confirmation that never came";
        EXPECT_EQ(h.link.writes.size(), 1u);
        EXPECT_EQ(h.model.peek(0x4730), 60);
    }
}
