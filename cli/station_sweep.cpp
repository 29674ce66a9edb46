#include "cli/station_sweep.h"

#include "backup/file_error.h"
#include "cli/controller_link.h"

#include <algorithm>

namespace qlx8::cli {

StationSweep::StationSweep(ControllerLink& link, const std::vector<int>& stations, std::ostream& errors)
    : link_(link), several_(stations.size() > 1), errors_(errors) {}

bool StationSweep::run(int station, const std::function<void()>& work) {
    try {
        link_.useStation(station);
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

void StationSweep::report(int station, ExitStatus status, const std::string& message) {
    errors_ << "qlx8ctl: " << (several_ ? "station " + std::to_string(station) + ": " : "") << message << "\n"
            << std::flush;
    if (std::ranges::find(failed_, station) == failed_.end())
        failed_.push_back(station);
    if (status_ == ExitStatus::Ok)
        status_ = status;
}

} // namespace qlx8::cli
