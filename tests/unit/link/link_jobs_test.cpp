#include "link_fixture.h"

#include "device/parameter_catalogue.h"
#include "modbus/link_jobs.h"
#include "modbus/link_operations.h"

#include <algorithm>
#include <functional>

using namespace qlx8;
using namespace qlx8::test_support;
using modbus::JobFailure;
using modbus::JobResult;

namespace {

class Jobs : public LinkFixture {
protected:
    void SetUp() override {
        connect();
        run(120); // the first full pass
        events.diagnostics.clear();
    }

    // Queues a job whose result lands in `results`.
    void add(modbus::LinkJob job) {
        const std::size_t slot = results.size();
        results.emplace_back();
        job.done = [this, slot](const JobResult& result) {
            results[slot] = result;
            ++finished;
        };
        link.jobs.add(std::move(job));
    }

    // Runs ticks until every job has ended (a bounded number, so a stuck job fails the test).
    void runUntilFinished() {
        for (int i = 0; i < 2000 && finished < static_cast<int>(results.size()); ++i)
            run(1);
    }

    std::vector<std::optional<JobResult>> results;
    int finished = 0;
};

const device::ParameterAddress& svOfChannel1() {
    static const device::ParameterAddress address = *device::addressOf(*device::findParameter("sv"), 1, 8);
    return address;
}

TEST_F(Jobs, ReadsAndWritesAreCarriedBetweenScanStepsWithTheirAnswers) {
    const std::uint16_t sv = svOfChannel1().read;
    ASSERT_TRUE(model.poke(sv, 123));
    add(modbus::readJob(sv, 2, {}));
    add(modbus::writeJob(svOfChannel1().write, 456, {}));
    add(modbus::readJob(sv, 1, {}));
    runUntilFinished();

    ASSERT_EQ(finished, 3);
    for (const auto& result : results)
        EXPECT_FALSE(result->failure);
    EXPECT_EQ(results[0]->words.size(), 2u);
    EXPECT_EQ(results[0]->words[0], 123);
    EXPECT_EQ(results[1]->words, std::vector<std::uint16_t>{456});
    EXPECT_EQ(results[2]->words, std::vector<std::uint16_t>{456});
    EXPECT_EQ(model.peek(sv), 456);

    // Polling went on around the jobs: never two jobs in a row, and a scan read after each.
    std::vector<bool> jobLines;
    for (const std::string& line : events.diagnostics)
        if (line.rfind("Read iScanStep", 0) == 0 || line.find(" job ") != std::string::npos)
            jobLines.push_back(line.find(" job ") != std::string::npos);
    ASSERT_GE(jobLines.size(), 6u);
    for (std::size_t i = 1; i < jobLines.size(); ++i)
        EXPECT_FALSE(jobLines[i] && jobLines[i - 1]) << "two jobs in a row at " << i;
    EXPECT_EQ(std::count(jobLines.begin(), jobLines.end(), true), 3);
    // Job answers are not decoded as scan steps.
    for (const auto& decoded : events.decoded)
        EXPECT_GE(decoded.step, 0);
}

TEST_F(Jobs, EditsTypedMeanwhileGoOutBeforeWaitingJobs) {
    add(modbus::readJob(svOfChannel1().read, 1, {}));
    modbus::queueWrite(link, svOfChannel1().write, 321);
    runUntilFinished();
    ASSERT_EQ(finished, 1);
    const auto position = [&](const std::string& part) {
        return std::find_if(events.diagnostics.begin(), events.diagnostics.end(),
                            [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    ASSERT_NE(position("Write iScanStep"), events.diagnostics.end());
    EXPECT_LT(position("Write iScanStep"), position(" job "));
    EXPECT_EQ(results[0]->words, std::vector<std::uint16_t>{321});
}

TEST_F(Jobs, LostAnswersAreAskedAgainAndFailOnlyWhenEveryTryIsLost) {
    struct Case {
        const char* name;
        std::function<void(Jobs&)> loseAnswers; // called as the job is queued
        bool fails;
    } cases[] = {
        // A reply is always on its way for the request in flight: these take the job's.
        {"first answer lost", [](Jobs& t) { t.port.dropNextReplies(1); }, false},
        {"first answer damaged", [](Jobs& t) { t.port.corruptNextReply(3); }, false},
        {"no answer at all", [](Jobs& t) { t.settings.stationAddress = 99; }, true},
    };
    for (const Case& c : cases) {
        results.clear();
        finished = 0;
        settings.stationAddress = 1;
        add(modbus::readJob(svOfChannel1().read, 1, {}));
        c.loseAnswers(*this);
        runUntilFinished();
        ASSERT_EQ(finished, 1) << c.name;
        if (c.fails)
            EXPECT_EQ(results[0]->failure, JobFailure::NoAnswer) << c.name;
        else
            EXPECT_FALSE(results[0]->failure) << c.name;
        EXPECT_TRUE(link.jobs.empty()) << c.name;
        settings.stationAddress = 1;
        run(200); // the scan recovers before the next case
    }
}

TEST_F(Jobs, RefusedJobEndsWithTheExceptionAndTheScanGoesOn) {
    add(modbus::writeJob(0x0001, 5, {})); // a register the controller lacks
    runUntilFinished();
    ASSERT_EQ(finished, 1);
    ASSERT_EQ(results[0]->failure, JobFailure::Refused);
    EXPECT_EQ(results[0]->exceptionCode, 2); // illegal data address
    // A refused job does not restart the scan from its first step.
    events.diagnostics.clear();
    run(40);
    EXPECT_GT(readSteps().size(), 2u);
}

TEST_F(Jobs, ClosingTheLinkEndsEveryWaitingJob) {
    add(modbus::readJob(svOfChannel1().read, 1, {}));
    add(modbus::writeJob(svOfChannel1().write, 10, {}));
    link.jobs.failAll();
    ASSERT_EQ(finished, 2);
    for (const auto& result : results)
        EXPECT_EQ(result->failure, JobFailure::LinkClosed);
    EXPECT_TRUE(link.jobs.empty());
    EXPECT_THROW(modbus::readJob(0x4700, 17, {}), std::invalid_argument);
}

// A write cut off after it went out may have landed; one still waiting has not.
TEST_F(Jobs, AJobCutOffByTheLinkClosingSaysWhetherItWentOut) {
    const std::uint16_t sv1 = svOfChannel1().read;
    const std::uint16_t sv2 = device::addressOf(*device::findParameter("sv"), 2, 8)->read;
    const std::uint16_t sv2Before = *model.peek(sv2);
    add(modbus::writeJob(svOfChannel1().write, 10, {}));
    add(modbus::writeJob(device::addressOf(*device::findParameter("sv"), 2, 8)->write, 20, {}));
    const auto firstWent = [this] {
        return std::ranges::any_of(events.diagnostics,
                                   [](const std::string& line) { return line.starts_with("Write job"); });
    };
    for (int i = 0; i < 200 && !firstWent(); ++i)
        run(1);
    ASSERT_TRUE(firstWent());
    link.jobs.failAll();
    ASSERT_EQ(finished, 2);
    EXPECT_EQ(results[0]->failure, JobFailure::LinkClosed);
    EXPECT_TRUE(results[0]->sent);
    EXPECT_EQ(model.peek(sv1), 10); // it did land, though its echo never came
    EXPECT_EQ(results[1]->failure, JobFailure::LinkClosed);
    EXPECT_FALSE(results[1]->sent);
    EXPECT_EQ(model.peek(sv2), sv2Before);
}

// Jobs for other controllers on the line (finding who answers, an overview) must never make the
// scan's own controller look silent or damaged, nor hold the line where silence is the answer.
TEST_F(Jobs, AnotherStationsSilenceNeverCountsAgainstTheScansController) {
    speak(modbus::Mode::Rtu);
    run(200);
    const struct {
        const char* name;
        bool surveying;
        int tries;
    } cases[] = {{"asking who answers", true, 1}, {"polling a known controller", false, modbus::kJobTries}};
    for (const auto& c : cases) {
        results.clear();
        finished = 0;
        events.diagnostics.clear();
        const modbus::LinkCounters before = engine.counters();
        modbus::LinkJob job = modbus::readJob(0x47F1, 1, {});
        job.station = 5; // nobody there
        job.surveying = c.surveying;
        job.tries = c.tries;
        add(std::move(job));
        runUntilFinished();
        ASSERT_EQ(finished, 1) << c.name;
        EXPECT_EQ(results[0]->failure, JobFailure::NoAnswer) << c.name;
        EXPECT_FALSE(results[0]->damaged) << c.name;
        const modbus::LinkCounters& after = engine.counters();
        EXPECT_EQ(after.timeouts, before.timeouts + c.tries) << c.name;
        EXPECT_EQ(after.unansweredInARow, 0) << c.name;
        EXPECT_EQ(after.lastError, before.lastError) << c.name;
        EXPECT_EQ(std::ranges::count(events.diagnostics, "Read job 18417 at station 5"), c.tries) << c.name;
    }
    // Asked who answers, a silent address gives the line straight back to the scan: the next
    // read goes out on the tick after the time-out, with no hold for a late answer.
    results.clear();
    finished = 0;
    modbus::LinkJob job = modbus::readJob(0x47F1, 1, {});
    job.station = 6;
    job.surveying = true;
    job.tries = 1;
    add(std::move(job));
    runUntilFinished();
    const int requestsAtEnd = engine.counters().requests;
    run(2);
    EXPECT_GT(engine.counters().requests, requestsAtEnd);
}

// The user switches to another controller while a scan read is on its way to the first: the first
// controller's answer is never shown as the second's.
TEST_F(Jobs, AnAnswerFromTheControllerPolledBeforeASwitchIsNotDecoded) {
    speak(modbus::Mode::Rtu);
    run(50);
    ASSERT_EQ(link.line.phase, modbus::LinePhase::Awaiting);
    const std::size_t decodedBefore = events.decoded.size();
    settings.stationAddress = 2; // nobody answers there
    run(20);
    EXPECT_EQ(events.decoded.size(), decodedBefore);
}

// A backup's read asked for while an overview's poll waits for its share goes out first.
TEST_F(Jobs, ABackgroundPollNeverHoldsUpAnotherJob) {
    std::vector<std::string> order;
    const auto job = [&order](std::optional<std::uint8_t> station, bool background, const char* name) {
        modbus::LinkJob read =
            modbus::readJob(0x4700, 8, [&order, name](const JobResult&) { order.push_back(name); });
        read.station = station;
        read.background = background;
        return read;
    };
    link.jobs.add(job(2, true, "poll 2"));
    link.jobs.add(job(3, true, "poll 3"));
    link.jobs.add(job(std::nullopt, false, "backup"));
    link.jobs.add(job(std::nullopt, false, "backup next"));
    for (int i = 0; i < 4000 && order.size() < 4; ++i)
        run(1);
    EXPECT_EQ(order, (std::vector<std::string>{"backup", "backup next", "poll 2", "poll 3"}));
}

// With a background job always waiting, the scan keeps the rest of the line: its rate drops by
// about the background's share.
TEST_F(Jobs, BackgroundJobsTakeNoMoreThanTheirShareOfTheLine) {
    speak(modbus::Mode::Rtu);
    run(200);
    const auto scanReadsIn = [this](int ticks) {
        events.diagnostics.clear();
        run(ticks);
        return static_cast<double>(readSteps().size());
    };
    const double alone = scanReadsIn(2000);
    link.backgroundShare.setShare(0.2);
    int background = 0;
    std::function<void()> poll = [&] {
        modbus::LinkJob job = modbus::readJob(0x4700, 8, [&](const JobResult& result) {
            if (result.failure == JobFailure::LinkClosed)
                return;
            background += !result.failure;
            poll();
        });
        job.station = 1;
        job.background = true;
        link.jobs.add(std::move(job));
    };
    poll();
    const double beside = scanReadsIn(2000);
    link.jobs.failAll();
    EXPECT_GE(beside / alone, 0.78);
    EXPECT_LE(beside / alone, 0.85);
    EXPECT_GT(background, 0);
}

} // namespace
