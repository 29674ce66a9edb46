/*
 * Polls the listed stations in turn, with one job on the link at a time: first a values read, then
 * that station's status read. Only after both does the reading gathered in pending_ go into the
 * row as a whole, and then the next row is polled. follow starts or stops the cycle from the open
 * flag and the link's connection. Each start or stop replaces run_, so answers to jobs sent before
 * it are dropped.
 */
#include "device/bus_overview.h"

#include "device/parameter_catalogue.h"
#include "modbus/link_operations.h"

#include <algorithm>

namespace qlx8::device {

namespace {

// Present values and set values lie side by side: one read brings both.
constexpr std::uint16_t kValuesBase = kPresentValueBase;
// 2 × kMaxChannels words: the present values, then the set values, which the assertion places
// right after them.
constexpr int kValuesCount = 2 * kMaxChannels;
static_assert(kParameterBlocks[0].parameter == Parameter::SetValue &&
              kParameterBlocks[0].readBase == kPresentValueBase + kMaxChannels);

} // namespace

BusOverview::BusOverview(modbus::LinkState& link, std::function<void()> changed)
    : link_(link), changed_(std::move(changed)) {}

BusOverview::~BusOverview() = default;

void BusOverview::setStations(const std::vector<int>& addresses) {
    std::vector<BusRow> rows;
    for (const int address : addresses) {
        // Looked up among the old rows, so a station that stays keeps its reading and health in
        // its new place.
        const BusRow* kept = row(address);
        BusRow fresh;
        fresh.address = address;
        rows.push_back(kept != nullptr ? *kept : fresh);
    }
    rows_ = std::move(rows);
    if (next_ >= rows_.size())
        next_ = 0;
    // Restarts the cycle when polling had nothing to send, for example while the list was empty;
    // if a job is in flight, its end carries the cycle on.
    if (polling_ && !inFlight_)
        pollNext();
}

const BusRow* BusOverview::row(int address) const {
    const auto it = std::ranges::find(rows_, address, &BusRow::address);
    return it != rows_.end() ? &*it : nullptr;
}

BusRow* BusOverview::find(int address) {
    const auto it = std::ranges::find(rows_, address, &BusRow::address);
    return it != rows_.end() ? &*it : nullptr;
}

void BusOverview::setOpen(bool open) {
    open_ = open;
    follow();
}

void BusOverview::follow() {
    const bool wanted = open_ && link_.connected;
    if (wanted && !polling_)
        start();
    else if (!wanted && polling_)
        stop();
}

void BusOverview::start() {
    run_ = std::make_shared<int>(0); // what the last run left on the link no longer counts
    polling_ = true;
    inFlight_ = false;
    // A new run: no row is current and health counts anew, but the last readings stay.
    for (BusRow& row : rows_) {
        row.current = false;
        row.health = {};
    }
    next_ = 0;
    pollNext();
    changed_();
}

void BusOverview::stop() {
    run_ = std::make_shared<int>(0);
    polling_ = false;
    inFlight_ = false;
    for (BusRow& row : rows_)
        row.current = false;
    changed_();
}

void BusOverview::pollNext() {
    if (rows_.empty())
        return;
    if (next_ >= rows_.size())
        next_ = 0;
    send(rows_[next_++].address, Read::Values);
}

void BusOverview::send(int address, Read read) {
    modbus::LinkJob job = read == Read::Values ? modbus::readJob(kValuesBase, kValuesCount, {})
                                               : modbus::readJob(kStatusBitsBase, kMaxChannels, {});
    job.station = static_cast<std::uint8_t>(address);
    job.background = true;
    // A station that has not answered on this link, or fell silent, is asked once, without a
    // hold after its silence: its time-outs would otherwise take the share from the others.
    if (const BusRow* row = find(address); row == nullptr || !row->current) {
        job.tries = 1;
        job.surveying = true;
    }
    // The job holds only a weak pointer to this run's token. Once start, stop or destruction
    // replaces the token, the callback does nothing, so `this` is never touched.
    job.done = [this, run = std::weak_ptr<int>(run_), address, read](const modbus::JobResult& result) {
        if (!run.expired())
            finished(address, read, result);
    };
    inFlight_ = true;
    modbus::addJob(link_, std::move(job));
}

void BusOverview::finished(int address, Read read, const modbus::JobResult& result) {
    inFlight_ = false;
    // A closed link ends polling, and no next poll is sent.
    if (result.failure == modbus::JobFailure::LinkClosed) {
        stop();
        return;
    }
    BusRow* row = find(address); // gone when the user removed it meanwhile
    if (row != nullptr) {
        if (!result.failure) {
            ++row->health.answers;
            row->health.turnaround = result.turnaround;
        } else if (result.failure == modbus::JobFailure::Refused) {
            ++row->health.refusals;
            row->current = false;
        } else {
            ++row->health.timeouts;
            row->current = false;
        }
    }
    if (row != nullptr && !result.failure) {
        const std::vector<std::uint16_t>& words = result.words;
        // Values answered in full are kept aside and the same station is asked for its status bits
        // before the row changes. next_ is not advanced, and no poll is sent, since the status
        // read is now in flight.
        if (read == Read::Values && words.size() == kValuesCount) {
            pending_ = {};
            pending_.channels = channelCountFromPresentValues(std::span(words).first(kMaxChannels));
            std::copy_n(words.begin(), kMaxChannels, pending_.presentValues.begin());
            std::copy_n(words.begin() + kMaxChannels, kMaxChannels, pending_.setValues.begin());
            send(address, Read::Status);
            changed_();
            return;
        }
        // Only a full status answer publishes the reading; a short answer or any failure leaves
        // the row's last reading in place.
        if (read == Read::Status && words.size() == kMaxChannels) {
            std::ranges::copy(words, pending_.statusBits.begin());
            row->reading = pending_;
            row->current = true;
        }
    }
    // Any other outcome, including a row removed meanwhile, moves on to the next row.
    pollNext();
    changed_();
}

} // namespace qlx8::device
