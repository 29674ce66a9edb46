#pragma once

#include "app/connection.h"
#include "device/station_survey.h"
#include "modbus/frame_codec.h"
#include "modbus/link_state.h"
#include "serial/com_port.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qlx8::app {

// How far a search for controllers has come.
struct SurveyProgress {
    std::size_t judged = 0; // addresses asked and judged
    std::size_t total = 0;
    std::vector<device::FoundStation> found; // in the order asked
};

// How a search for controllers ended.
enum class SurveyStop {
    Finished,
    Cancelled,
    LinkClosed,    // the window's link closed under it
    PortLost,      // the port of its own went away
    PortNotOpened, // the port of its own could not be opened (the text says why)
};

using SurveyProgressed = std::function<void(const SurveyProgress& progress)>;
// `text` names the port and the reason for PortLost and PortNotOpened.
using SurveyEnded =
    std::function<void(SurveyStop stop, const SurveyProgress& progress, const std::string& text)>;

// A search for controllers under way; destroying it cancels it.
class ControllerSurvey {
public:
    virtual ~ControllerSurvey() = default;
    // No further address is asked; a read on its way ends unseen. `ended` is told Cancelled.
    virtual void cancel() = 0;
    // Whether it has a port of its own, which nothing else may use meanwhile.
    virtual bool ownsPort() const = 0;
};

// The search carried as jobs beside the window's running scan, one read at a time, each the
// next one's cause: the scan goes on around them. Called on the user-interface thread.
class LinkSurvey final : public ControllerSurvey {
public:
    LinkSurvey(modbus::LinkState& link, std::vector<int> addresses, SurveyProgressed progressed,
               SurveyEnded ended);
    ~LinkSurvey() override;
    void cancel() override;
    bool ownsPort() const override { return false; }

private:
    void askNext();
    void end(SurveyStop stop);
    SurveyProgress progress() const;

    modbus::LinkState& link_;
    device::StationSurvey survey_;
    SurveyProgressed progressed_;
    SurveyEnded ended_;
    // Shared with the job on its way: once it is false the job's answer is nobody's.
    std::shared_ptr<bool> listening_ = std::make_shared<bool>(true);
};

// The port and line a search without the window's link opens: the port box's entry and the line
// boxes as the window shows them.
struct SurveyPort {
    PortLine line;
    modbus::Mode mode = modbus::Mode::Rtu;
    std::chrono::milliseconds timeout{55}; // an address that stays silent this long is empty
};

// The search on a port of its own, on a thread of its own: the port is opened there, asked
// through a synchronous client and closed when the search ends, so the window can connect
// afterwards. `progressed` and `ended` are called on that thread; the caller takes them over to
// its own. Cancelling stops between reads.
class PortSurvey final : public ControllerSurvey {
public:
    PortSurvey(SurveyPort port, std::vector<int> addresses, SurveyProgressed progressed, SurveyEnded ended);
    // Cancels and waits for the thread, at most one read's time-out.
    ~PortSurvey() override;
    void cancel() override { stop_ = true; }
    bool ownsPort() const override { return true; }

private:
    void run(const SurveyPort& where, std::vector<int> addresses);

    SurveyProgressed progressed_;
    SurveyEnded ended_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One row of the list of what answered, as the window shows it: the address, the firmware
// version, the channel count and the present values (one decimal, an error code as the main
// window names it), or what answered instead of a controller.
struct FoundRow {
    std::string address;
    std::string firmware;
    std::string channels;
    std::string values;
};
FoundRow foundRow(const device::FoundStation& station);

} // namespace qlx8::app
