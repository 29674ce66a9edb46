/*
 * Searches a list of station addresses for controllers in one of two ways, reporting progress as
 * judged, total and found, and ending with a SurveyStop passed to `ended`. LinkSurvey puts one
 * survey read at a time on the window's running link as a job. It hands each answer to its
 * StationSurvey and only then queues the next read, so the link's own scan goes on between them.
 * PortSurvey opens a port of its own on a separate thread and, for a network port, waits for the
 * connect to finish. It then drives the whole survey through a synchronous client pumped by a
 * manual dispatcher, and closes the port before it reports the end.
 */
#include "app/controller_survey.h"

#include "device/register_map.h"
#include "device/value_format.h"
#include "modbus/link_operations.h"
#include "modbus/read_outcome.h"
#include "modbus/sync_client.h"
#include "serial/manual_dispatcher.h"
#include "serial/serial_error.h"
#include "serial/t_serial_port.h"

#include <utility>

namespace qlx8::app {

namespace {

// A network port that never says whether it connected is given up this long after its own
// connect time-out.
constexpr std::chrono::milliseconds kConnectMargin{1000};

// Builds the value the callbacks receive from the survey's judged count, total and stations found
// so far.
SurveyProgress progressOf(const device::StationSurvey& survey) {
    return {survey.judged(), survey.total(), survey.found()};
}

std::string reasonOf(const serial::SerialError& error) {
    // The error's detail is preferred; when it is empty the exception's own message is used.
    return error.detail().empty() ? error.what() : error.detail();
}

} // namespace

LinkSurvey::LinkSurvey(modbus::LinkState& link, std::vector<int> addresses, SurveyProgressed progressed,
                       SurveyEnded ended)
    : link_(link), survey_(std::move(addresses)), progressed_(std::move(progressed)),
      ended_(std::move(ended)) {
    // The first read is queued during construction, so if survey_.next() yields nothing or the
    // link is already closed, `ended` is called before the constructor returns.
    askNext();
}

// Only the shared flag is cleared, and `ended` is not called; a job still on the link holds its
// own copy of the pointer and returns without touching this destroyed object.
LinkSurvey::~LinkSurvey() {
    *listening_ = false;
}

void LinkSurvey::cancel() {
    // Only a survey still listening is ended, so a second cancel, or one after the search ended,
    // does not call `ended` again.
    if (*listening_)
        end(SurveyStop::Cancelled);
}

SurveyProgress LinkSurvey::progress() const {
    return progressOf(survey_);
}

void LinkSurvey::askNext() {
    const std::optional<device::SurveyRead> read = survey_.next();
    if (!read) {
        end(SurveyStop::Finished);
        return;
    }
    // Checked before each read, so a link that closed between two reads stops the search with
    // LinkClosed instead of a job being queued on it.
    if (!link_.connected) {
        end(SurveyStop::LinkClosed);
        return;
    }
    // The job's callback captures the shared flag by value, so it can still check it after this
    // object has gone.
    modbus::addJob(link_, device::surveyJob(*read, [this, listening = listening_](
                                                       std::optional<device::SurveyOutcome> outcome,
                                                       std::span<const std::uint16_t> words) {
                       // Cancelled, ended or destroyed: the answer is dropped and no further read
                       // is asked.
                       if (!*listening)
                           return;
                       // A job that brings back no outcome is reported as the link having closed.
                       if (!outcome) {
                           end(SurveyStop::LinkClosed);
                           return;
                       }
                       survey_.take(*outcome, words);
                       if (progressed_)
                           progressed_(progress());
                       // Each answer asks the next address, so only one survey read is on the link
                       // at a time.
                       askNext();
                   }));
}

// The flag is cleared before `ended` runs, so a cancel made from inside that callback finds
// nothing listening; the text is left empty because only a port of its own has a reason to give.
void LinkSurvey::end(SurveyStop stop) {
    *listening_ = false;
    if (ended_)
        ended_(stop, progress(), {});
}

PortSurvey::PortSurvey(SurveyPort port, std::vector<int> addresses, SurveyProgressed progressed,
                       SurveyEnded ended)
    : progressed_(std::move(progressed)), ended_(std::move(ended)) {
    // thread_ is declared after the callbacks and stop_, so they are built before the thread
    // starts. The thread uses `this`, so the destructor joins it before any member goes.
    thread_ = std::thread([this, port = std::move(port), addresses = std::move(addresses)]() mutable {
        run(port, std::move(addresses));
    });
}

PortSurvey::~PortSurvey() {
    // The join waits until run notices stop_, which it checks between reads and while a network
    // port connects.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void PortSurvey::run(const SurveyPort& where, std::vector<int> addresses) {
    device::StationSurvey survey(std::move(addresses));
    // The dispatcher is pumped by hand on this thread, so the port's events arrive only while
    // pumpUntil or runUntil below is running.
    serial::ManualDispatcher dispatcher;
    serial::TSerialPort port(dispatcher);
    // No port chooser is offered and the port does not open itself; it opens only through setOpen
    // below.
    port.setAskForPort(false);
    port.setOpenOnDemand(false);
    std::string lost;
    // An empty `lost` means the port never reported its device gone.
    port.OnDeviceLost = [&lost](const std::string& device) { lost = device; };
    const PortTarget& target = where.line.target;
    // A failure anywhere in setting up or opening ends the search as PortNotOpened before any
    // read, with the reason and the port named.
    try {
        port.setBaud(where.line.baud);
        port.setParity(where.line.parity);
        port.setDataBits(where.line.dataBits);
        port.setStopBits(where.line.stopBits);
        // A network target has no port number to set.
        if (!target.network)
            port.setPortNumber(target.number);
        port.setNetworkAddress(target.network);
        port.setRs485(target.rs485);
        port.setOpen(true);
    } catch (const serial::SerialError& error) {
        ended_(SurveyStop::PortNotOpened, progressOf(survey), openFailureText(reasonOf(error), target));
        return;
    }
    // A network port may still be connecting after setOpen. The dispatcher is pumped until the
    // port reports loss, stops connecting or the search is cancelled, for at most its connect
    // time-out plus one second.
    if (target.network) {
        dispatcher.pumpUntil([&] { return !lost.empty() || !port.connecting() || stop_; },
                             port.connectTimeout() + kConnectMargin);
        if (stop_) {
            port.setOpen(false);
            ended_(SurveyStop::Cancelled, progressOf(survey), {});
            return;
        }
        // Loss, a connect still pending after the wait, or a port no longer open all count as not
        // opened; the device name the port reported is preferred over the target's name.
        if (!lost.empty() || port.connecting() || !port.isOpen()) {
            port.setOpen(false);
            ended_(SurveyStop::PortNotOpened, progressOf(survey),
                   "Cannot connect to " + (lost.empty() ? portName(target) : lost));
            return;
        }
    }
    device::SurveyEnd end = device::SurveyEnd::Finished;
    {
        // The client lives only in this block, so it is gone before the port is closed below. It
        // waits for each answer by running the dispatcher in slices until the read is done.
        modbus::SyncClient client(
            port,
            [&dispatcher](const std::function<bool()>& done, std::chrono::milliseconds slice) {
                dispatcher.runUntil(done, slice);
            },
            {1, where.mode, where.timeout, 0, false});
        // Called between reads: it reports progress, and its result, false once stop_ is set,
        // tells the survey to stop.
        end = device::surveyOverClient(survey, client, [&] {
            if (progressed_)
                progressed_(progressOf(survey));
            return !stop_.load();
        });
    }
    // Closed before the end is told, so the window may connect as soon as it hears of it.
    if (port.isOpen())
        port.setOpen(false);
    // The client's three ways of ending map onto SurveyStop; only a lost port carries a text.
    switch (end) {
    case device::SurveyEnd::Finished:
        ended_(SurveyStop::Finished, progressOf(survey), {});
        return;
    case device::SurveyEnd::Stopped:
        ended_(SurveyStop::Cancelled, progressOf(survey), {});
        return;
    case device::SurveyEnd::PortLost:
        ended_(SurveyStop::PortLost, progressOf(survey),
               "Port lost: " + (lost.empty() ? portName(target) : lost));
        return;
    }
}

// A collision or a refusal fills only the address and a message in values; only a controller gets
// firmware, channel count and its present values.
FoundRow foundRow(const device::FoundStation& station) {
    FoundRow row;
    row.address = std::to_string(station.address);
    switch (station.presence) {
    case device::StationPresence::Collision:
        row.values = "Two or more controllers answer at this address";
        return row;
    case device::StationPresence::Refused:
        row.values = "The device at this address refuses the controller's registers";
        return row;
    case device::StationPresence::Controller:
        break;
    }
    row.firmware = modbus::versionText(station.firmware);
    row.channels = std::to_string(station.channels);
    for (std::size_t n = 0; n < station.presentValues.size(); ++n)
        row.values += (n == 0 ? "" : "  ") + device::presentValueText(station.presentValues[n]);
    return row;
}

} // namespace qlx8::app
