/*
 * Keeps the queue of jobs carried between scan steps and builds the read and write jobs put on it.
 * add places each job, the scan marks and counts the front's tries through the header's inline
 * members, and finishFront, failAll and failScanStationJobs end jobs. Each of those calls a job's
 * done once, after the job has left the queue, with the front's sent and damaged marks folded into
 * the result.
 */
#include "modbus/link_jobs.h"

#include "modbus/frame_codec.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace qlx8::modbus {

void LinkJobs::add(LinkJob job) {
    auto at = jobs_.end();
    // Example: with [A sent, B background, C background], a new job D gives [A, D, B, C]; had A
    // not gone out yet and been a background poll, D would go before it.
    if (!job.background) {
        // The front stays where it is once a try of it went out.
        const auto waiting = frontSent_ ? std::next(jobs_.begin()) : jobs_.begin();
        at = std::find_if(waiting, jobs_.end(), [](const LinkJob& queued) { return queued.background; });
    }
    jobs_.insert(at, std::move(job));
}

void LinkJobs::finishFront(JobResult result) {
    if (jobs_.empty())
        return;
    // Taken off first: `done` may add the caller's next job.
    LinkJob job = std::move(jobs_.front());
    jobs_.pop_front();
    frontTries_ = 0;
    result.sent = frontSent_;
    // Damage is reported only with NoAnswer; an answer or a refusal always reports damaged false.
    result.damaged = result.failure == JobFailure::NoAnswer && frontDamaged_;
    // Cleared so the next front starts with no tries, sent mark or damage of its own.
    frontSent_ = false;
    frontDamaged_ = false;
    if (job.done)
        job.done(result);
}

void LinkJobs::failAll() {
    JobResult closed;
    closed.failure = JobFailure::LinkClosed;
    // Checked again after each done, which may add jobs that then end too.
    while (!jobs_.empty())
        finishFront(closed);
}

void LinkJobs::failScanStationJobs() {
    std::deque<LinkJob> ended;
    std::deque<LinkJob> kept;
    const bool frontEnds = !jobs_.empty() && !jobs_.front().station;
    for (LinkJob& job : jobs_)
        (job.station ? kept : ended).push_back(std::move(job));
    jobs_ = std::move(kept);
    JobResult switched;
    switched.failure = JobFailure::ControllerSwitched;
    // Only the front can have been sent.
    switched.sent = frontEnds && frontSent_;
    // A kept front keeps its tries and its sent and damaged marks.
    if (frontEnds) {
        frontTries_ = 0;
        frontSent_ = false;
        frontDamaged_ = false;
    }
    for (LinkJob& job : ended) {
        if (job.done)
            job.done(switched);
        // Only the first ended job can be the front that was sent.
        switched.sent = false;
    }
}

LinkJob readJob(std::uint16_t address, int count, std::function<void(const JobResult&)> done) {
    // Example: a count of 0, or one above kMaxRegisterValues, throws before any job is built.
    if (count < 1 || count > static_cast<int>(kMaxRegisterValues))
        throw std::invalid_argument("a job reads 1 to " + std::to_string(kMaxRegisterValues) + " registers");
    LinkJob job;
    job.request = {FunctionCode::ReadHoldingRegisters, address, static_cast<std::uint16_t>(count)};
    job.done = std::move(done);
    return job;
}

LinkJob writeJob(std::uint16_t address, std::uint16_t value, std::function<void(const JobResult&)> done) {
    LinkJob job;
    job.request = {FunctionCode::WriteSingleRegister, address, value};
    job.done = std::move(done);
    return job;
}

} // namespace qlx8::modbus
