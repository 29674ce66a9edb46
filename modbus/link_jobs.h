#pragma once

#include "modbus/request_builder.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace qlx8::modbus {

// Why a job ended without its answer.
enum class JobFailure {
    NoAnswer,   // no answer, or only damaged ones, after every try
    Refused,    // the controller answered with an exception
    LinkClosed, // the link closed before the job was answered
    // The user chose another controller before the job, which followed the scan's station, was
    // answered: its answer would have come from the other controller.
    ControllerSwitched,
};

struct JobResult {
    std::optional<JobFailure> failure; // empty: answered
    std::uint8_t exceptionCode = 0;    // for Refused
    std::vector<std::uint16_t> words;  // a read's words; a write's echoed value
    // The request went out at least once: a write that failed may still have landed.
    bool sent = false;
    // For an answer or a refusal: from the last try leaving to the end of its answer.
    std::chrono::milliseconds turnaround{0};
    // For NoAnswer: at least one try was answered with a damaged frame. Where two controllers
    // share an address every answer is: both talk at once.
    bool damaged = false;
};

// A job is sent this often before it fails with NoAnswer, unless it asks for fewer.
inline constexpr int kJobTries = 3;

// A read of a register block or a write of one register that a caller asks of the running scan.
struct LinkJob {
    Request request;
    std::function<void(const JobResult&)> done;
    // Another controller on the line: the job goes to this station instead of the one the scan
    // polls, and its silence or damaged answers never count against the scan's controller.
    std::optional<std::uint8_t> station{};
    int tries = kJobTries;
    // Looking for who answers at an address: silence is a likely answer, so a try that hears
    // nothing is given up at its time-out without holding the line for a late answer.
    bool surveying = false;
    // Polling for an overview: sent only while such jobs take no more than the link's background
    // share of the line's time (`BackgroundShare`).
    bool background = false;
};

// Reads and writes waiting to be carried between scan steps, oldest first, except that background
// polls wait behind every other job not yet sent; each ends with one call of its `done`, whether
// answered, refused, unanswered or cut off by the link closing.
class LinkJobs {
public:
    // A job other than a background poll goes ahead of the background polls still waiting: an
    // overview that always has one queued never holds up a backup's next read.
    void add(LinkJob job);
    bool empty() const { return jobs_.empty(); }
    std::size_t size() const { return jobs_.size(); }
    const LinkJob& front() const { return jobs_.front(); }
    // The front is handed to the port (each try).
    void markFrontSent() { frontSent_ = true; }
    // The front was sent once more and went unanswered (`damaged`: answered with a damaged
    // frame); true when it has no tries left.
    bool frontLost(bool damaged) {
        frontDamaged_ = frontDamaged_ || damaged;
        return ++frontTries_ >= jobs_.front().tries;
    }
    // Ends the front job with `result`, marked with whether it was sent.
    void finishFront(JobResult result);
    // Ends every job with LinkClosed (the jobs a `done` adds meanwhile included).
    void failAll();
    // Ends, with ControllerSwitched, every job that goes to the scan's station (none of its own);
    // jobs for other stations stay, in their order.
    void failScanStationJobs();

private:
    std::deque<LinkJob> jobs_;
    int frontTries_ = 0;
    bool frontSent_ = false;
    bool frontDamaged_ = false;
};

// A read of `count` registers from `address`: 1 to kMaxRegisterValues, else std::invalid_argument.
LinkJob readJob(std::uint16_t address, int count, std::function<void(const JobResult&)> done);
LinkJob writeJob(std::uint16_t address, std::uint16_t value, std::function<void(const JobResult&)> done);

} // namespace qlx8::modbus
