#include "cli/station_sweep.h"

#include "backup/file_error.h"
#include "cli/controller_link.h"
#include "device/register_map.h"

#include <algorithm>

namespace qlx8::cli {

StationSweep::StationSweep(ControllerLink& link, const std::vector<int>& stations, std::ostream& errors)
    : link_(link), several_(stations.size() > 1), errors_(errors) {}

bool StationSweep::run(int station, const std::function<void()>& work) {
    try {
        link_.useStation(station);
        if (several_)
            checkAnswers();
        work();
        return true;
    } catch (const CommandError& error) {
        if (error.status() == ExitStatus::NoPort)
            throw;
        report(station, error.status(), error.what());
    } catch (const backup::FileError& error) {
        report(station, ExitStatus::File, error.what());
    }
    return false;
}

// Many addresses of a list may be empty: each is first asked for its firmware version with no hold
// for a late answer between tries, so an empty one costs its tries' time-outs and nothing more.
// A late answer to one try can only be the same read's answer.
void StationSweep::checkAnswers() {
    modbus::SyncClient& client = link_.client();
    const modbus::SyncClientOptions usual = client.options();
    modbus::SyncClientOptions asking = usual;
    asking.holdAfterSilence = false;
    client.setOptions(asking);
    try {
        link_.read(device::kFirmwareVersion, 1);
    } catch (...) {
        client.setOptions(usual);
        throw;
    }
    client.setOptions(usual);
}

void StationSweep::report(int station, ExitStatus status, const std::string& message) {
    errors_ << "qlx8ctl: " << (several_ ? "station " + std::to_string(station) + ": " : "") << message << "\n"
            << std::flush;
    if (std::ranges::find(failed_, station) == failed_.end())
        failed_.push_back(station);
    if (status_ == ExitStatus::Ok)
        status_ = status;
}

} // namespace qlx8::cli
