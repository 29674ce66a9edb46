/*
 * Tests the traffic log's bounded ring of records, the record it builds from the engine's request
 * and end calls, the outcome filters and the text export. A log numbers its records from 1, keeps
 * only the newest ones up to its capacity, and tells its listener before and after each drop and
 * each append. Its counters keep counting across drops, while clear empties both the ring and the
 * counters but not the numbering. The export writes a counters line, a header and one
 * tab-separated line per record, and reports a failure with the file's name.
 */
#include "tests/unit/traffic/record_builder.h"
#include "traffic/traffic_export.h"
#include "traffic/traffic_filter.h"
#include "traffic/traffic_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qlx8::traffic {
namespace {

using modbus::FrameFault;
using modbus::TransactionOutcome;
using test::readRecord;

// Every record is the same read, so the log-assigned number is the only thing these tests tell
// apart.
TrafficRecord numbered(TransactionOutcome outcome) {
    return readRecord(0x4700, 8, 0, outcome);
}

// What a view is told, in order.
struct RecordingListener : TrafficListener {
    std::vector<std::string> calls;
    void beforeDropOldest(const TrafficRecord& oldest) override {
        calls.push_back("drop " + std::to_string(oldest.number));
    }
    void afterDropOldest() override { calls.push_back("dropped"); }
    void beforeAppend(const TrafficRecord& record) override {
        calls.push_back("append " + std::to_string(record.number));
    }
    void afterAppend() override { calls.push_back("appended"); }
};

TEST(TrafficLog, KeepsTheLastRecordsDroppingTheOldestFirstAndTellsTheView) {
    TrafficLog log(3);
    RecordingListener listener;
    log.setListener(&listener);
    // With capacity 3, records 1 to 3 fill the ring; then 4 evicts 1 and 5 evicts 2, leaving 3, 4
    // and 5.
    for (int i = 0; i < 5; ++i)
        log.add(numbered(TransactionOutcome::Answer));
    ASSERT_EQ(log.ring().size(), 3u);
    EXPECT_EQ(log.ring().oldest().number, 3u);
    // at() counts from the oldest, so index 2 is record 5 and index 3 is past the end.
    EXPECT_EQ(log.ring().at(2).number, 5u);
    EXPECT_THROW(static_cast<void>(log.ring().at(3)), std::out_of_range);
    // find() looks up by record number and gives nullptr both for numbers already dropped and for
    // numbers not yet given.
    EXPECT_EQ(log.ring().find(2), nullptr) << "dropped";
    EXPECT_EQ(log.ring().find(4)->number, 4u);
    EXPECT_EQ(log.ring().find(6), nullptr) << "not yet come";
    EXPECT_EQ(log.counters().answers, 5) << "counters count what the ring no longer holds";
    const std::vector<std::string> expected{"append 1", "appended", "append 2", "appended", "append 3",
                                            "appended", "drop 1",   "dropped",  "append 4", "appended",
                                            "drop 2",   "dropped",  "append 5", "appended"};
    // Each drop is announced and completed before the following append begins; the two pairs never
    // interleave.
    EXPECT_EQ(listener.calls, expected);

    log.clear();
    EXPECT_TRUE(log.ring().empty());
    EXPECT_EQ(log.counters().answers, 0);
    log.add(numbered(TransactionOutcome::Answer));
    // Five numbers were used before the clear, so the next record is 6.
    EXPECT_EQ(log.ring().oldest().number, 6u) << "numbers go on after Clear";
}

// The engine's two calls become one record: request, outcome, what arrived and the counters.
TEST(TrafficLog, BuildsARecordFromTheEnginesCalls) {
    TrafficLog log;
    // The last field, 42, is what the finished record reports as its step.
    modbus::Outgoing outgoing{{modbus::FunctionCode::ReadHoldingRegisters, 0x4708, 8}, std::nullopt, "", 42};
    const modbus::Frame request = ":010347080008A7\r\n";
    const modbus::Frame received = ":0183025A\r\n";
    const std::vector<std::uint8_t> message{1, 0x83, 2};

    log.transactionEnded({TransactionOutcome::Answer, FrameFault::None, received, message});
    EXPECT_TRUE(log.ring().empty()) << "an end without its request (watching began meanwhile)";

    log.requestSent(outgoing, request, modbus::Mode::Ascii);
    // The second send replaces the pending request, so only one record results, yet both sends
    // count as requests.
    log.requestSent(outgoing, request, modbus::Mode::Ascii); // the link closed before the first ended
    log.transactionEnded({TransactionOutcome::Exception, FrameFault::None, received, message});
    ASSERT_EQ(log.ring().size(), 1u);
    const TrafficRecord& record = log.ring().oldest();
    EXPECT_EQ(record.step, 42);
    EXPECT_EQ(record.requestFrame, request);
    EXPECT_EQ(record.received, received);
    EXPECT_EQ(record.message, message);
    EXPECT_EQ(record.outcome, TransactionOutcome::Exception);
    EXPECT_EQ(log.counters().requests, 2);
    EXPECT_EQ(log.counters().exceptions, 1);
}

// Problems passes every outcome except Answer; each single-outcome filter passes only its own
// outcome.
TEST(OutcomeFilter, PassesTheOutcomesItNames) {
    using enum TransactionOutcome;
    struct Case {
        OutcomeFilter filter;
        std::vector<TransactionOutcome> passing;
    };
    const Case cases[] = {
        {OutcomeFilter::All, {Answer, Exception, TimedOut, BadFrame}},
        {OutcomeFilter::Problems, {Exception, TimedOut, BadFrame}},
        {OutcomeFilter::Answers, {Answer}},
        {OutcomeFilter::Exceptions, {Exception}},
        {OutcomeFilter::TimeOuts, {TimedOut}},
        {OutcomeFilter::BadFrames, {BadFrame}},
    };
    ASSERT_EQ(filterChoices().size(), std::size(cases)) << "every choice is tested";
    for (const Case& c : cases)
        for (const TransactionOutcome outcome : {Answer, Exception, TimedOut, BadFrame})
            EXPECT_EQ(passes(c.filter, outcome),
                      std::find(c.passing.begin(), c.passing.end(), outcome) != c.passing.end())
                << static_cast<int>(c.filter) << " " << static_cast<int>(outcome);
}

TEST(TrafficExport, SavesCountersHeaderAndOneLinePerTransaction) {
    TrafficLog log;
    log.add(readRecord(0x4708, 1, 42, TransactionOutcome::Answer, {1, 3, 2, 0x00, 0xFA}));
    log.add(readRecord(0x4700, 8, 0, TransactionOutcome::BadFrame, {}, FrameFault::CrcMismatch, "\x01\x03"));
    // The process id in the name keeps concurrent test runs from writing the same file.
    const auto file = std::filesystem::temp_directory_path() / ("qlx8-traffic-" + std::to_string(::getpid()));
    ASSERT_EQ(saveText(file, trafficText(log)), std::nullopt);
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::filesystem::remove(file);
    ASSERT_EQ(lines.size(), 4u);
    // requests is 0 because add() bypasses requestSent; answers and bad frames come from the two
    // outcomes that were added.
    EXPECT_EQ(lines[0], "requests 0, answers 1, time-outs 0, bad frames 1, exceptions 0");
    EXPECT_EQ(lines[1], trafficHeader());
    // The reply data bytes 00 FA are 250, shown scaled as sv1=25.0.
    EXPECT_NE(lines[2].find("\tread\tstep 42\t0x4708 sv1\tsv1=25.0\t"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("\tbad frame: CRC mismatch\t"), std::string::npos) << lines[3];
    // Eight tabs mean nine fields, so a record with no values still fills every column.
    EXPECT_EQ(std::count(lines[3].begin(), lines[3].end(), '\t'), 8);
}

// A file that cannot be written is named with the reason, and nothing claims success.
TEST(TrafficExport, AWriteFailureNamesTheFile) {
    // The first path's folder doesn't exist and the second is a directory, so opening for writing
    // fails in both cases.
    const std::string cases[] = {"/nonexistent-folder/traffic.txt",
                                 std::filesystem::temp_directory_path().string()};
    for (const std::string& file : cases) {
        const auto error = saveText(file, "text\n");
        ASSERT_TRUE(error.has_value()) << file;
        EXPECT_NE(error->find(file), std::string::npos) << *error;
    }
    // /dev/full opens but fails on write, which covers an error that shows only while writing or
    // flushing.
    if (std::filesystem::exists("/dev/full")) {
        const auto error = saveText("/dev/full", "text\n");
        ASSERT_TRUE(error.has_value()) << "a full device";
        EXPECT_NE(error->find("/dev/full"), std::string::npos) << *error;
    }
}

} // namespace
} // namespace qlx8::traffic
